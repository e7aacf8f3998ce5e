// The export subcommand: binary files or documents to glTF 2.0 (.glb, or .gltf with its buffer and
// pictures beside it), one file or whole folders.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "export/gltf.hpp"

namespace gmf::cli {

class ExportCommand {
 public:
  // Adds "export" to app.
  explicit ExportCommand(CLI::App& app);
  bool chosen() const { return static_cast<bool>(*sub_); }
  // The process's exit code.
  int run() const;

 private:
  CLI::App* sub_;
  std::vector<std::string> inputs_;
  std::string output_;
  std::vector<std::string> textureDirs_;
  bool noTextures_ = false;
  bool proxies_ = false;
  bool recursive_ = false;
  bool quiet_ = false;
  unsigned jobs_ = 0;
};

}  // namespace gmf::cli
