// Files handed over in memory rather than kept on a disk (the page in a browser has none): each by
// its name as a folder would hold it ("box/maps/floor_tile.bmp"), and looked up the way the file
// system would find it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace gmf {

using NamedBytes = std::map<std::string, std::string>;
// Names made plain (memoryName), each to its bytes.
using MemoryFiles = std::map<std::string, std::string_view>;

// The name a file is found by among files in memory: "/" between folders (either slash given), and
// no "." or "a/.." in it, so that "box/./maps/../maps/a.bmp" is "box/maps/a.bmp". Names differ in
// case as a Linux folder's do.
inline std::string memoryName(const std::filesystem::path& path) {
  std::string name = path.generic_string();
  std::replace(name.begin(), name.end(), '\\', '/');
  return std::filesystem::path(name).lexically_normal().generic_string();
}

inline MemoryFiles memoryFiles(const NamedBytes& files) {
  MemoryFiles out;
  for (const auto& [name, bytes] : files) out.emplace(memoryName(name), bytes);
  return out;
}

}  // namespace gmf
