/*
 * Binds the command's fields to parser options in the constructor, then turns the parsed values
 * into a model held in memory and writes it out in one step. The parse must come between
 * construction and run(). CLI11 keeps references to the members, so the object has to stay at the
 * same address from its construction until the parse is over.
 */
#include "app/cli/generate_command.hpp"

#include <exception>
#include <iostream>

#include "convert/compiler.hpp"
#include "files/paths.hpp"

namespace gmf::cli {

namespace {
// CLI11 2.4 refuses a positional named like an option (here -o,--output), in either order; before,
// it took it, and the help has always said "output".
#if CLI11_VERSION_MAJOR > 2 || (CLI11_VERSION_MAJOR == 2 && CLI11_VERSION_MINOR >= 4)
constexpr const char* kPositionalOutput = "destination";
#else
constexpr const char* kPositionalOutput = "output";
#endif
}  // namespace

GenerateCommand::GenerateCommand(CLI::App& app)
    : sub_(app.add_subcommand("generate", "Write a made-up binary model of about N vertices")) {
  sub_->add_option("--vertices", options_.vertices, "Mesh vertices over all geometry objects")
      ->required()
      ->type_name("N")
      ->check(CLI::Range(int64_t{3}, int64_t{100'000'000}));
  // With no --seed the value comes from the default in GenerateOptions, and capture_default_str()
  // puts that same default into the help text.
  sub_->add_option("--seed", options_.seed, "The same seed gives the same model")->type_name("N")->capture_default_str();
  sub_->add_option("--records", options_.records,
                   "Materials and rigid bodies (default: a few, more with more vertices)")
      ->type_name("N")
      ->check(CLI::Range(1, 32767));
  // The pointer is kept so that the positional below can exclude this option. Giving both is then
  // a parse error, not a silent choice between two files.
  auto* named = sub_->add_option("-o,--output", outputOption_, "The binary GMF file to write")->type_name("FILE");
  sub_->add_option(kPositionalOutput, output_, "The same, given without -o")->type_name("FILE")->excludes(named);
  sub_->footer(
      "Geometry objects with meshes (about two faces per vertex, normals, a texture channel, a mapping\n"
      "channel, colour vertices), materials with textures, lights, attachment points, a rigid-body\n"
      "collection with bodies and disabled pairs, and a constraint solver with hinges.\n"
      "Examples:\n"
      "  gmfkit generate --vertices 1000000 -o big.gmf\n"
      "  gmfkit generate --vertices 100 --records 10000 --seed 7 records.gmf");
}

int GenerateCommand::run() const {
  // Neither spelling is marked as required for the parser, because either one will do. The check
  // for a missing name is therefore made here, and returns the usage code 2 before any model is
  // built.
  if (output_.empty() && outputOption_.empty()) {
    std::cerr << "generate: name the file to write with -o FILE\n";
    return 2;
  }
  // The exclusion set up in the constructor leaves at most one of the two strings filled, so the
  // order of this test does not matter.
  const std::filesystem::path out = pathFromUtf8(output_.empty() ? outputOption_ : output_);
  Bytes model;
  try {
    model = generateModel(options_);
  } catch (const std::exception& e) {
    std::cerr << "generate: " << e.what() << '\n';
    return 1;
  }
  // An empty text means the file was written. The model was built completely before this point, so
  // a failed generation never reaches the destination.
  if (const std::string why = writeFileAtomically(out, model); !why.empty()) {
    std::cerr << displayPath(out) << ": " << why << '\n';
    return 1;
  }
  return 0;
}

}  // namespace gmf::cli
