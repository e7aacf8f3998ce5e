// The generate subcommand: a made-up binary model of about N vertices, the same for a seed, for
// testing pipelines and measuring speed.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "app/cli/subcommand.hpp"
#include "tools/generate.hpp"

namespace gmf::cli {

class GenerateCommand final : public Subcommand {
 public:
  // Adds "generate" to app.
  explicit GenerateCommand(CLI::App& app);
  bool chosen() const override { return static_cast<bool>(*sub_); }
  // Writes the model; the process's exit code.
  int run() const override;

 private:
  CLI::App* sub_;
  GenerateOptions options_;
  std::string output_;
  std::string outputOption_;
};

}  // namespace gmf::cli
