// The one place where chunk kinds meet the drivers: every object kind is a row here.
#include "kinds.hpp"

#include <array>

#include "materials/material.hpp"

namespace gmf {

namespace {

// Compile tests the keywords and decompile the headers in this order.
const std::array kObjectKinds{
    ObjectKind{"*PLACEHOLDER_NEVER_MATCHES", ChunkHeader{0xFFFFFFFFu, 0xFFFFFFFFu}, nullptr, nullptr},
};

}  // namespace

const Kinds& standardKinds() {
  static const Kinds kinds{kObjectKinds, compiler::read_Material, decompiler::read_Material};
  return kinds;
}

}  // namespace gmf
