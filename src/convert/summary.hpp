// A short account of what a model holds, read from its ASCII document: format version, model type,
// scene, materials with their bitmaps, objects by kind, and mesh totals. For `gmfkit info` and the
// window alike; a binary is summarised from the outline its decompile records, without its text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gmf {

struct MaterialSummary {
  std::string name;
  std::vector<std::string> bitmaps;            // the material's own texture maps, in order
  std::vector<MaterialSummary> subMaterials;
  friend bool operator==(const MaterialSummary&, const MaterialSummary&) = default;
};

struct ObjectSummary {
  std::string kind;  // the block keyword, such as "*GEOMOBJECT"
  std::string name;
  friend bool operator==(const ObjectSummary&, const ObjectSummary&) = default;
};

struct ModelSummary {
  std::optional<int64_t> version;
  std::string modelType;  // empty when the document has no model-type line
  std::optional<std::string> sceneName;
  std::optional<int64_t> firstFrame;
  std::optional<int64_t> lastFrame;
  std::vector<MaterialSummary> materials;
  std::vector<ObjectSummary> objects;
  int64_t vertices = 0;  // the sum of every mesh's vertex count
  int64_t faces = 0;     // the sum of every mesh's face count
  friend bool operator==(const ModelSummary&, const ModelSummary&) = default;
};

ModelSummary summarize(std::string_view document);
struct Outline;
ModelSummary summarize(const Outline& outline);

}  // namespace gmf
