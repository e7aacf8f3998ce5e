// The decompile driver: a binary file in, the ASCII document out, built in one buffer; and the
// model-type reader, which is too small for a module of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/chunk_spans.hpp"
#include "format/dispatch.hpp"
#include "format/outcome.hpp"
#include "convert/summary.hpp"

namespace gmf {

class Workers;

enum class DecompileStatus {
  Successful,  // every chunk read
  NotBinary,   // no "GMI" magic: nothing written
  Stopped,     // an unrecognised chunk or the end of the data inside a chunk; the document is partial
};

struct DecompileResult {
  DecompileStatus status = DecompileStatus::NotBinary;
  std::string document;
  size_t stopOffset = 0;  // 0-based offset where a stopped decompile stopped
  std::string stopReason; // the error line of a stopped decompile
  std::string stopPath;   // the chunk path of stopOffset
  // Whatever the compile of the document would write differently from the file, each with its byte
  // and chunk path. A successful decompile without warnings compiles back to the same bytes.
  std::vector<Warning> warnings;
  ChunkMap chunks;                      // where each byte read belongs
  LengthRule lengths = LengthRule::Game;  // the rule the document names (and the compile writes)
  bool lengthsFollowRule = true;          // false when the stored lengths follow neither rule (warned)
  // With a sink: the document handed on lacks the *LENGTHS line it needs, because the line's place
  // had been handed on before the rule was known. Decompile again with `lengths` known.
  bool lengthsLineMissing = false;
  // Objects read on the workers and taken as they were (0 with one thread): the rest of the result
  // is the same whatever this is.
  size_t objectsReadAhead = 0;

  bool clean() const { return status == DecompileStatus::Successful && warnings.empty(); }
};

struct DecompileOptions {
  // Hands the document on in blocks as it is written (the result's document is then empty); nothing
  // reaches the sink for a file that is not a binary GMF file.
  std::function<void(std::string_view)> sink;
  // The rule found by an earlier decompile of the same data, so that its line is written in place.
  std::optional<LengthRule> lengths;
  // Receives what the model holds, read as the decompile goes.
  ModelSummary* summary = nullptr;
  // With a sink: told, as each block is handed on, how far into the data the reading has come.
  std::function<void(size_t)> passed;
  // With workers, the objects are decompiled on them; the result is the same in every byte and note.
  Workers* workers = nullptr;
  // With workers: told from time to time the offset before which the data is not read again soon,
  // so that the pages of a mapped file behind it can be let go and leave room for the texts of the
  // objects read ahead.
  std::function<void(size_t)> release;
};

DecompileResult decompileBinary(std::string_view data, ProgressLog& log, const Kinds& kinds);
DecompileResult decompileBinary(std::string_view data, ProgressLog& log, const Kinds& kinds,
                                const std::function<void(std::string_view)>& sink);
DecompileResult decompileBinary(std::string_view data, ProgressLog& log, const Kinds& kinds,
                                const DecompileOptions& options);

// decompileBinary with the document written into `document`, made a second time where a large file
// of the payload rule needs its *LENGTHS line in place (options.sink is this function's).
class ScratchFile;
DecompileResult decompileInto(ScratchFile& document, std::string_view data, ProgressLog& log, const Kinds& kinds,
                              DecompileOptions options);

// The last word on a clean decompile: its document compiled in memory must give `binary` again.
// Where it does not (a stored form that no warning of the reading named), adds a warning at the first
// byte that differs, so that a decompile without warnings is always a lossless one.
// documentPassed and binaryPassed, when given, are told from time to time the offset before which
// that text is not read again (see compileDocument).
void checkComesBack(DecompileResult& result, std::string_view binary, std::string_view document, const Kinds& kinds,
                    std::function<void(size_t)> documentPassed = {},
                    const std::function<void(size_t)>& binaryPassed = {}, Workers* workers = nullptr,
                    std::function<void(size_t from, size_t to)> documentLetGo = {});

// Reads src and writes dst through a temporary file beside it. A source that is not a binary GMF
// file leaves dst untouched; a stopped decompile keeps what it wrote and is a failure. A clean one is
// checked with checkComesBack.
struct FileOutcome;
FileOutcome decompileFile(const std::filesystem::path& src, const std::filesystem::path& dst, ProgressLog& log,
                          const Kinds& kinds);

namespace decompiler {
void decompileModelType(Context& ctx, int level);
}

// The text written for a model type code and back: 15 is "Basic Model", any other code its decimal.
std::string modelTypeName(int32_t code);

}  // namespace gmf
