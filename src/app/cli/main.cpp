// gmfkit: the command line. Converts one file in either direction, or by its name.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "core/compiler.hpp"
#include "core/decompiler.hpp"
#include "core/naming.hpp"
#include "kinds.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Prints each line as it comes, for --verbose.
class PrintLog final : public gmf::ProgressLog {
 public:
  void clear() override {}
  void add(std::string_view line) override { std::cout << line << '\n'; }
};

int run(gmf::Direction direction, const fs::path& in, std::optional<fs::path> out, bool verbose,
        const std::optional<fs::path>& reference) {
  PrintLog printed;
  gmf::NullLog quiet;
  gmf::ProgressLog& log = verbose ? static_cast<gmf::ProgressLog&>(printed) : quiet;
  gmf::FileOutcome outcome;
  if (direction == gmf::Direction::Compile) {
    const fs::path dst = out ? *out : gmf::compiledName(in);
    std::string differences;
    gmf::CompileOptions options;
    options.reference = reference;
    options.differences = &differences;
    outcome = gmf::compileFile(in, dst, log, gmf::standardKinds(), options);
    if (outcome.ok && reference) std::cout << differences << '\n';
  } else {
    std::optional<fs::path> dst = out ? out : gmf::documentName(in);
    if (!dst) {
      std::cerr << in.string() << ": no destination: the file name holds no \".gmf\" (name one with -o)\n";
      return kFailed;
    }
    outcome = gmf::decompileFile(in, *dst, log, gmf::standardKinds());
  }
  if (!outcome.ok) {
    std::cerr << outcome.message << '\n';
    return kFailed;
  }
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"gmfkit converts Robot Arena 2 GMF models between the binary file and the ASCII document.\n"
               "  gmfkit decompile NAME.gmf        writes NAME_txt.gmf\n"
               "  gmfkit compile NAME_txt.gmf      writes NAME.gmf\n"
               "  gmfkit PATH                      converts PATH in the direction its name implies",
               "gmfkit"};
  app.set_version_flag("--version", std::string("gmfkit ") + GMFKIT_VERSION);
  bool verbose = false;
  app.add_flag("-v,--verbose", verbose, "Print the conversion's progress log");

  fs::path batchPath;
  app.add_option("path", batchPath, "A file to convert by its name: *_txt* compiles, anything else decompiles");

  fs::path decIn;
  std::optional<fs::path> decOut;
  auto* dec = app.add_subcommand("decompile", "Binary GMF file -> ASCII document");
  dec->add_option("input", decIn, "Binary GMF file")->required();
  dec->add_option("-o,--output", decOut, "Destination (default: NAME_txt.gmf beside the source)");
  dec->add_flag("-v,--verbose", verbose, "Print the conversion's progress log");

  fs::path compIn;
  std::optional<fs::path> compOut;
  std::optional<fs::path> reference;
  auto* comp = app.add_subcommand("compile", "ASCII document -> binary GMF file");
  comp->add_option("input", compIn, "ASCII GMF document")->required();
  comp->add_option("-o,--output", compOut, "Destination (default: NAME.gmf beside the source)");
  comp->add_option("--reference", reference, "Compare the output with FILE and print \"N Differences\"");
  comp->add_flag("-v,--verbose", verbose, "Print the conversion's progress log");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kOk : kUsage;
  }

  if (*dec) return run(gmf::Direction::Decompile, decIn, decOut, verbose, std::nullopt);
  if (*comp) return run(gmf::Direction::Compile, compIn, compOut, verbose, reference);
  if (batchPath.empty()) {
    std::cerr << app.help();
    return kUsage;
  }
  const auto job = gmf::batchJobFor(batchPath);
  if (!job) {
    std::cerr << batchPath.string() << ": cannot tell the direction: the file name holds neither \"_txt\" nor \".gmf\"\n";
    return kFailed;
  }
  return run(job->direction, job->source, job->destination, verbose, std::nullopt);
}
