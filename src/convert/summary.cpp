#include "convert/summary.hpp"

#include <charconv>
#include <cstdint>

#include "format/dispatch.hpp"
#include "format/outline.hpp"

namespace gmf {

namespace {

std::optional<int64_t> integerOf(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t v = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{}) return std::nullopt;
  return v;
}

// A mesh count as the format can hold it (32 bits), so that the totals cannot overflow; 0 otherwise.
int64_t countOf(std::string_view text) {
  const std::optional<int64_t> v = integerOf(text);
  return v && *v >= INT32_MIN && *v <= INT32_MAX ? *v : 0;
}

struct Walk {
  const Outline& o;
  std::vector<std::vector<size_t>> children;   // per block, its direct child blocks
  std::vector<std::vector<size_t>> lines;      // per block, its direct value lines
  std::vector<size_t> topBlocks;
  std::vector<size_t> topLines;

  explicit Walk(const Outline& outline)
      : o(outline), children(outline.blocks.size()), lines(outline.blocks.size()) {
    for (size_t i = 0; i < o.blocks.size(); ++i) {
      const int p = o.blocks[i].parent;
      (p < 0 ? topBlocks : children[static_cast<size_t>(p)]).push_back(i);
    }
    for (size_t i = 0; i < o.lines.size(); ++i) {
      const int b = o.lines[i].block;
      (b < 0 ? topLines : lines[static_cast<size_t>(b)]).push_back(i);
    }
  }

  std::optional<std::string_view> value(size_t block, std::string_view tag) const {
    for (size_t l : lines[block]) {
      if (o.lines[l].tag == tag) return o.lines[l].value;
    }
    return std::nullopt;
  }

  // Depth first, in document order, with a stack of its own: a hostile document may nest blocks far
  // deeper than the call stack would allow.
  void bitmapsOf(size_t block, std::vector<std::string>& out) const {
    std::vector<size_t> pending{block};
    while (!pending.empty()) {
      const size_t b = pending.back();
      pending.pop_back();
      for (size_t l : lines[b]) {
        if (o.lines[l].tag == "*BITMAP") out.emplace_back(o.lines[l].value);
      }
      for (auto c = children[b].rbegin(); c != children[b].rend(); ++c) {
        // A nested material list holds sub-materials, whose maps are their own.
        if (o.blocks[*c].keyword != "*MATERIAL_LIST") pending.push_back(*c);
      }
    }
  }

  // Sub-materials are followed as deep as a model may nest them, and no deeper.
  std::vector<MaterialSummary> materialsOf(size_t list, int depth = 1) const {
    std::vector<MaterialSummary> out;
    if (depth > kMaxMaterialDepth) return out;
    for (size_t m : children[list]) {
      if (o.blocks[m].keyword != "*MATERIAL") continue;
      MaterialSummary s;
      s.name = std::string(value(m, "*MATERIAL_NAME").value_or(""));
      bitmapsOf(m, s.bitmaps);
      for (size_t c : children[m]) {
        if (o.blocks[c].keyword == "*MATERIAL_LIST") {
          for (MaterialSummary& sub : materialsOf(c, depth + 1)) s.subMaterials.push_back(std::move(sub));
        }
      }
      out.push_back(std::move(s));
    }
    return out;
  }
};

}  // namespace

ModelSummary summarize(std::string_view document) { return summarize(outlineOf(document, false)); }

ModelSummary summarize(const Outline& o) {
  const Walk w(o);
  ModelSummary s;
  for (size_t l : w.topLines) {
    if (o.lines[l].tag == "*GABRIEL_ASCIIEXPORT" && !s.version) s.version = integerOf(o.lines[l].value);
    if (o.lines[l].tag == "*MODEL_TYPE" && s.modelType.empty()) s.modelType = o.lines[l].value;
  }
  for (size_t b : w.topBlocks) {
    const std::string_view keyword = o.blocks[b].keyword;
    if (keyword == "*SCENE" && !s.sceneName) {
      s.sceneName = std::string(w.value(b, "*SCENE_FILENAME").value_or(""));
      if (auto v = w.value(b, "*SCENE_FIRSTFRAME")) s.firstFrame = integerOf(*v);
      if (auto v = w.value(b, "*SCENE_LASTFRAME")) s.lastFrame = integerOf(*v);
    } else if (keyword == "*MATERIAL_LIST") {
      for (MaterialSummary& m : w.materialsOf(b)) s.materials.push_back(std::move(m));
    } else if (keyword == "*OBJECT_LIST") {
      for (size_t c : w.children[b]) s.objects.push_back({std::string(o.blocks[c].keyword), std::string(o.blocks[c].name)});
    }
  }
  for (size_t i = 0; i < o.blocks.size(); ++i) {
    if (o.blocks[i].keyword != "*MESH") continue;
    if (auto v = w.value(i, "*MESH_NUMVERTEX")) s.vertices += countOf(*v);
    if (auto v = w.value(i, "*MESH_NUMFACES")) s.faces += countOf(*v);
  }
  return s;
}

}  // namespace gmf
