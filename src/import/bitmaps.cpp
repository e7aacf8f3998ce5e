#include "import/bitmaps.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <system_error>

#include <stb_image.h>

#include "files/paths.hpp"

namespace gmf::gltfimport {

namespace fs = std::filesystem;

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

std::string extensionOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : lowered(name.substr(dot));
}

void put16(std::string& out, uint32_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char((v >> 8) & 0xFF));
}

void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Rows bottom-up, each pixel blue, green, red (and alpha), each row padded to `align` bytes.
void putPixels(std::string& out, const Bitmap& b, int channels, size_t align) {
  const size_t row = size_t(b.width) * channels;
  const size_t padding = (align - row % align) % align;
  for (int y = b.height - 1; y >= 0; --y) {
    const uint8_t* p = b.rgba.data() + size_t(y) * b.width * 4;
    for (int x = 0; x < b.width; ++x, p += 4) {
      out.push_back(char(p[2]));
      out.push_back(char(p[1]));
      out.push_back(char(p[0]));
      if (channels == 4) out.push_back(char(p[3]));
    }
    out.append(padding, '\0');
  }
}

std::string bmp(const Bitmap& b) {
  const uint32_t rowBytes = (uint32_t(b.width) * 3 + 3) / 4 * 4;
  const uint32_t pixelBytes = rowBytes * uint32_t(b.height);
  constexpr uint32_t kHeaders = 14 + 40;
  constexpr uint32_t kPixelsPerMetre = 2834;  // 72 dots an inch, as the game's bitmaps say
  // The game's bitmaps end in zero bytes up to a multiple of 4 of the file's size, counted in it.
  const uint32_t fileBytes = (kHeaders + pixelBytes + 3) / 4 * 4;
  std::string out = "BM";
  out.reserve(fileBytes);
  put32(out, fileBytes);
  put32(out, 0);  // reserved
  put32(out, kHeaders);
  put32(out, 40);
  put32(out, uint32_t(b.width));
  put32(out, uint32_t(b.height));  // positive: bottom-up
  put16(out, 1);                   // planes
  put16(out, 24);
  put32(out, 0);  // BI_RGB, no compression
  put32(out, 0);  // image size: may be 0 for BI_RGB, and is in the game's files
  put32(out, kPixelsPerMetre);
  put32(out, kPixelsPerMetre);
  put32(out, 0);  // colours used
  put32(out, 0);  // colours important
  putPixels(out, b, 3, 4);
  out.resize(fileBytes, '\0');
  return out;
}

std::string tga(const Bitmap& b) {
  const int channels = b.alpha ? 4 : 3;
  std::string out;
  out.reserve(18 + size_t(b.width) * b.height * channels + 26);
  out.push_back(0);  // no image id
  out.push_back(0);  // no colour map
  out.push_back(2);  // uncompressed true colour
  out.append(5, '\0');  // colour map specification
  put16(out, 0);        // x origin
  put16(out, 0);        // y origin
  put16(out, uint32_t(b.width));
  put16(out, uint32_t(b.height));
  out.push_back(char(channels * 8));
  out.push_back(char(b.alpha ? 8 : 0));  // alpha bits; origin bottom left
  putPixels(out, b, channels, 1);
  put32(out, 0);  // no extension area
  put32(out, 0);  // no developer area
  out += "TRUEVISION-XFILE.";
  out.push_back('\0');
  return out;
}

}  // namespace

std::string whyNotAFileName(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos) return "it names a folder";
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E) return "it holds a character other than printable ASCII";
    if (std::string_view("<>:\"|?*").find(ch) != std::string_view::npos) {
      std::string why = "Windows refuses the character ";
      why.push_back(ch);
      return why.append(" in a file name");
    }
  }
  if (name.back() == ' ' || name.back() == '.') return "Windows drops a blank or a dot at the end of a file name";
  // CON, NUL, COM1, ... stand for devices on Windows, also with an extension.
  std::string stem = lowered(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static constexpr std::array<std::string_view, 4> kDevices = {"con", "prn", "aux", "nul"};
  const bool numbered = stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
                        stem[3] >= '0' && stem[3] <= '9';
  if (numbered || std::find(kDevices.begin(), kDevices.end(), stem) != kDevices.end()) {
    return "Windows keeps the name " + std::string(name.substr(0, name.find('.'))) + " for a device";
  }
  return {};
}

std::string encodeBitmap(const Bitmap& b, std::string& why) {
  const std::string ext = extensionOf(b.name);
  if (ext != ".bmp" && ext != ".tga") {
    why = "the game reads .bmp and .tga bitmaps only";
    return {};
  }
  // A TGA's sizes are 16-bit; a larger bitmap is no game's.
  if (b.width > 65535 || b.height > 65535) {
    why = "it is " + std::to_string(b.width) + " x " + std::to_string(b.height) +
          ", larger than a bitmap of the game (65535 on a side)";
    return {};
  }
  if (b.width <= 0 || b.height <= 0 || b.rgba.size() != size_t(b.width) * size_t(b.height) * 4) {
    why = "its size (" + std::to_string(b.width) + " x " + std::to_string(b.height) + ") and its pixels (" +
          std::to_string(b.rgba.size()) + " bytes) do not agree";
    return {};
  }
  return ext == ".bmp" ? bmp(b) : tga(b);
}

bool samePixels(std::string_view bytes, const Bitmap& b) {
  if (bytes.size() > size_t(INT32_MAX)) return false;
  int width = 0, height = 0, channels = 0;
  const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &width, &height,
                            &channels, 4),
      stbi_image_free);
  if (!pixels || width != b.width || height != b.height || b.rgba.size() != size_t(width) * height * 4) {
    return false;
  }
  const stbi_uc* old = pixels.get();
  for (size_t i = 0; i < b.rgba.size(); i += 4) {
    const uint8_t alpha = b.alpha ? b.rgba[i + 3] : 255;
    if (old[i] != b.rgba[i] || old[i + 1] != b.rgba[i + 1] || old[i + 2] != b.rgba[i + 2] || old[i + 3] != alpha) {
      return false;
    }
  }
  return true;
}

bool sameFileName(std::string_view a, std::string_view b) { return lowered(a) == lowered(b); }

fs::path fileIn(const fs::path& maps, const std::string& name) {
  const fs::path exact = maps / name;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(exact, ec))) return exact;
  fs::path found;
  int matches = 0;
  for (fs::directory_iterator it(maps, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string there = displayPath(it->path().filename());  // UTF-8 also on Windows
    if (sameFileName(there, name)) {
      found = it->path();
      ++matches;
    }
  }
  // Names that differ in case only are one file on Windows; where several are there, which one the
  // game would open cannot be told, and the exact name is written.
  return matches == 1 ? found : exact;
}

}  // namespace gmf::gltfimport
