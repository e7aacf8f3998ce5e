// The export's carried records (`extras.gmf`, see docs/gltf-extras.md) read back: a block is a JSON
// object of tag -> value text, tag -> list of value texts, or keyword -> list of nested blocks; keys
// that start with a lower-case letter are the scheme's own.
#pragma once

#include <tiny_gltf.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.hpp"

namespace gmf::gltfimport {

// extras.gmf of a glTF object, or nullptr when it has none (a thing made outside gmfkit).
const tinygltf::Value* gmfOf(const tinygltf::Value& extras);

// A block as a record: its value lines (a list of values as one line each, in order) and its nested
// blocks. The scheme's own keys are left out.
model::Record recordOf(std::string keyword, const tinygltf::Value& block);

// The scheme's own key's text, or empty.
std::string ownText(const tinygltf::Value& block, const std::string& key);
// The value texts of a tag (one, or a list's), in order.
std::vector<std::string> texts(const tinygltf::Value& block, const std::string& tag);
// The nested blocks of a keyword, in order.
std::vector<const tinygltf::Value*> blocks(const tinygltf::Value& block, const std::string& keyword);

// A carried value as a whole number of 32 bits: one beyond them held at the nearest end, a text
// that is no number 0 (what a document's value would read as; no conversion out of range).
int32_t carriedInt(std::string_view text);

// A material, its maps and sub-materials, from a *MATERIAL block.
model::Material materialOf(const tinygltf::Value& block);

}  // namespace gmf::gltfimport
