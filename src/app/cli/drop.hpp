// Drag and drop onto gmfkit.exe: one path and no console of its own, so the outcome goes to a message
// box instead of standard error, which nobody would see.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "format/dispatch.hpp"

namespace gmf::cli {

// What drop mode needs from the desktop; Windows' is in platform.cpp, tests bring their own.
class DropShell {
 public:
  virtual ~DropShell() = default;
  // Whether standard output reaches anyone: a command prompt, a script, a pipe.
  virtual bool hasConsole() = 0;
  // One modal message with a single OK button; failure picks the error icon.
  virtual void showMessage(std::string_view utf8Text, bool failure) = 0;
};

inline constexpr std::string_view kCompiledMessage = "Component Compiled Successfully";
inline constexpr std::string_view kImportedMessage = "Imported into ";

// A start by drag and drop: exactly one argument (after the program's name) that is not an option,
// and no console to print to.
bool isDropStart(const std::vector<std::string>& arguments, DropShell& shell);

// Converts path in the direction its first bytes (or else its name) imply, replacing the destination
// and keeping the old one as NAME.bak; a glTF (by its first bytes) is imported into NAME.gmf beside
// it, its bitmaps into maps/. A compile or an import that succeeds says so; a decompile that
// succeeds says nothing unless it kept a backup; every failure is shown with its reason. Returns the
// exit code (0 or 1).
int runDrop(const std::filesystem::path& path, DropShell& shell, const Kinds& kinds);

}  // namespace gmf::cli
