// One conversion as the window runs it: the command line's drivers, with the safety rules around
// replacing a file that is already there (ask before an edited document goes, keep a backup).
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "app/gui/messages.hpp"
#include "core/bytes.hpp"
#include "core/compiler.hpp"
#include "core/naming.hpp"
#include "core/progress_log.hpp"

namespace gmf::gui {

enum class Ending {
  Converted,  // the destination holds the new file (a differing one it replaced kept as a backup)
  Unchanged,  // the destination already held exactly these bytes; nothing written
  Kept,       // the user kept the existing destination
  Cancelled,  // the user cancelled: nothing written, and a run of several stops here
  Failed,     // outcome.message says why
};

struct ConversionResult {
  Ending ending = Ending::Failed;
  FileOutcome outcome;               // the driver's; a stopped decompile fails yet writes its part
  std::filesystem::path backup;      // where the replaced file's bytes went, when they were kept
  Bytes output;                      // a compile's whole binary file, for the differences list
};

// Asked only when an existing document would be replaced by different text.
using AskReplace = std::function<ReplaceAnswer(const std::filesystem::path& destination)>;

// Runs the driver of direction from source to destination. A destination that already exists is
// written only after the new bytes are known: the same bytes change nothing; a differing document
// is replaced only when ask (if given) says so; whatever is replaced is kept as its backup first.
ConversionResult runConversion(Direction direction, const std::filesystem::path& source,
                               const std::filesystem::path& destination, ProgressLog& log, const AskReplace& ask,
                               const CompileOptions& compileOptions = {});

// NAME.gmf.bak beside NAME.gmf.
std::filesystem::path backupPath(const std::filesystem::path& file);

}  // namespace gmf::gui
