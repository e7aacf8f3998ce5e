// The compile driver: an ASCII document in, the whole binary file out, built in memory and written
// once; plus the reference comparison and its listing of differences.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/bytes.hpp"
#include "format/dispatch.hpp"
#include "format/outcome.hpp"

namespace gmf {

class Workers;

// The fixed reference path of the comparison; a setting whose default this is.
inline constexpr std::string_view kDefaultReferencePath = "D:\\Robot Arena 2\\Arenas\\bridge\\bridge.gmf";

struct CompileResult {
  bool ok = false;
  Bytes output;         // the whole binary file when ok
  size_t errorLine = 0; // 1-based, when !ok
  std::string error;    // the message, without path and line
  std::vector<std::string> skipped;  // what the object dispatch passed over, line by line
  std::vector<LeftOutBlock> leftOut; // the objects passed over, with their keyword lines
  std::vector<Warning> warnings;     // what was accepted but is unusual, with its line
  LengthRule lengths = LengthRule::Game;  // the rule the lengths were written by
  size_t objectsOnWorkers = 0;            // objects compiled side by side (the rest in order)
};

// How a compile is run, beyond what it reads.
struct CompileRun {
  // Told from time to time the offset before which the document is not read again.
  std::function<void(size_t)> passed;
  // The threads the objects may be compiled on; the result is the same in every byte, warning and
  // message.
  Workers* workers = nullptr;
  // Told from the workers which ranges of the document they will not read again.
  std::function<void(size_t from, size_t to)> letGo;
  // Takes the file as it is made; the result's output is then empty.
  ByteSink* sink = nullptr;
};

// Compiles a document held in memory. Never throws on content. The lengths follow the rule the
// document names, or `lengths` when given.
CompileResult compileDocument(std::string_view document, ProgressLog& log, const Kinds& kinds,
                              std::optional<LengthRule> lengths, const CompileRun& run);
// The same, with the output whole in the result.
CompileResult compileDocument(std::string_view document, ProgressLog& log, const Kinds& kinds,
                              std::optional<LengthRule> lengths = std::nullopt,
                              std::function<void(size_t)> passed = {});

// "N Differences" for the reference comparison.
std::string differencesLine(std::string_view output, std::string_view reference);
// The list command: the total line, then for differences start..start+amount-1 the line
// "i : p", 20 bytes of the reference and of the output around p, and an empty line.
std::vector<std::string> listDifferences(std::string_view output, std::string_view reference, int64_t start,
                                         int64_t amount);

struct FileOutcome {
  FileOutcome() = default;
  FileOutcome(bool succeeded, std::string why) : ok(succeeded), message(std::move(why)) {}

  bool ok = false;
  std::string message;  // for a failure: "path:line: message" or "path: reason"
  std::vector<Warning> warnings;
  std::vector<LeftOutBlock> leftOut;  // a compile's objects passed over
  std::optional<size_t> stopOffset;   // where a decompile stopped
  std::string stopPath;               // and in which chunk
  LengthRule lengths = LengthRule::Game;
};

struct CompileOptions {
  std::optional<std::filesystem::path> reference;  // compare with this file when set
  std::string* differences = nullptr;              // receives the "N Differences" line
  std::optional<LengthRule> lengths;               // overrides the document's *LENGTHS line
};

// Reads src, compiles it and writes dst through a temporary file beside it; on failure dst is untouched.
FileOutcome compileFile(const std::filesystem::path& src, const std::filesystem::path& dst, ProgressLog& log,
                        const Kinds& kinds, const CompileOptions& options = {});

// Writes bytes to path through a temporary file in the same folder and renames it into place.
// Returns an empty string on success, otherwise the reason.
std::string writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);
// The same file, also through links and differently spelt paths.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace gmf
