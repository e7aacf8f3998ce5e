#include "app/gui/conversion.hpp"

#include <QTemporaryDir>

#include "app/gui/text.hpp"
#include "core/decompiler.hpp"
#include "core/paths.hpp"
#include "kinds.hpp"

namespace gmf::gui {

namespace fs = std::filesystem;

namespace {

FileOutcome runDriver(Direction direction, const fs::path& source, const fs::path& destination, ProgressLog& log,
                      const CompileOptions& options) {
  return direction == Direction::Compile ? compileFile(source, destination, log, standardKinds(), options)
                                         : decompileFile(source, destination, log, standardKinds());
}

std::string keepBackup(const fs::path& file) {
  std::error_code ec;
  fs::copy_file(file, backupPath(file), fs::copy_options::overwrite_existing, ec);
  return ec ? displayPath(backupPath(file)) + ": cannot keep the backup: " + ec.message() : std::string();
}

}  // namespace

fs::path backupPath(const fs::path& file) {
  fs::path backup = file;
  backup += ".bak";
  return backup;
}

ConversionResult runConversion(Direction direction, const fs::path& source, const fs::path& destination,
                               ProgressLog& log, const AskReplace& ask, const CompileOptions& compileOptions) {
  ConversionResult r;
  std::error_code ec;
  const bool replacing = fs::is_regular_file(destination, ec) && !sameFile(source, destination);
  if (!replacing) {
    // Nothing to lose: exactly what the command line does, refusals included.
    r.outcome = runDriver(direction, source, destination, log, compileOptions);
    if (r.outcome.ok && direction == Direction::Compile) r.output = readWholeFile(destination);
    r.ending = r.outcome.ok ? Ending::Converted : Ending::Failed;
    return r;
  }

  // The new file is made aside first, so that the one in place is judged against it before it goes.
  QTemporaryDir aside;
  if (!aside.isValid()) {
    r.outcome.message = "cannot make a temporary folder: " + aside.errorString().toStdString();
    return r;
  }
  const fs::path made = toPath(aside.path()) / destination.filename();
  r.outcome = runDriver(direction, source, made, log, compileOptions);
  if (!fs::exists(made, ec)) return r;  // failed before writing anything: nothing to replace
  const Bytes fresh = readWholeFile(made);
  if (direction == Direction::Compile) r.output = fresh;
  if (fresh == readWholeFile(destination)) {
    r.ending = r.outcome.ok ? Ending::Unchanged : Ending::Failed;
    return r;
  }
  if (direction == Direction::Decompile && ask) {
    const ReplaceAnswer answer = ask(destination);
    if (answer != ReplaceAnswer::Replace) {
      r.ending = answer == ReplaceAnswer::Keep ? Ending::Kept : Ending::Cancelled;
      return r;
    }
  }
  if (std::string why = keepBackup(destination); !why.empty()) {
    r.outcome = {false, std::move(why)};
    return r;
  }
  r.backup = backupPath(destination);
  if (std::string why = writeFileAtomically(destination, fresh); !why.empty()) {
    r.outcome = {false, displayPath(destination) + ": " + why};
    return r;
  }
  r.ending = r.outcome.ok ? Ending::Converted : Ending::Failed;
  return r;
}

}  // namespace gmf::gui
