/*
 * Runs one conversion through convertFile and boils its status, the user's answer and the
 * destination's earlier existence down to one Ending.
 */
#include "app/gui/conversion.hpp"

#include <algorithm>
#include <thread>

#include "files/workers.hpp"

#include "app/gui/text.hpp"
#include "kinds.hpp"

namespace gmf::gui {

namespace fs = std::filesystem;

Workers& windowWorkers() {
  // Built at the first call and shared by later ones; hardware_concurrency may return 0, which max
  // raises to one thread.
  static Workers workers(std::max(1u, std::thread::hardware_concurrency()));
  return workers;
}


ConversionResult runConversion(const ConversionJob& job, WhenExists whenExists, ProgressLog& log,
                               const AskReplace& ask, const std::optional<fs::path>& reference) {
  ConversionResult r;
  std::error_code ec;
  // Must be read before convertFile, which may create the file; it later tells Unchanged from a
  // first write.
  const bool existed = fs::is_regular_file(job.destination, ec);
  ConvertSettings settings;
  settings.whenExists = whenExists;
  settings.backup = true;
  settings.reference = reference;
  settings.workers = &windowWorkers();
  // A document the user may have edited is replaced only when they say so, and they are asked only
  // once the new one is made and differs from it.
  std::optional<ReplaceAnswer> answer;
  if (ask && whenExists == WhenExists::Replace && job.direction == Direction::Decompile) {
    settings.confirmReplace = [&] {
      answer = ask(job.destination);
      return *answer == ReplaceAnswer::Replace;
    };
  }
  r.outcome = convertFile(job, settings, log, standardKinds());
  // An empty answer means the question never came up. A refusal overrides the status convertFile
  // returned and leaves output empty.
  if (answer && *answer != ReplaceAnswer::Replace) {
    r.ending = *answer == ReplaceAnswer::Keep ? Ending::Kept : Ending::Cancelled;
    r.outcome.status = ConvertStatus::Kept;
    return r;
  }
  switch (r.outcome.status) {
    case ConvertStatus::Converted:
      r.ending = existed && !r.outcome.replaced ? Ending::Unchanged : Ending::Converted;
      // Read back from disk, for an unchanged destination too.
      if (job.direction == Direction::Compile) r.output = readWholeFile(r.outcome.written);
      break;
    case ConvertStatus::Kept:
      r.ending = Ending::Kept;
      break;
    case ConvertStatus::Stopped:
    case ConvertStatus::Failed:
      r.ending = Ending::Failed;
      break;
  }
  return r;
}

}  // namespace gmf::gui
