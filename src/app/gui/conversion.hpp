// One conversion as the window runs it: the shared safety rules (convert/safe_convert), and before an
// existing document that differs is replaced, the user's say.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "app/gui/messages.hpp"
#include "format/bytes.hpp"
#include "format/progress_log.hpp"
#include "convert/safe_convert.hpp"

namespace gmf {
class Workers;
}

namespace gmf::gui {

enum class Ending {
  Converted,  // the destination holds the new file (a differing one it replaced kept as a backup)
  Unchanged,  // the destination already held exactly these bytes
  Kept,       // the existing destination was kept: by the user, or by a folder drop's rule
  Cancelled,  // the user cancelled: nothing written, and a run of several stops here
  Failed,     // outcome.message says why; a stopped decompile's part may be in outcome.written
};

struct ConversionResult {
  Ending ending = Ending::Failed;
  ConvertOutcome outcome;
  Bytes output;  // a compile's whole binary file, for the differences list

  bool ok() const { return ending == Ending::Converted || ending == Ending::Unchanged; }
};

// Asked only when an existing document would be replaced by a different one.
using AskReplace = std::function<ReplaceAnswer(const std::filesystem::path& destination)>;

// The window's threads, for the objects of a large file and the meshes of its 3-D view; made when
// first needed.
Workers& windowWorkers();

// Runs job by the shared rules, keeping replaced files as NAME.bak. When ask is given and the job
// would replace an existing document with different text, ask is asked once the new text is made,
// and the destination is replaced only if it says so.
ConversionResult runConversion(const ConversionJob& job, WhenExists whenExists, ProgressLog& log,
                               const AskReplace& ask, const std::optional<std::filesystem::path>& reference = {});

}  // namespace gmf::gui
