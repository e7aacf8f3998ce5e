#include "export/gltf.hpp"

namespace gmf::gltf {

ExportResult exportFile(const std::filesystem::path&, const std::filesystem::path&, const ExportOptions&) {
  ExportResult r;
  r.error = "export is not built yet";
  return r;
}

}  // namespace gmf::gltf
