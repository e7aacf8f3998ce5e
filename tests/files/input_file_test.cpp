#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "format/document_reader.hpp"
#include "files/input_file.hpp"
#include "files/save_file.hpp"

namespace gmf {
namespace {

namespace fs = std::filesystem;

fs::path writeTemp(const std::string& name, const std::string& bytes) {
  const fs::path p = fs::temp_directory_path() / ("gmfkit_input_file_" + std::to_string(::getpid()) + "_" + name);
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

TEST(InputFile, LetGoPagesReadBackUnchanged) {
  std::string bytes;
  for (int i = 0; bytes.size() < 200000; ++i) bytes += std::to_string(i) + '\n';
  const fs::path p = writeTemp("pages", bytes);
  std::string why;
  InputFile in = InputFile::open(p, why);
  EXPECT_EQ(why, "");
  const std::string_view early = in.view().substr(10, 50000);
  const std::string before(early);
  in.releaseBefore(150000);
  in.releaseBefore(100000);  // looking back is allowed and changes nothing
  EXPECT_EQ(early, before);
  EXPECT_EQ(in.view(), bytes);
  InputFile moved = std::move(in);
  EXPECT_EQ(moved.view(), bytes);
  EXPECT_TRUE(in.view().empty());
  fs::remove(p);
}

TEST(InputFile, EmptyAndMissingFiles) {
  const fs::path p = writeTemp("empty", "");
  std::string why = "stale";
  EXPECT_TRUE(InputFile::open(p, why).view().empty());
  EXPECT_EQ(why, "");
  fs::remove(p);
  EXPECT_TRUE(InputFile::open(p, why).view().empty());
  EXPECT_EQ(why, "cannot open");
}

// The reader reports the start of the line it is handing out, never a later offset, in order, and
// keeps doing so as a long document is read.
TEST(InputFile, ReaderReportsWhatItHasPassed) {
  std::string doc;
  while (doc.size() < (size_t{20} << 20)) doc += "*MESH_VERTEX\t0\t1.5\t2.5\t3.5\r\n";
  DocumentReader reader(doc);
  std::vector<size_t> passed;
  reader.onPassed([&](size_t at) { passed.push_back(at); });
  size_t reports = 0;
  for (size_t i = 0; !reader.atEnd(); ++i) {
    // Both ways of taking a line report; the lines have no leading blanks to skip.
    const std::string_view text = i % 2 ? reader.readField().text : reader.readRawLine().text;
    if (passed.size() > reports) {
      reports = passed.size();
      EXPECT_EQ(passed.back(), static_cast<size_t>(text.data() - doc.data()));
    }
  }
  ASSERT_EQ(passed.size(), 2u);
  EXPECT_LT(passed[0], passed[1]);
}

#ifndef _WIN32
// Another program cutting the file short while it is mapped would end the process with a bus
// error: it ends with a message and exit code 1 instead, having written nothing.
TEST(InputFileDeathTest, AFileCutShortWhileMappedEndsWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path p = writeTemp("cut", std::string(1 << 20, 'x'));
  EXPECT_EXIT(
      {
        removeTemporariesOnInterrupt();
        std::string why;
        InputFile in = InputFile::open(p, why);
        fs::resize_file(p, 0);
        volatile char last = in.view()[in.view().size() - 1];
        (void)last;
      },
      testing::ExitedWithCode(1), "cut short by another program");
  fs::remove(p);
}
#endif

}  // namespace
}  // namespace gmf
