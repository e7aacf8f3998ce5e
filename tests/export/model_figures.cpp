// Prints what gmfkit's model says a file's export holds, for scripts/test-blender to compare with
// what Blender imported: "meshes N", "triangles N", then "point NAME<TAB>x y z" per attachment point
// (world position in the game's space).
#include <cstdio>
#include <iostream>

#include "model/model.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: gmfkit_model_figures MODEL.gmf\n";
    return 2;
  }
  try {
    const gmf::model::Model m = gmf::model::readModel(std::filesystem::path(argv[1]));
    size_t meshes = 0, triangles = 0;
    for (size_t i = 0; i < m.objects.size(); ++i) {
      const auto& o = m.objects[i];
      // Physics-only meshes too: the export gives them their meshes, marked in extras.
      if (o.kind != gmf::model::Kind::Geometry || o.mesh.faces.empty()) continue;
      ++meshes;
      triangles += o.mesh.faces.size();
    }
    std::cout << "meshes " << meshes << "\ntriangles " << triangles << '\n';
    for (size_t i = 0; i < m.objects.size(); ++i) {
      if (m.objects[i].kind != gmf::model::Kind::AttachmentPoint) continue;
      const gmf::model::Vec3 p = m.worldPosition(i);
      std::printf("point %s\t%.6g %.6g %.6g\n", m.objects[i].name.c_str(), p[0], p[1], p[2]);
    }
  } catch (const std::exception& e) {
    std::cerr << argv[1] << ": " << e.what() << '\n';
    return 1;
  }
  return 0;
}
