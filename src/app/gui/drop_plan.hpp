// What a drop of files and folders onto the window converts: each file by itself, beside itself,
// with the shared rules for several files at once.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "convert/safe_convert.hpp"

namespace gmf::gui {

struct DropItem {
  ConversionJob job;
  bool fromFolder = false;  // found in a dropped folder: an existing destination is kept
  std::string skip;         // why it is not converted (it names the file); empty when it is
};

// Files are taken as named; folders are walked through for documents (*_txt.gmf) and binaries
// ("GMI" at the start). Both forms of one model in a drop are refused. Sorted by path, each once.
std::vector<DropItem> planDrop(const std::vector<std::filesystem::path>& dropped);

}  // namespace gmf::gui
