// glTFs made to hurt the import, one row per kind of harm: each ends in a refusal that names what is
// at fault (and writes nothing), or in a model with a warning. Built here from JSON text and a few
// bytes of buffer, as .gltf (the buffer a data URI) and as .glb.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

#include "convert/compiler.hpp"
#include "format/progress_log.hpp"
#include "import/gltf_import.hpp"
#include "import/save_import.hpp"
#include "kinds.hpp"
#include "support/test_support.hpp"

namespace gmf::gltfimport {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Damages one valid triangle in many ways and checks how the import ends. Each row of kCases edits
// a fresh Hostile, which is written as .gltf and as .glb and given to importFile. A row expects
// either a refusal, after which importDropped must leave the folder as it was, or a model with a
// warning that still compiles. Edits apply in layers: first the JSON value and the buffer bytes,
// then the dumped JSON text, and last the assembled .glb.
struct Scratch : test::TempFolder {
  Scratch() : TempFolder("hostile") {}
};

// Copies the floats in the machine's own byte order, which has to be little-endian to match glTF.
// Three pairs give 24 bytes.
std::string floats(std::initializer_list<float> v) {
  std::string out(v.size() * 4, '\0');
  std::memcpy(out.data(), std::data(v), out.size());
  return out;
}

// One triangle, its POSITION accessor 0 over buffer view 0 (36 bytes at the buffer's start).
struct Hostile {
  json j;
  std::string bin = floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
  std::function<void(std::string&)> text;  // an edit of the JSON text, for what a json value cannot make
  std::function<void(std::string&)> glb;   // an edit of the whole .glb, for a damaged one
  // Component type 5126 is glTF's 32-bit float, so three VEC3 elements take the 36 bytes that the
  // view, the buffer and bin agree on. The primitive has no indices and no material; rows that
  // need them add them.
  Hostile() {
    j = json::parse(R"({
      "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
      "nodes": [{"name": "Plate", "mesh": 0}],
      "meshes": [{"name": "tri", "primitives": [{"attributes": {"POSITION": 0}}]}],
      "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"}],
      "bufferViews": [{"buffer": 0, "byteLength": 36}],
      "buffers": [{"byteLength": 36}]})");
  }
  json& accessor() { return j["accessors"][0]; }
  json& view() { return j["bufferViews"][0]; }
  // A second view over bytes appended to the buffer.
  int appendView(const std::string& bytes) {
    while (bin.size() % 4) bin.push_back('\0');
    // The offset is read after the padding and before the bytes are added, so it is where they
    // will start: 36 for the first view appended to the untouched triangle.
    j["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}});
    bin += bytes;
    return int(j["bufferViews"].size() - 1);
  }
  // Always declares 32-bit floats, so bytes should come from floats(). The count is the caller's
  // word and is not compared with the bytes.
  int appendAccessor(const std::string& bytes, const char* type, size_t count) {
    j["accessors"].push_back({{"bufferView", appendView(bytes)}, {"componentType", 5126}, {"count", count}, {"type", type}});
    return int(j["accessors"].size() - 1);
  }

  // Works on a copy of j, so filling in the length and the data URI leaves the case's own value
  // alone.
  std::string jsonText(bool glb) {
    static constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    json out = j;
    // 36 stands for "not touched": it is replaced by the real size once views have been appended.
    // Any other value is a lie set by the test on purpose, such as 4000, and is kept.
    if (out["buffers"][0]["byteLength"] == 36) out["buffers"][0]["byteLength"] = bin.size();
    if (!glb) {
      std::string uri = "data:application/octet-stream;base64,";
      for (size_t i = 0; i < bin.size(); i += 3) {
        // Three bytes make 24 bits and four characters; bytes past the end count as zero and show
        // as '='. 36 bytes give 48 characters without padding, 40 bytes leave one over and end in
        // "==". The cast to uint8_t keeps a negative char from spreading its sign over the higher
        // bits.
        const uint32_t v = uint32_t(uint8_t(bin[i])) << 16 | (i + 1 < bin.size() ? uint32_t(uint8_t(bin[i + 1])) << 8 : 0) |
                           (i + 2 < bin.size() ? uint32_t(uint8_t(bin[i + 2])) : 0);
        uri += kBase64[v >> 18];
        uri += kBase64[(v >> 12) & 63];
        uri += i + 1 < bin.size() ? kBase64[(v >> 6) & 63] : '=';
        uri += i + 2 < bin.size() ? kBase64[v & 63] : '=';
      }
      out["buffers"][0]["uri"] = uri;
    }
    std::string t = out.dump();
    // The text edit comes after the dump because it makes what a json value cannot carry through,
    // such as a number of 1e400.
    if (text) text(t);
    return t;
  }

  // Writes the plain JSON, or builds the .glb by hand: a 12-byte header, then the JSON chunk and
  // the binary chunk, each after 8 bytes of length and type. Chunk lengths must be multiples of
  // four, so the JSON is padded with spaces, which a parser skips, and the buffer with zeros.
  fs::path write(const fs::path& dir, bool glb) {
    const fs::path p = dir / (glb ? "hostile.glb" : "hostile.gltf");
    std::string t = jsonText(glb);
    std::ofstream f(p, std::ios::binary);
    if (!glb) {
      f << t;
      return p;
    }
    while (t.size() % 4) t.push_back(' ');
    std::string b = bin;
    while (b.size() % 4) b.push_back('\0');
    // Numbers in a .glb are little-endian: 2 becomes the bytes 02 00 00 00.
    auto le = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    // The null of the second chunk's type is added as a character by itself, because a literal
    // holding it would be cut off there when appended.
    std::string file = "glTF" + le(2) + le(uint32_t(12 + 8 + t.size() + 8 + b.size())) + le(uint32_t(t.size())) + "JSON" +
                       t + le(uint32_t(b.size())) + "BIN" + '\0' + b;
    // Runs after the lengths have been written, so a cut file still claims its old sizes: dropping
    // 10 bytes leaves a chunk that says 36 with 26 behind it. The member is reached through this
    // because the parameter has the same name.
    if (this->glb) this->glb(file);
    f << file;
    return p;
  }
};

// The names of what a folder holds.
std::vector<std::string> listing(const fs::path& dir) {
  // Paths are relative and sorted, since a directory is walked in no fixed order and the result is
  // compared as a whole.
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

// nested(3) is "[[[]]]".
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A PNG whose header claims w x h pixels and whose data is a few bytes: what a reader believing the
// header allocates is the harm.
std::string pngClaiming(uint32_t w, uint32_t h) {
  // PNG numbers are big-endian. Of the sizes used below, 16384 x 16384 is four times the limit of
  // 67108864 pixels, while 70000 x 1 is far under it and fails only the limit of 65535 on a side.
  auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  // The pieces with nulls inside are given an explicit length, or they would end at the first one.
  // The checksums are left at zero, so the size has to be judged from the header before the
  // picture is decoded.
  return std::string("\x89PNG\r\n\x1A\n", 8) + be(13) + "IHDR" + be(w) + be(h) + std::string("\x08\x02\0\0\0", 5) +
         be(0) + be(12) + "IDAT" + std::string("\x78\x9C\x63\x60\x60\x60\0\0\0\x04\0\x01", 12) + be(0) + be(0) + "IEND" + be(0);
}

// The triangle's material textured with a picture in a buffer view.
void texture(Hostile& h, const std::string& picture) {
  // The outer braces make an array of one element, and the list of name and value pairs inside
  // becomes a JSON object.
  h.j["images"] = {{{"name", "pic"}, {"bufferView", h.appendView(picture)}, {"mimeType", "image/png"}}};
  h.j["textures"] = {{{"source", 0}}};
  h.j["materials"] = {{{"name", "m"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}};
  h.j["meshes"][0]["primitives"][0]["material"] = 0;
  // One pair for each of the triangle's three corners, so that the texture has coordinates to go
  // with it.
  h.j["meshes"][0]["primitives"][0]["attributes"]["TEXCOORD_0"] = h.appendAccessor(floats({0, 0, 1, 0, 0, 1}), "VEC2", 3);
}

// A row with ok unset must be refused; with ok set it must import, and message is then looked for
// among the warnings. glbOnly marks damage that exists only in the binary container.
struct Case {
  const char* what;
  std::function<void(Hostile&)> make;
  const char* message;  // a fragment of the refusal; of a warning where ok is set
  bool ok = false;
  bool glbOnly = false;
};

// The first two rows are chosen so that careless arithmetic would accept them. An offset of 2^64 -
// 8 plus 36 bytes wraps to 28, inside the 36-byte view; 2^62 + 1 elements of 12 bytes wrap to 12.
// The bounds check must therefore hold without overflow.
const Case kCases[] = {
    // Reads outside the buffers.
    {"an offset that wraps around", [](Hostile& h) { h.accessor()["byteOffset"] = uint64_t(-8); },
     "mesh \"tri\" (node \"Plate\"): primitive 0: POSITION: accessor 0 (3 elements of 12 bytes from byte "
     "18446744073709551608) runs past the end of its buffer view 0 (36 bytes)"},
    {"a count whose stride wraps around", [](Hostile& h) { h.accessor()["count"] = (uint64_t(1) << 62) + 1; },
     "accessor 0 (4611686018427387905 elements of 12 bytes from byte 0) runs past the end of its buffer view 0"},
    {"a view past its buffer", [](Hostile& h) { h.view()["byteOffset"] = 1000; },
     "buffer view 0 (bytes 1000 + 36) runs past the end of buffer 0 (36 bytes)"},
    {"a stride smaller than its element", [](Hostile& h) { h.view()["byteStride"] = 4; },
     "its buffer view's stride of 4 bytes is smaller than its element of 12"},
    {"a POSITION of doubles", [](Hostile& h) { h.accessor()["componentType"] = 5130; },
     "POSITION: accessor 0 has component type 5130 (64-bit reals), which glTF 2.0 does not have"},
    {"a POSITION of 32-bit integers", [](Hostile& h) { h.accessor()["componentType"] = 5125; },
     "POSITION holds 3 unsigned 32-bit integers per element; glTF's POSITION is 3 reals"},
    {"indices of reals",
     [](Hostile& h) { h.j["meshes"][0]["primitives"][0]["indices"] = h.appendAccessor(floats({0, 1, 2}), "SCALAR", 3); },
     "primitive 0: indices holds 1 32-bit reals per element"},
    {"an accessor that is not there", [](Hostile& h) { h.j["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 99; },
     "POSITION: accessor 99 does not exist"},
    {"an image past its buffer",
     [](Hostile& h) {
       h.j["images"] = {{{"name", "pic"}, {"bufferView", h.appendView("\x89PNG")}, {"mimeType", "image/png"}}};
       // Set after the view was added with its true 4 bytes, so the buffer really holds 40 bytes
       // and only the claim is too large.
       h.j["bufferViews"][1]["byteLength"] = 1000000000;
     },
     "image \"pic\" (buffer view 1): its bytes 36 + 1000000000 run past the end of buffer 0 (40 bytes)"},
    {"a .glb that ends after its header",
     [](Hostile& h) { h.glb = [](std::string& f) { f.resize(12); }; },
     "it is a damaged .glb: it ends after 12 bytes, before its JSON chunk", false, true},
    {"a .glb whose binary chunk is cut short",
     [](Hostile& h) { h.glb = [](std::string& f) { f.resize(f.size() - 10); }; },
     "it is a damaged .glb: its binary chunk says it holds 36 bytes, and the file ends 26 bytes after the chunk's start",
     false, true},
    {"a JSON number beyond any real",
     [](Hostile& h) {
       // 7777 is a marker for the text edit to find: 1e400 is beyond a double, so it can only be
       // put in as text.
       h.j["nodes"][0]["translation"] = {7777, 0, 0};
       h.text = [](std::string& t) { t.replace(t.find("7777"), 4, "1e400"); };
     },
     "it holds the number 1e400, beyond any real a glTF can hold"},
    // Depth.
    {"a node that is its own ancestor",
     [](Hostile& h) {
       // Nodes 1 and 2 are each other's child, and the scene names neither, so the search for
       // loops has to cover nodes that no scene reaches.
       h.j["nodes"].push_back({{"name", "A"}, {"children", {2}}});
       h.j["nodes"].push_back({{"name", "B"}, {"children", {1}}});
     },
     "node \"A\" is its own ancestor (through node \"B\")"},
    {"a node with two parents",
     [](Hostile& h) {
       h.j["nodes"].push_back({{"name", "A"}, {"children", {0}}});
       h.j["nodes"].push_back({{"name", "B"}, {"children", {0}}});
       // The two parents become the roots; node 0 has to leave the list because it is now a child.
       h.j["scenes"][0]["nodes"] = {1, 2};
     },
     "node \"Plate\" is a child of both node \"A\" and node \"B\""},
    {"a child that is not there", [](Hostile& h) { h.j["nodes"][0]["children"] = {7}; },
     "node \"Plate\" names child 7, which is not a node of the glTF"},
    {"extras nested 10,000 deep",
     [](Hostile& h) {
       h.j["nodes"][0]["extras"] = "@deep@";
       // The 8 characters replaced include the marker's quotes, so the value becomes an array and
       // not a string.
       h.text = [](std::string& t) { t.replace(t.find("\"@deep@\""), 8, nested(10000)); };
     },
     "its JSON nests more than 300 levels deep (at byte "},
    {"a chain of 30,000 nodes",
     [](Hostile& h) {
       // Node 0 is the Plate, so the node added in round i has index i + 1 and its child is i + 2.
       // The 30001 objects stay below the limit, so this depth has to import.
       for (int i = 0; i < 30000; ++i) h.j["nodes"].push_back({{"name", "n" + std::to_string(i)}, {"children", {i + 2}}});
       // The last node would name index 30001, which does not exist.
       h.j["nodes"].back().erase("children");
       h.j["scenes"][0]["nodes"].push_back(1);
     },
     "the model has no simulation object", true},
    // Memory and time.
    {"a count of 2^31 without indices", [](Hostile& h) { h.accessor()["count"] = uint64_t(1) << 31; },
     "accessor 0 (2147483648 elements of 12 bytes from byte 0) runs past the end of its buffer view 0"},
    {"more nodes than a game file holds",
     [](Hostile& h) {
       for (int i = 0; i < 40000; ++i) h.j["nodes"].push_back(json::object());
       // Every added node is also a root of the scene, so all 40001 count as objects of the model.
       for (int i = 0; i < 40000; ++i) h.j["scenes"][0]["nodes"].push_back(i + 1);
     },
     "the model has 40001 objects; a game file holds at most 32767"},
    {"more nodes than a game file can hold, before they are parsed",
     [](Hostile& h) {
       // These are in no scene, unlike those of the row above: the refusal counts the glTF's
       // nodes, not the objects of the model.
       for (int i = 0; i < 70000; ++i) h.j["nodes"].push_back(json::object());
     },
     "it has 70001 nodes; a game file holds at most 32767 objects"},
    // Numbers the game cannot use.
    {"a position that is not a number",
     [](Hostile& h) { std::memcpy(h.bin.data() + 4, "\x00\x00\xC0\x7F", 4); },
     "mesh \"tri\" (node \"Plate\"): primitive 0: POSITION of vertex 0 is not a number, which the game cannot use"},
    {"an infinite normal",
     [](Hostile& h) {
       // The infinity is the y of the second element, hence vertex 1 in the message.
       h.j["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] =
           h.appendAccessor(floats({0, 0, 1, 0, std::numeric_limits<float>::infinity(), 1, 0, 0, 1}), "VEC3", 3);
     },
     "primitive 0: NORMAL of vertex 1 is infinite"},
    {"a texture coordinate that is not a number",
     [](Hostile& h) {
       h.j["meshes"][0]["primitives"][0]["attributes"]["TEXCOORD_0"] =
           h.appendAccessor(floats({0, 0, 1, 0, 0, std::numeric_limits<float>::quiet_NaN()}), "VEC2", 3);
     },
     "primitive 0: TEXCOORD_0 of vertex 2 is not a number"},
    {"a light beyond a 32-bit real",
     [](Hostile& h) {
       h.j["extensionsUsed"] = {"KHR_lights_punctual"};
       // 1e300 fits the double that JSON numbers are read into, but a 32-bit real ends near
       // 3.4e38.
       h.j["extensions"]["KHR_lights_punctual"]["lights"] = {{{"type", "point"}, {"intensity", 1e300}}};
       h.j["nodes"].push_back({{"name", "Lamp"}, {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
       h.j["scenes"][0]["nodes"].push_back(1);
     },
     "node \"Lamp\": its light's intensity is 1e+300, beyond a 32-bit real of the game's file"},
    {"a matrix beyond a 32-bit real",
     [](Hostile& h) { h.j["nodes"][0]["matrix"] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1e300, 0, 0, 1}; },
     "node \"Plate\": its matrix holds 1e+300, beyond a 32-bit real of the game's file"},
    {"scales that grow beyond a 32-bit real together",
     [](Hostile& h) {
       // Each scale fits a 32-bit real alone; their product, 1e60, does not. The check has to look
       // at the combined transform.
       h.j["nodes"][0]["scale"] = {1e30, 1, 1};
       h.j["nodes"].push_back({{"name", "Up"}, {"scale", {1e30, 1, 1}}, {"children", {0}}});
       h.j["scenes"][0]["nodes"] = {1};
     },
     "node \"Plate\": its transform, with its parents', grows beyond a 32-bit real of the game's file"},
    {"a triangle of no area (its normal no direction, not NaN)",
     [](Hostile& h) { h.bin = floats({1, 2, 3, 1, 2, 3, 1, 2, 3}); }, "the model has no simulation object", true},
    // Pictures: the size their header claims is checked before any pixel is made.
    {"a picture whose header claims 16384 x 16384", [](Hostile& h) { texture(h, pngClaiming(16384, 16384)); },
     "image \"pic\" is 16384 x 16384, more than the import reads of one picture (67108864 pixels, 8192 x 8192), and is "
     "not read; the materials that use it keep their colours",
     true},
    {"a picture wider than a TGA can be", [](Hostile& h) { texture(h, pngClaiming(70000, 1)); },
     "image \"pic\" is 70000 x 1, larger than a bitmap of the game (65535 on a side), and is not read", true},
    // Physics.
    {"collision filters that keep more pairs apart than a game file holds",
     [](Hostile& h) {
       h.j["extensionsUsed"] = {"KHR_physics_rigid_bodies"};
       h.j["extensions"]["KHR_physics_rigid_bodies"]["collisionFilters"] = {
           {{"collisionSystems", {"a"}}, {"collideWithSystems", {"b"}}}};
       // Every body belongs to system "a" and collides only with "b", so no two of them may touch.
       // 300 bodies make 300 * 299 / 2 = 44850 pairs, above the 32767 a file can list.
       const json body = {{"motion", {{"mass", 1}}}, {"collider", {{"geometry", {{"mesh", 0}}}, {"collisionFilter", 0}}}};
       h.j["nodes"][0]["extensions"]["KHR_physics_rigid_bodies"] = body;
       for (int i = 1; i < 300; ++i) {
         h.j["nodes"].push_back({{"mesh", 0}, {"extensions", {{"KHR_physics_rigid_bodies", body}}}});
         h.j["scenes"][0]["nodes"].push_back(i);
       }
     },
     "its physics (KHR_physics_rigid_bodies): the glTF's collision filters keep more than 32767 pairs of bodies apart; a "
     "game file's list of disabled pairs holds at most 32767"},
    // Unclear messages.
    {"nodes that no scene names",
     [](Hostile& h) {
       // Lost is node 1 and Below is node 2, its child. Both are counted, but only the topmost is
       // named.
       h.j["nodes"].push_back({{"name", "Lost"}, {"children", {2}}});
       h.j["nodes"].push_back({{"name", "Below"}});
     },
     "2 nodes are in no scene that the import reads and are left out: node \"Lost\" and the nodes below it", true},
};

TEST(HostileGltf, EachEndsInARefusalNamingItsPlaceOrAWarning) {
  for (const Case& c : kCases)
    for (const bool glb : {false, true}) {
      if (c.glbOnly && !glb) continue;
      // Names the row and the form of the file in any failure below, since all rows share the same
      // checks.
      SCOPED_TRACE(std::string(c.what) + (glb ? " (.glb)" : " (.gltf)"));
      Scratch s;
      Hostile h;
      c.make(h);
      const fs::path p = h.write(s.dir, glb);
      const ImportResult r = importFile(p, {});
      if (c.ok) {
        // Fatal, because a refused import has no document for the checks below.
        ASSERT_TRUE(r.ok) << r.error;
        // The warnings are joined so that the fragment may stand in any of them, and a failure
        // prints them all.
        std::string all;
        for (const std::string& w : r.warnings) all += w + "\n";
        EXPECT_NE(all.find(c.message), std::string::npos) << all;
        NullLog log;
        EXPECT_TRUE(compileDocument(r.document, log, standardKinds()).ok);
        // No number the game cannot use comes of what the glTF brings.
        EXPECT_EQ(r.document.find("NAN"), std::string::npos) << r.document;
        EXPECT_EQ(r.document.find("INF"), std::string::npos) << r.document;
        continue;
      }
      EXPECT_FALSE(r.ok);
      EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
      // Goes through the entry that would write a result, so the listing below can show that a
      // refusal leaves nothing beside the glTF itself.
      const DroppedImport d = importDropped(p, nullptr);
      EXPECT_FALSE(d.ok);
      EXPECT_EQ(listing(s.dir), std::vector<std::string>{p.filename().string()}) << "nothing written";
    }
}

TEST(HostileGltf, ALyingGlbSpeaksOfItsBinaryChunk) {
  Scratch s;
  Hostile h;
  // Not 36, so jsonText keeps it: the JSON promises 4000 bytes while the binary chunk has 36.
  h.j["buffers"][0]["byteLength"] = 4000;
  const ImportResult r = importFile(h.write(s.dir, true), {});
  EXPECT_FALSE(r.ok);
  // The message must speak of the file's own chunk and must not let this name through to the user.
  EXPECT_EQ(r.error.find("gmfkit-glb"), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("the .glb's binary chunk"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace gmf::gltfimport
