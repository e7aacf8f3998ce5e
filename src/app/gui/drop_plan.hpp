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
  bool import = false;      // a glTF (by its first bytes): imported into job.destination; job.direction unused
  bool fromFolder = false;  // found in a dropped folder: an existing destination is kept
  std::string skip;         // why it is not converted (it names the file); empty when it is
};

// Files are taken as named (a glTF, known by its first bytes, is imported into NAME.gmf beside it);
// folders are walked through for documents (*_txt.gmf) and binaries ("GMI" at the start). Both
// forms of one model in a drop, and two files that would make one destination, are refused. Sorted
// by path, each once.
std::vector<DropItem> planDrop(const std::vector<std::filesystem::path>& dropped);

}  // namespace gmf::gui
