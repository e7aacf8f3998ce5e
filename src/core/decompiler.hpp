// The decompile driver: a binary file in, the ASCII document out, built in one buffer; and the
// model-type reader, which is too small for a module of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/dispatch.hpp"

namespace gmf {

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
};

DecompileResult decompileBinary(std::string_view data, ProgressLog& log, const Kinds& kinds);
// The same, handing the document to sink in blocks as it is written (the result's document is then
// empty); nothing reaches the sink for a file that is not a binary GMF file.
DecompileResult decompileBinary(std::string_view data, ProgressLog& log, const Kinds& kinds,
                                const std::function<void(std::string_view)>& sink);

// Reads src and writes dst through a temporary file beside it. A source that is not a binary GMF
// file leaves dst untouched; a stopped decompile keeps what it wrote and is a failure.
struct FileOutcome;
FileOutcome decompileFile(const std::filesystem::path& src, const std::filesystem::path& dst, ProgressLog& log,
                          const Kinds& kinds);

namespace decompiler {
void read_Type(Context& frF, int preTabNum);
}

// The text written for a model type code and back: 15 is "Basic Model", any other code its decimal.
std::string modelTypeName(int32_t code);

}  // namespace gmf
