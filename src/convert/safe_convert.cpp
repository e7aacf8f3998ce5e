/*
 * Turns a source path into a conversion job and runs it, testing the file's first bytes against
 * the direction and saving through a SaveFile that is filled first and then committed. jobFor
 * builds a job, refusePairs looks over a batch for jobs that work against each other, and
 * convertFile carries out one. Reasons travel as strings, and an empty one means that nothing
 * stands against going on. convertFile makes its refusals before it opens the save file and the
 * source, and a commit must succeed before the outcome names a written file.
 */
#include "convert/safe_convert.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <system_error>

#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "files/input_file.hpp"
#include "files/paths.hpp"
#include "files/save_file.hpp"

namespace gmf {

namespace fs = std::filesystem;

namespace {

// substr cuts the count to what s holds, so a text shorter than the prefix compares unequal and an
// empty one is no special case.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// symlink_status does not follow a link, so a link whose target is gone still counts as something
// there and is not replaced under WhenExists::Keep.
bool somethingAt(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// The path two spellings of one file share (., .., links); the path itself when it cannot be had.
fs::path canonicalOr(const fs::path& p) {
  // weakly_canonical resolves the part of the path that exists and only normalizes the rest, so a
  // destination not written yet can be compared too.
  std::error_code ec;
  fs::path c = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : c;
}

}  // namespace

// Empty when the form suits the direction. UTF-16 is refused first, since neither direction takes
// it.
std::string formMismatch(const std::string& name, Form form, Direction direction) {
  if (form == Form::Utf16Text) return name + " is UTF-16 text: save it as ANSI or UTF-8";
  if (direction == Direction::Compile) {
    if (form == Form::Binary) return name + " is a binary GMF file (it starts with \"GMI\"): decompile it";
    if (form == Form::Other) return name + " is not a GMF document (it does not start with \"GMA\")";
  } else {
    if (form == Form::Document) return name + " is an ASCII GMF document (it starts with \"GMA\"): compile it";
    if (form == Form::Other) return name + ": not a binary GMF file (no \"GMI\" at the start); nothing written";
  }
  return {};
}

// Six bytes are enough for every case here: the longest is the three-byte UTF-8 mark followed by
// "GMA". A shorter head, even an empty one, matches what it can or comes out as Other.
Form formOf(std::string_view head) {
  if (startsWith(head, "GMI")) return Form::Binary;
  if (startsWith(head, "GMA") || startsWith(head, "\xEF\xBB\xBFGMA")) return Form::Document;
  if (startsWith(head, "\xFF\xFE") || startsWith(head, "\xFE\xFF")) return Form::Utf16Text;
  // Without a byte order mark: "G" with a zero byte before or after it.
  if (head.size() >= 2 && ((head[0] == 'G' && head[1] == '\0') || (head[0] == '\0' && head[1] == 'G'))) {
    return Form::Utf16Text;
  }
  return Form::Other;
}

// Empty when the file could be opened for reading just now. The status alone does not tell whether
// reading is permitted, so the file is really opened and closed again.
std::string whyUnreadable(const fs::path& path) {
  const std::string name = displayPath(path);
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (!fs::exists(st)) {
    // Missing files, and paths that lead through something that is no folder, get the plain
    // message below. Other errors, such as a parent folder that may not be searched, keep the
    // system's own words.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
      return "cannot read " + name + ": " + ec.message();
    }
    return name + ": no such file or folder";
  }
  if (fs::is_directory(st)) return name + " is a folder";
  // fopen need not set errno by the C standard, so an older value is cleared first and EIO stands
  // in when none is set.
  errno = 0;
#ifdef _WIN32
  std::FILE* f = _wfopen(path.c_str(), L"rb");
#else
  std::FILE* f = std::fopen(path.c_str(), "rb");
#endif
  if (!f) {
    const int e = errno ? errno : EIO;
    return "cannot read " + name + ": " + std::generic_category().message(e);
  }
  std::fclose(f);
  return {};
}

// The result is cut to the bytes really read: a three-byte file gives three, and one that cannot
// be opened gives an empty head, which formOf calls Other.
std::string headOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(6, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  return head;
}

// The content decides before the name does. On nullopt, why holds the reason.
std::optional<ConversionJob> jobFor(const fs::path& source, std::string& why) {
  const std::string name = displayPath(source);
  if (why = whyUnreadable(source); !why.empty()) return std::nullopt;
  const Form form = formOf(headOf(source));
  // Compared in the platform's native characters, so a name needs no conversion that could fail on
  // unusual characters.
  const bool txtInName = source.filename().native().find(fs::path("_txt").native()) != fs::path::string_type::npos;
  if (form == Form::Binary) {
    if (const auto doc = documentName(source)) return ConversionJob{Direction::Decompile, source, *doc};
    why = name + ": no destination: the file name holds no \".gmf\" (name one with -o)";
    return std::nullopt;
  }
  if (form == Form::Document) {
    if (txtInName) return ConversionJob{Direction::Compile, source, compiledName(source)};
    why = name +
          " is an ASCII GMF document whose name holds no \"_txt\" to take the binary's name from: "
          "compile it with -o";
    return std::nullopt;
  }
  // Files of form Other and UTF-16 text come here. Their name only settles the direction:
  // convertFile then turns them down through formMismatch, with the message that fits that
  // direction.
  if (const auto job = batchJobFor(source)) return ConversionJob{job->direction, job->source, job->destination};
  why = name + ": cannot tell the direction: the file name holds neither \"_txt\" nor \".gmf\"";
  return std::nullopt;
}

// Gives one entry per job, in the order of jobs, and empty where the job may run. Both jobs of a
// pair get the reason, so neither runs over the other's file.
std::vector<std::string> refusePairs(const std::vector<ConversionJob>& jobs) {
  std::vector<std::string> why(jobs.size());
  // Each job's model is named by its binary form; a binary and a document of one model among the
  // sources, or a destination that is another job's source, make a pair.
  std::map<fs::path, size_t> bySource;
  // emplace keeps the first job of each model, and later ones are compared with that one.
  std::map<fs::path, size_t> byModel;
  std::vector<fs::path> sources(jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    sources[i] = canonicalOr(jobs[i].source);
    bySource.emplace(sources[i], i);
  }
  auto refuse = [&](size_t a, size_t b) {
    if (jobs[a].direction != Direction::Decompile && jobs[b].direction == Direction::Decompile) std::swap(a, b);
    const std::string text = displayPath(jobs[a].source) + " and " + displayPath(jobs[b].source) +
                             " are the two forms of one model; convert one of them";
    if (why[a].empty()) why[a] = text;
    if (why[b].empty()) why[b] = text;
  };
  for (size_t i = 0; i < jobs.size(); ++i) {
    const fs::path model =
        jobs[i].direction == Direction::Decompile ? sources[i] : canonicalOr(compiledName(jobs[i].source));
    if (const auto [it, fresh] = byModel.emplace(model, i);
        !fresh && jobs[it->second].direction != jobs[i].direction && sources[it->second] != sources[i]) {
      refuse(it->second, i);
    }
    // This catches destinations that the names alone do not give away. A job whose destination is
    // its own source is passed over here, as convertFile refuses it.
    if (const auto it = bySource.find(canonicalOr(jobs[i].destination)); it != bySource.end() && it->second != i) {
      refuse(i, it->second);
    }
  }
  return why;
}

std::string savedNote(const ConvertOutcome& o) {
  if (!o.replaced || o.backup.empty()) return {};
  return "replaced " + displayPath(o.written) + " (the old one is " + displayPath(o.backup) + ")";
}

// The mark goes before the last extension, so the kind of file still shows: "a.gmf_txt" becomes
// "a.partial.gmf_txt".
fs::path partialName(const fs::path& document) {
  fs::path name = document.stem();
  name += ".partial";
  name += document.extension();
  return document.parent_path() / name;
}

ConvertOutcome convertFile(const ConversionJob& job, const ConvertSettings& settings, ProgressLog& log,
                           const Kinds& kinds, const ConvertProgress& progress) {
  ConvertOutcome o;
  const std::string name = displayPath(job.source);
  const std::string destination = displayPath(job.destination);
  if (o.message = whyUnreadable(job.source); !o.message.empty()) return o;
  if (sameFile(job.source, job.destination)) {
    o.message = destination + ": the destination is the source";
    return o;
  }
  if (settings.whenExists == WhenExists::Keep && somethingAt(job.destination)) {
    o.status = ConvertStatus::Kept;
    o.message = destination + " exists; not replaced (use --force)";
    return o;
  }
  if (o.message = formMismatch(name, formOf(headOf(job.source)), job.direction); !o.message.empty()) return o;

  SaveFile file(job.destination, SaveOptions{settings.backup, settings.workers, settings.confirmReplace});
  if (const std::string why = file.open(); !why.empty()) {
    o.message = destination + ": " + why;
    return o;
  }
  std::string why;
  InputFile data = InputFile::open(job.source, why);
  if (!why.empty()) {
    o.message = name + ": " + why;
    return o;
  }
  // A phase's values only rise: a decompile that has to run again does not take the line back.
  ConvertPhase phaseNow = ConvertPhase::Compiling;
  size_t reached = 0;
  auto tell = [&](ConvertPhase phase, size_t done, size_t whole) {
    if (!progress) return;
    // With 600 reached, a second run's reports up to 600 in the same phase are dropped and 601 is
    // the next to pass. While reached is 0 nothing is dropped, so a first report of 0 gets
    // through. A new phase starts again from its own value.
    if (phase == phaseNow && done <= reached && reached != 0) return;
    phaseNow = phase;
    reached = std::min(done, whole);
    progress(phase, reached, whole);
  };
  const size_t size = data.view().size();
  if (job.direction == Direction::Compile) {
    CompileRun run;
    run.passed = [&](size_t at) {
      data.releaseBefore(at);
      tell(ConvertPhase::Compiling, at, size);
    };
    run.workers = settings.workers;
    run.letGo = [&data](size_t from, size_t to) { data.releaseRange(from, to); };
    // Into the file as it is made, unless the whole is needed for the comparison or the
    // destination cannot be written out of order.
    SaveFileSink sink(file);
    if (file.seekable() && !settings.reference) run.sink = &sink;
    const CompileResult r = compileDocument(data.view(), log, kinds, settings.lengths, run);
    o.warnings = r.warnings;
    o.leftOut = r.leftOut;
    o.lengths = r.lengths;
    if (!r.ok) {
      o.message = name + ":" + std::to_string(r.errorLine) + ": " + r.error;
      return o;
    }
    tell(ConvertPhase::Compiling, size, size);
    // The reference is read before the commit, so that one which is also the destination is
    // compared as it stood before.
    if (settings.reference) o.differences = differencesLine(r.output, readWholeFile(*settings.reference));
    why = file.commit(r.output);
  } else {
    // The document goes to the temporary file as it is made: a large model's text is never held whole.
    DecompileOptions options;
    options.sink = [&file](std::string_view block) { file.write(block); };
    options.passed = [&](size_t at) { tell(ConvertPhase::Decompiling, at, size); };
    options.workers = settings.workers;
    options.release = [&data](size_t at) { data.releaseBefore(at); };
    DecompileResult r = decompileBinary(data.view(), log, kinds, options);
    // The blocks of the first run have already gone to the file, where a line can no longer be put
    // in ahead of them. The sink refers to the same SaveFile, so it serves the second run once the
    // file is open again.
    if (r.lengthsLineMissing) {
      // A large file of the payload rule: its document is written again with the line in its place.
      file.discard();
      if (const std::string again = file.open(); !again.empty()) {
        o.message = destination + ": " + again;
        return o;
      }
      options.lengths = r.lengths;
      r = decompileBinary(data.view(), log, kinds, options);
    }
    o.lengths = r.lengths;
    if (r.status == DecompileStatus::Successful) tell(ConvertPhase::Decompiling, size, size);
    if (r.status == DecompileStatus::NotBinary) {
      o.message = formMismatch(name, Form::Other, job.direction);
      return o;
    }
    // With no file to replace, this goes on to the ordinary commit below and keeps the Stopped
    // status. The other way returns early, which is why the warnings are copied here as well.
    if (r.status == DecompileStatus::Stopped) {
      o.status = ConvertStatus::Stopped;
      o.stopOffset = r.stopOffset;
      o.stopReason = r.stopReason;
      o.stopChunk = r.stopPath;
      o.warnings = r.warnings;
      const std::string lead =
          name + ": at byte " + std::to_string(r.stopOffset) + " (in " + o.stopChunk + "): " + r.stopReason;
      // A partial document never takes the place of a complete one: it goes beside it.
      if (file.replacesFile()) {
        const fs::path partial = file.besideTarget(partialName(job.destination).filename());
        if (why = file.commitAs(partial.filename(), r.document); !why.empty()) {
          o.status = ConvertStatus::Failed;
          o.message = destination + ": " + why;
          return o;
        }
        o.written = file.target();
        o.message =
            lead + "; what was read before is in " + displayPath(partial) + " (" + destination + " is left as it was)";
        return o;
      }
      o.message = lead + "; the document holds what was read before";
    }
    why = file.commit(r.document);
    std::error_code ec;
    // The error_code form keeps a failing status query from throwing: the check is then skipped,
    // and the commit stands.
    if (why.empty() && !file.result().declined && r.clean() && fs::is_regular_file(job.destination, ec)) {
      // The last word on a clean decompile: its document, compiled, gives the file again. (A device
      // or a pipe as the destination cannot be read back.)
      std::string unread;
      InputFile written = InputFile::open(job.destination, unread);
      // The binary is read again only by the comparison at the end, which lets go of it as it goes:
      // the compile's output is then nearly all that is held.
      data.releaseBefore(data.view().size());
      const size_t documentSize = written.view().size();
      if (!unread.empty()) {
        // Unchecked is not the same as lossy: say which it is.
        r.warnings.push_back({0, 0, {}, "the document written could not be read back to check it: " + unread});
      } else {
        checkComesBack(
            r, data.view(), written.view(), kinds,
            [&](size_t at) {
              written.releaseBefore(at);
              tell(ConvertPhase::Checking, at, documentSize);
            },
            [&data](size_t at) { data.releaseBefore(at); }, settings.workers,
            [&written](size_t from, size_t to) { written.releaseRange(from, to); });
      }
      tell(ConvertPhase::Checking, documentSize, documentSize);
      // r was clean on the way in, so the last warning is the one the check or the failed reading
      // back has added.
      if (!r.clean()) log.add("warning: " + r.warnings.back().message);
    }
    o.warnings = r.warnings;
  }
  // Both directions meet here with the commit's result in why. A failed commit overrides Stopped
  // too, since no partial document was saved.
  if (!why.empty()) {
    o.status = ConvertStatus::Failed;
    o.message = destination + ": " + why;
    return o;
  }
  // A declined replacement is no error and leaves why empty, so it needs this test of its own
  // before anything is reported as written.
  if (file.result().declined) {
    o.status = ConvertStatus::Kept;
    o.message = destination + " is kept as it was";
    return o;
  }
  if (o.status != ConvertStatus::Stopped) o.status = ConvertStatus::Converted;
  o.written = job.destination;
  o.replaced = file.result().replaced;
  o.backup = file.result().backup;
  return o;
}

}  // namespace gmf
