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

namespace {

// A glTF beside its game file: that file (or its document, by the name rule) and maps/ replaced.
int importDropped(const std::filesystem::path& path, DropShell& shell) {
  Workers workers(std::max(1u, std::thread::hardware_concurrency()));
  gltfimport::SaveSettings settings;
  settings.workers = &workers;
  const std::filesystem::path destination = gltfimport::importedName(path);
  const gltfimport::SaveOutcome o = gltfimport::saveImport(path, destination, settings);
  if (o.status != gltfimport::SaveStatus::Imported) {
    shell.showMessage(o.message, true);
    return 1;
  }
  std::string text = std::string(kImportedMessage) + displayPath(destination);
  for (const gltfimport::ReplacedFile& f : o.replaced) {
    if (!f.backup.empty()) text += "\nreplaced " + displayPath(f.file) + " (the old one is " + displayPath(f.backup) + ")";
  }
  if (!o.warnings.empty()) text += '\n';
  for (const std::string& w : o.warnings) text += "\n" + w;
  shell.showMessage(text, false);
  return 0;
}

}  // namespace

int runDrop(const std::filesystem::path& path, DropShell& shell, const Kinds& kinds) {
  if (gltfimport::isToImport(path)) return importDropped(path, shell);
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
