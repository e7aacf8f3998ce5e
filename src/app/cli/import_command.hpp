// The import subcommand: glTF 2.0 (.glb, .gltf, from Blender or any tool) back into the game's
// files, with the bitmaps in maps/, one file or whole folders, by the same rules as the others.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/commands.hpp"

namespace gmf::cli {

class ImportCommand {
 public:
  // Adds "import" to app; addBatchFlags gives it the options it shares with the other subcommands
  // (-r, -j, -q, -v, --force, --no-backup).
  ImportCommand(CLI::App& app, const std::function<void(CLI::App*)>& addBatchFlags);
  bool chosen() const { return static_cast<bool>(*sub_); }
  // The process's exit code.
  int run(const Common& common, bool force, bool backup) const;

 private:
  CLI::App* sub_;
  std::vector<std::string> inputs_;
  std::string output_;
  bool allowOutside_ = false;
};

struct ImportRequest {
  std::vector<fs::path> inputs;
  std::optional<fs::path> output;  // a file for one glTF named directly, else a folder; "-" standard output
  bool force = false;              // a folder run replaces destinations that exist
  bool backup = true;              // a replaced file is kept as NAME.bak
  bool allowOutside = false;       // a glTF's files outside its folder's tree are read too
};

// Imports each glTF of the request (the import subcommand, and glTF files named without one).
int importFiles(const ImportRequest& request, const Common& common);

}  // namespace gmf::cli
