// Paths in messages and from the command line: UTF-8 text on every platform (wide paths underneath
// on Windows, so names with accents survive), the platform's own bytes elsewhere.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace gmf {

std::string displayPath(const std::filesystem::path& p);
std::filesystem::path pathFromUtf8(std::string_view text);

}  // namespace gmf
