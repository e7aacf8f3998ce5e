#include "convert/convert_bytes.hpp"

#include <filesystem>
#include <new>

#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "files/naming.hpp"

namespace gmf {
namespace {

namespace fs = std::filesystem;

// Only the file name is looked at; a binary whose name has no ".gmf" gets "_txt.gmf" after it,
// and a document without "_txt" keeps its name (a download never replaces anything).
std::string outputName(const std::string& name, Direction direction) {
  const fs::path file = fs::path(name).filename();
  if (direction == Direction::Decompile) {
    if (const auto doc = documentName(file)) return doc->string();
    return file.string() + "_txt.gmf";
  }
  if (file.string().find("_txt") != std::string::npos) return compiledName(file).string();
  return file.string();
}

}  // namespace

BytesOutcome convertBytes(const std::string& name, std::string_view data, Workers* workers, const Kinds& kinds,
                          const ConvertProgress& progress) {
  BytesOutcome o;
  const Form form = formOf(data.substr(0, 6));
  if (form != Form::Binary && form != Form::Document) {
    // As for a file given by itself: the name tells the direction the bytes do not.
    if (const auto job = batchJobFor(fs::path(name))) {
      o.messages.push_back(formMismatch(name, form, job->direction));
    } else {
      o.messages.push_back(name + ": cannot tell the direction: the file name holds neither \"_txt\" nor \".gmf\"");
    }
    return o;
  }
  o.direction = form == Form::Binary ? Direction::Decompile : Direction::Compile;
  o.name = outputName(name, o.direction);
  auto tell = [&](ConvertPhase phase, size_t done, size_t whole) {
    if (progress) progress(phase, done, whole);
  };
  NullLog log;
  if (o.direction == Direction::Compile) {
    CompileRun run;
    run.passed = [&](size_t at) { tell(ConvertPhase::Compiling, at, data.size()); };
    run.workers = workers;
    CompileResult r = compileDocument(data, log, kinds, std::nullopt, run);
    for (const Warning& w : r.warnings) o.messages.push_back(w.describe(name));
    if (!r.ok) {
      o.messages.push_back(name + ":" + std::to_string(r.errorLine) + ": " + r.error);
      return o;
    }
    if (const std::string left = leftOutSummary(r.leftOut); !left.empty()) o.messages.push_back(name + ": " + left);
    tell(ConvertPhase::Compiling, data.size(), data.size());
    o.output = std::move(r.output);
    o.status = ConvertStatus::Converted;
    return o;
  }
  DecompileOptions options;
  // The document handed on in blocks, so that the reading's progress can be told, into room reserved
  // as the decompile reserves its own (pages never written cost no memory; a growing buffer's copies
  // would).
  try {
    o.output.reserve(data.size() * 8 + 4096);
  } catch (const std::bad_alloc&) {
    o.output.reserve(data.size() * 4);
  }
  options.sink = [&o](std::string_view block) { o.output.append(block); };
  options.passed = [&](size_t at) { tell(ConvertPhase::Decompiling, at, data.size()); };
  options.workers = workers;
  DecompileResult r = decompileBinary(data, log, kinds, options);
  if (r.lengthsLineMissing) {
    // A large file of the payload rule: its document is made again with the line in its place.
    o.output.clear();
    options.lengths = r.lengths;
    r = decompileBinary(data, log, kinds, options);
  }
  if (r.status == DecompileStatus::Successful) tell(ConvertPhase::Decompiling, data.size(), data.size());
  if (r.clean()) {
    const size_t size = o.output.size();
    checkComesBack(r, data, o.output, kinds, [&](size_t at) { tell(ConvertPhase::Checking, at, size); }, {},
                   workers);
    tell(ConvertPhase::Checking, size, size);
  }
  for (const Warning& w : r.warnings) o.messages.push_back(w.describe(name));
  if (r.status == DecompileStatus::Stopped) {
    o.status = ConvertStatus::Stopped;
    o.messages.push_back(name + ": at byte " + std::to_string(r.stopOffset) + " (in " + r.stopPath +
                         "): " + r.stopReason + "; the document holds what was read before");
    return o;
  }
  o.status = ConvertStatus::Converted;
  return o;
}

}  // namespace gmf
