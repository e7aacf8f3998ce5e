// gmfkit: the command line. Converts files and whole folders in either direction, checks that they
// come back byte for byte, and describes or compares them.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/commands.hpp"
#include "app/cli/drop.hpp"
#include "app/cli/export_command.hpp"
#include "app/cli/generate_command.hpp"
#include "app/cli/import_command.hpp"
#include "app/cli/platform.hpp"
#include "convert/safe_convert.hpp"
#include "files/paths.hpp"
#include "files/save_file.hpp"
#include "import/save_import.hpp"
#include "kinds.hpp"

namespace fs = std::filesystem;
using namespace gmf::cli;

namespace {

// Keeps the order and any duplicates; the conversion to paths happens here because the parser
// delivers UTF-8 text.
std::vector<fs::path> paths(const std::vector<std::string>& texts) {
  std::vector<fs::path> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.push_back(gmf::pathFromUtf8(t));
  return out;
}

// CLI11's order (reversed), without the program's name.
std::vector<std::string> parserArguments(const Utf8CommandLine& commandLine) {
  // CLI11's parse of a vector takes the words from the back. "gmfkit info a.gmf" becomes {"a.gmf",
  // "info"}: rend() - 1 points at the program's name and, as the end of the range, leaves it out.
  // The list must therefore hold at least that name.
  const std::vector<std::string>& all = commandLine.arguments();
  return {all.rbegin(), all.rend() - 1};
}

struct Flags {
  bool verbose = false;
  bool quiet = false;
  bool recursive = false;
  bool force = false;
  bool noBackup = false;
  // hardware_concurrency() may return 0 when the number is not known; one thread is the least that
  // can work.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());

  Common common() const {
    Common c;
    c.verbosity = quiet ? Verbosity::Quiet : verbose ? Verbosity::Verbose : Verbosity::Normal;
    c.jobs = jobs;
    c.recursive = recursive;
    return c;
  }
};

// A whole number within [low, high], with a message that names what was given.
CLI::Validator wholeNumber(int64_t low, int64_t high) {
  // CLI11 takes an empty text as valid and any other as the error message. The numbers are
  // captured by value because the validator outlives this call.
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        int64_t v = 0;
        const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        // The whole text must be used up, so "12x" fails although it starts with a number. A
        // number too large for 64 bits is not caught here: its digits are all read, and it goes on
        // to the range message.
        if (text.empty() || ec == std::errc::invalid_argument || ptr != text.data() + text.size()) {
          return text + " is not a number";
        }
        // With no real upper limit, "0 is less than 1" reads better than a range ending in a
        // nineteen-digit number.
        if (ec == std::errc{} && v < low && high == INT64_MAX) return text + " is less than " + std::to_string(low);
        if (ec != std::errc{} || v < low || v > high) {
          return text + " is not between " + std::to_string(low) + " and " + std::to_string(high);
        }
        return {};
      },
      "", "whole number");
}

void addJobs(CLI::App* app, Flags& f) {
  app->add_option("-j,--jobs", f.jobs, "Threads at work: files at once, and the objects of a large file (default: the number of cores)")
      ->type_name("N")
      ->check(wholeNumber(1, 4096));
}

// Kept apart from addBatchFlags because verify takes the batch options but writes nothing, so it
// has no use for these two.
void addSafetyFlags(CLI::App* app, Flags& f) {
  app->add_flag("--force", f.force, "In a folder run, replace destinations that exist (they are kept otherwise)");
  app->add_flag("--no-backup", f.noBackup, "Keep no FILE.bak (arena.gmf.bak) of a replaced FILE");
}

void addOutputFlags(CLI::App* app, Flags& f) {
  // The pointer is needed for the exclusion on the next line, which makes -v together with -q a
  // parse error.
  auto* v = app->add_flag("-v,--verbose", f.verbose, "Print each file's progress log (the converter's own lines)");
  app->add_flag("-q,--quiet", f.quiet, "Print only failures: no status line, no summary")->excludes(v);
}

void addBatchFlags(CLI::App* app, Flags& f) {
  app->add_flag("-r,--recursive", f.recursive, "Walk the folders among the paths, with everything below them");
  addJobs(app, f);
  addOutputFlags(app, f);
}

// The edit distance of a and b (insertions, deletions, changes, and swaps of neighbours).
size_t distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i letters of a and the first j of b. The first row
  // and column compare with an empty text, which costs one edit per letter.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two neighbours in swapped order cost one edit instead of two changes, so "ifno" is at
      // distance 1 from "info". The bounds keep i - 2 and j - 2 from going below zero.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::vector<std::string> commandNames(const CLI::App& app) {
  // "help" is not registered with the parser, since firstWord answers it, so it is added by hand.
  std::vector<std::string> names{"help"};
  // With an empty filter CLI11 returns all registered subcommands, not just those that were
  // parsed. The list is complete only once each subcommand has been added to app.
  for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
  return names;
}

// Prints the message and returns the usage code. couldBeAPath says that the word was also tried as
// a path, so the message may say it is not one; a help topic is never tried that way.
int notACommand(const CLI::App& app, const std::string& word, bool couldBeAPath) {
  std::string best;
  size_t bestDistance = 3;  // further than two edits is no longer a likely typing slip
  for (const std::string& name : commandNames(app)) {
    const size_t d = distance(word, name);
    if (d < bestDistance ||
        (name.size() > word.size() && word.size() >= 3 && name.compare(0, word.size(), word) == 0)) {
      best = name;
      // The minimum keeps the limit from growing after a match by beginning: "dec" leaves it at 3,
      // not 6, so a later name must still be within two edits or match by its beginning.
      bestDistance = std::min(d, bestDistance);
    }
  }
  std::cerr << "gmfkit: '" << word << "' is not a command";
  if (!best.empty()) {
    std::cerr << " (did you mean '" << best << "'?)\n";
  } else if (couldBeAPath) {
    std::cerr << ", nor a file or folder (gmfkit help lists the commands)\n";
  } else {
    std::cerr << " (gmfkit help lists the commands)\n";
  }
  return kUsage;
}

// The options gmfkit takes before any command (for the by-name form).
bool isOwnOption(const std::string& option) {
  static constexpr std::string_view kOwn[] = {"-h", "--help",  "-V", "--version",   "--force", "--no-backup",
                                              "-v", "--verbose", "-q", "--quiet"};
  // The forms with the value attached, --jobs=4 and -j4. The value itself is not looked at here;
  // the parser's check does that.
  if (option.starts_with("--jobs=") || (option.starts_with("-j") && option.size() > 2)) return true;
  if (option.size() > 2 && option[1] != '-') {  // short flags together, as in -vV
    // The search starts after the dash, and every letter must be a flag of the top level. "-vq"
    // passes here and is left to the parser to refuse.
    return option.find_first_not_of("hVvq", 1) == std::string::npos;
  }
  return std::find(std::begin(kOwn), std::end(kOwn), option) != std::end(kOwn);
}

// Where the first word of the command line is neither a subcommand nor a path, it is a mistyped
// command: taken for a path it would convert files nobody asked for. Returns an exit code when the
// run ends here (help, or a word that is not a command).
std::optional<int> firstWord(const CLI::App& app, const std::vector<std::string>& all) {
  // Starts after the program's name. The loop stops at the first word that is not an option; a
  // lone "-" stops it too, as it stands for standard input.
  size_t i = 1;
  while (i < all.size() && all[i].size() > 1 && all[i][0] == '-') {
    // Short flags written together, such as -vr, are searched for an r. Groups beginning with j
    // are left out because what follows is the value of -j.
    const bool shortGroup = all[i].size() > 2 && all[i][1] != '-' && all[i][1] != 'j';
    if (all[i] == "-r" || all[i] == "--recursive" || (shortGroup && all[i].find('r') != std::string::npos)) {
      // A folder holds both forms of its models: which way to go is the user's to say.
      std::cerr << "gmfkit: " << all[i]
                << " needs the direction: gmfkit decompile -r FOLDER, gmfkit compile -r FOLDER or gmfkit import -r "
                   "FOLDER\n";
      return kUsage;
    }
    if (all[i] == "-j" || all[i] == "--jobs") {
      // If the value is missing, i runs past the end, the loop stops, and the parser is left to
      // report it.
      i += 2;  // the option and its value
      continue;
    }
    if (!isOwnOption(all[i])) {
      // An option of the commands, given before one: said so, rather than its value taken for a path.
      std::cerr << "gmfkit: " << all[i] << " goes after the command, as in gmfkit decompile FILE " << all[i]
                << " ... (gmfkit help COMMAND lists a command's options)\n";
      return kUsage;
    }
    ++i;
  }
  // Only options were given, so there is no word to judge; the parser handles cases such as
  // --version.
  if (i >= all.size()) return std::nullopt;
  const std::string& word = all[i];
  const std::vector<std::string> names = commandNames(app);
  if (word == "help") {
    // "help" alone and "help help" both show the general help.
    if (i + 1 >= all.size() || all[i + 1] == "help") {
      std::cout << app.help();
      return kOk;
    }
    const std::string& topic = all[i + 1];
    // The topic must be checked first, because get_subcommand throws for a name it does not know.
    if (std::find(names.begin(), names.end(), topic) == names.end()) return notACommand(app, topic, false);
    std::cout << app.get_subcommand(topic)->help(app.get_name());
    return kOk;
  }
  if (std::find(names.begin(), names.end(), word) != names.end()) return std::nullopt;
  std::error_code ec;
  const fs::path path = gmf::pathFromUtf8(word);
  // symlink_status does not follow links, so a link whose target is gone still counts as a path. A
  // name containing .gmf, or one that is a glTF's, passes even if nothing is there, so that a
  // mistyped file name is not reported as a mistyped command.
  if (word == "-" || fs::exists(fs::symlink_status(path, ec)) || word.find(".gmf") != std::string::npos ||
      gmf::gltfimport::isGltfName(path)) {
    return std::nullopt;
  }
  return notACommand(app, word, true);
}

// Why glTFs and game files named together must not be worked on in one run, or empty: an import
// would write the file another conversion reads or writes, and one of the two results would be lost.
std::string sameModel(const std::vector<fs::path>& gltfs, const std::vector<fs::path>& others) {
  // Two spellings of one file must compare equal. weakly_canonical also works when the end of the
  // path does not exist yet, as with an output still to be written; if it fails, the path is only
  // tidied as text.
  auto canonical = [](const fs::path& p) {
    std::error_code ec;
    const fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : c;
  };
  for (const fs::path& g : gltfs) {
    const fs::path into = canonical(gmf::gltfimport::importedName(g));
    for (const fs::path& o : others) {
      std::string unused;
      const auto job = gmf::jobFor(o, unused);
      // Two ways to collide, shown with arena.gltf, whose import writes arena.gmf: the other file
      // is arena.gmf itself, or it is arena_txt.gmf, whose conversion writes arena.gmf. Where
      // jobFor gives no job, only the first can be tested.
      if (canonical(o) == into || (job && canonical(job->destination) == into)) {
        return "gmfkit: " + gmf::displayPath(g) + " and " + gmf::displayPath(o) + " are both about " +
               gmf::displayPath(gmf::gltfimport::importedName(g)) + "; name one of them";
      }
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first, so that it is in force before any command can start writing files.
  gmf::removeTemporariesOnInterrupt();
  Utf8CommandLine commandLine(argc, argv);
  // A start by dropping a path onto the program is handled before the parser is built, and returns
  // without reading any options.
  if (auto shell = nativeDropShell(); isDropStart(commandLine.arguments(), *shell)) {
    return runDrop(gmf::pathFromUtf8(commandLine.arguments()[1]), *shell, gmf::standardKinds());
  }

  CLI::App app{"gmfkit converts Robot Arena 2 GMF models between the binary file and the ASCII document.", "gmfkit"};
  // Off also on Windows, where CLI11 would take a path such as /tmp/box.gmf for an option "/tmp".
  app.allow_windows_style_options(false);
  app.set_version_flag("-V,--version", std::string("gmfkit ") + GMFKIT_VERSION);
  app.footer(
      "Examples:\n"
      "  gmfkit decompile NAME.gmf              writes NAME_txt.gmf beside it\n"
      "  gmfkit compile NAME_txt.gmf            writes NAME.gmf beside it\n"
      "  gmfkit PATH...                         converts each file in the direction its name implies\n"
      "  gmfkit export NAME.gmf                 writes NAME.glb for Blender\n"
      "  gmfkit import NAME.gltf                writes NAME.gmf (and its bitmaps in maps/) from Blender's glTF\n"
      "  gmfkit decompile -r Arenas -o edit     the whole folder, its tree mirrored under edit/\n"
      "  gmfkit verify -r Components            checks that every file comes back byte for byte\n"
      "  gmfkit info Arenas/box/boxarena.gmf    what a model holds\n"
      "Safety: a run never converts both NAME.gmf and NAME_txt.gmf; a folder run (-r) keeps destinations\n"
      "that exist (--force replaces them); a replaced FILE is kept as FILE.bak (--no-backup: not).\n"
      "Run gmfkit help SUBCOMMAND (or gmfkit SUBCOMMAND --help) for each subcommand's options.\n"
      "Exit codes: 0 success, 1 a conversion failed or files differ, 2 a usage error, 130 interrupted.");
  // The parser stores references to this and to the other variables bound below. They must stay in
  // scope until app.parse has run, which is why they are declared here rather than in smaller
  // blocks.
  Flags flags;
  std::vector<std::string> byName;
  app.add_option("path", byName,
                 "Files to convert: one that starts with \"GMI\" decompiles, one that starts with \"GMA\" "
                 "compiles, a glTF (.glb, .gltf) imports, any other by its name (_txt compiles)")
      ->type_name("PATH");
  addJobs(&app, flags);
  addSafetyFlags(&app, flags);
  addOutputFlags(&app, flags);

  std::vector<std::string> decIn;
  std::string decOut;
  // app owns the subcommand; the pointer is used to add options now and, after the parse, to ask
  // whether this command was the one given.
  auto* dec = app.add_subcommand("decompile", "Binary GMF files -> ASCII documents");
  dec->add_option("input", decIn, "Binary GMF files, or folders with -r; - reads standard input")
      ->required()
      ->type_name("PATH");
  dec->add_option("-o,--output", decOut,
                  "Destination of one file (- writes standard output), or the folder that receives the tree "
                  "(several files, a folder, or a name ending in /; default: NAME_txt.gmf beside each source)")
      ->type_name("PATH");
  addBatchFlags(dec, flags);
  addSafetyFlags(dec, flags);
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
      ->required()
      ->type_name("PATH");
  comp->add_option("-o,--output", compOut,
                   "Destination of one file (- writes standard output), or the folder that receives the tree "
                   "(several files, a folder, or a name ending in /; default: NAME.gmf beside each NAME_txt.gmf)")
      ->type_name("PATH");
  comp->add_option("--reference", reference, "Compare each output with FILE and print \"N Differences\"")
      ->type_name("FILE");
  std::string lengths;
  // Left empty when the option is not given, which further down means that rq.lengths is not
  // touched.
  comp->add_option("--lengths", lengths,
                   "Store chunk lengths by the game's rule or the payload rule, whatever the documents' *LENGTHS lines say")
      ->check(CLI::IsMember({"game", "payload"}));
  addBatchFlags(comp, flags);
  addSafetyFlags(comp, flags);
  comp->footer(
      "Examples:\n"
      "  gmfkit compile arena_txt.gmf                          writes arena.gmf\n"
      "  gmfkit compile arena_txt.gmf -v                       ... and prints the progress log\n"
      "  gmfkit compile arena_txt.gmf --reference orig.gmf     prints \"N Differences\"\n"
      "  gmfkit compile -r docs -o build                       every *_txt.gmf below docs/");

  std::vector<std::string> verIn;
  bool binariesOnly = false;
  auto* ver = app.add_subcommand("verify", "Check that files convert back to exactly their own bytes");
  ver->add_option("path", verIn,
                  "Binary files, NAME_txt.gmf documents with NAME.gmf beside them, or folders with -r; - reads "
                  "a binary from standard input")
      ->required()
      ->type_name("PATH");
  ver->add_flag("--binaries", binariesOnly, "Check binaries only; documents are left alone");
  // Only the batch options: nothing is written, so there is nothing to force or back up.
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
  inf->add_option("path", infoIn, "A binary GMF file or an ASCII GMF document; - reads standard input")
      ->required()
      ->type_name("PATH");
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
  dif->add_option("a", diffA, "The first file (the reference)")->required()->type_name("FILE");
  dif->add_option("b", diffB, "The second file; - reads standard input")->required()->type_name("FILE");
  dif->add_option("--start", diffStart, "The first difference listed (1-based)")
      ->type_name("N")
      ->check(wholeNumber(1, INT64_MAX))
      ->capture_default_str();
  dif->add_option("--amount", diffAmount, "How many differences are listed")
      ->type_name("N")
      ->check(wholeNumber(0, INT64_MAX))
      ->capture_default_str();
  dif->footer(
      "Prints \"N Differences\", then for each listed difference \"i : position\" (1-based) with the chunk it\n"
      "falls in, the 20 bytes of A and of B around it, and an empty line. Exit 1 when the files differ.\n"
      "Examples:\n"
      "  gmfkit diff original.gmf rebuilt.gmf\n"
      "  gmfkit diff original.gmf rebuilt.gmf --start 51 --amount 10\n"
      "  gmfkit compile arena_txt.gmf -o - | gmfkit diff arena.gmf -");

  // Subcommands in files of their own: one line each.
  std::vector<std::unique_ptr<Subcommand>> more;
  // Held by pointer, so the object stays at its address when the vector grows; the parser has
  // references to its members.
  more.push_back(std::make_unique<GenerateCommand>(app));
  // Must stay a variable of main and not a temporary, because the parser writes into its members
  // during the parse. The const only limits what is done through this name to chosen() and run().
  const gmf::cli::ExportCommand exportCommand(app, [&flags](CLI::App* sub) {
    addBatchFlags(sub, flags);
    addSafetyFlags(sub, flags);
  });

  const gmf::cli::ImportCommand importCommand(app, [&flags](CLI::App* sub) {
    addBatchFlags(sub, flags);
    addSafetyFlags(sub, flags);
  });

  // Has to come after the last subcommand is registered, since the list of known words is read
  // from app, and before the parse, which would take a mistyped command for a path.
  if (const auto code = firstWord(app, commandLine.arguments())) return *code;
  try {
    std::vector<std::string> args = parserArguments(commandLine);
    // This form of parse takes a vector it may change, hence the named copy.
    app.parse(args);
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help and --version. exit() prints the fitting text and returns 0 for
    // those two; its various other codes are all turned into the one usage code.
    const int code = app.exit(e);
    return code == 0 ? kOk : kUsage;
  }

  for (const auto& sub : more) {
    // The commands are tried in turn and the first one given on the command line decides the exit
    // code.
    if (sub->chosen()) return sub->run();
  }
  // The flag says "no backup" and the parameter says "backup", hence the negation, here and in the
  // two requests below.
  if (exportCommand.chosen()) return exportCommand.run(flags.common(), flags.force, !flags.noBackup);
  if (importCommand.chosen()) return importCommand.run(flags.common(), flags.force, !flags.noBackup);
  ConvertRequest rq;
  rq.force = flags.force;
  rq.backup = !flags.noBackup;
  if (*dec || *comp) {
    // From here on either dec or comp was given, so where dec is not set it is comp.
    rq.direction = *dec ? gmf::Direction::Decompile : gmf::Direction::Compile;
    rq.inputs = paths(*dec ? decIn : compIn);
    const std::string& out = *dec ? decOut : compOut;
    if (!out.empty()) rq.output = gmf::pathFromUtf8(out);
    // A reference and a length rule make sense only for compiling, and are passed on only when
    // given, so that the defaults of the request hold otherwise.
    if (*comp && !reference.empty()) rq.reference = gmf::pathFromUtf8(reference);
    if (*comp && !lengths.empty()) rq.lengths = lengths == "payload" ? gmf::LengthRule::Payload : gmf::LengthRule::Game;
    return convert(rq, flags.common());
  }
  if (*ver) return verify(paths(verIn), flags.common(), binariesOnly);
  if (*inf) return info(gmf::pathFromUtf8(infoIn), infoJson);
  if (*dif) return diff(gmf::pathFromUtf8(diffA), gmf::pathFromUtf8(diffB), diffStart, diffAmount);

  // No command was given and no path either, or only an empty one. The help goes to standard error
  // because this counts as a usage error.
  if (byName.empty() || (byName.size() == 1 && byName.front().empty())) {
    std::cerr << app.help();
    return kUsage;
  }
  // A glTF goes by its first bytes, as the two forms of the game's files do, or by its name.
  ImportRequest gltf;
  gltf.force = flags.force;
  gltf.backup = !flags.noBackup;
  for (const fs::path& p : paths(byName)) {
    (gmf::gltfimport::isToImport(p) ? gltf.inputs : rq.inputs).push_back(p);
  }
  if (gltf.inputs.empty()) return convert(rq, flags.common());
  if (rq.inputs.empty()) return importFiles(gltf, flags.common());
  // Asked only when both kinds are present, and before either run starts, so a clash leaves all
  // the files untouched.
  if (const std::string why = sameModel(gltf.inputs, rq.inputs); !why.empty()) {
    std::cerr << why << '\n';
    return kFailed;
  }
  // The conversions finish before the imports start. A failure in the first does not hold back the
  // second, as the files are independent once sameModel has found no clash.
  const int converted = convert(rq, flags.common());
  const int imported = importFiles(gltf, flags.common());
  // The worse result wins: with 0 for success, 1 for a failure and 2 for a usage error, a run of 0
  // and 1 ends with 1.
  return std::max(converted, imported);
}
