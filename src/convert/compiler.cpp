#include "convert/compiler.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

#include "files/input_file.hpp"
#include "convert/lists.hpp"
#include "files/paths.hpp"
#include "format/real_text.hpp"
#include "files/save_file.hpp"
#include "convert/scene.hpp"

namespace gmf {

namespace {

// A model type line holding a decimal code keeps that code.
bool decimalCode(std::string_view t, int32_t& code) {
  const auto r = std::from_chars(t.data(), t.data() + t.size(), code);
  return !t.empty() && r.ec == std::errc{} && r.ptr == t.data() + t.size();
}

// The optional "*LENGTHS" line after the model type: which rule the file's lengths follow.
std::optional<LengthRule> readLengthRule(DocumentReader& doc) {
  if (ValueLine(doc, doc.peekField()).tag() != kLengthsTag) return std::nullopt;
  const Field field = doc.readField();
  const ValueLine line(doc, field);
  const std::string_view word = line.at(1);
  if (word == "payload") return LengthRule::Payload;
  if (word == "game") return LengthRule::Game;
  doc.fail(field.line, std::string(kLengthsTag) + " " + std::string(word) + " is neither game nor payload");
}

void compileInto(compiler::Context& ctx, Bytes& output, std::optional<LengthRule> overridden, LengthRule& rule) {
  DocumentReader& doc = ctx.doc;
  ProgressLog& log = ctx.log;
  log.add("Compiling Header:");
  log.add("----------------------");
  // Without this the first line would be skipped whatever it held, and the text of some other file
  // would fail later on with a message about its second line. Like every line, it may be indented.
  std::string_view first = doc.atEnd() ? std::string_view{} : doc.peekField().text;
  if (first.starts_with("\xEF\xBB\xBF")) first.remove_prefix(3);
  if (!first.starts_with("GMA")) doc.fail(1, "not a GMF document (it does not start with \"GMA\")");
  doc.readField();
  output = "GMI";
  const ValueLine version(doc, doc.readField());
  appendInteger(output, version.integer());
  log.add("Version: " + std::string(version.at(1)));

  std::optional<LengthRule> named = readLengthRule(doc);
  // A document decompiled from a file without a model-type chunk has no model type line.
  if (!named && ValueLine(doc, doc.peekField()).tag() != "*SCENE") {
    const ValueLine type(doc, doc.readField());
    if (type.tag() != "*MODEL_TYPE") type.fail("expected *MODEL_TYPE or *SCENE, found " + std::string(type.tag()));
    const std::string_view name = type.at(1);
    int32_t code = 0;
    if (name == "Basic Model") {
      output += byteListToBytes("1 0 0 0 0 0 0 0 15 0 0 0");
    } else if (decimalCode(name, code)) {
      output += header::ModelType.bytes();
      appendInteger(output, code);
    } else {
      // Dropping the chunk would write another file without a word.
      type.fail("*MODEL_TYPE takes Basic Model or a decimal code, not \"" + std::string(name) + "\"");
    }
    log.add("Type: " + std::string(name));
    named = readLengthRule(doc);
  }
  rule = overridden.value_or(named.value_or(LengthRule::Game));
  const LengthRuleScope lengths(rule);

  output += compileScene(ctx, "");
  log.add("Compiling Materials:");
  log.add("------------------------");
  doc.readField();
  output += compiler::compileMaterialList(ctx, "");
  log.add("");
  log.add("Compiling Objects:");
  log.add("----------------------");
  if (doc.readField().text != "*OBJECT_LIST") doc.readField();
  if (ctx.sink) {
    ctx.sink->write(output);
    output.clear();
    compiler::compileObjectList(ctx, "");
  } else {
    // The object list is nearly all of a large file: the rest goes in front of it in its own buffer.
    Bytes objects = compiler::compileObjectList(ctx, "");
    objects.insert(0, output);
    output = std::move(objects);
  }
  // Nothing after the object list is read, so anything there would be lost without a word.
  while (!doc.atEnd()) {
    const Field rest = doc.readField();
    if (!rest.text.empty()) {
      doc.fail(rest.line, "text after the end of the object list: " + std::string(rest.text.substr(0, 40)));
    }
  }
  log.add("");
  log.add("----------------------");
  log.add("Compiled successfully");
}

}  // namespace

CompileResult compileDocument(std::string_view document, ProgressLog& log, const Kinds& kinds,
                              std::optional<LengthRule> lengths, std::function<void(size_t)> passed) {
  CompileRun run;
  run.passed = std::move(passed);
  return compileDocument(document, log, kinds, lengths, run);
}

CompileResult compileDocument(std::string_view document, ProgressLog& log, const Kinds& kinds,
                              std::optional<LengthRule> lengths, const CompileRun& run) {
  CompileResult result;
  log.clear();
  DocumentReader doc(document);
  doc.onPassed(run.passed);
  compiler::Context ctx{doc, log, kinds, result.skipped};
  ctx.leftOut = &result.leftOut;
  ctx.warnings = &result.warnings;
  ctx.workers = run.workers;
  ctx.letGo = run.letGo;
  ctx.sink = run.sink;
  try {
    compileInto(ctx, result.output, lengths, result.lengths);
    result.ok = true;
    result.objectsOnWorkers = ctx.objectsOnWorkers;
  } catch (const CompileError& e) {
    result.output.clear();
    result.errorLine = e.line;
    result.error = e.what();
  }
  return result;
}

std::string differencesLine(std::string_view output, std::string_view reference) {
  return std::to_string(countDifferences(output, reference, 0)) + " Differences";
}

std::vector<std::string> listDifferences(std::string_view output, std::string_view reference, int64_t start,
                                         int64_t amount) {
  std::vector<std::string> lines;
  const int64_t total = countDifferences(output, reference, 0);
  int64_t last = start - 1 + amount;
  if (last > total) last = total;
  lines.push_back(std::to_string(total) + " Differences");
  // One pass gathers the positions listed: a large file with many differences is scanned once, not
  // once per difference. Beyond the shorter file the place of the i-th difference is the count of
  // those before it, as the comparison of the cut reference gives.
  const size_t common = std::min(reference.size(), output.size());
  std::vector<int64_t> positions;  // 1-based
  int64_t inCommon = 0;
  for (size_t i = 0; i < common;) {
    const auto [a, b] = std::mismatch(output.begin() + static_cast<std::ptrdiff_t>(i), output.begin() + static_cast<std::ptrdiff_t>(common),
                                      reference.begin() + static_cast<std::ptrdiff_t>(i));
    i = static_cast<size_t>(a - output.begin());
    if (i >= common) break;
    ++inCommon;
    if (inCommon <= last) positions.push_back(static_cast<int64_t>(i) + 1);
    ++i;
  }
  // The 20-byte window starts 10 bytes before the difference, kept inside the data.
  auto window = [](std::string_view data, int64_t p) {
    const int64_t from = std::max<int64_t>(0, p - 1 - 10);
    if (static_cast<size_t>(from) >= data.size()) return std::string{};
    return bytesToByteList(data.substr(static_cast<size_t>(from), 20));
  };
  for (int64_t i = std::max<int64_t>(start, 1); i <= last; ++i) {
    const int64_t p = i <= static_cast<int64_t>(positions.size()) ? positions[static_cast<size_t>(i - 1)] : inCommon;
    lines.push_back(std::to_string(i) + " : " + std::to_string(p));
    lines.push_back(window(reference, p));
    lines.push_back(window(output, p));
    lines.emplace_back();
  }
  return lines;
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  const auto wa = std::filesystem::weakly_canonical(a, ec);
  const auto wb = std::filesystem::weakly_canonical(b, ec);
  return !ec && wa == wb;
}

std::string writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  SaveFile file(path);
  if (std::string why = file.open(); !why.empty()) return why;
  return file.commit(bytes);
}

namespace {

bool readSource(const std::filesystem::path& src, InputFile& data, std::string& why) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(src, ec)) {
    why = displayPath(src) + ": no such file";
    return false;
  }
  data = InputFile::open(src, why);
  if (!why.empty()) why = displayPath(src) + ": " + why;
  return why.empty();
}

}  // namespace

FileOutcome compileFile(const std::filesystem::path& src, const std::filesystem::path& dst, ProgressLog& log,
                        const Kinds& kinds, const CompileOptions& options) {
  FileOutcome outcome;
  InputFile text;
  if (!readSource(src, text, outcome.message)) return outcome;
  if (sameFile(src, dst)) {
    outcome.message = displayPath(dst) + ": the destination is the source";
    return outcome;
  }
  SaveFile file(dst);
  if (const std::string why = file.open(); !why.empty()) {
    outcome.message = displayPath(dst) + ": " + why;
    return outcome;
  }
  const CompileResult result =
      compileDocument(text.view(), log, kinds, options.lengths, [&text](size_t at) { text.releaseBefore(at); });
  outcome.warnings = result.warnings;
  outcome.leftOut = result.leftOut;
  outcome.lengths = result.lengths;
  if (!result.ok) {
    outcome.message = displayPath(src) + ":" + std::to_string(result.errorLine) + ": " + result.error;
    return outcome;
  }
  if (options.reference && options.differences) {
    *options.differences = differencesLine(result.output, readWholeFile(*options.reference));
  }
  if (const std::string why = file.commit(result.output); !why.empty()) {
    outcome.message = displayPath(dst) + ": " + why;
    return outcome;
  }
  outcome.ok = true;
  return outcome;
}

}  // namespace gmf
