// compile, decompile and the by-name form over many files, and the single-file form through "-".
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>

#include "app/cli/batch.hpp"
#include "app/cli/commands.hpp"
#include "core/compiler.hpp"
#include "core/decompiler.hpp"
#include "core/paths.hpp"
#include "kinds.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace gmf::cli {

namespace {

std::optional<fs::path> defaultReference() {
  const fs::path p = pathFromUtf8(kDefaultReferencePath);
  std::error_code ec;
  return fs::is_regular_file(p, ec) ? std::optional<fs::path>(p) : std::nullopt;
}

void setBinary([[maybe_unused]] FILE* f) {
#ifdef _WIN32
  _setmode(_fileno(f), _O_BINARY);
#endif
}

struct Plan {
  Source source;
  Direction direction = Direction::Decompile;
  fs::path destination;
  std::string error;  // set when the file cannot be converted at all
};

// One file, read from standard input or a file, written to standard output or a file.
int convertStream(const ConvertRequest& rq, const Common& c) {
  const fs::path& in = rq.inputs.front();
  const bool fromStdin = in == "-";
  const std::string name = fromStdin ? std::string("<stdin>") : displayPath(in);
  if (!rq.direction) {
    std::cerr << "-: standard input has no name to tell the direction by; use compile or decompile\n";
    return kUsage;
  }
  Bytes data;
  if (fromStdin) {
    setBinary(stdin);
    data.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::error_code ec;
    if (!fs::is_regular_file(in, ec)) {
      std::cerr << name << ": no such file\n";
      return kFailed;
    }
    data = readWholeFile(in);
  }
  std::optional<fs::path> dst = rq.output;
  const std::optional<LengthRule> lengths = rq.lengths;
  if (!dst) {
    if (fromStdin) {
      dst = "-";
    } else if (*rq.direction == Direction::Compile) {
      dst = compiledName(in);
    } else {
      dst = documentName(in);
    }
  }
  const bool toStdout = *dst == "-";
  std::ostream& side = toStdout ? std::cerr : std::cout;  // logs never mix into the data
  LineLog log;
  Bytes result;
  int code = kOk;
  if (*rq.direction == Direction::Compile) {
    const CompileResult r = compileDocument(data, log, standardKinds(), lengths);
    if (c.verbosity == Verbosity::Verbose) for (const auto& l : log.lines) side << l << '\n';
    if (!r.ok) {
      std::cerr << name << ":" << r.errorLine << ": " << r.error << '\n';
      return kFailed;
    }
    for (const Warning& w : r.warnings) std::cerr << w.describe(name) << '\n';
    if (const std::string left = leftOutSummary(r.leftOut); !left.empty()) std::cerr << name << ": " << left << '\n';
    if (const auto reference = rq.reference ? rq.reference : defaultReference()) {
      side << differencesLine(r.output, readWholeFile(*reference)) << '\n';
    }
    result = r.output;
  } else {
    DecompileResult r = decompileBinary(data, log, standardKinds());
    checkComesBack(r, data, r.document, standardKinds());
    if (c.verbosity == Verbosity::Verbose) for (const auto& l : log.lines) side << l << '\n';
    if (r.status == DecompileStatus::NotBinary) {
      std::cerr << name << ": not a binary GMF file (no \"GMI\" at the start); nothing written\n";
      return kFailed;
    }
    for (const Warning& w : r.warnings) std::cerr << w.describe(name) << '\n';
    if (r.status == DecompileStatus::Stopped) {
      std::cerr << name << ": at byte " << r.stopOffset << " (in " << r.stopPath << "): " << r.stopReason
                << "; the document holds what was read before\n";
      code = kFailed;
    }
    result = std::move(r.document);
  }
  if (toStdout) {
    setBinary(stdout);
    std::cout.write(result.data(), static_cast<std::streamsize>(result.size()));
    std::cout.flush();
    return std::cout ? code : kFailed;
  }
  if (const std::string why = writeFileAtomically(*dst, result); !why.empty()) {
    std::cerr << displayPath(*dst) << ": " << why << '\n';
    return kFailed;
  }
  return code;
}

std::vector<Plan> plan(const ConvertRequest& rq, const Inputs& in, bool outIsFolder) {
  std::vector<Plan> plans;
  std::map<fs::path, size_t> taken;
  for (const Source& s : in.files) {
    Plan p{s, Direction::Decompile, {}, {}};
    const std::string name = displayPath(s.path);
    std::optional<fs::path> beside;
    if (rq.direction) {
      p.direction = *rq.direction;
      beside = p.direction == Direction::Compile ? std::optional<fs::path>(compiledName(s.path)) : documentName(s.path);
    } else if (const auto job = batchJobFor(s.path)) {
      p.direction = job->direction;
      beside = job->destination;
    } else {
      p.error = name + ": cannot tell the direction: the file name holds neither \"_txt\" nor \".gmf\"";
    }
    if (p.error.empty()) {
      if (rq.output && !outIsFolder) {
        p.destination = *rq.output;
      } else if (!beside) {
        p.error = name + ": no destination: the file name holds no \".gmf\" (name one with -o)";
      } else {
        p.destination = outIsFolder ? mirroredDestination(s, *rq.output, *beside) : *beside;
      }
    }
    if (p.error.empty()) {
      const auto [it, fresh] = taken.emplace(p.destination.lexically_normal(), plans.size());
      if (!fresh) {
        p.error = name + ": the destination " + displayPath(p.destination) + " is also that of " +
                  displayPath(plans[it->second].source.path) + "; not converted";
      }
    }
    plans.push_back(std::move(p));
  }
  return plans;
}

}  // namespace

int convert(const ConvertRequest& rq, const Common& c) {
  const auto start = std::chrono::steady_clock::now();
  const bool dashIn = std::find(rq.inputs.begin(), rq.inputs.end(), fs::path("-")) != rq.inputs.end();
  const bool dashOut = rq.output && *rq.output == "-";
  if (dashIn || dashOut) {
    std::error_code ec;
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
  const bool several = in.fromFolder || in.files.size() > 1;
  bool outIsFolder = false;
  if (rq.output) {
    std::error_code ec;
    const std::string o = rq.output->string();
    outIsFolder = several || fs::is_directory(*rq.output, ec) || (!o.empty() && (o.back() == '/' || o.back() == '\\'));
    if (outIsFolder && fs::exists(*rq.output, ec) && !fs::is_directory(*rq.output, ec)) {
      std::cerr << displayPath(*rq.output) << ": -o names a file, but several files need an output folder\n";
      return kUsage;
    }
  }
  const std::vector<Plan> plans = plan(rq, in, outIsFolder);
  const std::optional<fs::path> reference = rq.reference ? rq.reference : defaultReference();

  Reporter reporter(c.verbosity, plans.size());
  auto work = [&](size_t i) {
    const Plan& p = plans[i];
    FileReport r;
    if (!p.error.empty()) {
      r.failure(p.error);
      return r;
    }
    const std::string name = displayPath(p.source.path);
    if (outIsFolder) {
      std::error_code ec;
      fs::create_directories(p.destination.parent_path(), ec);
      if (ec) {
        r.failure(displayPath(p.destination.parent_path()) + ": cannot create the folder: " + ec.message());
        return r;
      }
    }
    LineLog log;
    FileOutcome outcome;
    std::string differences;
    if (p.direction == Direction::Compile) {
      CompileOptions options;
      options.reference = reference;
      options.differences = &differences;
      options.lengths = rq.lengths;
      outcome = compileFile(p.source.path, p.destination, log, standardKinds(), options);
    } else {
      outcome = decompileFile(p.source.path, p.destination, log, standardKinds());
    }
    const std::string left = leftOutSummary(outcome.leftOut);
    if (several) r.log(name + ":");
    for (std::string& l : log.lines) r.log(std::move(l));
    for (const Warning& w : outcome.warnings) r.warning(w.describe(name));
    if (!outcome.ok) {
      r.failure(outcome.message);
      return r;
    }
    if (!left.empty()) r.warning(name + ": " + left);
    if (p.direction == Direction::Compile && reference) r.note(several ? name + ": " + differences : differences);
    return r;
  };
  auto label = [&](size_t i) { return displayPath(plans[i].source.path); };
  const Tally t = runOrdered(plans.size(), c.jobs, work, label, reporter);
  if (several) {
    std::string line = std::to_string(t.ok) + " converted";
    if (t.warned) line += " (" + std::to_string(t.warned) + " with warnings)";
    line += ", " + std::to_string(t.failed) + " failed in " + seconds(std::chrono::steady_clock::now() - start);
    reporter.summary(line);
  }
  return t.failed ? kFailed : kOk;
}

}  // namespace gmf::cli
