// The game's Havok physics as glTF's (KHR_physics_rigid_bodies with KHR_implicit_shapes), and back:
// one mapping, both directions side by side, for the export and the import (docs/gltf-extras.md).
#pragma once

#include <tiny_gltf.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/model.hpp"

namespace gmf::gltfphysics {

// What collides for a body: the game's *SIMULATION_GEOMETRY (and *HAVOK_GEO_TYPE Plane) as a kind.
enum class Shape { ConvexHull, Mesh, Box, Sphere, Plane, None };

// A rigid body in the terms both sides share; names are the game's.
struct Body {
  std::string name;
  bool hasMass = false;  // false: the glTF says nothing of it (the engine's to compute)
  double mass = 0;       // a compound group's is the sum of its children's
  bool moving = false;
  std::optional<float> friction, elasticity;  // none: the glTF gives no material
  Shape shape = Shape::None;
  std::string geometry;  // the object whose mesh collides (the body's own, or its proxy); empty: none
  bool zone = false;     // collides with nothing (*DISABLE_COLLISIONS): a trigger
  std::string group;     // a compound child: its group body's name
  size_t children = 0;   // a compound group: its number of children
  model::Transform place;  // in the game's world
  bool placed = false;
};

struct Hinge {
  std::string name, body1, body2;
  model::Vec3 point{}, axis{};  // the game's world
  bool limited = false;
  float low = 0, high = 0;
  bool collide = true;     // false: the pair of its bodies is disabled
  model::Transform frame;  // the joint's frame in the game's world (read from a glTF)
};

struct Physics {
  std::vector<Body> bodies;  // the collection's first list, then its compound children
  std::vector<Hinge> hinges;
  std::vector<std::pair<std::string, std::string>> pairs;  // disabled, each (smaller, larger) once, sorted
};

// The physics of a model's Havok records (the first collection, its solvers' hinges, its pairs).
Physics fromRecords(const model::Model& m);

// ---- the export ----

// Writes the model's physics into g: the node extensions on each object's node (nodeOf: per object
// its glTF node, -1 for none), helper nodes where a body or a hinge's frame needs a node of its own
// (added to g and, at the top, to roots), and the document's materials, filters, joints and shapes.
// What has no home is said in notes (once each).
void write(const model::Model& m, const std::vector<int>& nodeOf, tinygltf::Model& g, std::vector<int>& roots,
           std::vector<std::string>& notes);

// ---- the import ----

// Per glTF node, whether it is only the physics' (a hinge's frame, a body placed apart): no object.
std::vector<bool> helperNodes(const tinygltf::Model& g);
// Whether a node is a rigid body (motion, collider or trigger).
bool isBody(const tinygltf::Node& n);

// The glTF's physics, or nothing when it declares no KHR_physics_rigid_bodies. objectOf: per node the
// name of the object it became (empty for none). Throws std::runtime_error for JSON no reader can
// take (an index out of range, a count past the game's limits); what the game cannot hold is a note.
std::optional<Physics> read(const tinygltf::Model& g, const std::vector<std::string>& objectOf,
                            std::vector<std::string>& notes);

// Makes the model's Havok records say p: where the carried record agrees with p it stays as it is,
// where not the change lands; bodies and hinges added or removed, the pairs following. A model
// without the records gets them, with the game's common values.
void apply(model::Model& m, const Physics& p, std::vector<std::string>& notes);

}  // namespace gmf::gltfphysics
