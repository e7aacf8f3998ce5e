// One bitmap an import brings: an image a material uses, decoded, under the name its record gives it.
// What the import makes and the save writes into maps/; neither needs the other to know it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gmf::gltfimport {

struct Bitmap {
  std::string name;  // the file name the material's record carries (plain ASCII, no folder)
  int width = 0, height = 0;
  bool alpha = false;         // a pixel is not opaque: a .tga keeps it, a .bmp cannot
  std::vector<uint8_t> rgba;  // width * height * 4, top row first
};

}  // namespace gmf::gltfimport
