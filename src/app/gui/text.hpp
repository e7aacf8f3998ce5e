// Crossing between Qt's text and the core's byte strings and paths.
#pragma once

#include <QString>

#include <filesystem>
#include <string_view>

namespace gmf::gui {

std::filesystem::path toPath(const QString& text);
QString fromPath(const std::filesystem::path& path);

// The core's lines are bytes: shown as UTF-8 when they are valid UTF-8 (paths, our own messages),
// otherwise byte for byte as Latin-1 (names from the game's files), so no byte turns into '?'.
QString displayText(std::string_view bytes);

}  // namespace gmf::gui
