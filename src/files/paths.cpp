/*
 * Converts paths to text and back.
 */
#include "files/paths.hpp"

namespace gmf {

std::string displayPath(const std::filesystem::path& p) {
#ifdef _WIN32
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
#else
  return p.string();
#endif
}

std::filesystem::path pathFromUtf8(std::string_view text) {
#ifdef _WIN32
  // char8_t marks the bytes as UTF-8; plain char would be read in the active code page.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
  return std::filesystem::path(std::string(text));
#endif
}

}  // namespace gmf
