// Crossing between Qt's text and the core's byte strings and paths, and reading a path as a user
// gives it (typed, pasted from a file manager or a shell).
#pragma once

#include <QString>

#include <filesystem>
#include <string_view>

#include "files/naming.hpp"

namespace gmf::gui {

std::filesystem::path toPath(const QString& text);
QString fromPath(const std::filesystem::path& path);

// The core's lines are bytes: shown as UTF-8 when they are valid UTF-8 (paths, our own messages),
// otherwise byte for byte as Latin-1 (names from the game's files), so no byte turns into '?'.
QString displayText(std::string_view bytes);

// The path a pasted or typed text stands for: blanks around it dropped, one pair of enclosing
// quotes removed, a file:// address turned into its local path; any other text is kept as it is.
QString pathFromUserText(const QString& text);

// The destination a window proposes for a source by the naming rule, in the source's folder; empty
// when the name gives none (a compile source without "_txt", a decompile source without ".gmf").
QString proposedDestination(Direction direction, const QString& source);

}  // namespace gmf::gui
