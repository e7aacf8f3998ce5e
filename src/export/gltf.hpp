// A model as glTF 2.0, for Blender and every other viewer: a self-contained .glb, or a .gltf with its
// buffer and PNG images beside it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/named_bytes.hpp"
#include "model/model.hpp"

namespace gmf {
class Workers;
}

namespace gmf::gltf {

struct ExportOptions {
  std::vector<std::filesystem::path> textureDirs;  // searched after the model's own folder and its maps/
  bool textures = true;
  // Physics-only meshes (collision proxies) get their glTF mesh, marked in extras. Without, their
  // nodes have none and their meshes travel whole as text: for a view that hides them.
  bool proxies = true;
  bool backup = false;   // a replaced file whose bytes differ is kept as NAME.bak first
  Workers* workers = nullptr;  // the run's threads, on which the meshes are made; one thread without
};

struct ReplacedFile {
  std::filesystem::path file;
  std::filesystem::path backup;  // empty when no backup was kept
};

struct ExportResult {
  bool ok = false;
  std::string error;
  std::vector<std::string> warnings;
  std::optional<model::ReadStop> stop;  // the source is a binary whose decompile stopped
  std::filesystem::path unwritable;     // the failure is this file's: it could not be written
  std::vector<ReplacedFile> replaced;   // files that held other bytes before
};

// Writes a .glb (self-contained) or a .gltf (+ .bin and PNGs beside it), by the destination's extension.
// The files of a .gltf are put in place together, once all of them are written, so that a failure
// leaves the old set as it was rather than half of a new one.
ExportResult exportFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                        const ExportOptions& options);

// One file an export made in memory: its bytes in pieces, in order (a large .glb is never one block,
// copied whole each time it grows).
struct OutputBytes {
  std::string name;
  std::vector<std::string> pieces;
  size_t size() const;
  std::string joined() const;
};

struct BytesExport : ExportResult {
  std::vector<OutputBytes> files;  // the destination first; a .gltf's .bin and PNGs after it
};

// The same export with no file system: the model is `bytes` (a binary or a document) named `source`,
// and its bitmaps are looked for among `files` as exportFile looks for them on disk (in the model's
// maps/ folder, its own folder, then each textureDirs folder and its maps/). The destination's name
// says .glb or .gltf, and names the files beside it. The same bytes and words as exportFile. The
// model's bytes are let go of once the model is read (pass them with std::move to have their memory
// back before the glTF is made).
BytesExport exportBytes(const std::filesystem::path& source, std::string bytes, const NamedBytes& files,
                        const std::filesystem::path& destination, const ExportOptions& options);

}  // namespace gmf::gltf
