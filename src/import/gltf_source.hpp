// Reading a glTF 2.0 file with tinygltf: a .glb's binary chunk read straight into the one buffer
// (never held twice), images decoded to RGBA where they can be, and typed views of accessors that
// check every index against the bytes they stand in.
#pragma once

#include <tiny_gltf.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/named_bytes.hpp"

namespace gmf::gltfimport {

struct Source {
  tinygltf::Model gltf;
  std::string error;                  // empty when the file was read
  std::vector<std::string> warnings;  // images that could not be read, tinygltf's warnings
};

struct ReadOptions {
  // Files that a uri names outside the glTF's folder and its subfolders (an absolute path, one that
  // climbs out with "..", a link that points out) are read too. Without it they are refused: a glTF
  // from elsewhere must not take a file of this machine into the model.
  bool allowOutside = false;
  // The glTF's bytes and the files beside it in memory, in place of the disk's (path is then the
  // glTF's name among them): the same folder rules, with no links to follow.
  struct InMemory {
    std::string_view gltf;
    const MemoryFiles* files = nullptr;
  };
  const InMemory* memory = nullptr;
};
// The option's name, for the messages that tell of it.
inline constexpr const char* kAllowOutsideOption = "--allow-outside";

// The files a glTF names (its buffers and images) are read from its folder and below only, never
// from the current folder, and a uri is taken as a path, never expanded ("~", "$HOME").
Source readSource(const std::filesystem::path& path, const ReadOptions& options = {});

// An accessor's elements as doubles (normalized integers scaled to 0..1 or -1..1), checked once
// against its buffer view and buffer; ok() is false with why() set when it does not fit.
class Elements {
 public:
  Elements(const tinygltf::Model& g, int accessor);
  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  size_t count() const { return count_; }
  int components() const { return components_; }
  int componentType() const { return type_; }
  double get(size_t i, int c) const;
  // Components as 32-bit reals: exact for float accessors.
  float real(size_t i, int c) const;
  uint32_t index(size_t i) const;  // an unsigned integer accessor's element
  // Why the accessor's type is not one glTF allows for this attribute ("POSITION", "NORMAL",
  // "TEXCOORD_n", "indices"), or "" where it is (or the attribute is another).
  std::string unfitFor(std::string_view attribute) const;

 private:
  const unsigned char* data_ = nullptr;
  size_t count_ = 0, stride_ = 0;
  int components_ = 0, type_ = 0;
  bool normalized_ = false;
  std::string why_;
};

}  // namespace gmf::gltfimport
