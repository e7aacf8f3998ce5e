// A glTF mesh as the game's mesh: its lists built from the primitives, corners that share a position
// welded into one vertex and those that share a texture coordinate into one texture vertex.
#pragma once

#include <tiny_gltf.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.hpp"

namespace gmf::gltfimport {

class Elements;

// Why an accessor cannot be read as this attribute ("POSITION", "NORMAL", "TEXCOORD_n"): it does
// not fit its buffer, or its type is not one glTF allows for it; "" where it can.
std::string unreadable(const Elements& e, std::string_view attribute);
// Why element i of an attribute is no use to the game (a real that is not a finite number: the
// game's files hold none that a glTF brings), or "". Checked where an element is read, so that a
// large accessor that many primitives share is not read whole for each.
std::string nonFinite(const Elements& e, size_t i, std::string_view attribute);

// The triangles of a primitive as glTF vertex numbers, three per triangle (strips and fans turned
// into lists); empty with why set when its indices do not fit its vertices.
std::vector<uint32_t> triangles(const tinygltf::Model& g, const tinygltf::Primitive& p, std::string& why);

// The normal of a face the way the game's files make it: opposite to (B - A) x (C - A), in 32 bits,
// divided by its length taken in 64 bits.
model::Vec3 faceNormalOf(const model::Vec3& a, const model::Vec3& b, const model::Vec3& c);

// Builds mesh's vertices, faces, texture vertices (from TEXCOORD_uvSet; none for -1) and normals
// from every primitive; primitive k's faces get the material id materialIds[k]. Returns why it
// cannot, or "".
std::string buildMesh(const tinygltf::Model& g, const tinygltf::Mesh& mesh, const std::vector<int32_t>& materialIds,
                      model::Mesh& out, int uvSet = 0);

}  // namespace gmf::gltfimport

namespace gmf::gltfimport {

// The mesh the export carried in the glTF mesh's extras (`block`, the *MESH block of the scheme),
// put back from the primitives through the identity sets: carried values where glTF's agree with
// them, glTF's where they do not (an edit). False, with why, where the carried numbers no longer fit
// the primitives (faces added or deleted): the caller then builds the mesh anew.
bool carriedMesh(const tinygltf::Model& g, const tinygltf::Mesh* mesh, const tinygltf::Value& block, model::Mesh& out,
                 std::string& why);

}  // namespace gmf::gltfimport
