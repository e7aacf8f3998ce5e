// A document's objects compiled side by side give what a compile in order gives: the same bytes,
// log, warnings, objects left out, and the same first error at the same line, whatever the layout
// of the document and wherever it goes wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "files/workers.hpp"
#include "kinds.hpp"
#include "support/test_support.hpp"
#include "tools/generate.hpp"

namespace gmf {
namespace {

namespace fs = std::filesystem;

class StringSink final : public ByteSink {
 public:
  void write(std::string_view bytes) override { out.append(bytes); }
  size_t hole(size_t n) override {
    out.append(n, '\x7f');
    return out.size() - n;
  }
  void fill(size_t offset, std::string_view bytes) override { out.replace(offset, bytes.size(), bytes); }
  std::string out;
};

struct Run {
  CompileResult result;
  std::vector<std::string> log;
};

Run compileOn(std::string_view doc, unsigned threads, bool sink = false) {
  Run run;
  LineLog log;
  Workers workers(threads);
  CompileRun how;
  how.workers = threads > 1 ? &workers : nullptr;
  StringSink out;
  if (sink) how.sink = &out;
  run.result = compileDocument(doc, log, standardKinds(), std::nullopt, how);
  if (sink && run.result.ok) run.result.output = out.out;
  run.log = log.lines;
  return run;
}

// Every field of the result, compared with the one-thread compile; returns the objects taken from
// workers by the widest run.
size_t expectSameAsInOrder(std::string_view doc, const std::string& label) {
  const Run one = compileOn(doc, 1);
  size_t onWorkers = 0;
  for (const auto& [threads, sink] : {std::pair{2u, false}, std::pair{5u, false}, std::pair{5u, true}}) {
    const Run many = compileOn(doc, threads, sink);
    const std::string where = label + " on " + std::to_string(threads) + " threads" + (sink ? " into a sink" : "");
    EXPECT_EQ(many.result.ok, one.result.ok) << where;
    EXPECT_EQ(many.result.errorLine, one.result.errorLine) << where;
    EXPECT_EQ(many.result.error, one.result.error) << where;
    EXPECT_TRUE(many.result.output == one.result.output) << where;
    EXPECT_EQ(many.result.skipped, one.result.skipped) << where;
    EXPECT_EQ(many.result.leftOut, one.result.leftOut) << where;
    EXPECT_EQ(many.result.warnings, one.result.warnings) << where;
    EXPECT_EQ(many.result.lengths, one.result.lengths) << where;
    EXPECT_EQ(many.log, one.log) << where;
    onWorkers = std::max(onWorkers, many.result.objectsOnWorkers);
  }
  return onWorkers;
}

// A generated model of ten objects: a large geometry object, two lights, four attachment points
// and three physics objects.
const std::string& model() {
  static const std::string doc = generateDocument({3000, 0, 1});
  return doc;
}

// The model with the first `from` after the n-th (0-based) `anchor` replaced by `to`.
std::string edited(std::string_view anchor, size_t n, std::string_view from, std::string_view to,
                   std::string doc = model()) {
  size_t at = 0;
  for (size_t i = 0; i <= n; ++i) at = doc.find(anchor, i ? at + 1 : 0);
  const size_t hit = doc.find(from, at);
  if (at == std::string::npos || hit == std::string::npos) throw std::logic_error("no such text in the model");
  return doc.replace(hit, from.size(), to);
}

TEST(ParallelCompile, TheModelIsCompiledSideBySide) {
  EXPECT_EQ(expectSameAsInOrder(model(), "the model"), 10u);
  ASSERT_TRUE(compileOn(model(), 5).result.ok);
  // Whatever its line ends.
  EXPECT_EQ(compileOn(test::replaced(model(), "\r\n", "\n"), 5).result.objectsOnWorkers, 10u);
  EXPECT_EQ(compileOn(test::replaced(model(), "\r\n", "\r"), 5).result.objectsOnWorkers, 10u);
}

struct Edit {
  const char* name;
  std::function<std::string()> doc;
  bool compiles;
};

TEST(ParallelCompile, EditsComeOutAsInOrder) {
  const std::vector<Edit> edits = {
      {"a bad value in the ninth object", [] { return edited("\t*GMID_HAVOK_RBCOLLECTION", 0, "\t1", "\t1x"); }, false},
      {"bad values in the second and third objects",
       [] {
         return edited("Omni1", 0, "*LIGHT_INTENS\t1", "*LIGHT_INTENS\t1z",
                       edited("Omni0", 0, "*LIGHT_ATTNEND\t187", "*LIGHT_ATTNEND\t187q"));
       },
       false},
      {"a word off its table in a later object (a warning)",
       [] { return edited("Omni1", 0, "*LIGHT_SHADOWS\tOff", "*LIGHT_SHADOWS\tSoft"); }, true},
      {"an object of no known kind in the middle", [] { return edited("\t*LIGHT\r\n", 1, "*LIGHT\r\n", "*LAMP\r\n"); },
       true},
      {"a line left of its block, the braces balanced (indentation no longer checked)",
       [] { return edited("Omni0", 0, "\t\t*LIGHT_TYPE", "*LIGHT_TYPE"); }, true},
      {"a missing } in a later object", [] { return edited("Omni0", 0, "\t*USE FAR ATTENUATION =\t1\r\n\t}\r\n",
                                                           "\t*USE FAR ATTENUATION =\t1\r\n"); }, false},
      {"free text that looks like an object", [] { return edited("Point0", 0, "id = 0\r\n", "id = 0\r\n\t*FAKE\r\n\t{\r\n"); },
       true},
      {"a count short of the objects", [] { return edited("*OBJECT_COUNT", 0, "\t10", "\t9"); }, false},
      {"a count beyond the objects", [] { return edited("*OBJECT_COUNT", 0, "\t10", "\t11"); }, false},
      {"LF line ends", [] { return test::replaced(model(), "\r\n", "\n"); }, true},
      {"CR line ends", [] { return test::replaced(model(), "\r\n", "\r"); }, true},
      {"objects indented with blanks", [] { return test::replaced(model(), "\r\n\t*", "\r\n  *"); }, true},
  };
  for (const Edit& e : edits) {
    const std::string doc = e.doc();
    ASSERT_NE(doc, model()) << e.name;
    expectSameAsInOrder(doc, e.name);
    EXPECT_EQ(compileOn(doc, 1).result.ok, e.compiles) << e.name;
  }
}

// What the reading can no longer vouch for is read in order: after untidy indentation, and from
// free text that looks like an object's start.
TEST(ParallelCompile, WhatCannotBeVouchedForIsReadInOrder) {
  const std::string untidy = edited("Omni0", 0, "\t\t*LIGHT_TYPE", "*LIGHT_TYPE");
  EXPECT_EQ(compileOn(untidy, 5).result.objectsOnWorkers, 2u);  // the geometry object and that light
  const std::string fake = edited("Point0", 0, "id = 0\r\n", "id = 0\r\n\t*FAKE\r\n\t{\r\n");
  EXPECT_LT(compileOn(fake, 5).result.objectsOnWorkers, 10u);
}

// Line edits as a modder's slips make them, at places spread over every object of a small model:
// deleted, doubled, swapped with the next, a letter after the text, the indentation taken away.
TEST(ParallelCompile, LineEditsAllOverComeOutAsInOrder) {
  const std::string doc = generateDocument({300, 0, 3});
  std::vector<size_t> starts;  // the lines of the object list
  for (size_t at = doc.find("*OBJECT_LIST"); at != std::string::npos && at < doc.size(); at = doc.find('\n', at) + 1) {
    starts.push_back(at);
    if (doc.find('\n', at) == std::string::npos) break;
  }
  ASSERT_GT(starts.size(), 100u);
  const size_t step = starts.size() / 97 + 1;  // about a hundred places, all over the list
  size_t edits = 0;
  for (size_t i = 1; i + 2 < starts.size(); i += step) {
    const std::string line = doc.substr(starts[i], starts[i + 1] - starts[i]);
    const std::string next = doc.substr(starts[i + 1], starts[i + 2] - starts[i + 1]);
    const std::string before = doc.substr(0, starts[i]);
    const std::string after = doc.substr(starts[i + 1]);
    const std::string afterNext = doc.substr(starts[i + 2]);
    size_t indent = 0;
    while (indent < line.size() && line[indent] == '\t') ++indent;
    const std::string text = line.substr(0, line.find_first_of("\r\n"));
    for (const std::string& edit : {before + after, before + line + line + after, before + next + line + afterNext,
                                    before + text + "x" + line.substr(text.size()) + after,
                                    before + line.substr(indent) + after}) {
      if (edit == doc) continue;
      expectSameAsInOrder(edit, "line " + std::to_string(i + 1) + " edited");
      ++edits;
    }
  }
  EXPECT_GT(edits, 300u);
}

TEST(ParallelCompile, GeneratedModelsOfSeveralSizes) {
  for (const int64_t vertices : {3, 500, 20000, 120000}) {
    const std::string doc = generateDocument({vertices, 0, static_cast<uint64_t>(vertices)});
    expectSameAsInOrder(doc, std::to_string(vertices) + " vertices");
  }
}

TEST(ParallelCompile, TheGamesFilesAsInOrder) {
  if (test::corpusDir().empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set";
  size_t files = 0;
  for (const fs::path& p : test::corpusPaths()) {
    const Bytes data = readWholeFile(p);
    std::string doc;
    if (data.starts_with("GMA")) doc = data;
    if (data.starts_with("GMI")) {
      LineLog log;
      doc = decompileBinary(data, log, standardKinds()).document;
    }
    if (doc.empty()) continue;
    expectSameAsInOrder(doc, p.string());
    ++files;
  }
  EXPECT_GT(files, 0u);
}

// The decompile's last check compares as it compiles: a file it cannot give again is found at the
// byte where it differs, however many threads compile.
TEST(ParallelCompile, TheCheckFindsTheFirstDifferenceOnAnyThreads) {
  const Bytes binary = generateModel({3000, 0, 1});
  LineLog log;
  const DecompileResult clean = decompileBinary(binary, log, standardKinds());
  ASSERT_TRUE(clean.clean());
  for (const unsigned threads : {1u, 4u}) {
    Workers workers(threads);
    DecompileResult same = clean;
    checkComesBack(same, binary, clean.document, standardKinds(), {}, {}, &workers);
    EXPECT_TRUE(same.clean()) << threads;
    // The document of other bytes: a changed light, and a byte added at the end.
    const std::string other = test::replaced(clean.document, "*LIGHT_INTENS\t1\r\n", "*LIGHT_INTENS\t2\r\n");
    DecompileResult changed = clean;
    checkComesBack(changed, binary, other, standardKinds(), {}, {}, &workers);
    ASSERT_EQ(changed.warnings.size(), 1u) << threads;
    const Bytes compiled = compileOn(other, 1).result.output;
    const size_t first = static_cast<size_t>(
        std::mismatch(compiled.begin(), compiled.end(), binary.begin()).first - compiled.begin());
    EXPECT_EQ(changed.warnings[0].offset, first) << threads;
    DecompileResult longer = clean;
    checkComesBack(longer, binary + "x", clean.document, standardKinds(), {}, {}, &workers);
    ASSERT_EQ(longer.warnings.size(), 1u) << threads;
    EXPECT_EQ(longer.warnings[0].offset, binary.size()) << threads;
  }
}

}  // namespace
}  // namespace gmf
