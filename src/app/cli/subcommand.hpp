// A subcommand kept in files of its own (generate, export, ...): it adds itself to the parser when
// made, and main() runs the one that was chosen.
#pragma once

namespace gmf::cli {

class Subcommand {
 public:
  virtual ~Subcommand() = default;
  virtual bool chosen() const = 0;
  // The process's exit code.
  virtual int run() const = 0;
};

}  // namespace gmf::cli
