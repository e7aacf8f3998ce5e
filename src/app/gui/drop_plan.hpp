// What a drop of files and folders onto the window converts: each file by its name, beside itself,
// with the command line's rules for several files at once.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/naming.hpp"

namespace gmf::gui {

struct DropItem {
  Direction direction = Direction::Compile;
  std::filesystem::path source;
  std::filesystem::path destination;
  bool fromFolder = false;
  std::string skip;  // why it is not converted; empty when it is
};

// Files are taken as named; folders are walked through, for documents (*_txt.gmf) and binaries
// ("GMI" at the start). A file found in a folder never replaces one that is there; two files of a
// drop are never each other's destination (neither is converted) nor share one (the later is not).
// Sorted by source path, each source once.
std::vector<DropItem> planDrop(const std::vector<std::filesystem::path>& dropped);

}  // namespace gmf::gui
