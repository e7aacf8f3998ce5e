/*
 * Turns glTF files into game files, either one to standard output or a batch written beside the
 * sources or into a folder. ImportCommand only gathers the parsed options into an ImportRequest;
 * importFiles does the work and is also called directly when glTF files are named without a
 * subcommand. It first settles all usage questions, then plans a destination for each source on
 * one thread, and only then lets runBatch call the work function. The work function reads the
 * finished plans and shares one Workers object and one MapsClaims object across the run.
 */
#include "app/cli/import_command.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

#include "app/cli/batch.hpp"
#include "app/cli/report.hpp"
#include "files/paths.hpp"
#include "files/workers.hpp"
#include "import/save_import.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace gmf::cli {

namespace {

// Compares the last extension without regard to case: Arena.GMF passes, arena.gmf.bak does not.
// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
bool isGmfName(const fs::path& p) {
  std::string e = p.extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return e == ".gmf";
}

// An empty result means there is nothing to tell: the file was replaced without a backup. The
// caller skips empty notes.
std::string replacedNote(const gltfimport::ReplacedFile& f) {
  if (f.backup.empty()) return {};
  return "replaced " + displayPath(f.file) + " (the old one is " + displayPath(f.backup) + ")";
}

// One glTF to standard output: the game's file, never onto a terminal; its bitmaps have no folder.
int importToStream(const fs::path& source, const Common& c, bool allowOutside) {
  // Asked before the import is made, so a refused run costs no work.
  if (stdoutIsTerminal()) {
    std::cerr << "-o -: a binary file is not for a terminal; redirect standard output (> FILE or | ...)\n";
    return kUsage;
  }
  Workers workers(c.jobs);
  const gltfimport::MadeImport made = gltfimport::makeImport(source, &workers, allowOutside);
  if (c.verbosity == Verbosity::Verbose) {
    // The log goes out before the result is checked, so a failed import still shows how far it
    // came. Everything said here goes to standard error, since standard output carries the file
    // itself.
    for (const std::string& l : made.log) std::cerr << printable(l) << '\n';
  }
  if (!made.ok) {
    std::cerr << printable(made.error) << '\n';
    return kFailed;
  }
  for (const std::string& w : made.warnings) std::cerr << printable(w) << '\n';
  if (made.bitmaps > 0) {
    std::cerr << printable(displayPath(source)) << ": " << made.bitmaps << " bitmap" << (made.bitmaps == 1 ? "" : "s")
              << " not written: standard output has no maps/ folder (name the destination with -o to have them)\n";
  }
#ifdef _WIN32
  // In text mode Windows would write each byte 0x0A as 0x0D 0x0A and so damage the binary.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  // The flush comes before the stream is tested: a full disk or a closed pipe may only show once
  // the buffered bytes are really written, and the exit code has to reflect that.
  std::cout.write(made.bytes.data(), static_cast<std::streamsize>(made.bytes.size()));
  std::cout.flush();
  return std::cout ? kOk : kFailed;
}

// One source with everything decided about it before the batch starts. A non-empty error means the
// source is reported as failed and never imported.
struct Plan {
  Source source;
  fs::path destination;
  bool keep = false;  // found in a folder: what exists stays
  std::string error;
};

}  // namespace

// The parser keeps references to the members bound here, so the object must not move before the
// parse is done.
ImportCommand::ImportCommand(CLI::App& app, const std::function<void(CLI::App*)>& addBatchFlags)
    : sub_(app.add_subcommand("import", "glTF 2.0 (.glb, .gltf) -> binary GMF files, with their bitmaps in maps/")) {
  sub_->add_option("input", inputs_, "glTF files (.glb, or .gltf with its files beside it), or folders with -r")
      ->type_name("PATH");
  sub_->add_option("-o,--output", output_,
                   "Destination of one file: OUT.gmf, or OUT_txt.gmf for the ASCII document (- writes the binary "
                   "to standard output); or the folder that receives the tree (several files, a folder, or a name "
                   "ending in /; default: NAME.gmf beside each NAME.glb)")
      ->type_name("PATH");
  sub_->add_flag("--allow-outside", allowOutside_,
                 "Read the files a glTF names outside its folder and the folders below it (an absolute path, "
                 "one that climbs out with .., a link pointing out); without it they are refused");
  // Must come after add_subcommand has set sub_, since the callback adds its options to that
  // subcommand.
  addBatchFlags(sub_);
  sub_->footer(
      "The bitmaps the materials use go into the maps/ folder beside the destination, as the game reads\n"
      "them: 24-bit BMP, or TGA (32-bit where there is alpha). One that is there with the same pixels is\n"
      "left as it is; one with other pixels is replaced like any destination (NAME.bak keeps the old one).\n"
      "Nothing is written unless all of it can be.\n"
      "\n"
      "From the game to Blender and back:\n"
      "  1. gmfkit export arena.gmf            writes arena.glb beside it\n"
      "  2. Blender: File > Import > glTF 2.0, open arena.glb, make your changes\n"
      "  3. Blender: File > Export > glTF 2.0, into the folder of arena.gmf, with:\n"
      "       Format: glTF Separate; Include: Custom Properties, Cameras, Punctual Lights;\n"
      "       Transform: +Y Up; Data > Mesh: Attributes\n"
      "     (from a script: export_format='GLTF_SEPARATE', export_extras=True, export_attributes=True,\n"
      "      export_cameras=True, export_lights=True, export_yup=True)\n"
      "  4. gmfkit import arena.gltf           writes arena.gmf (the old one is kept as arena.gmf.bak)\n"
      "What was not changed in Blender comes back as it was; what was, lands.\n"
      "\n"
      "Examples:\n"
      "  gmfkit import arena.gltf                   writes arena.gmf and maps/ beside it\n"
      "  gmfkit import arena.glb -o arena_txt.gmf   the ASCII document instead\n"
      "  gmfkit import -r Blender -o Arenas         every .glb and .gltf below Blender/, tree mirrored");
}

int ImportCommand::run(const Common& c, bool force, bool backup) const {
  // The input option is not marked as required, so an empty list gets through the parser and is
  // answered here with a message of its own.
  if (inputs_.empty()) {
    std::cerr << "import: name the glTF files to import (.glb, .gltf), or folders with -r\n";
    return kUsage;
  }
  ImportRequest rq;
  for (const std::string& s : inputs_) rq.inputs.push_back(pathFromUtf8(s));
  // An output that was not given stays an empty optional, which importFiles reads as "beside each
  // source".
  if (!output_.empty()) rq.output = pathFromUtf8(output_);
  rq.force = force;
  rq.backup = backup;
  rq.allowOutside = allowOutside_;
  return importFiles(rq, c);
}

int importFiles(const ImportRequest& rq, const Common& c) {
  // Taken before the inputs are collected, so the time handed to runBatch covers the folder walk
  // too.
  const auto start = std::chrono::steady_clock::now();
  // A .gltf names its buffers and images beside it: standard input has no "beside".
  if (std::find(rq.inputs.begin(), rq.inputs.end(), fs::path("-")) != rq.inputs.end()) {
    std::cerr << "import: \"-\" (standard input) is not for import: a .gltf finds its files beside it; name the file\n";
    return kUsage;
  }
  const Inputs in = collectInputs(rq.inputs, c.recursive, Select::Gltf);
  if (!in.usageError.empty()) {
    std::cerr << in.usageError << '\n';
    return kUsage;
  }
  // Inputs that could not be taken count as well: one good file and one bad name make two, and a
  // folder makes several even if it holds a single file. The rules for "-" and for a file as
  // destination depend on this.
  const bool several = in.fromFolder || in.files.size() + in.failures.size() > 1;
  bool outIsFolder = false;
  if (rq.output && *rq.output == "-") {
    if (several) {
      std::cerr << "\"-\" stands for standard output only when one file is imported\n";
      return kUsage;
    }
    return importToStream(in.files.front().path, c, rq.allowOutside);
  }
  if (rq.output) {
    // A name ending in .gmf is meant as a file even before it exists.
    const OutputTarget target = outputTarget(*rq.output, several, isGmfName);
    if (!target.error.empty()) {
      std::cerr << target.error << '\n';
      return kUsage;
    }
    outIsFolder = target.folder;
    // The error_code form keeps an unreadable path from throwing; such a path simply counts as not
    // there.
    std::error_code ec;
    // A bare name that is no file yet is most likely a folder not made yet.
    const bool bare = !rq.output->has_extension() && !fs::exists(*rq.output, ec);
    // For a single file, "-o arena.glb" is refused because it names a glTF as the result, and "-o
    // Arenas" is refused when nothing of that name exists, with a hint to write "Arenas/". An
    // existing file without an extension is let through.
    if (!outIsFolder && (gltfimport::isGltfName(*rq.output) || bare)) {
      std::cerr << displayPath(*rq.output)
                << ": the destination is the game's file: NAME.gmf, or NAME_txt.gmf for the document"
                << (bare ? " (a new folder's name ends in /)" : "") << '\n';
      return kUsage;
    }
  }

  std::vector<Plan> plans;
  Destinations destinations;
  for (const Source& s : in.files) {
    // Only sources found by walking a folder have a root. A file named directly is replaced even
    // without --force, while one from a folder run keeps what exists unless --force is given.
    Plan p{s, {}, !s.root.empty() && !rq.force, {}};
    const fs::path beside = gltfimport::importedName(s.path);
    // Three cases: no output puts the result beside its source, a folder output mirrors the
    // source's place in the tree, and anything else is the one named file.
    p.destination = !rq.output ? beside : outIsFolder ? mirroredDestination(s, *rq.output, beside) : *rq.output;
    // Claims are made here in input order, before any thread starts, so which of two sources loses
    // a shared destination does not depend on timing. For example, arena.glb and arena.gltf in one
    // folder both lead to arena.gmf.
    p.error = destinations.claim(s.path, p.destination, "imported");
    plans.push_back(std::move(p));
  }

  Workers workers(c.jobs);
  gltfimport::MapsClaims claims;
  // Indexes past the plans stand for the inputs that failed while being collected. With 3 plans
  // and 2 failures the batch has 5 items, and i = 4 reports failures[1]. The function may run on
  // several threads, so it only reads plans and in.
  auto work = [&](size_t i, const FileProgress& progress) {
    FileReport r;
    if (i >= plans.size()) {
      r.failure(in.failures[i - plans.size()]);
      return r;
    }
    const Plan& p = plans[i];
    if (!p.error.empty()) {
      r.failure(p.error);
      return r;
    }
    // Folders are made only inside an output folder. A result beside its source has its folder
    // already, and one for a single named file is left to saveImport.
    if (const std::string why = outIsFolder ? makeFolderFor(p.destination) : std::string(); !why.empty()) {
      r.failure(why);
      return r;
    }
    gltfimport::SaveSettings settings;
    settings.keepExisting = p.keep;
    settings.backup = rq.backup;
    // The same pool is lent to each import and handed to runBatch, so the files and the parts of
    // one file draw on one set of threads instead of each import starting its own.
    settings.workers = &workers;
    settings.claims = &claims;
    settings.allowOutside = rq.allowOutside;
    settings.destinationNamed = rq.output && !outIsFolder;
    // Holds progress by reference, so it is valid only while this call of work is running;
    // settings ends with the call too.
    settings.compiling = [&progress](size_t done, size_t whole) { progress("compiling", done, whole); };
    const gltfimport::SaveOutcome o = gltfimport::saveImport(p.source.path, p.destination, settings);
    // A kept file is a result of its own, neither imported nor failed, so it returns before the
    // log, the warnings and the status check.
    if (o.status == gltfimport::SaveStatus::Kept) {
      r.keptExisting(o.message);
      return r;
    }
    // Log lines do not say which file they belong to; the heading is added only when there is more
    // than one to tell apart.
    if (several && !o.log.empty()) r.log(displayPath(p.source.path) + ":");
    for (const std::string& l : o.log) r.log(l);
    // Warnings are added before the status is checked, so they are reported for a failed import as
    // well.
    for (const std::string& w : o.warnings) r.warning(printable(w));
    if (o.status != gltfimport::SaveStatus::Imported) {
      r.failure(printable(o.message));
      return r;
    }
    for (const gltfimport::ReplacedFile& f : o.replaced) {
      if (const std::string note = replacedNote(f); !note.empty()) r.note(note);
    }
    return r;
  };
  // Failures from collecting have no plan and so get an empty label. The bound is the same as in
  // work and must change together with it.
  auto label = [&](size_t i) { return i < plans.size() ? displayPath(plans[i].source.path) : std::string(); };
  return runBatch({c.verbosity, c.jobs, several, "imported", "with warnings", start, &workers},
                  plans.size() + in.failures.size(), work, label);
}

}  // namespace gmf::cli
