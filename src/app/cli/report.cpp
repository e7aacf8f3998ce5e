#include "app/cli/report.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#ifdef _WIN32
#include <io.h>
#define GMFKIT_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define GMFKIT_ISATTY(fd) isatty(fd)
#endif

namespace gmf::cli {

namespace {

// Long paths keep their end, which names the file; 79 columns fit every terminal.
constexpr size_t kStatusWidth = 79;

}  // namespace

Reporter::Reporter(Verbosity verbosity, size_t total)
    : verbosity_(verbosity),
      total_(total),
      statusLine_(verbosity != Verbosity::Quiet && total > 1 && GMFKIT_ISATTY(2)) {}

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
    if (!cleared) {
      clearStatus();
      cleared = true;
    }
    (line.toStderr ? std::cerr : std::cout) << line.text << '\n';
  }
  if (cleared) {
    std::cout << std::flush;
    std::cerr << std::flush;
  }
}

void Reporter::status(size_t done, std::string_view label) {
  if (!statusLine_) return;
  const std::string count = std::to_string(total_);
  std::string n = std::to_string(done);
  n.insert(0, count.size() - std::min(count.size(), n.size()), ' ');
  std::string text = "[" + n + "/" + count + "] ";
  const size_t room = kStatusWidth > text.size() ? kStatusWidth - text.size() : 0;
  if (label.size() > room) label = label.substr(label.size() - room);
  text.append(label);
  std::cerr << '\r' << text;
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

Tally runOrdered(size_t n, unsigned jobs, const std::function<FileReport(size_t)>& work,
                 const std::function<std::string(size_t)>& label, Reporter& reporter) {
  std::vector<std::optional<FileReport>> done(n);
  Tally tally;
  std::mutex m;
  size_t printed = 0;
  size_t finished = 0;
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i; (i = next.fetch_add(1)) < n;) {
      FileReport r = work(i);
      const std::lock_guard<std::mutex> lock(m);
      ++(r.ok ? tally.ok : tally.failed);
      if (r.ok && r.warned) ++tally.warned;
      done[i] = std::move(r);
      ++finished;
      for (; printed < n && done[printed]; ++printed) {
        reporter.print(*done[printed]);
        done[printed].reset();
      }
      if (finished < n) reporter.status(finished, label(i));
    }
  };
  const unsigned threads = static_cast<unsigned>(std::min<size_t>(std::max(1u, jobs), n));
  if (threads <= 1) {
    worker();
    return tally;
  }
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  return tally;
}

std::string seconds(std::chrono::steady_clock::duration d) {
  const double s = std::chrono::duration<double>(d).count();
  char buf[32];
  // Two decimals; snprintf with %f is locale-dependent, so build the text by hand.
  const long long centi = static_cast<long long>(s * 100 + 0.5);
  std::snprintf(buf, sizeof buf, "%lld.%02lld s", centi / 100, centi % 100);
  return buf;
}

}  // namespace gmf::cli
