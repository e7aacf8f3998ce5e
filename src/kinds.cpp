// The one place where chunk kinds meet the drivers: every object kind is a row here.
#include "kinds.hpp"

#include <array>

#include "materials/material.hpp"
#include "nodes/attachment.hpp"
#include "nodes/camera.hpp"
#include "nodes/geom_object.hpp"
#include "nodes/light.hpp"
#include "physics/angular_dashpot.hpp"
#include "physics/constraint_solver.hpp"
#include "physics/rb_collection.hpp"
#include "physics/sim_object.hpp"

namespace gmf {

namespace {

// Compile tests the keywords and decompile the headers in this order.
const std::array kObjectKinds{
    ObjectKind{"*GEOMOBJECT", header::GeomObject, compiler::read_ObjectGEO, decompiler::read_ObjectGEO},
    ObjectKind{"*LIGHT", header::Light, compiler::read_ObjectLight, decompiler::read_ObjectLight},
    ObjectKind{"*GMID_ATTACHMENTPT", header::Attachment, compiler::read_ObjectGMIDAttachment,
               decompiler::read_ObjectAttachment},
    ObjectKind{"*GMID_HAVOK_SIMOBJECT", header::HavokSimObject, compiler::read_ObjectGMIDHavokSimObject,
               decompiler::read_ObjectHavokSimObject},
    ObjectKind{"*GMID_HAVOK_RBCOLLECTION", header::HavokRBCollection, compiler::read_ObjectGMIDHavokRB,
               decompiler::read_ObjectHavokRBCollection},
    ObjectKind{"*GMID_HAVOK_CONSTRAINTSOLVER", header::HavokConstraintSolver,
               compiler::read_ObjectGMIDHavokConstraint, decompiler::read_ObjectHavokConstraintSolver},
    ObjectKind{kCameraKeyword, kCameraHeader, compiler::read_ObjectCamera, decompiler::read_ObjectCamera},
    ObjectKind{kAngularDashpotKeyword, kAngularDashpotHeader, compiler::read_ObjectGMIDHavokAngularDashpot,
               decompiler::read_ObjectHavokAngularDashpot},
};

}  // namespace

const Kinds& standardKinds() {
  static const Kinds kinds{kObjectKinds, compileMaterial, decompileMaterial};
  return kinds;
}

}  // namespace gmf
