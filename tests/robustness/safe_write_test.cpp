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

#include "core/compiler.hpp"
#include "core/decompiler.hpp"
#include "kinds.hpp"
#include "robustness/robustness.hpp"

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

}  // namespace
}  // namespace gmf
