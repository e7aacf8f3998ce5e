// The destination is replaced whole or not at all: an unwritable or missing folder is refused before
// any work, a destination that is the source is refused, and neither a full disk nor a crash in the
// middle of the write leaves it half-written. The source is never touched.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "convert/safe_convert.hpp"
#include "files/save_file.hpp"
#include "files/scratch_file.hpp"
#include "kinds.hpp"
#include "robustness/robustness.hpp"
#include "support/test_support.hpp"

namespace gmf {
namespace {

namespace fs = std::filesystem;

class SafeWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("gmfkit-safe-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all);  // so that an unprivileged child can read the sources
    for (const test::Seed& s : test::seeds("binary")) {
      if (s.name == "geometry.gmf") binary = s.bytes;
    }
    for (const test::Seed& s : test::seeds("document")) {
      if (s.name == "materials_txt.gmf") document = s.bytes;
    }
    write(dir / "model.gmf", binary);
    write(dir / "model_txt.gmf", document);
    write(dir / "keep.gmf", "precious");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir / "locked", fs::perms::all, ignored);
    fs::remove_all(dir);
  }
  static void write(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // The names in the folder, to show that no temporary file is left behind.
  size_t files() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
  }
  FileOutcome compile(const fs::path& src, const fs::path& dst) { return compileFile(src, dst, log, standardKinds()); }
  FileOutcome decompile(const fs::path& src, const fs::path& dst) {
    return decompileFile(src, dst, log, standardKinds());
  }

  fs::path dir;
  Bytes binary, document;
  LineLog log;
};

// Runs body in a child process and returns how the child ended (the wait status).
int inChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST_F(SafeWrite, ADestinationThatIsTheSourceIsRefusedInEveryForm) {
  for (const char* name : {"model.gmf", "model_txt.gmf"}) {
    const fs::path link = dir / ("link-" + std::string(name));
    fs::create_symlink(dir / name, link);
    const fs::path spellings[] = {dir / name, dir / "." / name, dir / ".." / dir.filename() / name, link};
    for (const fs::path& dst : spellings) {
      const bool binarySource = std::string_view(name) == "model.gmf";
      const FileOutcome o = binarySource ? decompile(dir / name, dst) : compile(dir / name, dst);
      EXPECT_FALSE(o.ok) << dst;
      EXPECT_EQ(o.message, dst.string() + ": the destination is the source");
    }
  }
  EXPECT_EQ(readWholeFile(dir / "model.gmf"), binary);
  EXPECT_EQ(readWholeFile(dir / "model_txt.gmf"), document);
  EXPECT_EQ(files(), 5u);
}

TEST_F(SafeWrite, AMissingFolderOrAReadOnlyDestinationIsRefusedBeforeAnyWork) {
  const fs::path nowhere = dir / "no such folder" / "out.gmf";
  FileOutcome o = compile(dir / "model_txt.gmf", nowhere);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.message, nowhere.string() + ": the folder " + nowhere.parent_path().string() + " does not exist");
  EXPECT_TRUE(log.lines.empty()) << "the compile did not start";
  o = decompile(dir / "model.gmf", nowhere);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.message, nowhere.string() + ": the folder " + nowhere.parent_path().string() + " does not exist");
  EXPECT_TRUE(log.lines.empty()) << "the decompile did not start";
  o = decompile(dir / "model.gmf", dir);
  EXPECT_EQ(o.message, dir.string() + ": the destination is a folder");
  fs::permissions(dir / "keep.gmf", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  o = compile(dir / "model_txt.gmf", dir / "keep.gmf");
  EXPECT_EQ(o.message, (dir / "keep.gmf").string() + ": the destination is read-only");
  EXPECT_EQ(readWholeFile(dir / "keep.gmf"), "precious");
  EXPECT_TRUE(log.lines.empty()) << "no conversion started";
  EXPECT_FALSE(fs::exists(dir / "no such folder"));
}

TEST_F(SafeWrite, AnUnwritableFolderIsRefusedBeforeAnyWork) {
  fs::create_directory(dir / "locked");
  write(dir / "locked" / "old.gmf", "precious");
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // Run as an ordinary user: the superuser may write anywhere.
  const int status = inChild([&] {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
    LineLog childLog;
    const FileOutcome c = compileFile(dir / "model_txt.gmf", dir / "locked" / "old.gmf", childLog, standardKinds());
    const FileOutcome d = decompileFile(dir / "model.gmf", dir / "locked" / "new_txt.gmf", childLog, standardKinds());
    if (c.ok || d.ok) return 11;
    if (c.message.find(": cannot write in " + (dir / "locked").string() + ": Permission denied") == std::string::npos)
      return 12;
    return childLog.lines.empty() ? 0 : 13;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: cannot drop privileges, 11: wrote, 12: message, 13: work started";
  EXPECT_EQ(readWholeFile(dir / "locked" / "old.gmf"), "precious");
  EXPECT_FALSE(fs::exists(dir / "locked" / "new_txt.gmf"));
}

TEST_F(SafeWrite, AFullDiskLeavesTheOldDestination) {
  // A file-size limit below the output stands in for a full disk: the write fails half-way.
  const int status = inChild([&] {
    const rlimit limit{512, 512};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    LineLog childLog;
    const FileOutcome c = compileFile(dir / "model_txt.gmf", dir / "keep.gmf", childLog, standardKinds());
    const FileOutcome d = decompileFile(dir / "model.gmf", dir / "keep.gmf", childLog, standardKinds());
    if (c.ok || d.ok) return 1;
    return c.message.find("cannot write") != std::string::npos && d.message.find("cannot write") != std::string::npos
               ? 0
               : 2;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readWholeFile(dir / "keep.gmf"), "precious");
  EXPECT_EQ(files(), 3u) << "the temporary files are removed";
}

TEST_F(SafeWrite, AScratchFileThatFillsItsDiskGoesOnInMemory) {
  // With the file-size limit the scratch file's writes fail part-way: what it held and the rest are
  // read back whole from memory. Cleared, it starts over in memory.
  const int status = inChild([&] {
    const rlimit limit{5000, 5000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    ScratchFile scratch;
    if (!scratch.inFile()) return 1;
    std::string expected;
    for (int i = 0; i < 100; ++i) {
      const std::string block(97 + i, static_cast<char>('a' + i % 26));
      if (!scratch.write(block)) return 2;
      expected += block;
    }
    std::string why;
    if (!scratch.finish(why) || scratch.view() != expected || scratch.inFile()) return 3;
    scratch.clear();
    if (!scratch.write("again") || !scratch.finish(why) || scratch.view() != "again") return 4;
    return 0;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SafeWrite, ACrashInTheMiddleOfTheWriteLeavesTheOldDestination) {
  // Past the file-size limit the process is killed in the middle of writing, as by a crash.
  const int status = inChild([&] {
    const rlimit limit{512, 512};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    LineLog childLog;
    decompileFile(dir / "model.gmf", dir / "keep.gmf", childLog, standardKinds());
    return 0;
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(readWholeFile(dir / "keep.gmf"), "precious");
}

TEST_F(SafeWrite, ConversionsReplaceTheDestinationAndLeaveTheSource) {
  const auto before = fs::last_write_time(dir / "model.gmf");
  ASSERT_TRUE(decompile(dir / "model.gmf", dir / "keep.gmf").ok);
  ASSERT_TRUE(compile(dir / "keep.gmf", dir / "again.gmf").ok);
  EXPECT_EQ(readWholeFile(dir / "again.gmf"), binary);
  EXPECT_EQ(readWholeFile(dir / "model.gmf"), binary);
  EXPECT_EQ(fs::last_write_time(dir / "model.gmf"), before);
  EXPECT_EQ(files(), 4u);
}

TEST_F(SafeWrite, AReplaceKeepsModeOwnerAndLinksAndBacksUpOnlyOtherBytes) {
  const fs::path file = dir / "keep.gmf";
  auto save = [](const fs::path& p, std::string_view bytes) {
    SaveFile f(p, SaveOptions{true});
    EXPECT_EQ(f.commit(bytes), "");
    return f.result();
  };
  ::chmod(file.c_str(), 0600);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  }
  SaveResult r = save(file, "two");
  EXPECT_TRUE(r.replaced);
  EXPECT_EQ(r.backup, dir / "keep.gmf.bak");
  EXPECT_EQ(readWholeFile(file), "two");
  EXPECT_EQ(readWholeFile(dir / "keep.gmf.bak"), "precious");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
  }

  const auto written = fs::last_write_time(file);
  r = save(file, "two");
  EXPECT_TRUE(r.unchanged);
  EXPECT_FALSE(r.replaced);
  EXPECT_EQ(fs::last_write_time(file), written) << "the same bytes leave the file alone";
  EXPECT_EQ(readWholeFile(dir / "keep.gmf.bak"), "precious") << "and keep the backup";

  fs::create_symlink("keep.gmf", dir / "link.gmf");
  r = save(dir / "link.gmf", "three");
  EXPECT_TRUE(fs::is_symlink(dir / "link.gmf"));
  EXPECT_EQ(readWholeFile(file), "three");
  EXPECT_EQ(readWholeFile(dir / "keep.gmf.bak"), "two") << "one generation";
  EXPECT_EQ(files(), 5u) << "no temporary file is left";

  // A device is written to, never replaced by a file.
  EXPECT_EQ(SaveFile("/dev/null", SaveOptions{true}).commit("four"), "");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// The old file is compared with the new bytes as they are written, and a block written again at its
// place (a length known only at the end) is compared again: the file is left alone exactly when the
// final bytes are its own.
TEST_F(SafeWrite, AReplaceIsAskedForOnlyWhenOtherBytesWouldReplaceAFile) {
  // The question comes at the commit: not for a new file, not for the same bytes, and a no leaves the
  // file, its backup and the folder as they were.
  const struct {
    const char* name;
    const char* bytes;
    bool answer;
    bool asked;
    const char* after;
  } cases[] = {
      {"keep.gmf", "precious", false, false, "precious"},
      {"keep.gmf", "other", false, true, "precious"},
      {"keep.gmf", "other", true, true, "other"},
      {"new.gmf", "fresh", false, false, "fresh"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.bytes);
    write(dir / "keep.gmf", "precious");
    fs::remove(dir / "new.gmf");
    fs::remove(dir / "keep.gmf.bak");
    const size_t before = files();
    int asked = 0;
    SaveFile f(dir / c.name, SaveOptions{true, nullptr, [&] { return ++asked, c.answer; }});
    EXPECT_EQ(f.commit(c.bytes), "");
    EXPECT_EQ(asked, c.asked ? 1 : 0);
    EXPECT_EQ(readWholeFile(dir / c.name), c.after);
    EXPECT_EQ(f.result().declined, c.asked && !c.answer);
    EXPECT_EQ(files(), before + (c.answer && c.asked ? 1 : 0) + (std::string(c.name) == "new.gmf" ? 1 : 0));
  }
  // Through a conversion, a no is the outcome Kept, and the old document is not checked as if new.
  ConvertSettings settings;
  settings.confirmReplace = [] { return false; };
  const ConvertOutcome o = convertFile({Direction::Decompile, dir / "model.gmf", dir / "keep.gmf"}, settings, log,
                                       standardKinds());
  EXPECT_EQ(o.status, ConvertStatus::Kept);
  EXPECT_TRUE(o.warnings.empty());
  EXPECT_EQ(readWholeFile(dir / "keep.gmf"), "precious");
}

TEST_F(SafeWrite, TheSameBytesWrittenInPiecesLeaveTheFileAlone) {
  struct Case {
    const char* name;
    std::string old;
    bool unchanged;
  };
  // Written: "head", four bytes of zeros, "tail", then "LEN!" in place of the zeros.
  const std::vector<Case> cases = {
      {"the same bytes", "headLEN!tail", true},
      {"another length in the place written again", "headLEN?tail", false},
      {"zeros where the length goes", std::string("head\0\0\0\0tail", 12), false},
      {"another byte before it", "heaDLEN!tail", false},
      {"another byte after it", "headLEN!taiL", false},
      {"a byte more", "headLEN!tail.", false},
      {"a byte less", "headLEN!tai", false},
  };
  for (const Case& c : cases) {
    const fs::path file = dir / "pieces.gmf";
    {
      std::ofstream(file, std::ios::binary) << c.old;
    }
    const auto before = fs::last_write_time(file);
    SaveFile f(file);
    ASSERT_EQ(f.open(), "") << c.name;
    f.write("head");
    f.write(std::string(4, '\0'));
    f.write("tail");
    f.writeAt(4, "LEN!");
    ASSERT_EQ(f.commit(), "") << c.name;
    EXPECT_EQ(f.result().unchanged, c.unchanged) << c.name;
    EXPECT_EQ(readWholeFile(file), "headLEN!tail") << c.name;
    if (c.unchanged) {
      EXPECT_EQ(fs::last_write_time(file), before) << c.name;
    }
  }
  // The old file changed by another program while the new one was written: compared at the end.
  const fs::path file = dir / "changed.gmf";
  std::ofstream(file, std::ios::binary) << "headLEN?tail";
  SaveFile f(file);
  ASSERT_EQ(f.open(), "");
  f.write("headLEN!tail");
  std::ofstream(file, std::ios::binary) << "headLEN!tail";
  fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(2));
  ASSERT_EQ(f.commit(), "");
  EXPECT_TRUE(f.result().unchanged) << "the old file now holds the new bytes";
}

// Written beside the destination, the bytes are compared with the file they really replace: a
// partial document equal to the complete one, beside an old partial of its size and time, is written.
TEST_F(SafeWrite, APartialIsComparedWithThePartialItReplaces) {
  const fs::path whole = dir / "m_txt.gmf", partial = dir / "m_txt.partial.gmf";
  std::ofstream(whole, std::ios::binary) << "same";
  std::ofstream(partial, std::ios::binary) << "XXXX";
  fs::last_write_time(partial, fs::last_write_time(whole));
  SaveFile f(whole);
  ASSERT_EQ(f.open(), "");
  f.write("same");
  ASSERT_EQ(f.commitAs(partial.filename()), "");
  EXPECT_EQ(readWholeFile(partial), "same");
  EXPECT_EQ(readWholeFile(whole), "same");
}

TEST_F(SafeWrite, APartialDocumentGoesBesideTheCompleteOne) {
  SaveFile f(dir / "model_txt.gmf", SaveOptions{true});
  ASSERT_EQ(f.open(), "");
  f.write("half");
  EXPECT_EQ(f.commitAs(partialName(dir / "model_txt.gmf").filename()), "");
  EXPECT_EQ(readWholeFile(dir / "model_txt.partial.gmf"), "half");
  EXPECT_EQ(readWholeFile(dir / "model_txt.gmf"), document);
  EXPECT_FALSE(fs::exists(dir / "model_txt.gmf.bak"));
}

TEST(SafeConvert, FormsByTheirFirstBytes) {
  const std::pair<std::string, Form> cases[] = {
      {"GMI\x03", Form::Binary},          {"GMA\r\n", Form::Document},       {"\xEF\xBB\xBFGMA", Form::Document},
      {"\xFF\xFEG\0", Form::Utf16Text}, {std::string("G\0M\0", 4), Form::Utf16Text},
      {std::string("\0G\0M", 4), Form::Utf16Text}, {"GM", Form::Other}, {"", Form::Other},
      {"gma", Form::Other},
  };
  for (const auto& [head, form] : cases) EXPECT_EQ(formOf(head), form) << test::toHex(head);
}

TEST(SafeConvert, PairsInOneRun) {
  using D = Direction;
  const std::string pair = "a.gmf and a_txt.gmf are the two forms of one model; convert one of them";
  struct Case {
    std::vector<ConversionJob> jobs;
    std::vector<std::string> why;
  } cases[] = {
      {{{D::Decompile, "a.gmf", "a_txt.gmf"}, {D::Compile, "a_txt.gmf", "a.gmf"}}, {pair, pair}},
      {{{D::Compile, "a_txt.gmf", "a.gmf"}, {D::Decompile, "a.gmf", "a_txt.gmf"}}, {pair, pair}},
      // Each form into a folder of its own still undoes one edit or the other.
      {{{D::Decompile, "a.gmf", "out/a_txt.gmf"}, {D::Compile, "a_txt.gmf", "out/a.gmf"}}, {pair, pair}},
      {{{D::Decompile, "a.gmf", "a_txt.gmf"}, {D::Decompile, "b.gmf", "b_txt.gmf"}}, {"", ""}},
      {{{D::Decompile, "a.gmf", "a_txt.gmf"}, {D::Compile, "sub/a_txt.gmf", "sub/a.gmf"}}, {"", ""}},
      {{{D::Compile, "a_txt.gmf", "one/a.gmf"}, {D::Compile, "a_txt_old.gmf", "two/a.gmf"}}, {"", ""}},
      {{{D::Decompile, "x.gmf", "a.gmf"}, {D::Compile, "a.gmf", "y.gmf"}},
       {"x.gmf and a.gmf are the two forms of one model; convert one of them",
        "x.gmf and a.gmf are the two forms of one model; convert one of them"}},
  };
  for (const Case& c : cases) EXPECT_EQ(refusePairs(c.jobs), c.why) << c.jobs.front().source;
}

}  // namespace
}  // namespace gmf
