/*
 * Runs a batch of files on worker threads and prints their reports in index order, with a one-line
 * progress display on standard error. runBatch sets up the Reporter and the threads, runOrdered
 * collects the results, and its tally becomes the summary and the exit code. Reporter has no lock
 * of its own: while the workers run, runOrdered calls it under one mutex, which also guards the
 * reports still waiting for their turn. Ordinary output blanks the status line first, since both
 * can share a screen.
 */
#include "app/cli/report.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "app/cli/commands.hpp"
#include "app/cli/platform.hpp"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace gmf::cli {

namespace {

// The columns of the terminal on standard error, asked at every update so that a resized window is
// followed; 80 when it cannot be told. One column is left free: a line that fills the last column
// makes some terminals wrap.
size_t statusWidth() {
  size_t columns = 80;
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    // srWindow is the visible part of the buffer and its edges are inclusive, hence the + 1.
    columns = static_cast<size_t>(info.srWindow.Right - info.srWindow.Left + 1);
  }
#else
  winsize size{};
  if (::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) columns = size.ws_col;
#endif
  // Raising the width to 2 first keeps the result at 1 or more, so the unsigned subtraction cannot
  // wrap: 80 columns give 79, 1 gives 1.
  return std::max<size_t>(columns, 2) - 1;
}

}  // namespace

Reporter::Reporter(Verbosity verbosity, size_t total)
    : verbosity_(verbosity),
      total_(total),
      statusLine_(verbosity != Verbosity::Quiet && isTerminal(2)) {}

Reporter::~Reporter() { clearStatus(); }

void Reporter::clearStatus() {
  if (!statusShown_) return;
  std::cerr << '\r' << std::string(statusLength_, ' ') << '\r' << std::flush;
  statusShown_ = false;
}

void Reporter::print(const FileReport& report) {
  bool cleared = false;
  for (const Line& line : report.lines) {
    if (line.kind == Kind::Note && verbosity_ == Verbosity::Quiet) continue;
    if (line.kind == Kind::Log && verbosity_ != Verbosity::Verbose) continue;
    // Cleared only before the first line that really prints, so a report whose lines are all
    // hidden leaves the status line standing.
    if (!cleared) {
      clearStatus();
      cleared = true;
    }
    (line.toStderr ? std::cerr : std::cout) << printable(line.text) << '\n';
  }
  if (cleared) {
    std::cout << std::flush;
    std::cerr << std::flush;
  }
}

void Reporter::status(size_t done, std::string_view label, std::string_view phase, int percent) {
  if (!statusLine_ || (total_ < 2 && percent < 0)) return;
  std::string text;
  if (total_ > 1) {
    const std::string count = std::to_string(total_);
    std::string n = std::to_string(done);
    // Pads the count to the width of the total so the label does not shift: 7 of 120 becomes "[
    // 7/120] ". The min keeps the unsigned difference from wrapping.
    n.insert(0, count.size() - std::min(count.size(), n.size()), ' ');
    text = "[" + n + "/" + count + "] ";
  }
  if (!phase.empty()) text.append(phase).append(" ");
  std::string after;
  if (percent >= 0) after.append(" ").append(std::to_string(percent)).append("%");
  const size_t width = statusWidth();
  // Long paths keep their end, which names the file.
  const size_t fixed = text.size() + after.size();
  // Either 0 or at least 4, so a shortened label has space for "..." and some of its end. With
  // width 79 and 21 fixed characters room is 58, and a 70-character label keeps its last 55.
  const size_t room = width > fixed + 3 ? width - fixed : 0;
  if (label.size() > room) {
    text.append("...").append(label.substr(label.size() - (room > 3 ? room - 3 : 0)));
  } else {
    text.append(label);
  }
  text = printable(text.append(after));
  if (text.size() > width) text.resize(width);
  // After the window has shrunk, blanking the old length would run past the edge and wrap.
  if (statusLength_ > width) statusLength_ = width;
  std::cerr << '\r' << text;
  // Spaces wipe the tail of a longer predecessor; writing the text again leaves the cursor right
  // behind it.
  if (text.size() < statusLength_) std::cerr << std::string(statusLength_ - text.size(), ' ') << '\r' << text;
  std::cerr << std::flush;
  statusLength_ = text.size();
  statusShown_ = true;
}

void Reporter::summary(std::string_view text) {
  if (verbosity_ == Verbosity::Quiet) return;
  clearStatus();
  std::cout << text << '\n' << std::flush;
}

Tally runOrdered(size_t n, Workers& workers, const std::function<FileReport(size_t)>& work,
                 const std::function<std::string(size_t)>& label, Reporter& reporter) {
  return runOrdered(
      n, workers, [&work](size_t i, const FileProgress&) { return work(i); }, label, reporter);
}

Tally runOrdered(size_t n, Workers& workers, const std::function<FileReport(size_t, const FileProgress&)>& work,
                 const std::function<std::string(size_t)>& label, Reporter& reporter) {
  std::vector<std::optional<FileReport>> done(n);
  Tally tally;
  // Guards everything declared around it that the workers share, and the reporter's calls.
  std::mutex m;
  size_t printed = 0;
  size_t finished = 0;
  std::string now;  // the file started last
  size_t nowIndex = n;
  auto worker = [&](size_t i) {
    {
      const std::lock_guard<std::mutex> lock(m);
      now = label(i);
      nowIndex = i;
      reporter.status(finished, now);
    }
    // The lock is taken only when the shown percentage changes: a hundred times a file at most.
    std::string_view shownPhase;
    int shown = -1;
    // shown and shownPhase are read without the lock, so calls for one file must not overlap, and
    // the phase's characters must stay valid until the file's work ends.
    const FileProgress progress = [&, i](std::string_view phase, size_t done, size_t whole) {
      if (whole < kProgressFrom) return;
      // The size check above rules out a zero whole, and min caps the result at 100.
      const int percent = static_cast<int>(std::min(done, whole) * 100 / whole);
      if (percent == shown && phase == shownPhase) return;
      shown = percent;
      shownPhase = phase;
      const std::lock_guard<std::mutex> lock(m);
      // Only the file started last may draw; progress of the others is dropped, or the line would
      // flicker between files.
      if (nowIndex == i) reporter.status(finished, now, phase, percent);
    };
    FileReport r = work(i, progress);
    const std::lock_guard<std::mutex> lock(m);
    ++(r.ok ? tally.ok : tally.failed);
    if (r.ok && r.warned) ++tally.warned;
    if (r.ok && r.kept) ++tally.kept;
    done[i] = std::move(r);
    ++finished;
    // Prints the unbroken run of finished reports and frees each: if 2 and 1 finish before 0, both
    // wait, and 0's thread prints all three.
    for (; printed < n && done[printed]; ++printed) {
      reporter.print(*done[printed]);
      done[printed].reset();
    }
    if (finished < n) reporter.status(finished, now);
  };
  // worker refers to locals of this function, so forEach must not return before every call has
  // ended.
  workers.forEach(n, worker);
  return tally;
}

int runBatch(const BatchRun& run, size_t n, const std::function<FileReport(size_t)>& work,
             const std::function<std::string(size_t)>& label) {
  return runBatch(
      run, n, [&work](size_t i, const FileProgress&) { return work(i); }, label);
}

int runBatch(const BatchRun& run, size_t n, const std::function<FileReport(size_t, const FileProgress&)>& work,
             const std::function<std::string(size_t)>& label) {
  Reporter reporter(run.verbosity, n);
  std::optional<Workers> own;
  if (!run.workers) own.emplace(run.jobs);
  const Tally t = runOrdered(n, run.workers ? *run.workers : *own, work, label, reporter);
  if (run.several) {
    // kept is counted only among the ok files, so this cannot wrap: 5 ok with 2 kept reads as 3.
    std::string line = std::to_string(t.ok - t.kept) + " " + std::string(run.done);
    if (t.warned) line += " (" + std::to_string(t.warned) + " " + std::string(run.warned) + ")";
    if (t.kept) line += ", " + std::to_string(t.kept) + " not replaced (they exist; --force replaces them)";
    line += ", " + std::to_string(t.failed) + " failed in " + seconds(std::chrono::steady_clock::now() - run.start);
    reporter.summary(line);
  }
  return t.failed ? kFailed : kOk;
}

std::string seconds(std::chrono::steady_clock::duration d) {
  const double s = std::chrono::duration<double>(d).count();
  char buf[32];
  // Two decimals; snprintf with %f is locale-dependent, so build the text by hand.
  const long long centi = static_cast<long long>(s * 100 + 0.5);
  // %02lld keeps the leading zero: 2.057 s rounds to 206 hundredths and prints "2.06 s".
  std::snprintf(buf, sizeof buf, "%lld.%02lld s", centi / 100, centi % 100);
  return buf;
}

}  // namespace gmf::cli
