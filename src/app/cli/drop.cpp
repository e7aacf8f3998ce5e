#include "app/cli/drop.hpp"

#include "core/compiler.hpp"
#include "core/decompiler.hpp"
#include "core/naming.hpp"
#include "core/paths.hpp"

namespace gmf::cli {

bool isDropStart(const std::vector<std::string>& arguments, DropShell& shell) {
  return arguments.size() == 2 && !arguments[1].empty() && arguments[1][0] != '-' && !shell.hasConsole();
}

int runDrop(const std::filesystem::path& path, DropShell& shell, const Kinds& kinds) {
  const auto job = batchJobFor(path);
  if (!job) {
    shell.showMessage(displayPath(path) + ": cannot tell the direction: the file name holds neither \"_txt\" nor \".gmf\"",
                      true);
    return 1;
  }
  // Nobody reads the progress log in this mode: skipped objects do not stop the success message.
  NullLog log;
  const FileOutcome outcome = job->direction == Direction::Compile
                                  ? compileFile(job->source, job->destination, log, kinds)
                                  : decompileFile(job->source, job->destination, log, kinds);
  if (!outcome.ok) {
    shell.showMessage(outcome.message, true);
    return 1;
  }
  if (job->direction == Direction::Compile) shell.showMessage(kCompiledMessage, false);
  return 0;
}

}  // namespace gmf::cli
