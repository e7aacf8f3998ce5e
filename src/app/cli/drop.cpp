#include "app/cli/drop.hpp"

#include <algorithm>
#include <thread>

#include "files/paths.hpp"
#include "convert/safe_convert.hpp"
#include "files/workers.hpp"
#include "import/save_import.hpp"

namespace gmf::cli {

bool isDropStart(const std::vector<std::string>& arguments, DropShell& shell) {
  return arguments.size() == 2 && !arguments[1].empty() && arguments[1][0] != '-' && !shell.hasConsole();
}

int runDrop(const std::filesystem::path& path, DropShell& shell, const Kinds& kinds) {
  if (gltfimport::isToImport(path)) {
    Workers workers(std::max(1u, std::thread::hardware_concurrency()));
    const gltfimport::DroppedImport o = gltfimport::importDropped(path, &workers);
    shell.showMessage(o.message, !o.ok);
    return o.ok ? 0 : 1;
  }
  std::string why;
  const auto job = jobFor(path, why);
  if (!job) {
    shell.showMessage(why, true);
    return 1;
  }
  // Nobody reads the progress log in this mode: skipped objects do not stop the success message.
  NullLog log;
  Workers workers(std::max(1u, std::thread::hardware_concurrency()));
  ConvertSettings settings;
  settings.workers = &workers;
  const ConvertOutcome outcome = convertFile(*job, settings, log, kinds);
  if (outcome.status != ConvertStatus::Converted) {
    shell.showMessage(outcome.message, true);
    return 1;
  }
  // What was written, and whatever will not come back as it was: nobody reads a console here.
  std::string notes = savedNote(outcome);
  for (const Warning& w : outcome.warnings) {
    if (!notes.empty()) notes += '\n';
    notes += w.describe(displayPath(path));
  }
  if (job->direction == Direction::Compile) {
    shell.showMessage(notes.empty() ? std::string(kCompiledMessage) : std::string(kCompiledMessage) + "\n\n" + notes,
                      false);
  } else if (!notes.empty()) {
    shell.showMessage(notes, false);
  }
  return 0;
}

}  // namespace gmf::cli
