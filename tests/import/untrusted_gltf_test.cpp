// A glTF is untrusted input: hand-made hostile ones, each ending in a refusal that names what is at
// fault with nothing written, or in a sound result with a warning. Each case is a small glTF built
// here (a triangle and an empty, their buffer beside them) and one change to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <set>

#include "convert/compiler.hpp"
#include "export/gltf.hpp"
#include "format/progress_log.hpp"
#include "import/save_import.hpp"
#include "kinds.hpp"
#include "support/test_support.hpp"

#include <stb_image_write.h>
#include <sys/stat.h>

namespace gmf::gltfimport {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;
using nlohmann::json;

// A folder for one case: the glTF in case/, with room beside it for files outside its folder.
struct Place {
  // Members are initialised in the order declared, so the temporary folder has to come before
  // root, and root before dir: each path is built from the member above it.
  test::TempFolder top{"hostile"};
  fs::path root = top.dir, dir = root / "case";
  Place() { fs::create_directories(dir); }
  // Every file below root, links included, with its bytes (a link's target for a link).
  std::map<fs::path, std::string> files() const {
    // The map is ordered by path, so two snapshots of the same Place compare with a plain ==. A
    // file added, removed or given other bytes makes them differ.
    std::map<fs::path, std::string> out;
    // The iterator does not step into linked folders by default, so a maps/ that is a link counts
    // as one entry. Files written through it still show up, under the path of the folder it points
    // to, if that lies below root.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      // Links are asked for first because is_regular_file follows them: the other way round, a
      // link to a file would be recorded as that file, and replacing the link by a copy would go
      // unnoticed. Folders and named pipes get no entry, so a pipe is not opened here, which would
      // wait for a writer.
      if (it->is_symlink()) out[it->path()] = "-> " + fs::read_symlink(it->path()).string();
      else if (it->is_regular_file()) out[it->path()] = readFile(it->path());
    }
    return out;
  }
};

// The triangle's buffer: three positions (floats), then three 16-bit indices.
std::string triangleBytes() {
  const float p[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // Three indices take 6 bytes; the fourth value is padding. With the 36 bytes of positions that
  // makes 36 + 8 = 44, the byteLength plainGltf gives the buffer, while its second view covers
  // just the 6.
  const uint16_t ix[4] = {0, 1, 2, 0};
  // The numbers are copied as they lie in memory, which matches glTF's little-endian buffers on a
  // little-endian machine.
  std::string b(reinterpret_cast<const char*>(p), sizeof p);
  b.append(reinterpret_cast<const char*>(ix), sizeof ix);
  return b;
}

// gtest's ASSERT macros return from the function they stand in, which therefore has to return
// void. A failure here ends this helper but not its caller.
void writePng(const fs::path& p, uint8_t red) {
  // Four equal opaque pixels, two rows of 8 bytes each. The red value is what tells one test
  // picture from another.
  const uint8_t px[16] = {red, 0, 0, 255, red, 0, 0, 255, red, 0, 0, 255, red, 0, 0, 255};
  ASSERT_TRUE(stbi_write_png(p.string().c_str(), 2, 2, 4, px, 8));
}

json identityTm(const std::string& name) {
  // A carried block is a list of objects, here a list of one, and json::array says so outright
  // instead of leaving it to how nested braces are read. Each row is one string with its three
  // fields parted by TABs.
  return json::array({{{"*NODE_NAME", name},
                       {"*TM_ROW0", "1\t0\t0"},
                       {"*TM_ROW1", "0\t1\t0"},
                       {"*TM_ROW2", "0\t0\t1"},
                       {"*TM_ROW3", "0\t0\t0"}}});
}

// A triangle "tri" and an empty "point" (an attachment point), nothing carried.
json plainGltf() {
  // The cases reach into this by index: node 0 and mesh 0 are the triangle, node 1 the empty.
  // Accessor 0 reads three float positions from bytes 0 to 35 and accessor 1 three 16-bit indices
  // from bytes 36 to 41, so the layout has to stay in step with triangleBytes.
  return {
      {"asset", {{"version", "2.0"}}},
      {"buffers", {{{"uri", "tri.bin"}, {"byteLength", 44}}}},
      {"bufferViews", {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 36}}, {{"buffer", 0}, {"byteOffset", 36}, {"byteLength", 6}}}},
      {"accessors",
       {{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}, {"min", {0, 0, 0}}, {"max", {1, 1, 0}}},
        {{"bufferView", 1}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}}}},
      {"meshes", {{{"name", "tri"}, {"primitives", {{{"attributes", {{"POSITION", 0}}}, {"indices", 1}}}}}}},
      {"nodes", {{{"name", "tri"}, {"mesh", 0}}, {{"name", "point"}, {"extras", {{"id", "1"}}}}}},
      {"scenes", {{{"name", "s"}, {"nodes", {0, 1}}}}},
      {"scene", 0},
  };
}

json carriedMaterial() {
  // Each value is text, numbers and colours included, since a carried value stands for what a line
  // of the record says. Cases replace a single one of these and leave the rest valid, so that the
  // refusal can be about nothing else.
  return {{"*MATERIAL_REF_NO", "0"},       {"*MATERIAL_NAME", "paint"},     {"*MATERIAL_CLASS", "Standard"},
          {"*MATERIAL_AMBIENT", "0x000000"}, {"*MATERIAL_DIFFUSE", "0x0080FF"}, {"*MATERIAL_SPECULAR", "0xE5E5E5"},
          {"*MATERIAL_SHINE", "0.25"},     {"*MATERIAL_SHINESTRENGTH", "0"}, {"*MATERIAL_TRANSPARENCY", "0"},
          {"*MATERIAL_WIRESIZE", "1"},     {"*MATERIAL_SHADING", "Blinn"},  {"*MATERIAL_XP_FALLOFF", "0"},
          {"*MATERIAL_SELFILLUM", "0"},    {"*MATERIAL_FALLOFF", "In"},     {"*MATERIAL_XP_TYPE", "Filter"}};
}

// The same as the export would carry it: the header, the scene, one material, both objects' records.
json carriedGltf() {
  json g = plainGltf();
  // Indexing a json value that lacks the key adds it, so extras and gmf come into being on the
  // way.
  g["scenes"][0]["extras"]["gmf"] = {
      {"*GABRIEL_ASCIIEXPORT", "3"},
      {"*MODEL_TYPE", "Basic Model"},
      {"*SCENE",
       {{{"*SCENE_FILENAME", "s.max"},
         {"*SCENE_FIRSTFRAME", "0"},
         {"*SCENE_LASTFRAME", "100"},
         {"*SCENE_FRAMESPEED", "30"},
         {"*SCENE_TICKSPERFRAME", "160"},
         {"*SCENE_BACKGROUND_STATIC", "0x000000"},
         {"*SCENE_AMBIENT_STATIC", "0x000000"}}}},
      {"*MATERIAL_LIST", {{{"*MATERIAL", {carriedMaterial()}}}}},
  };
  // The carried names equal the glTF's own names, both in the record and in its transform. That
  // matters: where the two differ, the glTF's name is taken, as one of the cases shows. The
  // triangle's mesh has no carried block of its own; cases that need one add it.
  g["nodes"][0]["extras"]["gmf"] = {
      {"*NODE_NAME", "tri"}, {"*NODE_SHADEVERTS", "0"}, {"*NODE_TM", identityTm("tri")}, {"object", "0"}};
  // The user data says the same as the property id = "1" that plainGltf puts in this node's
  // extras. Cases that change the user data of this node change its extras along with it.
  g["nodes"][1]["extras"]["gmf"] = {
      {"*NODE_NAME", "point"}, {"*NODE_TM", identityTm("point")}, {"USER DATA", "id = 1"}, {"object", "1"}};
  return g;
}

// Two images that differ in the case of their names only, each on a triangle of its own.
void addTextured(json& g, const fs::path& dir, const std::string& image, uint8_t red) {
  // The red value goes into the file name, so images called Twin and twin come from Twin-10.png
  // and twin-250.png, two files even where the file system ignores case.
  const std::string file = image + "-" + std::to_string(red) + ".png";
  writePng(dir / file, red);
  // One number serves as the index of the new image, texture and material, so the three lists must
  // be equally long on entry. In a plain glTF they are absent, the size of a null is 0, and
  // push_back turns the null into a list: the first call gets 0, the second 1.
  const size_t n = g["images"].size();
  g["images"].push_back({{"uri", file}, {"name", image}});
  g["textures"].push_back({{"source", n}});
  g["materials"].push_back({{"name", image}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", n}}}}}});
  // The new mesh shares accessors 0 and 1 with the first triangle, so the buffer needs no more
  // bytes.
  json primitive = {{"attributes", {{"POSITION", 0}}}, {"indices", 1}, {"material", n}};
  g["meshes"].push_back({{"name", image}, {"primitives", json::array({primitive})}});
  // The mesh is pushed before the node and the node before the scene's entry, because each refers
  // to the last element of the list before it. On a plain glTF the first call makes mesh 1 and
  // node 2, and the scene's nodes become 0, 1, 2.
  g["nodes"].push_back({{"name", image + " mesh"}, {"mesh", g["meshes"].size() - 1}});
  g["scenes"][0]["nodes"].push_back(g["nodes"].size() - 1);
}

// Returns a reference into g, so an assignment through it changes the glTF itself. On a node
// without extras.gmf the indexing would create it.
json& gmfOfNode(json& g, size_t node) { return g["nodes"][node]["extras"]["gmf"]; }
json& gmfOfScene(json& g) { return g["scenes"][0]["extras"]["gmf"]; }

// One row of the table the parameterised test runs. A refused case needs the first three fields; a
// case that imports sets refused to false and may then list fragments that the document must or
// must not hold.
struct Hostile {
  std::string what;
  // Called by the test once the two triangle buffers are written and before the snapshot is taken,
  // so links, pipes and pictures made in here count as there beforehand.
  std::function<json(const Place&)> gltf;
  std::string expected;            // a fragment of the refusal, or of a warning where it imports
  bool refused = true;
  std::vector<std::string> present = {};  // in the document made, where it imports
  std::vector<std::string> absent = {};
  // Handed on to SaveSettings; it lets the same kind of uri be tested both refused and allowed.
  bool allowOutside = false;
};

// Takes the glTF by value and returns it changed, so that a case is a single expression and no
// case sees another's edit.
json edited(json g, const std::function<void(json&)>& edit) {
  edit(g);
  return g;
}

// The table is built at the first call and shared from then on. The count is needed when the tests
// are registered, before one of them runs; the lambdas run later, inside their own test, so
// building the table touches no files. A case's index is its test's number, so a row put in the
// middle renumbers those after it.
const std::vector<Hostile>& cases() {
  static const std::vector<Hostile> all = {
      // ---- record lines the glTF did not describe ----
      {"a model type with a line of its own",
       [](const Place&) { return edited(carriedGltf(), [](json& g) { gmfOfScene(g)["*MODEL_TYPE"] = "Basic Model\r\n*LENGTHS\tpayload"; }); },
       "scene \"s\": its extras.gmf key \"*MODEL_TYPE\" is \"Basic Model\\r\\n*LENGTHS\\tpayload\"; the header's line "
       "takes Basic Model or a decimal code"},
      {"a length rule the header does not know",
       [](const Place&) { return edited(carriedGltf(), [](json& g) { gmfOfScene(g)["*LENGTHS"] = "sideways"; }); },
       "its extras.gmf key \"*LENGTHS\" is \"sideways\"; the header's line takes game or payload"},
      {"two version lines",
       [](const Place&) { return edited(carriedGltf(), [](json& g) { gmfOfScene(g)["*GABRIEL_ASCIIEXPORT"] = {"3", "4"}; }); },
       "its extras.gmf key \"*GABRIEL_ASCIIEXPORT\" is a list of 2 values"},
      {"a carried node name with a line break, the glTF's name the same",
       [](const Place&) {
         // The chained assignment gives the carried name and the glTF's name the same text. With
         // the two equal the carried one is in use and its line break is refused; the next case
         // changes the carried name alone and gets the glTF's name instead.
         return edited(carriedGltf(), [](json& g) {
           g["nodes"][0]["name"] = gmfOfNode(g, 0)["*NODE_NAME"] = "tri\r\n*NODE_PARENT\tEVIL";
         });
       },
       "its extras.gmf key \"*NODE_NAME\" holds a line break (CR), which would make a line of its own in the game "
       "file's record"},
      {"a carried node name with a line break, renamed in the glTF: the glTF's name",
       [](const Place&) { return edited(carriedGltf(), [](json& g) { gmfOfNode(g, 0)["*NODE_NAME"] = "tri\r\n*NODE_PARENT\tEVIL"; }); },
       "", false, {"*NODE_NAME\ttri\r\n"}, {"EVIL"}},
      {"a NUL in a carried value",
       [](const Place&) { return edited(carriedGltf(), [](json& g) { gmfOfNode(g, 0)["*NODE_SHADEVERTS"] = std::string("0\0x", 3); }); },
       "node \"tri\": its extras.gmf key \"*NODE_SHADEVERTS\" holds a NUL"},
      {"a TAB in a value of one field",
       [](const Place&) { return edited(carriedGltf(), [](json& g) { gmfOfNode(g, 0)["*NODE_SHADEVERTS"] = "0\t1"; }); },
       "node \"tri\": its extras.gmf key \"*NODE_SHADEVERTS\" holds a TAB, which would split its line"},
      {"a carried line that the record always has, left out",
       [](const Place&) { return edited(carriedGltf(), [](json& g) { gmfOfNode(g, 0).erase("*NODE_SHADEVERTS"); }); },
       "node \"tri\": its extras.gmf key \"*NODE_SHADEVERTS\" is missing, a line the record always has"},
      {"a carried list longer than a game file's count",
       [](const Place&) {
         return edited(carriedGltf(), [](json& g) {
           // 33000 has to stay above the 32767 named in the expected message. The items are all
           // alike, so their number is the one thing out of order.
           const json pairs = {{"{", std::vector<std::string>(33000, "{ a\tb  }")}};
           gmfOfScene(g)["*OBJECT_LIST"] = {{{"*GMID_HAVOK_RBCOLLECTION",
                                              {{{"*NODE_NAME", "RBCollection01"}, {"*NUM_DISABLED_PAIRS", "0"},
                                                {"*SOLVER_TYPE", "0"}, {"*GMID_HAVOK_DIS_COLLISION_PAIRS", {pairs}},
                                                {"object", "1"}}}}}};
         });
       },
       "its extras.gmf key \"*OBJECT_LIST\" > \"*GMID_HAVOK_RBCOLLECTION\" (\"RBCollection01\") > "
       "\"*GMID_HAVOK_DIS_COLLISION_PAIRS\" holds 33000 items; a list of the game's file holds at most 32767"},
      {"a carried whole number that is none (made 0 once)",
       [](const Place&) { return edited(carriedGltf(), [](json& g) { gmfOfNode(g, 0)["*NODE_SHADEVERTS"] = "banana"; }); },
       "node \"tri\": its extras.gmf key \"*NODE_SHADEVERTS\" is \"banana\", which is no whole number"},
      {"a carried real beyond 32 bits (an infinity once)",
       [](const Place&) {
         // 1e300 is a sound 64-bit number but far beyond the 32-bit maximum of about 3.4e38, so
         // the case tests the narrowing and not the parsing.
         return edited(carriedGltf(), [](json& g) { gmfOfScene(g)["*MATERIAL_LIST"][0]["*MATERIAL"][0]["*MATERIAL_SHINE"] = "1e300"; });
       },
       "\"*MATERIAL_SHINE\" is \"1e300\", which is beyond the range of a 32-bit real"},
      {"a carried colour that is none",
       [](const Place&) {
         // The [0] after each keyword is needed because carried blocks are lists, even where there
         // is one: the first material list, then its first material.
         return edited(carriedGltf(), [](json& g) { gmfOfScene(g)["*MATERIAL_LIST"][0]["*MATERIAL"][0]["*MATERIAL_AMBIENT"] = "green"; });
       },
       "\"*MATERIAL_AMBIENT\" is \"green\", which is no colour"},
      {"a line break in the name of a carried transform",
       [](const Place&) { return edited(carriedGltf(), [](json& g) { gmfOfNode(g, 1)["*NODE_TM"][0]["*NODE_NAME"] = "x\n*NODE_PARENT\tEVIL"; }); },
       "node \"point\": its extras.gmf key \"*NODE_TM\" > \"*NODE_NAME\" holds a line break (LF)"},
      {"a line break in a carried material's name",
       [](const Place&) {
         return edited(carriedGltf(), [](json& g) { gmfOfScene(g)["*MATERIAL_LIST"][0]["*MATERIAL"][0]["*MATERIAL_NAME"] = "p\r\n*EVIL 1"; });
       },
       "scene \"s\": its extras.gmf key \"*MATERIAL_LIST\" > material 0 > \"*MATERIAL_NAME\" holds a line break (CR)"},
      {"a carried key with a line break: no line of the record, left out",
       [](const Place&) { return edited(carriedGltf(), [](json& g) { gmfOfNode(g, 0)["*X\r\n*Y"] = "1"; }); },
       "is not a line of *GEOMOBJECT; left out", false, {}, {"*Y"}},
      {"a brace as a key of a record kept as its lines",
       [](const Place&) {
         return edited(carriedGltf(), [](json& g) {
           // As a line by itself this key would close the block it stands in, and what follows
           // would be read as outside the record.
           gmfOfScene(g)["*OBJECT_LIST"] = {{{"*CUSTOM", {{{"*NODE_NAME", "c"}, {"}", ""}}}}}};
         });
       },
       "scene \"s\": its extras.gmf key \"*OBJECT_LIST\" > \"*CUSTOM\" (\"c\") > \"}\" is a brace"},
      {"a line break in the keyword of a record kept as its lines",
       [](const Place&) {
         return edited(carriedGltf(), [](json& g) { gmfOfScene(g)["*OBJECT_LIST"] = {{{"*CUSTOM\r\n}", {{{"*NODE_NAME", "c"}}}}}}; });
       },
       "scene \"s\": its extras.gmf key \"*OBJECT_LIST\" > \"*CUSTOM\\r\\n}\" (\"c\") holds a line break (CR), which would make a line"},
      {"user data with a line \"}\" that would end the point's block",
       [](const Place&) {
         return edited(carriedGltf(), [](json& g) {
           // Written out as it is, the second line would end the block and the third would open a
           // record. The extras get a property for each added line, with empty text, so that the
           // user data and the node's properties agree.
           gmfOfNode(g, 1)["USER DATA"] = "id = 1\r\n}\r\n*GEOMOBJECT";
           g["nodes"][1]["extras"]["}"] = "";
           g["nodes"][1]["extras"]["*GEOMOBJECT"] = "";
         });
       },
       "node \"point\": its extras.gmf key \"USER DATA\" holds a line \"}\""},
      {"user data with a line of a record's look: a line of the user data, as the document holds user data",
       [](const Place&) {
         return edited(carriedGltf(), [](json& g) {
           // The counterpart of the case above: a line that merely looks like a record's keyword
           // is kept as user data. The expected fragment runs on to the closing brace, which shows
           // that the line stayed inside the block.
           gmfOfNode(g, 1)["USER DATA"] = "id = 1\r\n*NODE_PARENT EVIL";
           g["nodes"][1]["extras"]["*NODE_PARENT EVIL"] = "";
         });
       },
       "", false, {"\tUSER DATA\tid = 1\r\n*NODE_PARENT EVIL\r\n\t}"}},
      {"a custom property of an empty with a line break",
       [](const Place&) { return edited(plainGltf(), [](json& g) { g["nodes"][1]["extras"]["k\r\n}"] = "v\r\n*EVIL"; }); },
       "node \"point\": its custom property \"k\\r\\n}\" = \"v\\r\\n*EVIL\" holds a line break", false, {"k__} = v__*EVIL"}},
      // ---- files outside the glTF's folder ----
      {"an absolute buffer uri",
       [](const Place&) { return edited(plainGltf(), [](json& g) { g["buffers"][0]["uri"] = "/etc/passwd"; }); },
       "a buffer: the file \"/etc/passwd\" is an absolute path"},
      {"a buffer uri that climbs out",
       [](const Place&) { return edited(plainGltf(), [](json& g) { g["buffers"][0]["uri"] = "../../../../etc/passwd"; }); },
       "climbs out of the glTF's folder. The import reads the files of a glTF from its folder and the folders below it; "
       "to read a file outside them anyway, import it with gmfkit import --allow-outside"},
      {"a percent-encoded climb",
       [](const Place&) { return edited(plainGltf(), [](json& g) { g["buffers"][0]["uri"] = "sub/%2e%2e/%2E%2E/tri.bin"; }); },
       "the file \"sub/../../tri.bin\" climbs out"},
      {"a climb with backslashes, as Windows reads it",
       [](const Place&) { return edited(plainGltf(), [](json& g) { g["buffers"][0]["uri"] = "..\\tri.bin"; }); },
       "the file \"..\\tri.bin\" climbs out"},
      {"a file: uri",
       [](const Place&) { return edited(plainGltf(), [](json& g) { g["buffers"][0]["uri"] = "file:///etc/passwd"; }); },
       "is a URI of the scheme file:"},
      {"a drive's path",
       [](const Place&) { return edited(plainGltf(), [](json& g) { g["buffers"][0]["uri"] = "C:/Windows/win.ini"; }); },
       "is an absolute path (a drive's)"},
      {"a link in the folder that points out of it",
       [](const Place& p) {
         // The uri is a bare name and the target a sound triangle buffer, so neither the text of
         // the uri nor the bytes give a reason to refuse; where the link leads does.
         fs::create_symlink(p.root / "outside.bin", p.dir / "link.bin");
         return edited(plainGltf(), [](json& g) { g["buffers"][0]["uri"] = "link.bin"; });
       },
       "the file \"link.bin\" is a link (or goes through one) to"},
      {"an image outside the folder",
       [](const Place& p) {
         // A real picture, so that the refusal comes from where the file is and not from what it
         // holds.
         writePng(p.root / "secret.png", 9);
         return edited(plainGltf(), [](json& g) {
           // The image is reached through the whole chain: primitive to material 0, to texture 0,
           // to image 0.
           g["images"] = {{{"uri", "../secret.png"}, {"name", "secret"}}};
           g["textures"] = {{{"source", 0}}};
           g["materials"] = {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}};
           g["meshes"][0]["primitives"][0]["material"] = 0;
         });
       },
       "it names image 0 (\"secret\"): the file \"../secret.png\" climbs out"},
      {"a file outside, allowed",
       [](const Place&) { return edited(plainGltf(), [](json& g) { g["buffers"][0]["uri"] = "../outside.bin"; }); },
       "", false, {"*MESH_NUMFACES\t1"}, {}, true},
      {"a climb that stays inside",
       [](const Place& p) {
         // The folder has to exist: the system looks up sub before it goes back up, and without it
         // the path would lead nowhere on POSIX.
         fs::create_directories(p.dir / "sub");
         return edited(plainGltf(), [](json& g) { g["buffers"][0]["uri"] = "sub/../tri.bin"; });
       },
       "", false, {"*MESH_NUMFACES\t1"}},
      {"a link in the folder to a file in it",
       [](const Place& p) {
         // A relative target is resolved from the link's own folder, so this leads to
         // case/tri.bin.
         fs::create_symlink("tri.bin", p.dir / "same.bin");
         return edited(plainGltf(), [](json& g) { g["buffers"][0]["uri"] = "same.bin"; });
       },
       "", false, {"*MESH_NUMFACES\t1"}},
      {"a home folder to expand",
       [](const Place&) { return edited(plainGltf(), [](json& g) { g["buffers"][0]["uri"] = "~/tri.bin"; }); },
       "the file ~/tri.bin that it names (a buffer) is not there beside it"},
      // ---- memory: a file is judged by its size before it is read (a sparse one takes no room) ----
      {"a buffer's file of 300 MB that the glTF says holds 44 bytes",
       [](const Place& p) {
         // resize_file needs a file that exists, so an empty one is made first. 300 << 20 is 300 ×
         // 1048576 = 314572800, the number in the expected message; the two change together.
         std::ofstream(p.dir / "big.bin").close();
         fs::resize_file(p.dir / "big.bin", 300u << 20);
         return edited(plainGltf(), [](json& g) { g["buffers"][0]["uri"] = "big.bin"; });
       },
       "big.bin holds 314572800 bytes, and the glTF says it holds 44"},
      {"a picture's file larger than any picture the import reads",
       [](const Place& p) {
         json g = plainGltf();
         addTextured(g, p.dir, "Skin", 200);
         std::ofstream(p.dir / "big.png").close();
         fs::resize_file(p.dir / "big.png", 300u << 20);
         // addTextured has written a sound picture and wired it up; the uri alone is then pointed
         // at the big file. An unreadable picture costs a warning, not the import, unlike the
         // buffer in the case before.
         g["images"][0]["uri"] = "big.png";
         return g;
       },
       "big.png) cannot be read: it is 314572800 bytes, larger than any picture the import reads", false},
      {"a required extension the import does not read (a fallback buffer of zeros behind it)",
       [](const Place&) {
         return edited(plainGltf(), [](json& g) {
           // glTF wants a required extension listed as used too, hence the double assignment. The
           // view keeps its ordinary range in tri.bin, so the data could be read without the
           // extension, and the refusal rests on the requirement.
           g["extensionsUsed"] = g["extensionsRequired"] = {"EXT_meshopt_compression"};
           g["bufferViews"][0]["extensions"]["EXT_meshopt_compression"] = {
               {"buffer", 0}, {"byteLength", 8}, {"byteStride", 12}, {"count", 3}, {"mode", "ATTRIBUTES"}};
         });
       },
       "it requires the extension \"EXT_meshopt_compression\" (extensionsRequired), which the import does not read"},
      // ---- writes outside maps/ ----
      {"a link in maps/ under a bitmap's name",
       [](const Place& p) {
         fs::create_directories(p.dir / "maps");
         // The target lies below root, so the snapshot holds its bytes, and a bitmap written
         // through the link would show as a change to them.
         writeFile(p.root / "elsewhere.bmp", "precious");
         // The image is named Skin, and its bitmap goes to maps/Skin.bmp: the link has to bear
         // that name to be in the way.
         fs::create_symlink(p.root / "elsewhere.bmp", p.dir / "maps" / "Skin.bmp");
         json g = plainGltf();
         addTextured(g, p.dir, "Skin", 200);
         return g;
       },
       "maps/Skin.bmp is a symbolic link (to "},
      {"a dangling link in maps/ under a bitmap's name (in another case)",
       [](const Place& p) {
         fs::create_directories(p.dir / "maps");
         // Nothing is at the target, so a check that follows links would report no file here,
         // while a write would create nowhere.bmp outside the glTF's folder. The other case of the
         // name also shows that the refusal gives the name as maps/ holds it.
         fs::create_symlink(p.root / "nowhere.bmp", p.dir / "maps" / "skin.BMP");
         json g = plainGltf();
         addTextured(g, p.dir, "Skin", 200);
         return g;
       },
       "maps/skin.BMP is a symbolic link (to "},
      {"a named pipe in maps/ under a bitmap's name",
       [](const Place& p) {
         fs::create_directories(p.dir / "maps");
         // Opening a pipe for writing waits for a reader, so it has to be told by its kind and not
         // by trying it. EXPECT is used since ASSERT cannot return from a lambda that yields a
         // value.
         EXPECT_EQ(::mkfifo((p.dir / "maps" / "Skin.bmp").c_str(), 0600), 0);
         json g = plainGltf();
         addTextured(g, p.dir, "Skin", 200);
         return g;
       },
       "maps/Skin.bmp is a named pipe or a device, not a file"},
      {"a folder in maps/ under a bitmap's name",
       [](const Place& p) {
         // Makes maps/ and, within it, a folder by the bitmap's name.
         fs::create_directories(p.dir / "maps" / "Skin.bmp");
         json g = plainGltf();
         addTextured(g, p.dir, "Skin", 200);
         return g;
       },
       "maps/Skin.bmp is a folder, where the bitmap Skin.bmp would go"},
      {"the game's file beside the glTF a link elsewhere",
       [](const Place& p) {
         writeFile(p.root / "precious.txt", "precious");
         // The name is the destination the test hands to saveImport. The settings do not say here
         // that the user named it, so the link is refused;
         // ANamedDestinationIsWrittenThroughItsLink has the same link with destinationNamed set.
         fs::create_symlink(p.root / "precious.txt", p.dir / "model_txt.gmf");
         return plainGltf();
       },
       "model_txt.gmf is a symbolic link (to "},
      {"maps/ itself a link",
       [](const Place& p) {
         fs::create_directories(p.root / "shared maps");
         // The target is an empty folder below root, so a bitmap that went through the link would
         // appear in the snapshot under "shared maps".
         fs::create_directory_symlink(p.root / "shared maps", p.dir / "maps");
         json g = plainGltf();
         addTextured(g, p.dir, "Skin", 200);
         return g;
       },
       "maps is a symbolic link (to "},
      // ---- wrong or unclear ----
      {"a carried material reference past the list",
       [](const Place&) { return edited(carriedGltf(), [](json& g) { g["meshes"][0]["extras"]["gmf"] = {{"*MATERIAL_REF", "99"}}; }); },
       "mesh \"tri\" (node \"tri\"): its extras.gmf key \"*MATERIAL_REF\" is \"99\", which names no material: the "
       "model has 1 (0 to 0)"},
      {"a carried material reference that is no number",
       [](const Place&) { return edited(carriedGltf(), [](json& g) { g["meshes"][0]["extras"]["gmf"] = {{"*MATERIAL_REF", "zero"}}; }); },
       "its extras.gmf key \"*MATERIAL_REF\" is \"zero\", which names no material"},
      {"a carried node's mesh of two materials, the mesh's own block not carried: each face keeps its material",
       [](const Place&) {
         return edited(carriedGltf(), [](json& g) {
           g["materials"] = {{{"name", "Red"}}, {{"name", "Blue"}}};
           json& prims = g["meshes"][0]["primitives"];
           // The copy is made before either primitive has a material, so both draw the same
           // triangle and differ in their material alone. The document must then have one face
           // with material 0 and one with 1.
           prims.push_back(prims[0]);
           prims[0]["material"] = 0;
           prims[1]["material"] = 1;
         });
       },
       "", false, {"*MESH_MTLID 0\r\n", "*MESH_MTLID 1\r\n", "*MATERIAL_NAME\tBlue"}},
      {"a carried node's mesh given the carried material, the mesh's own block not carried: no copy of it",
       [](const Place&) {
         return edited(carriedGltf(), [](json& g) {
           // The glTF's material points back to entry 0 of the carried list. Taken as a new
           // material it would make the count 2; the expected lines hold it at 1, with the mesh
           // referring to 0.
           g["materials"] = {{{"name", "paint"}, {"extras", {{"gmf", {{"material", "0"}}}}}}};
           g["meshes"][0]["primitives"][0]["material"] = 0;
         });
       },
       "", false, {"*MATERIAL_COUNT\t1\r\n", "*MATERIAL_REF\t0\r\n"}},
      {"a mesh whose carried block has user data keeps its triangles",
       [](const Place&) { return edited(carriedGltf(), [](json& g) { gmfOfNode(g, 0)["USER DATA"] = "id = 2"; }); },
       "node \"tri\": its extras.gmf key \"USER DATA\" is left out: its record (*GEOMOBJECT) holds no user data",
       false, {"*GEOMOBJECT", "*MESH_NUMFACES\t1"}, {"id = 2"}},
      {"a new image named as a carried material's bitmap but for case",
       [](const Place& p) {
         json g = carriedGltf();
         // A bitmap map for the carried material, which brings twin.bmp into the model without an
         // image in the glTF. The two loops below fill in the remaining lines, 0 for offsets and
         // the like, 1 for scales.
         json map = {{"*MAP_NAME", "m"}, {"*MAP_CLASS", "Bitmap"}, {"*BITMAP", "twin.bmp"}, {"*MAP_AMOUNT", "1"},
                     {"*MAP_DIFFUSE", ""}, {"*MAP_TYPE", "Screen"}, {"*BITMAP_FILTER", "Pyramidal"},
                     {"*BITMAP_MAP_CHANNEL", "1"}};
         for (const char* uvw : {"*UVW_U_OFFSET", "*UVW_V_OFFSET", "*UVW_ANGLE", "*UVW_BLUR_OFFSET", "*UVW_NOISE_PHASE"}) map[uvw] = "0";
         for (const char* uvw : {"*UVW_U_TILING", "*UVW_V_TILING", "*UVW_BLUR", "*UVW_NOISE_AMT", "*UVW_NOISE_SIZE", "*UVW_NOISE_LEVEL"})
           map[uvw] = "1";
         gmfOfScene(g)["*MATERIAL_LIST"][0]["*MATERIAL"][0]["*TEXTURE_LIST"] = {{{"*TEXTURE", {map}}}};
         // The new image would be written as Twin.bmp, which differs from the carried twin.bmp in
         // case alone. The carried name stands and the new one becomes Twin_2.bmp.
         addTextured(g, p.dir, "Twin", 10);
         return g;
       },
       "image \"Twin\" is written as Twin_2.bmp: twin.bmp is another of the model's bitmaps", false,
       {"*BITMAP\ttwin.bmp", "*BITMAP\tTwin_2.bmp"}},
      {"images named apart by case only",
       [](const Place& p) {
         json g = plainGltf();
         // The order decides who keeps the name: the first image stays Twin.bmp and the second is
         // renamed. The reds 10 and 250 make them two different pictures, so sharing one file
         // would lose one.
         addTextured(g, p.dir, "Twin", 10);
         addTextured(g, p.dir, "twin", 250);
         return g;
       },
       "image \"twin\" is written as twin_2.bmp: Twin.bmp is another of the model's bitmaps, and twin.bmp differs from it "
       "in case only: on Windows, maps/ would hold one file for both",
       false, {"*BITMAP\tTwin.bmp", "*BITMAP\ttwin_2.bmp"}},
  };
  return all;
}

// The parameter is an index into cases() and not the case itself, which keeps the test names and
// gtest's printout to a number.
class UntrustedGltf : public testing::TestWithParam<size_t> {};

// Lays out the files, imports once through saveImport, then takes one of two ways: a refusal has
// to leave the folder as it was, a result has to hold the expected lines and compile.
TEST_P(UntrustedGltf, EndsInARefusalThatNamesItOrASoundResult) {
  const Hostile& c = cases()[GetParam()];
  SCOPED_TRACE(c.what);
  Place p;
  writeFile(p.dir / "tri.bin", triangleBytes());
  // The same sound bytes as tri.bin, outside the glTF's folder. A case that reaches for it is
  // refused for its place, and the one that allows outside files can import it.
  writeFile(p.root / "outside.bin", triangleBytes());
  const json g = c.gltf(p);
  const fs::path source = p.dir / "model.gltf";
  // dump escapes line breaks, NULs and other control characters, so the file is valid JSON and the
  // import meets them in the values after parsing.
  writeFile(source, g.dump());
  // Taken last, after the case has made its own files and the glTF is written, so that any
  // difference later is the import's doing.
  const auto before = p.files();

  SaveSettings settings;
  settings.allowOutside = c.allowOutside;
  // Cases that put something in the way of the game's file use this very name.
  const fs::path destination = p.dir / "model_txt.gmf";
  const SaveOutcome o = saveImport(source, destination, settings);
  // Joined with line breaks, so one search covers them all and a fragment cannot match across the
  // end of one warning and the start of the next.
  std::string warnings;
  for (const std::string& w : o.warnings) warnings += w + "\n";
  if (c.refused) {
    EXPECT_EQ(o.status, SaveStatus::Failed) << warnings;
    EXPECT_NE(o.message.find(c.expected), std::string::npos) << o.message;
    EXPECT_NE(o.message.find("nothing written"), std::string::npos) << o.message;
    // The message's word is not enough: this compares the files below root, links and bytes
    // included. A new empty folder would not show, as the snapshot lists no folders.
    EXPECT_EQ(p.files(), before) << "something was written";
    return;
  }
  // ASSERT and not EXPECT, as without an import there is no document to read below.
  ASSERT_EQ(o.status, SaveStatus::Imported) << o.message;
  // An empty fragment means the case makes no claim about warnings; they may be there or not.
  if (!c.expected.empty()) {
    EXPECT_NE(warnings.find(c.expected), std::string::npos) << warnings;
  }
  const std::string doc = readFile(destination);
  for (const std::string& s : c.present) EXPECT_NE(doc.find(s), std::string::npos) << s << "\n" << doc;
  for (const std::string& s : c.absent) EXPECT_EQ(doc.find(s), std::string::npos) << s << "\n" << doc;
  NullLog log;
  // Fragments alone could be found in a document whose blocks no longer close, so the whole of it
  // is compiled as well.
  const CompileResult compiled = compileDocument(doc, log, standardKinds());
  EXPECT_TRUE(compiled.ok) << compiled.errorLine << ": " << compiled.error;
}

// Range leaves out its end, so the indices run from 0 to size - 1 and a new row in the table is
// run without a change here.
INSTANTIATE_TEST_SUITE_P(Cases, UntrustedGltf, testing::Range(size_t{0}, cases().size()));

// The current folder of the run is no place of the glTF's: a buffer that is only there is missing.
// The game's file named by the user is written through its link, as every destination the user names is.
TEST(UntrustedGltfFolder, ANamedDestinationIsWrittenThroughItsLink) {
  Place p;
  writeFile(p.dir / "tri.bin", triangleBytes());
  writeFile(p.dir / "model.gltf", plainGltf().dump());
  writeFile(p.root / "kept_txt.gmf", "old");
  fs::create_symlink(p.root / "kept_txt.gmf", p.dir / "model_txt.gmf");
  SaveSettings settings;
  // This sets the test apart from the refused case with the same link: the destination counts as
  // the user's own choice.
  settings.destinationNamed = true;
  settings.backup = false;
  const SaveOutcome o = saveImport(p.dir / "model.gltf", p.dir / "model_txt.gmf", settings);
  ASSERT_EQ(o.status, SaveStatus::Imported) << o.message;
  // Replacing the link by a new file would also leave a good document under that name. The link
  // must still be there, and the check below finds the document in its target in place of "old".
  EXPECT_TRUE(fs::is_symlink(p.dir / "model_txt.gmf"));
  EXPECT_NE(readFile(p.root / "kept_txt.gmf").find("*MESH_NUMFACES\t1"), std::string::npos);
}

TEST(UntrustedGltfFolder, TheCurrentFolderIsNeverSearched) {
  Place p;
  // The case folder's name is part of the file name, since the file goes into the folder the tests
  // run in, among files that are not theirs.
  const std::string name = "gmfkit-only-here-" + p.root.filename().string() + ".bin";
  const fs::path here = fs::current_path() / name;
  // The bytes are sound, so a search of the current folder would make the import succeed and this
  // test fail.
  writeFile(here, triangleBytes());
  json g = plainGltf();
  g["buffers"][0]["uri"] = name;
  writeFile(p.dir / "model.gltf", g.dump());
  const SaveOutcome o = saveImport(p.dir / "model.gltf", p.dir / "model.gmf", {});
  // Removed before the checks, so that their outcome has no bearing on whether the file is left
  // behind.
  fs::remove(here);
  EXPECT_EQ(o.status, SaveStatus::Failed);
  EXPECT_NE(o.message.find("that it names (a buffer) is not there beside it"), std::string::npos) << o.message;
}

// Every text the export carries, with a line of its own appended: the import refuses it, naming
// the key in extras.gmf, or makes a document without that line (the glTF's own value taken, or the
// text the user data's own line).
TEST(UntrustedGltfCarried, NoCarriedTextMakesALineOfItsOwn) {
  Place p;
  const fs::path exported = p.dir / "scene.gltf";
  // Exported as .gltf rather than .glb, so that the result is JSON the test can parse and change.
  const gltf::ExportResult x = gltf::exportFile(fs::path(GMFKIT_FIXTURES) / "export" / "scene_txt.gmf", exported, {});
  ASSERT_TRUE(x.ok) << x.error;
  const json base = json::parse(readFile(exported));
  // Places are kept as JSON pointers, not references, because they are found in base and then
  // applied to fresh copies of it.
  std::vector<json::json_pointer> texts;
  // A std::function, since the lambda calls itself by name. It gathers the strings at any depth of
  // objects and lists; numbers and keys are passed over.
  std::function<void(const json&, const json::json_pointer&)> walk = [&](const json& v, const json::json_pointer& at) {
    if (v.is_string()) texts.push_back(at);
    if (v.is_object())
      for (const auto& [k, item] : v.items()) walk(item, at / k);
    if (v.is_array())
      for (size_t i = 0; i < v.size(); ++i) walk(v[i], at / i);
  };
  // Carried texts live in the extras of these four lists, and names or uris elsewhere are left
  // alone. base is const, where indexing needs a key that exists, so the fixture's export has to
  // have all four.
  for (const char* kind : {"nodes", "meshes", "materials", "scenes"})
    for (size_t i = 0; i < base[kind].size(); ++i)
      if (base[kind][i].contains("extras")) walk(base[kind][i]["extras"], json::json_pointer("/" + std::string(kind) + "/" + std::to_string(i) + "/extras"));
  // Guards against a walk that finds next to nothing, with which the loops below would pass
  // without testing much.
  ASSERT_GT(texts.size(), 100u);
  const std::regex ownLine("(^|\n)\t*\*INJECTED");
  size_t refused = 0, imported = 0;
  // The first text adds a line to the record it lands in; the second closes the block with a brace
  // first and then adds its line outside.
  for (const std::string injected : {"\r\n*INJECTED\t1", "\n}\r\n*INJECTED 1"}) {
    for (const json::json_pointer& at : texts) {
      SCOPED_TRACE(at.to_string());
      // Each round starts from the untouched export, so one text is changed at a time and the
      // trace names the one at fault.
      json g = base;
      g[at] = g[at].get<std::string>() + injected;
      // Written beside the export's other files, so that the relative uris of its buffer and
      // pictures still lead to them. Each round overwrites the one before.
      const fs::path source = p.dir / "injected.gltf";
      writeFile(source, g.dump());
      // importFile gives back the document as text, which is all that is looked at, so no game
      // file has to be saved for each text.
      const ImportResult r = importFile(source, {});
      if (!r.ok) {
        ++refused;
        EXPECT_NE(r.error.find("its extras.gmf key"), std::string::npos) << r.error;
        continue;
      }
      ++imported;
      std::smatch m;
      EXPECT_FALSE(std::regex_search(r.document, m, ownLine)) << r.document.substr(size_t(std::max<long>(0, long(m.position()) - 80)), 120);
      NullLog log;
      // Catches what a search for the added line cannot, such as a stray brace that ends a block
      // too soon.
      EXPECT_TRUE(compileDocument(r.document, log, standardKinds()).ok);
    }
  }
  // Both ways out have to occur over the whole run; if one count stayed at 0, the checks on that
  // way would have tested nothing.
  EXPECT_GT(refused, 0u);
  EXPECT_GT(imported, 0u);
}

}  // namespace
}  // namespace gmf::gltfimport
