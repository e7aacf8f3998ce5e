// What the command line needs from the operating system: its arguments as UTF-8 on every platform,
// and the desktop shell drag and drop reports to.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/cli/drop.hpp"

namespace gmf::cli {

// The program's arguments as UTF-8, its name first. On Windows they come from the wide command line
// (the narrow argv loses every character outside the ANSI code page) and the console prints UTF-8
// while this lives; elsewhere they are argv as it is.
class Utf8CommandLine {
 public:
  Utf8CommandLine(int argc, char** argv);
  ~Utf8CommandLine();
  Utf8CommandLine(const Utf8CommandLine&) = delete;
  Utf8CommandLine& operator=(const Utf8CommandLine&) = delete;

  const std::vector<std::string>& arguments() const { return arguments_; }

 private:
  std::vector<std::string> arguments_;
  [[maybe_unused]] unsigned previousOutputCodePage_ = 0;  // used on Windows only
};

// Windows: message boxes, and a console only when the program shares it with a prompt or its output
// is redirected. Elsewhere there is always a console, so drop mode never starts.
std::unique_ptr<DropShell> nativeDropShell();

// Whether the file descriptor is a terminal (a status line and a binary's refusal depend on it).
bool isTerminal(int fd);

}  // namespace gmf::cli
