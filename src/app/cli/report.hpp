// What the command line prints while it works through many files: each file's lines in the order of
// the sorted file list whatever finishes first, a status line on a terminal, and the summary.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/workers.hpp"
#include "format/bytes.hpp"

namespace gmf::cli {

enum class Verbosity { Quiet, Normal, Verbose };

enum class Kind {
  Failure,  // always shown
  Warning,  // always shown: the file was converted, but something did not come along
  Note,     // hidden by -q
  Log,      // the driver's progress lines, shown only with -v
};

struct Line {
  Kind kind;
  bool toStderr;
  std::string text;
};

// Everything one file's work has to say, and whether it went well.
struct FileReport {
  bool ok = true;
  bool warned = false;  // succeeded, but with something the user must know (skipped objects)
  bool kept = false;    // not converted: the destination exists and is left as it was
  std::vector<Line> lines;

  void failure(std::string text) { ok = false; lines.push_back({Kind::Failure, true, std::move(text)}); }
  // A result that is not an error but makes the run fail (a file that differs).
  void mismatch(std::string text) { ok = false; lines.push_back({Kind::Failure, false, std::move(text)}); }
  void warning(std::string text) {
    warned = true;
    lines.push_back({Kind::Warning, true, std::move(text)});
  }
  // Failed, with its message given once by another file's report (both files of a pair).
  void failedSilently() { ok = false; }
  void keptExisting(std::string text) {
    kept = true;
    lines.push_back({Kind::Note, false, std::move(text)});
  }
  void note(std::string text, bool toStderr = false) { lines.push_back({Kind::Note, toStderr, std::move(text)}); }
  void log(std::string text, bool toStderr = false) { lines.push_back({Kind::Log, toStderr, std::move(text)}); }
};

// Files from this size on show how far their work has come on the status line.
inline constexpr size_t kProgressFrom = size_t{4} << 20;

// Tells the status line how far the work on one file has come: done of whole bytes of what the
// phase ("decompiling", "checking") reads.
using FileProgress = std::function<void(std::string_view phase, size_t done, size_t whole)>;

class Reporter {
 public:
  // The status line appears only when standard error is a terminal and -q was not given; the count
  // of files done only when more than one file is worked on, the progress of a file of
  // kProgressFrom bytes or more always.
  Reporter(Verbosity verbosity, size_t total);
  ~Reporter();
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  void print(const FileReport& report);
  // "[3/10] label", or with a percentage "[3/10] decompiling label 42%".
  void status(size_t done, std::string_view label, std::string_view phase = {}, int percent = -1);
  // A line of the run as a whole (the summary); hidden by -q.
  void summary(std::string_view text);
  Verbosity verbosity() const { return verbosity_; }

 private:
  void clearStatus();
  Verbosity verbosity_;
  size_t total_;
  bool statusLine_;  // a terminal, and not -q
  bool statusShown_ = false;
  size_t statusLength_ = 0;  // what the last status line occupies, to blank it out
};

struct Tally {
  size_t ok = 0;
  size_t failed = 0;
  size_t warned = 0;  // among the ok ones
  size_t kept = 0;    // among the ok ones: left as they were
};

// Runs work(0..n-1) on up to `jobs` threads, each file's work on one thread and independent of the
// others, and hands the reports to reporter.print in index order as soon as all earlier ones are in.
// label(i) names file i on the status line, which shows the file most recently started, and the
// progress its work reports.
Tally runOrdered(size_t n, Workers& workers, const std::function<FileReport(size_t, const FileProgress&)>& work,
                 const std::function<std::string(size_t)>& label, Reporter& reporter);
Tally runOrdered(size_t n, Workers& workers, const std::function<FileReport(size_t)>& work,
                 const std::function<std::string(size_t)>& label, Reporter& reporter);

// A subcommand's run over its files, the same for every subcommand: runOrdered, then, when several
// files were named or a folder walked, the summary "3 exported (1 with warnings), 2 not replaced
// (they exist; --force replaces them), 0 failed in 0.21 s". Returns the exit code: 1 when a file failed.
struct BatchRun {
  Verbosity verbosity = Verbosity::Normal;
  unsigned jobs = 1;
  bool several = false;
  std::string_view done = "converted";   // what the summary calls the files that went well
  std::string_view warned = "with warnings";
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  // The run's threads, when the work also hands them a file's objects; otherwise jobs of their own.
  Workers* workers = nullptr;
};
int runBatch(const BatchRun& run, size_t n, const std::function<FileReport(size_t, const FileProgress&)>& work,
             const std::function<std::string(size_t)>& label);
int runBatch(const BatchRun& run, size_t n, const std::function<FileReport(size_t)>& work,
             const std::function<std::string(size_t)>& label);

// "0.21 s" for the summary.
std::string seconds(std::chrono::steady_clock::duration d);

}  // namespace gmf::cli
