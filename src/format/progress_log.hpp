// The progress log both drivers report to: the window's list, the command line's output, a test's
// capture. The core keeps no global state; every conversion is handed the log it writes to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gmf {

class ProgressLog {
 public:
  virtual ~ProgressLog() = default;
  virtual void clear() = 0;
  virtual void add(std::string_view line) = 0;
};

// Keeps every line; what tests and the command line's --verbose use.
class LineLog final : public ProgressLog {
 public:
  void clear() override { lines.clear(); }
  void add(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// Drops everything.
class NullLog final : public ProgressLog {
 public:
  void clear() override {}
  void add(std::string_view) override {}
};

}  // namespace gmf
