#include "app/gui/conversion.hpp"

#include <QTemporaryDir>

#include <algorithm>
#include <thread>

#include "core/workers.hpp"

#include "app/gui/text.hpp"
#include "kinds.hpp"

namespace gmf::gui {

namespace fs = std::filesystem;

Workers& windowWorkers() {
  static Workers workers(std::max(1u, std::thread::hardware_concurrency()));
  return workers;
}

namespace {

// Whether the document job would write differs from the one at its destination: made aside and
// compared. Only a complete document counts; a stopped one never takes the place of the old.
bool wouldChange(const ConversionJob& job) {
  QTemporaryDir aside;
  if (!aside.isValid()) return true;
  ConversionJob trial = job;
  trial.destination = toPath(aside.path()) / job.destination.filename();
  NullLog quiet;
  ConvertSettings settings{WhenExists::Replace, false, {}, {}};
  settings.workers = &windowWorkers();
  const ConvertOutcome o = convertFile(trial, settings, quiet, standardKinds());
  return o.status == ConvertStatus::Converted && readWholeFile(trial.destination) != readWholeFile(job.destination);
}

}  // namespace

ConversionResult runConversion(const ConversionJob& job, WhenExists whenExists, ProgressLog& log,
                               const AskReplace& ask, const std::optional<fs::path>& reference) {
  ConversionResult r;
  std::error_code ec;
  const bool existed = fs::is_regular_file(job.destination, ec);
  if (ask && existed && whenExists == WhenExists::Replace && job.direction == Direction::Decompile &&
      wouldChange(job)) {
    const ReplaceAnswer answer = ask(job.destination);
    if (answer != ReplaceAnswer::Replace) {
      r.ending = answer == ReplaceAnswer::Keep ? Ending::Kept : Ending::Cancelled;
      r.outcome.status = ConvertStatus::Kept;
      return r;
    }
  }
  ConvertSettings settings;
  settings.whenExists = whenExists;
  settings.backup = true;
  settings.reference = reference;
  settings.workers = &windowWorkers();
  r.outcome = convertFile(job, settings, log, standardKinds());
  switch (r.outcome.status) {
    case ConvertStatus::Converted:
      r.ending = existed && !r.outcome.replaced ? Ending::Unchanged : Ending::Converted;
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
