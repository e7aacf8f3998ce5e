// A file converted in memory (the page's way) gives what the command line gives for the same file
// given by itself: the same bytes, and the same lines on standard error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "convert/compiler.hpp"
#include "convert/convert_bytes.hpp"
#include "files/workers.hpp"
#include "kinds.hpp"
#include "support/test_support.hpp"
#include "tools/generate.hpp"

namespace gmf {
namespace {

namespace fs = std::filesystem;
using test::readFile;

struct Case {
  std::string label;
  std::string name;
  std::string bytes;
  bool says = true;  // the command line has something to say of it
};

class ConvertBytes : public ::testing::TestWithParam<Case> {};

TEST_P(ConvertBytes, GivesTheCommandLinesBytesAndMessages) {
  const Case& c = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("gmfkit-bytes-" + std::to_string(::getpid()) + "-" + c.label);
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / c.name, std::ios::binary) << c.bytes;
  // The file given by itself, from its folder: the messages name it as the page's caller does.
  const std::string cmd = "cd \"" + dir.string() + "\" && \"" + GMFKIT_CLI_PATH + "\" \"" + c.name +
                          "\" >/dev/null 2>stderr.txt";
  const int status = std::system(cmd.c_str());
  std::vector<std::string> expected = test::documentLines(readFile(dir / "stderr.txt"));
  while (!expected.empty() && expected.back().empty()) expected.pop_back();

  Workers workers(2);
  const BytesOutcome o = convertBytes(c.name, c.bytes, &workers, standardKinds());
  EXPECT_EQ(o.messages, expected);
  EXPECT_EQ(!expected.empty(), c.says);
  EXPECT_EQ(o.status == ConvertStatus::Converted, WEXITSTATUS(status) == 0);
  if (o.status != ConvertStatus::Failed) {
    ASSERT_TRUE(fs::exists(dir / o.name)) << o.name;
    EXPECT_TRUE(readFile(dir / o.name) == o.output) << o.name << " differs from the command line's";
  }
  fs::remove_all(dir);
}

std::vector<Case> cases() {
  const Bytes model = generateModel({.vertices = 300, .records = 3, .seed = 5});
  NullLog log;
  Workers one(1);
  const std::string document = convertBytes("m.gmf", model, &one, standardKinds()).output;
  const std::vector<std::string> lines = test::documentLines(document);
  // Its *LENGTHS line is known only after the decompile has handed its place on.
  const Bytes lateRule = compileDocument(test::lateRuleDocument(), log, standardKinds()).output;
  return {
      {"binary", "m.gmf", model, false},
      {"payload_rule_known_late", "late.gmf", lateRule, false},
      {"document", "m_txt.gmf", document, false},
      {"document_with_an_error", "m_txt.gmf", test::replaced(document, lines.at(12), "\t*NO_SUCH_FIELD\t1")},
      {"byte_after_the_last_chunk", "m.gmf", model + std::string(1, '\0')},
      {"stopped", "m.gmf", model.substr(0, model.size() / 2)},
      {"neither_named_as_a_binary", "notes.gmf", "hello"},
      {"neither_named_as_a_document", "notes_txt.gmf", "hello"},
      {"neither_by_name", "notes.txt", "hello"},
  };
}

INSTANTIATE_TEST_SUITE_P(Files, ConvertBytes, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace gmf
