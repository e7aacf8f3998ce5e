#include "import/gltf_source.hpp"

#include <stb_image.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <map>
#include <optional>

#include "files/paths.hpp"

namespace gmf::gltfimport {
namespace {

namespace fs = std::filesystem;

// The bitmaps the import writes are BMP or TGA, and a TGA's width and height are 16-bit.
constexpr int kMaxBitmapSide = 65535;
// A picture is held about four times on its way to maps/ (stb's pixels, the glTF's, the bitmap's
// and its file), 16 bytes a pixel: 2^26 pixels (8192 x 8192) stay within 1 GB, and so do all of a
// glTF's pictures together within twice that.
constexpr uint64_t kMaxPixels = uint64_t{1} << 26;
constexpr uint64_t kMaxPixelsInAll = uint64_t{1} << 27;

// The largest file a picture the import reads can be: its pixels uncompressed, 4 bytes each, and
// room for a header.
constexpr uint64_t kMaxPictureFile = 4 * kMaxPixels + 65536;

struct Images {
  std::vector<std::string>* warnings;
  uint64_t pixels = 0;  // of the pictures decoded so far
};

// Images are decoded to RGBA; one that cannot be is a warning, and its material keeps its colour.
// Its size is read from its header first: a few bytes may claim a picture of gigabytes.
std::string decodeImage(tinygltf::Image* image, const int index, const unsigned char* bytes, size_t size, Images& all) {
  const std::string name = "image " + (image->name.empty() ? std::to_string(index) : "\"" + image->name + "\"");
  const std::string keeps = "; the materials that use it keep their colours";
  image->image.clear();
  image->width = image->height = 0;
  if (size > size_t(INT_MAX)) return name + " cannot be read (it is larger than 2 GB)" + keeps;
  int w = 0, h = 0, n = 0;
  if (stbi_info_from_memory(bytes, int(size), &w, &h, &n)) {
    const uint64_t pixels = uint64_t(w) * uint64_t(h);
    if (w > kMaxBitmapSide || h > kMaxBitmapSide)
      return name + " is " + std::to_string(w) + " x " + std::to_string(h) + ", larger than a bitmap of the game (" +
             std::to_string(kMaxBitmapSide) + " on a side), and is not read" + keeps;
    if (pixels > kMaxPixels)
      return name + " is " + std::to_string(w) + " x " + std::to_string(h) + ", more than the import reads of one picture (" +
             std::to_string(kMaxPixels) + " pixels, 8192 x 8192), and is not read" + keeps;
    if (all.pixels + pixels > kMaxPixelsInAll)
      return name + " (" + std::to_string(w) + " x " + std::to_string(h) + ") is not read: with the glTF's pictures before it, it "
             "passes what the import reads of a file's pictures (" + std::to_string(kMaxPixelsInAll) + " pixels)" + keeps;
  }
  unsigned char* pixels = stbi_load_from_memory(bytes, int(size), &w, &h, &n, 4);
  if (!pixels) return name + " cannot be read (" + stbi_failure_reason() + ")" + keeps;
  all.pixels += uint64_t(w) * uint64_t(h);
  image->width = w;
  image->height = h;
  image->component = 4;
  image->bits = 8;
  image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
  image->image.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
  stbi_image_free(pixels);
  return {};
}

// tinygltf hands an image in a buffer view over as the view's offset and length taken on trust:
// those are decoded after the load, once the view is known to lie inside its buffer.
bool loadImage(tinygltf::Image* image, const int index, std::string*, std::string*, int, int,
               const unsigned char* bytes, int size, void* user) {
  if (image->bufferView >= 0) return true;
  auto* all = static_cast<Images*>(user);
  if (std::string why = decodeImage(image, index, bytes, size_t(std::max(size, 0)), *all); !why.empty())
    all->warnings->push_back(std::move(why));
  return true;
}

// Images in buffer views, each view checked against its buffer first; a view outside it is a
// refusal (the file is broken, not just its picture).
std::string decodeViewImages(tinygltf::Model& g, Images& all) {
  for (size_t i = 0; i < g.images.size(); ++i) {
    tinygltf::Image& img = g.images[i];
    if (img.bufferView < 0) continue;
    const std::string name = "image " + (img.name.empty() ? std::to_string(i) : "\"" + img.name + "\"");
    const std::string where = name + " (buffer view " + std::to_string(img.bufferView) + ")";
    if (size_t(img.bufferView) >= g.bufferViews.size()) return name + " names buffer view " + std::to_string(img.bufferView) + ", which does not exist";
    const tinygltf::BufferView& v = g.bufferViews[size_t(img.bufferView)];
    if (v.buffer < 0 || size_t(v.buffer) >= g.buffers.size())
      return where + " names buffer " + std::to_string(v.buffer) + ", which does not exist";
    const auto& buffer = g.buffers[size_t(v.buffer)].data;
    if (v.byteOffset > buffer.size() || v.byteLength > buffer.size() - v.byteOffset)
      return where + ": its bytes " + std::to_string(v.byteOffset) + " + " + std::to_string(v.byteLength) +
             " run past the end of buffer " + std::to_string(v.buffer) + " (" + std::to_string(buffer.size()) + " bytes)";
    if (std::string why = decodeImage(&img, int(i), buffer.data() + v.byteOffset, v.byteLength, all); !why.empty())
      all.warnings->push_back(std::move(why));
  }
  return {};
}

// The deepest the import's JSON nests: the export's carried records, whose materials may nest 64
// material lists deep (four levels each: list, its array, material, its array) below the scene's
// extras, and some room above. Anything deeper is refused before a recursive reader meets it.
constexpr size_t kMaxJsonDepth = 300;

// A game file holds at most 32767 objects; a node makes one at most, a carried camera's lens none
// (a camera and its lens are two nodes). A glTF of more nodes than twice that is refused before it
// is parsed: the parse alone takes some 50 bytes for each byte of the JSON.
constexpr size_t kMaxNodes = 2 * 32767;

// What one pass over the JSON text tells before a parser meets it: where it first nests deeper
// than kMaxJsonDepth (npos for nowhere), and how many elements the top-level "nodes" holds.
// Brackets and commas inside strings (and escaped quotes) are not counted.
struct JsonShape {
  size_t tooDeepAt = std::string_view::npos;
  size_t nodes = 0;
};

JsonShape shapeOf(std::string_view text) {
  JsonShape shape;
  size_t depth = 0, stringAt = 0, commas = 0;
  std::string_view lastKey;
  bool inString = false, inNodes = false, anyNode = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
        if (depth == 1) lastKey = text.substr(stringAt, i - stringAt);
      }
      continue;
    }
    if (inNodes && depth == 2 && c != ']' && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      anyNode = true;
      commas += c == ',';
    }
    if (c == '"') {
      inString = true;
      stringAt = i + 1;
    } else if (c == '[' || c == '{') {
      if (depth == 1 && c == '[' && lastKey == "nodes") inNodes = true, commas = 0, anyNode = false;
      if (++depth > kMaxJsonDepth) {
        shape.tooDeepAt = i;
        return shape;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      if (--depth == 1 && inNodes) {
        inNodes = false;
        shape.nodes = anyNode ? commas + 1 : 0;
      }
    }
  }
  return shape;
}

// Why the JSON text is not given to the parser, or "".
std::string unparsable(std::string_view text, size_t base) {
  const JsonShape shape = shapeOf(text);
  if (shape.tooDeepAt != std::string_view::npos)
    return "its JSON nests more than " + std::to_string(kMaxJsonDepth) + " levels deep (at byte " +
           std::to_string(base + shape.tooDeepAt) + "), deeper than any glTF the import reads";
  if (shape.nodes > kMaxNodes)
    return "it has " + std::to_string(shape.nodes) + " nodes; a game file holds at most 32767 objects";
  return {};
}

uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The name a .glb's binary chunk is given for tinygltf, which reads it as an external buffer: the
// chunk goes from the file into the buffer once.
constexpr std::string_view kBinaryChunk = "\x01gmfkit-glb-binary-chunk";

struct ChunkPlace {
  fs::path file;
  uint64_t offset = 0, size = 0;
  std::string_view inMemory;  // the glTF's bytes, where they are in memory
};

// Why a uri (as tinygltf decodes it) names no file in the glTF's folder or below, or empty; and
// whether it names a file at all (one outside, which --allow-outside reads), or nothing a path can be
// (a NUL, a scheme). It is judged as a path of either system: a backslash separates folders on
// Windows, and a glTF is copied between systems.
struct Outside {
  std::string why;
  bool aFile = true;
};
Outside outsideReason(std::string_view uri) {
  if (uri.find('\0') != std::string_view::npos) return {"holds a NUL", false};
  const size_t first = uri.find_first_of("/\\");
  const std::string_view head = uri.substr(0, first);
  if (const size_t colon = head.find(':'); colon != std::string_view::npos) {
    if (colon == 1 && std::isalpha(static_cast<unsigned char>(head[0]))) return {"is an absolute path (a drive's)"};
    return {"is a URI of the scheme " + std::string(head.substr(0, colon)) +
                ": (only a path relative to the glTF's folder, or a data: URI, is read)",
            false};
  }
  if (first == 0) return {"is an absolute path"};
  long depth = 0;
  size_t at = 0;
  while (at <= uri.size()) {
    size_t end = uri.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = uri.size();
    const std::string_view part = uri.substr(at, end - at);
    if (part == "..") {
      if (--depth < 0) return {"climbs out of the glTF's folder"};
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    at = end + 1;
  }
  return {};
}

// What tinygltf may read for one glTF: the .glb's binary chunk, and the files its uris name in the
// glTF's folder tree. tinygltf looks for a file in the glTF's folder, then in the current one;
// only the first is answered.
struct Files {
  ChunkPlace chunk;
  std::string base;   // the glTF's folder as tinygltf joins uris to it: absolute
  fs::path realBase;  // the same with its links resolved
  bool allowOutside = false;
  const MemoryFiles* memory = nullptr;  // the files to read in place of the disk's
  std::vector<std::string> refused;  // each uri refused, with why
  std::vector<std::string> uris;     // the same uris alone
  bool outside = false;              // one of them is refused for being outside (the option reads it)
  std::map<std::string, uint64_t> bufferSizes;  // per buffer's uri (as a path), the bytes the glTF says it holds

  // The file that a path tinygltf made names, or none (with why, where it is a uri of the glTF's).
  std::optional<fs::path> fileOf(const std::string& path) {
    if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0 || path[base.size()] != '/')
      return std::nullopt;  // the current folder's: never searched
    const std::string uri = path.substr(base.size() + 1);
    const Outside out = outsideReason(uri);
    if (!out.why.empty() && (!allowOutside || !out.aFile)) return refuse(uri, out.why, out.aFile);
    const fs::path named = pathFromUtf8(uri);
    const fs::path file = named.is_absolute() || (named.has_root_name() && allowOutside) ? named
                                                                                         : fs::path(pathFromUtf8(base)) / named;
    if (!allowOutside && !memory) {
      // Inside by its name, but a link on the way may lead out of the folder.
      std::error_code ec;
      const fs::path real = fs::weakly_canonical(file, ec);
      if (!ec) {
        const fs::path inside = real.lexically_relative(realBase);
        if (inside.empty() || *inside.begin() == "..")
          return refuse(uri, "is a link (or goes through one) to " + displayPath(real) + ", outside the glTF's folder", true);
      }
    }
    return file;
  }
  std::optional<fs::path> refuse(const std::string& uri, const std::string& why, bool isOutside) {
    outside = outside || isOutside;
    if (std::find(uris.begin(), uris.end(), uri) == uris.end()) {
      uris.push_back(uri);
      refused.push_back("\"" + uri + "\" " + why);
    }
    return std::nullopt;
  }
  // The bytes of a file that fileOf gave, in memory; none where it is not there.
  const std::string_view* inMemory(const fs::path& file) const {
    const auto it = memory->find(memoryName(file));
    return it == memory->end() ? nullptr : &it->second;
  }
};

// What each buffer with a uri says it holds, by the uri as a path (its escapes decoded), so that
// its file is judged by its size before it is read.
std::string uriPath(const std::string& uri);
void noteBufferSizes(const nlohmann::json& gltf, Files& files) {
  if (!gltf.is_object() || !gltf.contains("buffers") || !gltf["buffers"].is_array()) return;
  for (const nlohmann::json& b : gltf["buffers"])
    if (b.is_object() && b.contains("uri") && b["uri"].is_string() && b.contains("byteLength") &&
        b["byteLength"].is_number_unsigned())
      files.bufferSizes.emplace(uriPath(b["uri"].get<std::string>()), b["byteLength"].get<uint64_t>());
}

bool endsWithChunkName(const std::string& path) {
  return path.size() >= kBinaryChunk.size() && path.compare(path.size() - kBinaryChunk.size(), kBinaryChunk.size(),
                                                            kBinaryChunk.data(), kBinaryChunk.size()) == 0;
}

// A uri as tinygltf makes a file name of it: percent escapes decoded, and "+" a blank.
std::string uriPath(const std::string& uri) {
  std::string out;
  for (size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '+') {
      out += ' ';
    } else if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
      out += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += uri[i];
    }
  }
  return out;
}

// A uri is a path, nothing to expand: tinygltf's own would make "~" and "$HOME" the user's folder.
std::string keepPath(const std::string& path, void*) { return path; }

bool fileExists(const std::string& path, void* user) {
  auto* files = static_cast<Files*>(user);
  if (endsWithChunkName(path)) return files->chunk.size > 0;
  const std::optional<fs::path> file = files->fileOf(path);
  if (file && files->memory) return files->inMemory(*file) != nullptr;
  std::error_code ec;
  return file && fs::is_regular_file(*file, ec);
}

bool readWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
  auto* files = static_cast<Files*>(user);
  if (!endsWithChunkName(path)) {
    const std::optional<fs::path> file = files->fileOf(path);
    if (files->memory) {
      const std::string_view* bytes = file ? files->inMemory(*file) : nullptr;
      if (!bytes) {
        *err = "it cannot be read";
        return false;
      }
      out->assign(bytes->begin(), bytes->end());
      return true;
    }
    std::error_code ec;
    const uint64_t size = file ? fs::file_size(*file, ec) : 0;
    // Judged by its size before a byte is read: a file of gigabytes (a sparse one takes no room on
    // disk) would otherwise be read whole into memory first.
    const std::string uri = path.substr(std::min(path.size(), files->base.size() + 1));
    if (const auto it = files->bufferSizes.find(uri); file && !ec && it != files->bufferSizes.end()) {
      if (size != it->second) {
        *err = "holds " + std::to_string(size) + " bytes, and the glTF says it holds " + std::to_string(it->second);
        return false;
      }
    } else if (file && !ec && size > kMaxPictureFile) {
      *err = "it is " + std::to_string(size) + " bytes, larger than any picture the import reads";
      return false;
    }
    std::ifstream in;
    if (file && !ec) in.open(*file, std::ios::binary);
    if (!in) {
      *err = "it cannot be read";
      return false;
    }
    out->resize(size_t(size));
    in.read(reinterpret_cast<char*>(out->data()), std::streamsize(size));
    if (in.gcount() != std::streamsize(size)) {
      *err = "it cannot be read";
      return false;
    }
    return true;
  }
  const auto* place = &files->chunk;
  if (files->memory) {
    const std::string_view chunk = place->inMemory.substr(size_t(place->offset), size_t(place->size));
    out->assign(chunk.begin(), chunk.end());
    return true;
  }
  std::ifstream in(place->file, std::ios::binary);
  in.seekg(std::streamoff(place->offset));
  out->resize(size_t(place->size));
  in.read(reinterpret_cast<char*>(out->data()), std::streamsize(place->size));
  if (!in) {
    *err = "the binary chunk cannot be read";
    return false;
  }
  return true;
}

[[maybe_unused]] bool fileSize(size_t* size, std::string* err, const std::string& path, void* user) {
  auto* files = static_cast<Files*>(user);
  if (endsWithChunkName(path)) {
    *size = size_t(files->chunk.size);
    return true;
  }
  const std::optional<fs::path> file = files->fileOf(path);
  if (files->memory) {
    const std::string_view* bytes = file ? files->inMemory(*file) : nullptr;
    if (!bytes) {
      *err = "cannot read " + path;
      return false;
    }
    *size = bytes->size();
    return true;
  }
  std::error_code ec;
  const uintmax_t n = file ? fs::file_size(*file, ec) : 0;
  if (!file || ec) {
    *err = "cannot read " + path + (ec ? ": " + ec.message() : std::string());
    return false;
  }
  *size = size_t(n);
  return true;
}

// tinygltf's file callbacks, set by member: since 2.9 they hold a size callback too, without which
// the loader takes no external buffer (the .glb's binary chunk) from a callback that reads files.
template <class Callbacks>
Callbacks fileCallbacks(Files* files) {
  Callbacks c{};
  c.FileExists = fileExists;
  c.ExpandFilePath = keepPath;
  c.ReadWholeFile = readWholeFile;
  c.WriteWholeFile = tinygltf::WriteWholeFile;
  if constexpr (requires { c.GetFileSizeInBytes; }) c.GetFileSizeInBytes = fileSize;
  c.user_data = files;
  return c;
}

std::string readPrefix(const fs::path& p, size_t n) {
  std::ifstream in(p, std::ios::binary);
  std::string s(n, '\0');
  in.read(s.data(), std::streamsize(n));
  s.resize(size_t(in.gcount()));
  return s;
}

void splitLines(const std::string& text, std::vector<std::string>& out) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
}

// The JSON reader's words for why a text is no JSON, without its own name for the fault
// ("[json.exception.parse_error.101] "), which says nothing to a user.
std::string jsonWhy(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    const size_t end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  constexpr std::string_view kOverflow = "number overflow parsing '";
  if (what.starts_with(kOverflow) && what.ends_with("'"))
    return "it holds the number " + std::string(what.substr(kOverflow.size(), what.size() - kOverflow.size() - 1)) +
           ", beyond any real a glTF can hold";
  return "its JSON is not valid: " + std::string(what);
}

const std::string_view kNotFound = "File not found : ";
const std::string_view kReadError = "File read error : ";
constexpr std::string_view kChunkWords = "the .glb's binary chunk";

// tinygltf's reason for a file it could not load, as a sentence about the file: the commonest in
// plain words, any other after "it cannot be read as glTF 2.0:".
std::string loadError(const std::string& err) {
  std::vector<std::string> lines;
  splitLines(err, lines);
  constexpr std::string_view kMismatch = "File size mismatch : ", kRequested = ", requestedBytes ", kGot = ", but got ";
  for (const std::string& l : lines) {
    if (const size_t r = l.find(kRequested), g = l.find(kGot); l.starts_with(kMismatch) && r != std::string::npos &&
                                                                 g != std::string::npos && r < g)
      return (l.compare(kMismatch.size(), kChunkWords.size(), kChunkWords) == 0 ? "" : "buffer ") +
             l.substr(kMismatch.size(), r - kMismatch.size()) + " holds " + l.substr(g + kGot.size()) +
             " bytes, and the glTF says it holds " + l.substr(r + kRequested.size(), g - r - kRequested.size());
    if (l.starts_with(kNotFound))
      return "the file " + l.substr(kNotFound.size()) + " that it names (a buffer) is not there beside it";
    if (const size_t colon = l.rfind(" : "); l.starts_with(kReadError) && colon > kReadError.size())
      return "buffer " + l.substr(kReadError.size(), colon - kReadError.size()) + " " + l.substr(colon + 3);
    if (l.starts_with("\"asset\" object not found"))
      return "it has no \"asset\" object, which every glTF 2.0 file has (it says the version)";
    if (l.starts_with("[json.exception.")) return jsonWhy(l);
  }
  std::string why;
  for (const std::string& l : lines) why += (why.empty() ? "" : "; ") + l;
  return "it cannot be read as glTF 2.0: " + (why.empty() ? std::string("the reader gave no reason") : why);
}

// tinygltf's warnings, an image it could not load named with its file: "File not found : F" comes
// before "Failed to load external 'uri' for image[N] ...".
void tellWarnings(const std::string& warn, const tinygltf::Model& g, std::vector<std::string>& out) {
  std::vector<std::string> lines;
  splitLines(warn, lines);
  constexpr std::string_view kImage = "Failed to load external 'uri' for image[";
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if ((l.starts_with(kNotFound) || l.starts_with(kReadError)) && i + 1 < lines.size() && lines[i + 1].starts_with(kImage))
      continue;
    if (l.starts_with(kImage)) {
      const size_t n = size_t(std::strtoul(l.c_str() + kImage.size(), nullptr, 10));
      const tinygltf::Image* img = n < g.images.size() ? &g.images[n] : nullptr;
      const std::string file = i > 0 && lines[i - 1].starts_with(kNotFound) ? lines[i - 1].substr(kNotFound.size()) : "";
      std::string unread = i > 0 && lines[i - 1].starts_with(kReadError) ? lines[i - 1].substr(kReadError.size()) : "";
      if (const size_t colon = unread.rfind(" : "); colon != std::string::npos)
        unread = " (" + unread.substr(0, colon) + ") cannot be read: " + unread.substr(colon + 3);
      out.push_back("image " + (img && !img->name.empty() ? "\"" + img->name + "\"" : std::to_string(n)) +
                    (!unread.empty() ? unread
                     : file.empty()  ? std::string(" cannot be read")
                                     : " (" + file + ") is not there beside the glTF") +
                    "; the materials that use it keep their colours");
      continue;
    }
    out.push_back(l);
  }
}

}  // namespace

Source readSource(const fs::path& path, const ReadOptions& options) {
  Source s;
  tinygltf::TinyGLTF loader;
  Images images{&s.warnings};
  loader.SetImageLoader(loadImage, &images);
  loader.SetPreserveImageChannels(false);
  std::string err, warn;
  std::error_code ec;
  const ReadOptions::InMemory* memory = options.memory;
  const uint64_t fileSize = memory ? memory->gltf.size() : fs::file_size(path, ec);
  if (ec) {
    s.error = "it cannot be read: " + ec.message();
    return s;
  }
  auto prefix = [&](size_t n) {
    return memory ? std::string(memory->gltf.substr(0, n)) : readPrefix(path, n);
  };
  const std::string head = prefix(20);
  bool ok = false;
  Files files;
  files.allowOutside = options.allowOutside;
  if (memory) {
    // The folder as the names are given; "." for the top, so that a uri joined to it has a folder
    // before it, as every path fileOf judges has.
    files.memory = memory->files;
    files.base = memoryName(path.parent_path());
    if (files.base.empty()) files.base = ".";
  } else {
    const fs::path folder = fs::absolute(path, ec).parent_path();
    const auto generic = folder.generic_u8string();
    files.base.assign(generic.begin(), generic.end());
    files.realBase = fs::weakly_canonical(folder, ec);
    if (ec) files.realBase = folder;
  }
  loader.SetFsCallbacks(fileCallbacks<tinygltf::FsCallbacks>(&files));
  if (head.substr(0, 4) == "glTF") {
    const auto* h = reinterpret_cast<const unsigned char*>(head.data());
    if (head.size() >= 8 && le32(h + 4) == 2 && head.size() < 20) {
      s.error = "it is a damaged .glb: it ends after " + std::to_string(fileSize) + " bytes, before its JSON chunk";
      return s;
    }
    if (head.size() < 20 || le32(h + 4) != 2) {
      s.error = "it is a glTF binary of version " + (head.size() >= 8 ? std::to_string(le32(h + 4)) : "?") +
                ", and the import reads glTF 2.0";
      return s;
    }
    const uint64_t jsonLength = le32(h + 12);
    if (le32(h + 16) != 0x4E4F534A || 20 + jsonLength > fileSize) {
      s.error = "it is a damaged .glb: its first chunk is not JSON that fits the file";
      return s;
    }
    ChunkPlace& place = files.chunk;
    const std::string_view inMemory = memory ? memory->gltf : std::string_view();
    place = {path, 0, 0, inMemory};
    const uint64_t binAt = 20 + ((jsonLength + 3) & ~uint64_t{3});
    if (binAt + 8 <= fileSize) {
      const std::string binHead =
          memory ? std::string(memory->gltf.substr(size_t(binAt), 8)) : readPrefix(path, size_t(binAt + 8)).substr(size_t(binAt));
      const auto* b = reinterpret_cast<const unsigned char*>(binHead.data());
      if (le32(b + 4) == 0x004E4942 && binAt + 8 + le32(b) <= fileSize) place = {path, binAt + 8, le32(b), inMemory};
      else if (le32(b + 4) == 0x004E4942) {
        s.error = "it is a damaged .glb: its binary chunk says it holds " + std::to_string(le32(b)) + " bytes, and the file ends " +
                  std::to_string(fileSize - binAt - 8) + " bytes after the chunk's start";
        return s;
      }
    }
    nlohmann::json json;
    try {
      const std::string text =
          memory ? std::string(memory->gltf.substr(20, size_t(jsonLength))) : readPrefix(path, size_t(20 + jsonLength)).substr(20);
      if (s.error = unparsable(text, 20); !s.error.empty()) return s;
      json = nlohmann::json::parse(text);
    } catch (const std::exception& e) {
      s.error = "it is a .glb, and " + jsonWhy(e.what());
      return s;
    }
    noteBufferSizes(json, files);
    if (json.contains("buffers") && json["buffers"].is_array() && !json["buffers"].empty() &&
        json["buffers"][0].is_object() && !json["buffers"][0].contains("uri")) {
      if (place.size == 0) {
        s.error = "it is a .glb whose first buffer has no binary chunk";
        return s;
      }
      json["buffers"][0]["uri"] = std::string(kBinaryChunk);
      // The chunk may be padded past the buffer's length; tinygltf wants the buffer's bytes exactly.
      const auto& length = json["buffers"][0]["byteLength"];
      if (length.is_number_unsigned() && length.get<uint64_t>() <= place.size) place.size = length.get<uint64_t>();
    }
    const std::string text = json.dump();
    json = nullptr;
    ok = loader.LoadASCIIFromString(&s.gltf, &err, &warn, text.data(), unsigned(text.size()), files.base);
  } else {
    if (fileSize > UINT32_MAX) {
      s.error = "its JSON is larger than 4 GB";
      return s;
    }
    const std::string text = prefix(size_t(fileSize));
    if (s.error = unparsable(text, 0); !s.error.empty()) return s;
    // Only the buffers are kept of this reading: what they say they hold.
    const nlohmann::json buffers = nlohmann::json::parse(
        text,
        [](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
          return !(depth == 1 && event == nlohmann::json::parse_event_t::key && parsed != "buffers");
        },
        false);
    noteBufferSizes(buffers, files);
    ok = loader.LoadASCIIFromString(&s.gltf, &err, &warn, text.data(), unsigned(text.size()), files.base);
  }
  if (!files.refused.empty()) {
    // A buffer stops tinygltf at once; an image is a warning to it, and stays in the model.
    std::string which;
    for (size_t k = 0; k < files.refused.size(); ++k) {
      std::string what = "a buffer";
      for (size_t i = 0; ok && i < s.gltf.images.size(); ++i)
        if (uriPath(s.gltf.images[i].uri) == files.uris[k])
          what = "image " + std::to_string(i) + (s.gltf.images[i].name.empty() ? "" : " (\"" + s.gltf.images[i].name + "\")");
      which += (which.empty() ? "" : "; ") + what + ": the file " + files.refused[k];
    }
    s.error = "it names " + which + ". The import reads the files of a glTF from its folder and the folders below it";
    if (files.outside)
      s.error += std::string("; to read a file outside them anyway, import it with gmfkit import ") + kAllowOutsideOption;
    return s;
  }
  // The binary chunk's name is the reader's own: the user knows it as the .glb's binary chunk.
  for (std::string* t : {&err, &warn})
    for (size_t at; (at = t->find(kBinaryChunk)) != std::string::npos;) {
      const size_t slash = t->find_last_of("/\\", at);
      const size_t from = slash != std::string::npos && slash + 1 == at ? t->find_last_of(" \n", at) + 1 : at;
      t->replace(from, at + kBinaryChunk.size() - from, kChunkWords);
    }
  tellWarnings(warn, s.gltf, s.warnings);
  if (!ok) {
    s.error = loadError(err);
  } else if (!s.gltf.asset.version.starts_with("2.")) {
    s.error = "it is glTF " + s.gltf.asset.version + ", and the import reads glTF 2.0";
  } else {
    s.error = decodeViewImages(s.gltf, images);
  }
  return s;
}

Elements::Elements(const tinygltf::Model& g, int accessor) {
  if (accessor < 0 || size_t(accessor) >= g.accessors.size()) {
    why_ = "accessor " + std::to_string(accessor) + " does not exist";
    return;
  }
  const tinygltf::Accessor& a = g.accessors[size_t(accessor)];
  if (a.sparse.isSparse) {
    why_ = "accessor " + std::to_string(accessor) + " is sparse, which the import does not read";
    return;
  }
  components_ = tinygltf::GetNumComponentsInType(uint32_t(a.type));
  const int size = tinygltf::GetComponentSizeInBytes(uint32_t(a.componentType));
  type_ = a.componentType;
  normalized_ = a.normalized;
  count_ = a.count;
  if (components_ <= 0 || size <= 0) {
    why_ = "accessor " + std::to_string(accessor) + " has no known type";
    return;
  }
  if (type_ != TINYGLTF_COMPONENT_TYPE_BYTE && type_ != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
      type_ != TINYGLTF_COMPONENT_TYPE_SHORT && type_ != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
      type_ != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT && type_ != TINYGLTF_COMPONENT_TYPE_FLOAT) {
    why_ = "accessor " + std::to_string(accessor) + " has component type " + std::to_string(type_) +
           (type_ == TINYGLTF_COMPONENT_TYPE_DOUBLE ? " (64-bit reals)" : "") + ", which glTF 2.0 does not have";
    return;
  }
  if (a.bufferView < 0) {
    // All zeros, as glTF says: no such attribute is of use here.
    why_ = "accessor " + std::to_string(accessor) + " has no buffer view";
    return;
  }
  if (size_t(a.bufferView) >= g.bufferViews.size()) {
    why_ = "accessor " + std::to_string(accessor) + " names a missing buffer view";
    return;
  }
  const tinygltf::BufferView& v = g.bufferViews[size_t(a.bufferView)];
  if (v.buffer < 0 || size_t(v.buffer) >= g.buffers.size()) {
    why_ = "buffer view " + std::to_string(a.bufferView) + " names a missing buffer";
    return;
  }
  const auto& buffer = g.buffers[size_t(v.buffer)].data;
  const size_t element = size_t(components_) * size_t(size);
  stride_ = v.byteStride ? v.byteStride : element;
  const std::string name = "accessor " + std::to_string(accessor) + (a.name.empty() ? "" : " (\"" + a.name + "\")");
  if (stride_ < element) {
    why_ = name + ": its buffer view's stride of " + std::to_string(stride_) + " bytes is smaller than its element of " +
           std::to_string(element);
    return;
  }
  if (v.byteOffset > buffer.size() || v.byteLength > buffer.size() - v.byteOffset) {
    why_ = "buffer view " + std::to_string(a.bufferView) + " (bytes " + std::to_string(v.byteOffset) + " + " +
           std::to_string(v.byteLength) + ") runs past the end of buffer " + std::to_string(v.buffer) + " (" +
           std::to_string(buffer.size()) + " bytes)";
    return;
  }
  // Each step checked on its own, so that no sum or product wraps around: the last element ends at
  // byteOffset + stride * (count - 1) + element, within the view.
  const size_t room = a.byteOffset <= v.byteLength ? v.byteLength - a.byteOffset : 0;
  if (a.byteOffset > v.byteLength ||
      (count_ > 0 && (element > room || count_ - 1 > (room - element) / stride_))) {
    why_ = name + " (" + std::to_string(count_) + " elements of " + std::to_string(element) + " bytes from byte " +
           std::to_string(a.byteOffset) + ") runs past the end of its buffer view " + std::to_string(a.bufferView) + " (" +
           std::to_string(v.byteLength) + " bytes)";
    return;
  }
  data_ = buffer.data() + v.byteOffset + a.byteOffset;
}

double Elements::get(size_t i, int c) const {
  const unsigned char* p = data_ + i * stride_;
  switch (type_) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
      float f;
      std::memcpy(&f, p + 4 * size_t(c), 4);
      return f;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
      const double x = p[c];
      return normalized_ ? x / 255.0 : x;
    }
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      const double x = static_cast<int8_t>(p[c]);
      return normalized_ ? std::max(x / 127.0, -1.0) : x;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      uint16_t x;
      std::memcpy(&x, p + 2 * size_t(c), 2);
      return normalized_ ? x / 65535.0 : x;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      int16_t x;
      std::memcpy(&x, p + 2 * size_t(c), 2);
      return normalized_ ? std::max(x / 32767.0, -1.0) : x;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      uint32_t x;
      std::memcpy(&x, p + 4 * size_t(c), 4);
      return x;
    }
    default:
      return 0;
  }
}

float Elements::real(size_t i, int c) const {
  if (type_ == TINYGLTF_COMPONENT_TYPE_FLOAT) {
    float f;
    std::memcpy(&f, data_ + i * stride_ + 4 * size_t(c), 4);
    return f;
  }
  return static_cast<float>(get(i, c));
}

uint32_t Elements::index(size_t i) const {
  const unsigned char* p = data_ + i * stride_;
  switch (type_) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return p[0];
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      uint16_t x;
      std::memcpy(&x, p, 2);
      return x;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      uint32_t x;
      std::memcpy(&x, p, 4);
      return x;
    }
    default: return static_cast<uint32_t>(get(i, 0));
  }
}

std::string Elements::unfitFor(std::string_view attribute) const {
  using namespace std::string_literals;
  const int t = type_;
  const bool real = t == TINYGLTF_COMPONENT_TYPE_FLOAT, uint = t == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
  const char* want = nullptr;
  int components = 0;
  bool fits = false;
  if (attribute == "POSITION") {
    // Integers too, as KHR_mesh_quantization allows.
    components = 3, fits = !uint, want = "3 reals (or, quantized, 8- or 16-bit integers)";
  } else if (attribute == "NORMAL") {
    components = 3, fits = real || (normalized_ && (t == TINYGLTF_COMPONENT_TYPE_BYTE || t == TINYGLTF_COMPONENT_TYPE_SHORT));
    want = "3 reals (or normalized signed 8- or 16-bit integers)";
  } else if (attribute.starts_with("TEXCOORD_")) {
    components = 2, fits = !uint, want = "2 reals (or 8- or 16-bit integers)";
  } else if (attribute == "indices") {
    components = 1, fits = !normalized_ && (uint || t == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                                            t == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
    want = "unsigned 8-, 16- or 32-bit integers, one each";
  } else {
    return {};
  }
  if (fits && components_ == components) return {};
  static constexpr const char* kTypes[] = {"signed bytes",          "unsigned bytes", "signed 16-bit integers",
                                           "unsigned 16-bit integers", "?",            "unsigned 32-bit integers",
                                           "32-bit reals"};
  const std::string held = t >= TINYGLTF_COMPONENT_TYPE_BYTE && t <= TINYGLTF_COMPONENT_TYPE_FLOAT ? kTypes[t - TINYGLTF_COMPONENT_TYPE_BYTE] : "?";
  return std::string(attribute) + " holds " + std::to_string(components_) + " " + (normalized_ ? "normalized " : "") +
         held + " per element; glTF's " + std::string(attribute) + " is " + want;
}

}  // namespace gmf::gltfimport
