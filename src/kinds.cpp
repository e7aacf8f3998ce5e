// The one place where chunk kinds meet the drivers: every object kind is a row here.
#include "kinds.hpp"

#include <array>

#include "materials/material.hpp"
#include "nodes/attachment.hpp"
#include "nodes/light.hpp"

namespace gmf {

namespace {

// Compile tests the keywords and decompile the headers in this order.
const std::array kObjectKinds{
    ObjectKind{"*LIGHT", header::Light, compiler::read_ObjectLight, decompiler::read_ObjectLight},
    ObjectKind{"*GMID_ATTACHMENTPT", header::Attachment, compiler::read_ObjectGMIDAttachment,
               decompiler::read_ObjectAttachment},
};

}  // namespace

const Kinds& standardKinds() {
  static const Kinds kinds{kObjectKinds, compiler::read_Material, decompiler::read_Material};
  return kinds;
}

}  // namespace gmf
