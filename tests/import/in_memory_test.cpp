// The in-memory export and import (the page's) against the same work on disk: the same bytes, the
// same files beside them and the same words, case by case.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "export/gltf.hpp"
#include "files/named_bytes.hpp"
#include "import/save_import.hpp"
#include "support/test_support.hpp"
#include "tools/generate.hpp"

namespace gmf {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

struct Scratch : test::TempFolder {
  Scratch() : TempFolder("memory") {}
};

bool anyHolds(const std::vector<std::string>& lines, std::string_view part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

std::string bmp2x2(unsigned char shade) {
  std::string out;
  const unsigned char pixels[12] = {255, 0, 0, 0, 255, 0, 0, 0, shade, 255, 255, 255};
  stbi_write_bmp_to_func([](void* c, void* d, int n) { static_cast<std::string*>(c)->append(static_cast<char*>(d), size_t(n)); },
                         &out, 2, 2, 3, pixels);
  return out;
}

// Every regular file below dir, by memoryName of its path, with its bytes.
NamedBytes filesBelow(const fs::path& dir) {
  NamedBytes out;
  for (const auto& f : fs::recursive_directory_iterator(dir))
    if (f.is_regular_file()) out.emplace(memoryName(f.path()), readFile(f.path()));
  return out;
}

// The files (names relative to dir) written below dir, and the same by their full names, as the
// in-memory calls are given them.
NamedBytes laidOut(const fs::path& dir, const NamedBytes& relative) {
  NamedBytes given;
  for (const auto& [name, bytes] : relative) {
    writeFile(dir / name, bytes);
    given.emplace((dir / name).string(), bytes);
  }
  return given;
}

// The files laid out in a folder of their own (names relative to it), exported on disk and in
// memory; the results and every file made compared.
gltf::BytesExport expectSameExport(const NamedBytes& relative, const std::string& model, const std::string& destination,
                                   const gltf::ExportOptions& options = {}) {
  SCOPED_TRACE(model + " -> " + destination);
  Scratch s;
  const NamedBytes given = laidOut(s.dir, relative);
  const NamedBytes before = filesBelow(s.dir);
  gltf::ExportOptions withDirs = options;
  for (fs::path& d : withDirs.textureDirs) d = s.dir / d;
  const gltf::ExportResult onDisk = gltf::exportFile(s.dir / model, s.dir / destination, withDirs);
  const gltf::BytesExport inMemory =
      gltf::exportBytes(s.dir / model, relative.at(model), given, s.dir / destination, withDirs);
  EXPECT_EQ(inMemory.ok, onDisk.ok);
  EXPECT_EQ(inMemory.error, onDisk.error);
  EXPECT_EQ(inMemory.warnings, onDisk.warnings);
  EXPECT_EQ(inMemory.stop.has_value(), onDisk.stop.has_value());
  if (onDisk.stop && inMemory.stop) {
    EXPECT_EQ(inMemory.stop->offset, onDisk.stop->offset);
    EXPECT_EQ(inMemory.stop->reason, onDisk.stop->reason);
  }
  NamedBytes made;
  for (const auto& [name, bytes] : filesBelow(s.dir))
    if (!before.count(name)) made.emplace(name, bytes);
  NamedBytes madeInMemory;
  for (const gltf::OutputBytes& f : inMemory.files) madeInMemory.emplace(memoryName(f.name), f.joined());
  EXPECT_EQ(madeInMemory.size(), made.size());
  for (const auto& [name, bytes] : made) {
    const auto it = madeInMemory.find(name);
    EXPECT_TRUE(it != madeInMemory.end() && it->second == bytes) << name << " was not made so in memory";
  }
  if (!inMemory.files.empty()) EXPECT_EQ(memoryName(inMemory.files.front().name), memoryName(s.dir / destination));
  return inMemory;
}

// The same for an import: saveImport into the folder that holds the files, importBytes over them.
gltfimport::BytesImport expectSameImport(const NamedBytes& relative, const std::string& gltfName,
                                         bool allowOutside = false) {
  SCOPED_TRACE(gltfName);
  Scratch s;
  const NamedBytes given = laidOut(s.dir, relative);
  const NamedBytes before = filesBelow(s.dir);
  const fs::path source = s.dir / gltfName;
  gltfimport::SaveSettings settings;
  settings.backup = false;
  settings.allowOutside = allowOutside;
  const gltfimport::SaveOutcome onDisk = gltfimport::saveImport(source, gltfimport::importedName(source), settings);
  const gltfimport::BytesImport inMemory = gltfimport::importBytes(source, relative.at(gltfName), given, settings);
  EXPECT_EQ(inMemory.status, onDisk.status);
  EXPECT_EQ(inMemory.message, onDisk.message);
  EXPECT_EQ(inMemory.warnings, onDisk.warnings);
  EXPECT_EQ(inMemory.log, onDisk.log);
  EXPECT_EQ(inMemory.name, gltfimport::importedName(source).generic_string());
  NamedBytes changed;  // what the import put in place: new files, or files with other bytes
  for (const auto& [name, bytes] : filesBelow(s.dir))
    if (const auto it = before.find(name); it == before.end() || it->second != bytes) changed.emplace(name, bytes);
  const std::string game = memoryName(gltfimport::importedName(source));
  if (onDisk.status == gltfimport::SaveStatus::Imported) {
    EXPECT_TRUE(changed.count(game) && inMemory.bytes == changed.at(game)) << "the game's file differs";
    changed.erase(game);
  }
  NamedBytes bitmaps(inMemory.bitmaps.begin(), inMemory.bitmaps.end());
  EXPECT_EQ(bitmaps.size(), changed.size());
  for (const auto& [name, bytes] : changed) {
    const auto it = bitmaps.find(name);
    EXPECT_TRUE(it != bitmaps.end() && it->second == bytes) << name << " was not made so in memory";
  }
  return inMemory;
}

// The fixture model, its bitmap in maps/, and its exports as both forms of glTF, made on disk.
struct Exported {
  NamedBytes model;  // box/scene_txt.gmf, box/maps/checker tile.bmp
  NamedBytes glb;    // box/scene.glb
  NamedBytes gltf;   // box/scene.gltf, .bin and PNG
};
Exported fixture() {
  Exported e;
  e.model["box/scene_txt.gmf"] = readFile(fs::path(GMFKIT_FIXTURES) / "export" / "scene_txt.gmf");
  e.model["box/maps/checker tile.bmp"] = bmp2x2(255);
  Scratch s;
  for (const auto& [name, bytes] : e.model) writeFile(s.dir / name, bytes);
  fs::create_directories(s.dir / "out/box");
  EXPECT_TRUE(gltf::exportFile(s.dir / "box/scene_txt.gmf", s.dir / "out/box/scene.glb", {}).ok);
  EXPECT_TRUE(gltf::exportFile(s.dir / "box/scene_txt.gmf", s.dir / "out/box/scene.gltf", {}).ok);
  for (const auto& f : fs::recursive_directory_iterator(s.dir / "out"))
    if (f.is_regular_file()) {
      const std::string name = f.path().lexically_relative(s.dir / "out").generic_string();
      (name.ends_with(".glb") ? e.glb : e.gltf)[name] = readFile(f.path());
    }
  return e;
}

TEST(InMemoryExport, GivesTheBytesAndWordsOfTheExportOnDisk) {
  const Exported e = fixture();
  NamedBytes noBitmap = e.model;
  noBitmap.erase("box/maps/checker tile.bmp");
  NamedBytes besideIt = noBitmap;  // in the model's own folder, after maps/
  besideIt["box/checker tile.bmp"] = bmp2x2(7);
  NamedBytes elsewhere = noBitmap;  // in a --textures folder's maps/
  elsewhere["shared/maps/checker tile.bmp"] = bmp2x2(9);
  NamedBytes notAPicture = noBitmap;
  notAPicture["box/maps/checker tile.bmp"] = "not a picture";
  const Bytes made = generateModel({});
  const std::string binary(reinterpret_cast<const char*>(made.data()), made.size());
  const NamedBytes generated = {{"gen/model.gmf", binary}};
  const NamedBytes truncated = {{"gen/model.gmf", binary.substr(0, binary.size() / 2)}};
  gltf::ExportOptions shared;
  shared.textureDirs = {"shared"};

  EXPECT_TRUE(expectSameExport(e.model, "box/scene_txt.gmf", "box/scene.glb").warnings.empty());
  EXPECT_EQ(expectSameExport(e.model, "box/scene_txt.gmf", "box/scene.gltf").files.size(), 3u);  // .bin and PNG
  EXPECT_TRUE(anyHolds(expectSameExport(noBitmap, "box/scene_txt.gmf", "box/scene.glb").warnings, "not found"));
  EXPECT_TRUE(expectSameExport(besideIt, "box/scene_txt.gmf", "box/scene.glb").warnings.empty());
  EXPECT_TRUE(expectSameExport(elsewhere, "box/scene_txt.gmf", "box/scene.glb", shared).warnings.empty());
  EXPECT_TRUE(anyHolds(expectSameExport(notAPicture, "box/scene_txt.gmf", "box/scene.glb").warnings, "cannot be read"));
  EXPECT_TRUE(expectSameExport(generated, "gen/model.gmf", "gen/model.glb").ok);
  EXPECT_TRUE(expectSameExport(generated, "gen/model.gmf", "gen/model.gltf").ok);
  EXPECT_TRUE(expectSameExport(truncated, "gen/model.gmf", "gen/model.glb").stop);  // the decompile stops
  EXPECT_FALSE(expectSameExport(e.model, "box/scene_txt.gmf", "box/scene.obj").ok);  // no glTF name
}

TEST(InMemoryImport, GivesTheBytesAndWordsOfTheImportOnDisk) {
  const Exported e = fixture();
  NamedBytes withMaps = e.glb;  // maps/ holds the bitmap already, with the same pixels and with others
  withMaps["box/maps/checker tile.bmp"] = e.model.at("box/maps/checker tile.bmp");
  NamedBytes otherPixels = e.glb;
  otherPixels["box/maps/checker tile.bmp"] = bmp2x2(1);
  NamedBytes otherCase = e.glb;  // the file maps/ holds under another case is the one written
  otherCase["box/maps/CHECKER TILE.bmp"] = bmp2x2(1);
  NamedBytes asDocument = {{"box/scene_txt.glb", e.glb.at("box/scene.glb")}};
  std::string json = e.gltf.at("box/scene.gltf");
  NamedBytes noBuffer = e.gltf;
  noBuffer.erase("box/scene.bin");
  NamedBytes climbing = e.gltf;  // a buffer outside the glTF's folder, there to be read
  climbing["scene.bin"] = climbing.at("box/scene.bin");
  climbing["box/scene.gltf"] = test::replaced(json, "\"scene.bin\"", "\"../scene.bin\"");
  NamedBytes deeper = e.gltf;  // a buffer in a folder below
  deeper["box/data/scene.bin"] = deeper.at("box/scene.bin");
  deeper.erase("box/scene.bin");
  deeper["box/scene.gltf"] = test::replaced(json, "\"scene.bin\"", "\"data/./scene.bin\"");
  NamedBytes noPicture = e.gltf;
  for (auto it = noPicture.begin(); it != noPicture.end();)
    it = it->first.ends_with(".png") ? noPicture.erase(it) : std::next(it);
  const NamedBytes notGltf = {{"box/scene.glb", e.model.at("box/scene_txt.gmf")}};
  NamedBytes damaged = e.glb;
  damaged["box/scene.glb"].resize(damaged["box/scene.glb"].size() / 2);

  using gltfimport::SaveStatus;
  EXPECT_EQ(expectSameImport(e.glb, "box/scene.glb").bitmaps.size(), 1u);
  EXPECT_EQ(expectSameImport(e.gltf, "box/scene.gltf").bitmaps.size(), 1u);
  EXPECT_TRUE(expectSameImport(withMaps, "box/scene.glb").bitmaps.empty());
  EXPECT_EQ(expectSameImport(otherPixels, "box/scene.glb").bitmaps.size(), 1u);
  const auto cased = expectSameImport(otherCase, "box/scene.glb");
  ASSERT_EQ(cased.bitmaps.size(), 1u);
  EXPECT_TRUE(cased.bitmaps[0].first.ends_with("maps/CHECKER TILE.bmp"));
  EXPECT_TRUE(expectSameImport(asDocument, "box/scene_txt.glb").bytes.starts_with("GMA"));
  EXPECT_NE(expectSameImport(noBuffer, "box/scene.gltf").message.find("is not there"), std::string::npos);
  EXPECT_NE(expectSameImport(climbing, "box/scene.gltf").message.find("climbs out"), std::string::npos);
  EXPECT_EQ(expectSameImport(climbing, "box/scene.gltf", true).status, SaveStatus::Imported);
  EXPECT_EQ(expectSameImport(deeper, "box/scene.gltf").status, SaveStatus::Imported);
  EXPECT_TRUE(anyHolds(expectSameImport(noPicture, "box/scene.gltf").warnings, "not there beside"));
  EXPECT_NE(expectSameImport(notGltf, "box/scene.glb").message.find("ASCII GMF document"), std::string::npos);
  EXPECT_EQ(expectSameImport(damaged, "box/scene.glb").status, SaveStatus::Failed);
}

TEST(InMemoryCorpus, EveryModelExportsAndImportsAsOnDisk) {
  if (test::corpusDir().empty()) GTEST_SKIP() << "GMFKIT_CORPUS is not set";
  size_t models = 0;
  for (const fs::path& file : test::corpusPaths()) {
    const std::string bytes = readFile(file);
    if (bytes.substr(0, 3) != "GMI" && bytes.substr(0, 3) != "GMA") continue;
    ++models;
    // The model's folder as the page is given it: the model, its bitmaps beside it and in maps/.
    NamedBytes folder;
    const fs::path top = file.parent_path();
    folder["model/" + file.filename().string()] = bytes;
    for (const fs::path& d : {top, top / "maps"}) {
      std::error_code ec;
      for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && it->path() != file && readFile(it->path()).substr(0, 2) != "GM")
          folder[(fs::path("model") / it->path().lexically_relative(top)).generic_string()] = readFile(it->path());
    }
    const std::string model = "model/" + file.filename().string();
    expectSameExport(folder, model, "model/out.glb");
    // Its export imported again, its bitmaps made anew.
    Scratch s;
    for (const auto& [name, b] : folder) writeFile(s.dir / name, b);
    ASSERT_TRUE(gltf::exportFile(s.dir / model, s.dir / "out.glb", {}).ok) << file;
    expectSameImport({{"model/out.glb", readFile(s.dir / "out.glb")}}, "model/out.glb");
  }
  EXPECT_GT(models, 0u);
}

}  // namespace
}  // namespace gmf
