// The export subcommand: binary files or documents to glTF 2.0 (.glb, or .gltf with its buffer and
// pictures beside it), one file or whole folders, by the same rules as compile and decompile.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

#include "app/cli/commands.hpp"

namespace gmf::cli {

class ExportCommand {
 public:
  // Adds "export" to app; addBatchFlags gives it the options it shares with the other subcommands
  // (-r, -j, -q, -v, --force, --no-backup).
  ExportCommand(CLI::App& app, const std::function<void(CLI::App*)>& addBatchFlags);
  bool chosen() const { return static_cast<bool>(*sub_); }
  // The process's exit code. force: a folder run replaces exports that exist; backup: a replaced
  // file is kept as NAME.bak.
  int run(const Common& common, bool force, bool backup) const;

 private:
  CLI::App* sub_;
  std::vector<std::string> inputs_;
  std::string output_;
  std::vector<std::string> textureDirs_;
  bool noTextures_ = false;
  bool proxies_ = false;
};

}  // namespace gmf::cli
