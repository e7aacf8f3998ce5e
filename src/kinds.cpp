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
    ObjectKind{"*GEOMOBJECT", header::GeomObject, compileGeomObject, decompileGeomObject},
    ObjectKind{"*LIGHT", header::Light, compileLight, decompileLight},
    ObjectKind{"*GMID_ATTACHMENTPT", header::Attachment, compileAttachment, decompileAttachment},
    ObjectKind{"*GMID_HAVOK_SIMOBJECT", header::HavokSimObject, compileSimObject, decompileSimObject},
    ObjectKind{"*GMID_HAVOK_RBCOLLECTION", header::HavokRBCollection, compileRBCollection,
               decompileRBCollection},
    ObjectKind{"*GMID_HAVOK_CONSTRAINTSOLVER", header::HavokConstraintSolver,
               compileConstraintSolver, decompileConstraintSolver},
    ObjectKind{kCameraKeyword, kCameraHeader, compileCamera, decompileCamera},
    ObjectKind{kAngularDashpotKeyword, kAngularDashpotHeader, compileAngularDashpot,
               decompileAngularDashpot},
};

}  // namespace

const Kinds& standardKinds() {
  static const Kinds kinds{kObjectKinds, compileMaterial, decompileMaterial};
  return kinds;
}

}  // namespace gmf
