// The one place where chunk kinds meet the drivers: every object kind is a row here.
#include "kinds.hpp"

#include <array>

namespace gmf {

namespace {

// Compile tests the keywords and decompile the headers in this order.
const std::array kObjectKinds{
    ObjectKind{"*PLACEHOLDER_NEVER_MATCHES", ChunkHeader{0xFFFFFFFFu, 0xFFFFFFFFu}, nullptr, nullptr},
};

}  // namespace

const Kinds& standardKinds() {
  static const Kinds kinds{kObjectKinds, nullptr, nullptr};
  return kinds;
}

}  // namespace gmf
