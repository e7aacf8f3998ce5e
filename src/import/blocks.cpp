/*
 * Turns the JSON values carried under extras.gmf into the model's records and materials. gmfOf
 * finds the block; ownText, texts and blocks each look up one key and answer a missing or wrongly
 * typed one with an empty result, not an error. recordOf walks a whole block recursively;
 * materialOf takes its fields from there and its nested lists through blocks. The pointers handed
 * out refer into the caller's JSON, which has to outlive them.
 */
#include "import/blocks.hpp"

#include <algorithm>
#include <climits>

#include <charconv>

#include "format/real_text.hpp"

namespace gmf::gltfimport {
namespace {

// The first character alone decides: "material" is the scheme's own, while "*NODE_TM" and "USER
// DATA" pass as tags.
bool isOwnKey(const std::string& key) { return !key.empty() && key[0] >= 'a' && key[0] <= 'z'; }

}  // namespace

const tinygltf::Value* gmfOf(const tinygltf::Value& extras) {
  if (!extras.IsObject() || !extras.Has("gmf")) return nullptr;
  const tinygltf::Value& g = extras.Get("gmf");
  return g.IsObject() ? &g : nullptr;
}

std::string ownText(const tinygltf::Value& block, const std::string& key) {
  if (!block.IsObject() || !block.Has(key)) return {};
  const tinygltf::Value& v = block.Get(key);
  if (v.IsString()) return v.Get<std::string>();
  // Blender gives back what it could not keep as text as a number.
  if (v.IsInt()) return std::to_string(v.Get<int>());
  // IsNumber holds for whole numbers too, so the int case has to come first: 16777217 would turn
  // into 16777216 in this 32-bit float.
  if (v.IsNumber()) return realToText(static_cast<float>(v.GetNumberAsDouble()));
  return {};
}

std::vector<std::string> texts(const tinygltf::Value& block, const std::string& tag) {
  std::vector<std::string> out;
  if (!block.IsObject() || !block.Has(tag)) return out;
  const tinygltf::Value& v = block.Get(tag);
  if (v.IsString()) {
    out.push_back(v.Get<std::string>());
  } else if (v.IsArray()) {
    for (size_t i = 0; i < v.ArrayLen(); ++i)
      if (v.Get(int(i)).IsString()) out.push_back(v.Get(int(i)).Get<std::string>());
  }
  return out;
}

std::vector<const tinygltf::Value*> blocks(const tinygltf::Value& block, const std::string& keyword) {
  std::vector<const tinygltf::Value*> out;
  if (!block.IsObject() || !block.Has(keyword)) return out;
  const tinygltf::Value& v = block.Get(keyword);
  if (v.IsObject()) out.push_back(&v);
  if (v.IsArray())
    for (size_t i = 0; i < v.ArrayLen(); ++i)
      if (v.Get(int(i)).IsObject()) out.push_back(&v.Get(int(i)));
  return out;
}

model::Record recordOf(std::string keyword, const tinygltf::Value& block) {
  model::Record r;
  r.keyword = std::move(keyword);
  if (!block.IsObject()) return r;
  // Keys come from tinygltf's sorted map: values under one tag keep their order, but different
  // tags follow the order of their names.
  for (const std::string& key : block.Keys()) {
    if (isOwnKey(key)) continue;
    const tinygltf::Value& v = block.Get(key);
    // Lines without a tag (a bracket's) are carried whole: the tag is what stands before the TAB.
    auto add = [&](const std::string& text) {
      if (key != "{" && key != "(") {
        r.fields.emplace_back(key, text);
        return;
      }
      // A line of "{ A", a TAB and "B  }" becomes the tag "{ A" with the value "B  }"; without a
      // TAB the whole text is the tag.
      const size_t tab = text.find('\t');
      r.fields.emplace_back(text.substr(0, tab), tab == std::string::npos ? std::string() : text.substr(tab + 1));
    };
    if (v.IsString()) {
      add(v.Get<std::string>());
    } else if (v.IsObject()) {
      r.children.push_back(recordOf(key, v));
    } else if (v.IsArray()) {
      for (size_t i = 0; i < v.ArrayLen(); ++i) {
        const tinygltf::Value& item = v.Get(int(i));
        if (item.IsString()) add(item.Get<std::string>());
        else if (item.IsObject()) r.children.push_back(recordOf(key, item));
      }
    }
  }
  return r;
}

model::Material materialOf(const tinygltf::Value& block) {
  model::Material mat;
  const model::Record r = recordOf("*MATERIAL", block);
  mat.fields = r.fields;
  mat.name = std::string(r.value("*MATERIAL_NAME"));
  if (mat.name == "(null)") mat.name.clear();
  mat.materialClass = std::string(r.value("*MATERIAL_CLASS"));
  for (const tinygltf::Value* list : blocks(block, "*TEXTURE_LIST"))
    for (const tinygltf::Value* t : blocks(*list, "*TEXTURE")) {
      model::Map m;
      // The named *MAP_ tags are tested before the slot rule, which takes any other *MAP_ tag with
      // an empty value: "*MAP_DIFFUSE" gives the slot "MAP_DIFFUSE", while "*MAP_TYPE" with
      // "Screen" stays a field.
      for (const auto& [tag, value] : recordOf("*TEXTURE", *t).fields) {
        if (tag == "*MAP_NAME") m.name = value == "(null)" ? std::string() : value;
        else if (tag == "*MAP_CLASS") m.mapClass = value;
        else if (tag == "*BITMAP") m.bitmap = value == "(null)" ? std::string() : value;
        else if (tag == "*MAP_AMOUNT") {
          float amount = 0;
          if (readReal(value, amount) != NumberStatus::Ok) amount = static_cast<float>(parseNumber(value));
          m.amount = amount;
        } else if (tag == "*BITMAP_MAP_CHANNEL") {
          m.channel = carriedInt(value);
          m.fields.emplace_back(tag, value);
        }
        else if (tag.starts_with("*MAP_") && value.empty()) m.slot = tag.substr(1);
        else m.fields.emplace_back(tag, value);
      }
      mat.maps.push_back(std::move(m));
    }
  for (const tinygltf::Value* list : blocks(block, "*MATERIAL_LIST"))
    for (const tinygltf::Value* sub : blocks(*list, "*MATERIAL")) mat.subMaterials.push_back(materialOf(*sub));
  return mat;
}

int32_t carriedInt(std::string_view text) {
  const double v = parseNumber(text);
  // NaN alone differs from itself; clamp would let it through to a cast that is undefined for it.
  if (!(v == v)) return 0;
  // Both ends are exact in a double, so the cast stays in range: 3000000000 gives 2147483647, and
  // 1.9 is cut to 1.
  return static_cast<int32_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

}  // namespace gmf::gltfimport
