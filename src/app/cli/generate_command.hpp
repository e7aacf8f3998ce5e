// The generate subcommand: a made-up binary model of about N vertices, the same for a seed, for
// testing pipelines and measuring speed.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "tools/generate.hpp"

namespace gmf::cli {

class GenerateCommand {
 public:
  // Adds "generate" to app.
  explicit GenerateCommand(CLI::App& app);
  bool chosen() const { return static_cast<bool>(*sub_); }
  // Writes the model; the process's exit code.
  int run() const;

 private:
  CLI::App* sub_;
  GenerateOptions options_;
  std::string output_;
};

}  // namespace gmf::cli
