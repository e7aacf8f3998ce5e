// gmfkit: the command line. Converts files and whole folders in either direction, checks that they
// come back byte for byte, and describes or compares them.
#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/commands.hpp"
#include "app/cli/drop.hpp"
#include "app/cli/generate_command.hpp"
#include "app/cli/platform.hpp"
#include "core/paths.hpp"
#include "kinds.hpp"

namespace fs = std::filesystem;
using namespace gmf::cli;

namespace {

std::vector<fs::path> paths(const std::vector<std::string>& texts) {
  std::vector<fs::path> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.push_back(gmf::pathFromUtf8(t));
  return out;
}

// CLI11's order (reversed), without the program's name.
std::vector<std::string> parserArguments(const Utf8CommandLine& commandLine) {
  const std::vector<std::string>& all = commandLine.arguments();
  return {all.rbegin(), all.rend() - 1};
}

struct Flags {
  bool verbose = false;
  bool quiet = false;
  bool recursive = false;
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());

  Common common() const {
    Common c;
    c.verbosity = quiet ? Verbosity::Quiet : verbose ? Verbosity::Verbose : Verbosity::Normal;
    c.jobs = jobs;
    c.recursive = recursive;
    return c;
  }
};

void addOutputFlags(CLI::App* app, Flags& f) {
  auto* v = app->add_flag("-v,--verbose", f.verbose, "Print each file's progress log (the converter's own lines)");
  app->add_flag("-q,--quiet", f.quiet, "Print only failures: no status line, no summary")->excludes(v);
}

void addBatchFlags(CLI::App* app, Flags& f) {
  app->add_flag("-r,--recursive", f.recursive, "Walk the folders among the paths, with everything below them");
  app->add_option("-j,--jobs", f.jobs, "Files worked on at once (default: the number of cores)")
      ->check(CLI::Range(1u, 4096u));
  addOutputFlags(app, f);
}

}  // namespace

int main(int argc, char** argv) {
  Utf8CommandLine commandLine(argc, argv);
  if (auto shell = nativeDropShell(); isDropStart(commandLine.arguments(), *shell)) {
    return runDrop(gmf::pathFromUtf8(commandLine.arguments()[1]), *shell, gmf::standardKinds());
  }

  CLI::App app{"gmfkit converts Robot Arena 2 GMF models between the binary file and the ASCII document.", "gmfkit"};
  // Off also on Windows, where CLI11 would take a path such as /tmp/box.gmf for an option "/tmp".
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", std::string("gmfkit ") + GMFKIT_VERSION);
  app.footer(
      "Examples:\n"
      "  gmfkit decompile NAME.gmf              writes NAME_txt.gmf beside it\n"
      "  gmfkit compile NAME_txt.gmf            writes NAME.gmf beside it\n"
      "  gmfkit PATH...                         converts each file in the direction its name implies\n"
      "  gmfkit decompile -r Arenas -o edit     the whole folder, its tree mirrored under edit/\n"
      "  gmfkit verify -r Components            checks that every file comes back byte for byte\n"
      "  gmfkit info Arenas/box/boxarena.gmf    what a model holds\n"
      "Run gmfkit SUBCOMMAND --help for each subcommand's options.\n"
      "Exit codes: 0 success, 1 a conversion failed or files differ, 2 a usage error.");
  Flags flags;
  std::vector<std::string> byName;
  app.add_option("path", byName, "Files to convert by name: a name holding _txt compiles, any other decompiles");
  app.add_option("-j,--jobs", flags.jobs, "Files worked on at once (default: the number of cores)")
      ->check(CLI::Range(1u, 4096u));
  addOutputFlags(&app, flags);

  std::vector<std::string> decIn;
  std::string decOut;
  auto* dec = app.add_subcommand("decompile", "Binary GMF files -> ASCII documents");
  dec->add_option("input", decIn, "Binary GMF files, or folders with -r; - reads standard input")->required();
  dec->add_option("-o,--output", decOut,
                  "Destination of one file (- writes standard output), or the folder that receives the tree "
                  "(several files, a folder, or a name ending in /; default: NAME_txt.gmf beside each source)");
  addBatchFlags(dec, flags);
  dec->footer(
      "Examples:\n"
      "  gmfkit decompile arena.gmf                  writes arena_txt.gmf\n"
      "  gmfkit decompile arena.gmf -o edit/a.txt    writes edit/a.txt\n"
      "  gmfkit decompile arena.gmf -o - | less      the document on standard output\n"
      "  gmfkit decompile -r Components -o docs -j 4 every binary below Components, tree mirrored under docs/");

  std::vector<std::string> compIn;
  std::string compOut;
  std::string reference;
  auto* comp = app.add_subcommand("compile", "ASCII documents -> binary GMF files");
  comp->add_option("input", compIn, "ASCII GMF documents, or folders with -r (*_txt.gmf); - reads standard input")
      ->required();
  comp->add_option("-o,--output", compOut,
                   "Destination of one file (- writes standard output), or the folder that receives the tree "
                   "(several files, a folder, or a name ending in /; default: NAME.gmf beside each NAME_txt.gmf)");
  comp->add_option("--reference", reference, "Compare each output with FILE and print \"N Differences\"");
  std::string lengths;
  comp->add_option("--lengths", lengths,
                   "Store chunk lengths by the game's rule or the payload rule, whatever the documents' *LENGTHS lines say")
      ->check(CLI::IsMember({"game", "payload"}));
  addBatchFlags(comp, flags);
  comp->footer(
      "Examples:\n"
      "  gmfkit compile arena_txt.gmf                          writes arena.gmf\n"
      "  gmfkit compile arena_txt.gmf -v                       ... and prints the progress log\n"
      "  gmfkit compile arena_txt.gmf --reference orig.gmf     prints \"N Differences\"\n"
      "  gmfkit compile -r docs -o build                       every *_txt.gmf below docs/");

  std::vector<std::string> verIn;
  bool binariesOnly = false;
  auto* ver = app.add_subcommand("verify", "Check that files convert back to exactly their own bytes");
  ver->add_option("path", verIn, "Binary files, NAME_txt.gmf documents with NAME.gmf beside them, or folders with -r")
      ->required();
  ver->add_flag("--binaries", binariesOnly, "Check binaries only; documents are left alone");
  addBatchFlags(ver, flags);
  ver->footer(
      "A binary is decompiled and compiled back in memory; a NAME_txt.gmf beside a NAME.gmf is compiled and\n"
      "compared with it. Each file that differs is named with the first differing byte (0-based) and the\n"
      "chunk it falls in; the last line says how many were byte-exact. Nothing is written.\n"
      "Examples:\n"
      "  gmfkit verify arena.gmf\n"
      "  gmfkit verify -r Arenas Components -j 2");

  std::string infoIn;
  bool infoJson = false;
  auto* inf = app.add_subcommand("info", "What a binary file or a document holds");
  inf->add_option("path", infoIn, "A binary GMF file or an ASCII GMF document")->required();
  inf->add_flag("--json", infoJson, "Print the same as JSON, for scripts");
  inf->footer(
      "Format version, model type, scene and frames, materials with their bitmaps, objects by kind with\n"
      "their names, and the vertex and face totals of every mesh.\n"
      "Examples:\n"
      "  gmfkit info arena.gmf\n"
      "  gmfkit info arena_txt.gmf --json");

  std::string diffA;
  std::string diffB;
  int64_t diffStart = 1;
  int64_t diffAmount = 50;
  auto* dif = app.add_subcommand("diff", "List the bytes in which two files differ");
  dif->add_option("a", diffA, "The first file (the reference)")->required();
  dif->add_option("b", diffB, "The second file; - reads standard input")->required();
  dif->add_option("--start", diffStart, "The first difference listed (1-based)")->capture_default_str();
  dif->add_option("--amount", diffAmount, "How many differences are listed")->capture_default_str();
  dif->footer(
      "Prints \"N Differences\", then for each listed difference \"i : position\" (1-based) with the chunk it\n"
      "falls in, the 20 bytes of A and of B around it, and an empty line. Exit 1 when the files differ.\n"
      "Examples:\n"
      "  gmfkit diff original.gmf rebuilt.gmf\n"
      "  gmfkit diff original.gmf rebuilt.gmf --start 51 --amount 10\n"
      "  gmfkit compile arena_txt.gmf -o - | gmfkit diff arena.gmf -");

  const gmf::cli::GenerateCommand generate(app);

  try {
    std::vector<std::string> args = parserArguments(commandLine);
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kOk : kUsage;
  }

  if (generate.chosen()) return generate.run();
  if (*dec || *comp) {
    ConvertRequest rq;
    rq.direction = *dec ? gmf::Direction::Decompile : gmf::Direction::Compile;
    rq.inputs = paths(*dec ? decIn : compIn);
    const std::string& out = *dec ? decOut : compOut;
    if (!out.empty()) rq.output = gmf::pathFromUtf8(out);
    if (*comp && !reference.empty()) rq.reference = gmf::pathFromUtf8(reference);
    if (*comp && !lengths.empty()) rq.lengths = lengths == "payload" ? gmf::LengthRule::Payload : gmf::LengthRule::Game;
    return convert(rq, flags.common());
  }
  if (*ver) return verify(paths(verIn), flags.common(), binariesOnly);
  if (*inf) return info(gmf::pathFromUtf8(infoIn), infoJson);
  if (*dif) return diff(gmf::pathFromUtf8(diffA), gmf::pathFromUtf8(diffB), diffStart, diffAmount);

  if (byName.empty() || (byName.size() == 1 && byName.front().empty())) {
    std::cerr << app.help();
    return kUsage;
  }
  ConvertRequest rq;
  rq.inputs = paths(byName);
  return convert(rq, flags.common());
}
