// The bitmaps of an import as the files of the game's maps/ folder: each in the one form the game's
// readers take, and what to do where maps/ holds a file of that name already.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "import/bitmap.hpp"

namespace gmf::gltfimport {

// Why name cannot be a file of maps/, or empty when it can: printable ASCII (the game reads
// Windows-1252, a folder may be copied between systems), no folder, not "." or "..", none of the
// characters or device names Windows refuses, no blank or dot at the end (Windows drops them, so the
// game would look for another name).
std::string whyNotAFileName(std::string_view name);

// The bytes of the file the game reads for b, chosen by its name's extension as the game's own files
// are made: ".bmp" a 24-bit BMP (BITMAPINFOHEADER, rows bottom-up, 2834 pixels a metre, the file
// padded with zeros to a multiple of 4 bytes); ".tga" an
// uncompressed TGA, 32-bit with 8 alpha bits where b has alpha and 24-bit otherwise, rows bottom-up,
// with the TGA 2.0 footer. Empty, with the reason in why, for another extension or a bitmap whose
// size and pixels do not agree.
std::string encodeBitmap(const Bitmap& b, std::string& why);

// Whether bytes decode (BMP, TGA, PNG, ...) to b's pixels. Where b has no alpha its pixels count as
// opaque, so an opaque file of either depth matches.
bool samePixels(std::string_view bytes, const Bitmap& b);

// Two bitmaps of one import that the game (and Windows) would take for one file: their names differ
// in case at most.
bool sameFileName(std::string_view a, std::string_view b);

// The file of maps/ that a name means: one there already whose name differs in case only, as
// Windows would open it, or the name itself.
std::filesystem::path fileIn(const std::filesystem::path& maps, const std::string& name);

}  // namespace gmf::gltfimport
