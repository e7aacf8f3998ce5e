// Made-up models of any size for benchmarks, tests and users' pipelines: the ASCII document of a
// whole model (meshes, materials, lights, attachment points, Havok objects), the same for a seed.
#pragma once

#include <cstdint>
#include <string>

#include "format/bytes.hpp"

namespace gmf {

struct GenerateOptions {
  int64_t vertices = 1000;  // mesh vertices over all geometry objects (at least 3 are made)
  int32_t records = 0;      // materials and rigid bodies; 0 scales a few with the vertices
  uint64_t seed = 1;
};

// The document as the decompile writes it: decompiling its compiled bytes gives it back unchanged.
std::string generateDocument(const GenerateOptions& options);
// The compiled model. Throws std::runtime_error if the document does not compile (a generator bug).
Bytes generateModel(const GenerateOptions& options);

}  // namespace gmf
