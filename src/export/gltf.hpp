// A model as glTF 2.0, for Blender and every other viewer: a self-contained .glb, or a .gltf with its
// buffer and PNG images beside it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace gmf::gltf {

struct ExportOptions {
  std::vector<std::filesystem::path> textureDirs;  // searched after the model's own folder and its maps/
  bool textures = true;
  bool proxies = false;  // physics-only meshes get their mesh too (they stay hidden nodes otherwise)
};

struct ExportResult {
  bool ok = false;
  std::string error;
  std::vector<std::string> warnings;
};

// Writes a .glb (self-contained) or a .gltf (+ .bin and PNGs beside it), by the destination's extension.
ExportResult exportFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                        const ExportOptions& options);

}  // namespace gmf::gltf
