// compile, decompile and the by-name form over many files, and the single-file form through "-".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <set>
#include <vector>

#include "app/cli/batch.hpp"
#include "app/cli/commands.hpp"
#include "app/cli/platform.hpp"
#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "files/input_file.hpp"
#include "files/paths.hpp"
#include "convert/safe_convert.hpp"
#include "files/save_file.hpp"
#include "files/scratch_file.hpp"
#include "kinds.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace gmf::cli {

namespace {

// The error_code overload turns a failed lookup into "no file", so a missing default reference
// just means no comparison. A reference named on the command line is checked in convert() instead,
// where a bad one is a usage error.
std::optional<fs::path> defaultReference() {
  const fs::path p = pathFromUtf8(kDefaultReferencePath);
  std::error_code ec;
  return fs::is_regular_file(p, ec) ? std::optional<fs::path>(p) : std::nullopt;
}

// Windows opens the standard streams in text mode, which translates line ends and would corrupt a
// binary. Elsewhere there is nothing to set and the parameter goes unused.
void setBinary([[maybe_unused]] FILE* f) {
#ifdef _WIN32
  _setmode(_fileno(f), _O_BINARY);
#endif
}

// The decision for one input file, made by plan() before any file is converted. When error is set,
// job may be only partly filled and must not be run.
struct Plan {
  Source source;
  ConversionJob job;
  bool keep = false;   // found in a folder: an existing destination stays
  std::string error;   // set when the file cannot be converted at all
  bool silent = false; // its error was printed with another file's
};

// Standard input copied to `to` and finished for reading; the reason when it cannot be.
std::string spoolStandardInput(ScratchFile& to) {
  setBinary(stdin);
  std::vector<char> block(size_t{1} << 20);
  // A short last read sets the stream's fail state but still reports its bytes through gcount, so
  // they are written before the loop condition is tested again. For 2.5 MiB the blocks are 1, 1
  // and 0.5 MiB; for exactly 2 MiB a third read returns 0 and breaks.
  while (std::cin) {
    std::cin.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto n = static_cast<size_t>(std::cin.gcount());
    if (n == 0) break;
    to.write({block.data(), n});
  }
  std::string why;
  to.finish(why);
  return why;
}

// One file, read from standard input or written to standard output (or both).
int convertStream(const ConvertRequest& rq, const Common& c) {
  // convert() has already made sure that there is exactly one input.
  const fs::path& in = rq.inputs.front();
  const bool fromStdin = in == "-";
  const std::string name = fromStdin ? std::string("<stdin>") : displayPath(in);
  std::optional<Direction> direction = rq.direction;
  std::optional<fs::path> dst = rq.output;
  // A named file is mapped, and standard input spooled to a scratch file and mapped: neither is held
  // whole in memory.
  std::string_view data;
  // Both possible owners of the bytes live in this scope because data is only a view into one of
  // them and is read until the conversion is over.
  InputFile input;
  ScratchFile spooled;
  if (fromStdin) {
    if (!direction) {
      std::cerr << "-: standard input has no name to tell the direction by; use compile or decompile\n";
      return kUsage;
    }
    if (const std::string why = spoolStandardInput(spooled); !why.empty()) {
      std::cerr << "-: " << why << '\n';
      return kFailed;
    }
    data = spooled.view();
  } else {
    if (const std::string why = whyUnreadable(in); !why.empty()) {
      std::cerr << why << '\n';
      return kFailed;
    }
    if (!direction) {
      // Only the direction is taken from the job. A named file gets here only with "-o -", so the
      // job's own destination plays no part.
      std::string why;
      const auto job = jobFor(in, why);
      if (!job) {
        std::cerr << why << '\n';
        return kFailed;
      }
      direction = job->direction;
    }
    std::string why;
    input = InputFile::open(in, why);
    if (!why.empty()) {
      std::cerr << name << ": " << why << '\n';
      return kFailed;
    }
    data = input.view();
  }
  // The pages of the input behind the reading are let go, as in a conversion of files.
  auto releaseBefore = [&](size_t at) { fromStdin ? spooled.releaseBefore(at) : input.releaseBefore(at); };
  // Which input is released follows fromStdin. Both lambdas refer to locals of this call, so
  // whatever receives them must not keep them after it returns.
  auto releaseRange = [&](size_t from, size_t to) {
    fromStdin ? spooled.releaseRange(from, to) : input.releaseRange(from, to);
  };
  // The first bytes are held against the direction before anything is opened for writing. substr
  // shortens itself for an input of fewer than 6 bytes, so even an empty one can be passed.
  if (const std::string why = formMismatch(name, formOf(data.substr(0, 6)), *direction); !why.empty()) {
    std::cerr << why << '\n';
    return kFailed;
  }
  if (!dst) dst = "-";  // standard input without -o: the result goes to standard output
  const bool toStdout = *dst == "-";
  if (toStdout && *direction == Direction::Compile && stdoutIsTerminal()) {
    std::cerr << "-o -: a binary file is not for a terminal; redirect standard output (> FILE or | ...)\n";
    return kUsage;
  }
  std::ostream& side = toStdout ? std::cerr : std::cout;  // logs never mix into the data
  std::optional<SaveFile> file;
  // The destination is opened before the conversion, so one that cannot be written is reported
  // before the work is done. The content goes in only at the commit near the end, and the early
  // returns between the two leave without committing.
  if (!toStdout) {
    file.emplace(*dst, SaveOptions{rq.backup});
    if (const std::string why = file->open(); !why.empty()) {
      std::cerr << displayPath(*dst) << ": " << why << '\n';
      return kFailed;
    }
  }
  LineLog log;
  Bytes result;              // a compile's binary
  ScratchFile document;      // a decompile's document, checked before it goes out
  int code = kOk;
  bool partialBeside = false;
  Workers workers(c.jobs);
  if (*direction == Direction::Compile) {
    CompileRun run;
    run.workers = &workers;
    run.passed = releaseBefore;
    run.letGo = releaseRange;
    CompileResult r = compileDocument(data, log, standardKinds(), rq.lengths, run);
    if (c.verbosity == Verbosity::Verbose) for (const auto& l : log.lines) side << printable(l) << '\n';
    if (!r.ok) {
      std::cerr << printable(name + ":" + std::to_string(r.errorLine) + ": " + r.error) << '\n';
      return kFailed;
    }
    for (const Warning& w : r.warnings) std::cerr << printable(w.describe(name)) << '\n';
    if (const std::string left = leftOutSummary(r.leftOut); !left.empty()) std::cerr << name << ": " << left << '\n';
    // A reference given on the command line wins over the default one. With neither, no line about
    // differences is printed.
    if (const auto reference = rq.reference ? rq.reference : defaultReference()) {
      side << differencesLine(r.output, readWholeFile(*reference)) << '\n';
    }
    // r ends with this block, while the output further down is a view into result, so the bytes
    // have to be moved out.
    result = std::move(r.output);
  } else {
    DecompileOptions options;
    options.workers = &workers;
    options.release = releaseBefore;
    DecompileResult r = decompileInto(document, data, log, standardKinds(), options);
    // The scratch file has to be finished before its view is taken, both for the check that
    // follows and for the output.
    if (std::string why; !document.finish(why)) {
      std::cerr << name << ": " << why << '\n';
      return kFailed;
    }
    // The check reads the document and the input side by side before a byte goes to standard
    // output or is committed. Letting pages go frees memory but not content: the same document
    // view is read once more when it is written out.
    checkComesBack(
        r, data, document.view(), standardKinds(), [&document](size_t at) { document.releaseBefore(at); },
        releaseBefore, &workers, [&document](size_t from, size_t to) { document.releaseRange(from, to); });
    if (c.verbosity == Verbosity::Verbose) for (const auto& l : log.lines) side << printable(l) << '\n';
    for (const Warning& w : r.warnings) std::cerr << printable(w.describe(name)) << '\n';
    if (r.status == DecompileStatus::Stopped) {
      std::string message = name + ": at byte " + std::to_string(r.stopOffset) + " (in " + r.stopPath +
                            "): " + r.stopReason;
      partialBeside = file && file->replacesFile();
      message += partialBeside ? "; what was read before is in " +
                                     displayPath(file->besideTarget(partialName(*dst).filename())) + " (" +
                                     displayPath(*dst) + " is left as it was)"
                               : "; the document holds what was read before";
      std::cerr << printable(message) << '\n';
      code = kFailed;
    }
  }
  const bool decompiled = *direction == Direction::Decompile;
  // This is a view, not a copy: document or result must stay unchanged until the output is
  // written.
  const std::string_view out = decompiled ? document.view() : std::string_view(result);
  if (toStdout) {
    setBinary(stdout);
    // In blocks, letting go of the document's pages behind them.
    constexpr size_t kBlock = size_t{1} << 20;
    // A failed write ends the loop early. For 2.5 MiB, at takes 0, 1 and 2 MiB and the last write
    // is 0.5 MiB; the block just written is let go one round later, because releaseBefore(at)
    // covers only what lies before it.
    for (size_t at = 0; at < out.size() && std::cout; at += kBlock) {
      std::cout.write(out.data() + at, static_cast<std::streamsize>(std::min(kBlock, out.size() - at)));
      if (decompiled) document.releaseBefore(at);
    }
    // Buffered bytes can still fail to go out, for example on a full disk, so the stream is
    // flushed before its state decides the exit code.
    std::cout.flush();
    return std::cout ? code : kFailed;
  }
  const std::string why = partialBeside ? file->commitAs(partialName(*dst).filename(), out) : file->commit(out);
  if (!why.empty()) {
    std::cerr << displayPath(*dst) << ": " << why << '\n';
    return kFailed;
  }
  // Only the fields for the saved file are filled, so that savedNote words the message as it does
  // for a conversion of files.
  ConvertOutcome saved;
  saved.written = *dst;
  saved.replaced = file->result().replaced;
  saved.backup = file->result().backup;
  if (const std::string note = savedNote(saved); !note.empty() && c.verbosity != Verbosity::Quiet) side << note << '\n';
  return code;
}

// Runs before the batch starts, because clashing destinations and pairs can only be seen with all
// the files at hand. The result keeps the order of in.files, one plan for each, refused files
// included.
std::vector<Plan> plan(const ConvertRequest& rq, const Inputs& in, bool outIsFolder) {
  std::vector<Plan> plans;
  Destinations destinations;
  for (const Source& s : in.files) {
    // A file named directly may replace its destination; one found under a folder argument does so
    // only with --force.
    Plan p{s, {}, !s.root.empty() && !rq.force, {}, false};
    const std::string name = displayPath(s.path);
    std::optional<fs::path> beside;
    if (p.error = whyUnreadable(s.path); !p.error.empty()) {
      // reported as it is
    } else if (rq.direction) {
      p.job.direction = *rq.direction;
      p.job.source = s.path;
      // compiledName gives a name for any source, while documentName may give none.
      beside =
          p.job.direction == Direction::Compile ? std::optional<fs::path>(compiledName(s.path)) : documentName(s.path);
      // A missing name matters only if it would be used: with -o naming a single file the
      // destination is known anyway, but an output folder still needs a file name to put in it.
      if (!beside && !(rq.output && !outIsFolder)) {
        p.error = name + ": no destination: the file name holds no \".gmf\" (name one with -o)";
      }
    } else if (const auto job = jobFor(s.path, p.error)) {
      p.job = *job;
      beside = job->destination;
    }
    if (p.error.empty()) {
      if (rq.output && !outIsFolder) {
        p.job.destination = *rq.output;
      } else {
        // beside holds a value here: each branch above either set it or left an error, except when
        // -o names one file, which the other case handles.
        p.job.destination = outIsFolder ? mirroredDestination(s, *rq.output, *beside) : *beside;
      }
      // Files already refused never get here, so they do not take a destination away from another
      // source.
      p.error = destinations.claim(s.path, p.job.destination, "converted");
    }
    plans.push_back(std::move(p));
  }
  // Both forms of one model in one run: whichever ran last would undo the other's edit.
  std::vector<size_t> candidates;
  // jobs and candidates run in parallel. If plan 1 of 0, 1 and 2 has an error, candidates is {0,
  // 2}, and the answer for job 1 belongs to plan 2.
  std::vector<ConversionJob> jobs;
  for (size_t i = 0; i < plans.size(); ++i) {
    if (!plans[i].error.empty()) continue;
    candidates.push_back(i);
    jobs.push_back(plans[i].job);
  }
  const std::vector<std::string> pairs = refusePairs(jobs);
  std::set<std::string> said;
  for (size_t k = 0; k < candidates.size(); ++k) {
    if (pairs[k].empty()) continue;
    Plan& p = plans[candidates[k]];
    p.error = pairs[k];
    // insert reports false for a message seen before. Two files refused with the same text
    // therefore print it once, and the second is counted as failed without a line of its own.
    p.silent = !said.insert(pairs[k]).second;
  }
  return plans;
}

}  // namespace

// Unlike spoolStandardInput, this holds the whole input in memory. The last, short read is
// appended before the loop sees the end, and appending zero bytes does nothing.
Bytes readStandardInput() {
  setBinary(stdin);
  Bytes all;
  std::vector<char> block(size_t{1} << 20);
  while (std::cin) {
    std::cin.read(block.data(), static_cast<std::streamsize>(block.size()));
    all.append(block.data(), static_cast<size_t>(std::cin.gcount()));
  }
  return all;
}

// 1 is the file descriptor of standard output.
bool stdoutIsTerminal() { return isTerminal(1); }

// Usage errors return before any destination is touched. "-" on either side leads to
// convertStream; everything else is collected, planned and then run as a batch, even a single
// file.
int convert(const ConvertRequest& rq, const Common& c) {
  const auto start = std::chrono::steady_clock::now();
  const bool dashIn = std::find(rq.inputs.begin(), rq.inputs.end(), fs::path("-")) != rq.inputs.end();
  const bool dashOut = rq.output && *rq.output == "-";
  if (rq.reference) {
    if (const std::string why = whyUnreadable(*rq.reference); !why.empty()) {
      std::cerr << "--reference: " << why << '\n';
      return kUsage;
    }
  }
  if (dashIn || dashOut) {
    std::error_code ec;
    // The size test comes first so that front() is not called on an empty list. The folder test is
    // for a named input with "-o -", since a folder has no single result to print.
    if (rq.inputs.size() != 1 || (!dashIn && fs::is_directory(rq.inputs.front(), ec))) {
      std::cerr << "\"-\" stands for standard input or output only when one file is converted\n";
      return kUsage;
    }
    return convertStream(rq, c);
  }

  const Select select = !rq.direction                          ? Select::ByName
                        : *rq.direction == Direction::Compile ? Select::Documents
                                                              : Select::Binaries;
  const Inputs in = collectInputs(rq.inputs, c.recursive, select);
  if (!in.usageError.empty()) {
    std::cerr << in.usageError << '\n';
    return kUsage;
  }
  // One file found in a folder already counts as several, and so does one file beside an
  // unreadable folder, because the reports must then say which file they mean.
  const bool several = in.fromFolder || in.files.size() + in.failures.size() > 1;
  bool outIsFolder = false;
  if (rq.output) {
    const OutputTarget target = outputTarget(*rq.output, several);
    if (!target.error.empty()) {
      std::cerr << target.error << '\n';
      return kUsage;
    }
    outIsFolder = target.folder;
  }
  const std::vector<Plan> plans = plan(rq, in, outIsFolder);
  const std::optional<fs::path> reference = rq.reference ? rq.reference : defaultReference();

  // Indexes past the plans stand for unreadable folders. With 3 plans and 2 failures the total is
  // 5, and index 4 reports failures[1].
  const size_t total = plans.size() + in.failures.size();
  Workers workers(c.jobs);
  // Plans and reference are const, and each call builds its own report, log and settings, so
  // several files can be in work at once.
  auto work = [&](size_t i, const FileProgress& progress) {
    FileReport r;
    if (i >= plans.size()) {
      r.failure(in.failures[i - plans.size()]);
      return r;
    }
    const Plan& p = plans[i];
    // A silent plan has its error set too, so this test must come before the one for errors or the
    // message would be printed twice.
    if (p.silent) {
      r.failedSilently();
      return r;
    }
    if (!p.error.empty()) {
      r.failure(p.error);
      return r;
    }
    const std::string name = displayPath(p.source.path);
    // Folders are made only when a file's turn comes, so files refused in planning leave no empty
    // ones behind.
    if (const std::string why = outIsFolder ? makeFolderFor(p.job.destination) : std::string(); !why.empty()) {
      r.failure(why);
      return r;
    }
    ConvertSettings settings;
    settings.whenExists = p.keep ? WhenExists::Keep : WhenExists::Replace;
    settings.backup = rq.backup;
    if (p.job.direction == Direction::Compile) settings.reference = reference;
    settings.lengths = rq.lengths;
    settings.workers = &workers;
    LineLog log;
    const ConvertOutcome outcome =
        convertFile(p.job, settings, log, standardKinds(), [&progress](ConvertPhase phase, size_t done, size_t whole) {
          progress(phase == ConvertPhase::Compiling     ? "compiling"
                   : phase == ConvertPhase::Decompiling ? "decompiling"
                                                        : "checking",
                   done, whole);
        });
    if (outcome.status == ConvertStatus::Kept) {
      r.keptExisting(outcome.message);
      return r;
    }
    const std::string left = leftOutSummary(outcome.leftOut);
    if (several) r.log(name + ":");
    for (std::string& l : log.lines) r.log(std::move(l));
    for (const Warning& w : outcome.warnings) r.warning(printable(w.describe(name)));
    // The log and warnings were added first, so a failed file still shows what was found before it
    // failed.
    if (outcome.status != ConvertStatus::Converted) {
      r.failure(outcome.message);
      return r;
    }
    if (!left.empty()) r.warning(name + ": " + left);
    if (settings.reference) r.note(several ? name + ": " + outcome.differences : outcome.differences);
    if (const std::string saved = savedNote(outcome); !saved.empty()) r.note(saved);
    return r;
  };
  // Unreadable folders have no plan, so their label is empty.
  auto label = [&](size_t i) {
    return i < plans.size() ? displayPath(plans[i].source.path) : std::string();
  };
  return runBatch({c.verbosity, c.jobs, several, "converted", "with warnings", start, &workers}, total, work, label);
}

}  // namespace gmf::cli
