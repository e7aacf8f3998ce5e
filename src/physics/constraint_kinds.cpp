// The kinds a constraint list can hold: each is one row here and one module beside it.
#include <array>

#include "physics/constraint_solver.hpp"
#include "physics/hinge.hpp"
#include "physics/point_to_point.hpp"
#include "physics/wheel.hpp"

namespace gmf {

namespace {
const std::array kConstraintKinds{
    ConstraintKind{kHingeKeyword, header::HavokHinge, compileHinge, decompileHinge},
    ConstraintKind{kPointToPointKeyword, kPointToPointHeader, compilePointToPoint, decompilePointToPoint},
    ConstraintKind{kWheelKeyword, kWheelHeader, compileWheel, decompileWheel},
};
}  // namespace

std::span<const ConstraintKind> constraintKinds() { return kConstraintKinds; }

}  // namespace gmf
