// The kinds a constraint list can hold: each is one row here and one module beside it.
#include <array>

#include "physics/constraint_solver.hpp"
#include "physics/hinge.hpp"
#include "physics/point_to_point.hpp"
#include "physics/wheel.hpp"

namespace gmf {

namespace {
const std::array kConstraintKinds{
    ConstraintKind{"*GMID_HAVOK_HINGE_CONSTRAINT", header::HavokHinge, compiler::read_ObjectGMIDHavokConstraintItem,
                   decompiler::read_ObjectHavokHinge},
    ConstraintKind{kPointToPointKeyword, kPointToPointHeader, compiler::read_ObjectGMIDHavokPointToPoint,
                   decompiler::read_ObjectHavokPointToPoint},
    ConstraintKind{kWheelKeyword, kWheelHeader, compiler::read_ObjectGMIDHavokWheel, decompiler::read_ObjectHavokWheel},
};
}  // namespace

std::span<const ConstraintKind> constraintKinds() { return kConstraintKinds; }

}  // namespace gmf
