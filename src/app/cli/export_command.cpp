/*
 * Exports binary models and documents to glTF, one file or a whole batch. The constructor
 * registers the subcommand and binds its options to members, so the command line must be parsed
 * before run() is called. run() settles the inputs and the meaning of -o, plans a destination for
 * each source, then gives runBatch a function that checks and exports one file. A document is
 * first compiled on trial, so that its errors are reported rather than exported around. The
 * workers and export options are shared by all files of the run.
 */
#include "app/cli/export_command.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>

#include "app/cli/batch.hpp"
#include "app/cli/report.hpp"
#include "format/bytes.hpp"
#include "convert/compiler.hpp"
#include "files/paths.hpp"
#include "convert/safe_convert.hpp"
#include "export/gltf.hpp"
#include "kinds.hpp"

namespace gmf::cli {

namespace {

// The comparison ignores case, so OUT.GLB counts as well. The unsigned char parameter matters
// because tolower is undefined for negative values. run() also hands this function to outputTarget
// as its test for file names.
bool isGltfName(const fs::path& p) {
  std::string e = p.extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return e == ".glb" || e == ".gltf";
}

// Why source is no model to export (read by its first bytes, as compile and decompile do), or empty.
std::string notAModel(const std::string& name, const fs::path& source) {
  // The content decides first: a binary or document passes whatever its name is. The name is used
  // only to choose a more helpful message for a file that is neither.
  const Form form = formOf(headOf(source));
  if (form == Form::Binary || form == Form::Document) return {};
  if (form == Form::Utf16Text) return formMismatch(name, form, Direction::Compile);
  if (isGltfName(source)) return name + " is a glTF file already: export reads binary GMF files and documents";
  return name + " is not a GMF file (it starts with neither \"GMI\" nor \"GMA\")";
}

// The model is read leniently, so a document that does not compile would export as far as it
// reads without a word: it is refused with the compile's own message instead.
std::string whyNotCompiled(const std::string& name, const fs::path& source) {
  // Only documents pay for the trial compile; for a binary this costs one look at its first bytes.
  // The compiled output is dropped, and only success or the first error matters.
  if (formOf(headOf(source)) != Form::Document) return {};
  const FileBytes data = FileBytes::read(source);
  NullLog quiet;
  const CompileResult r = compileDocument(data.view(), quiet, standardKinds());
  return r.ok ? std::string() : name + ":" + std::to_string(r.errorLine) + ": " + r.error + "; nothing written";
}

// A stop while reading the model comes first because it has the most exact place, a byte offset
// and a chunk. A file that could not be written is named itself in place of the source, and that
// message does not claim that nothing was written.
std::string failureOf(const std::string& name, const gltf::ExportResult& result) {
  if (result.stop) {
    return name + ": at byte " + std::to_string(result.stop->offset) + " (in " + result.stop->chunk +
           "): " + result.stop->reason + "; nothing written";
  }
  if (!result.unwritable.empty()) return displayPath(result.unwritable) + ": " + result.error;
  return name + ": " + result.error + "; nothing written";
}

// What is settled for one source before the batch runs. Here error holds only a clash of
// destinations; the checks that read the source are made when its turn comes.
struct Plan {
  Source source;
  fs::path destination;
  bool keep = false;  // found in a folder: an existing export stays
  std::string error;
};

}  // namespace

// CLI11 keeps references to the bound members and fills them during parsing, so this object must
// stay in place until the parse is over.
ExportCommand::ExportCommand(CLI::App& app, const std::function<void(CLI::App*)>& addBatchFlags)
    : sub_(app.add_subcommand("export", "Binary GMF files or documents -> glTF 2.0 (.glb, .gltf) with textures")) {
  sub_->add_option("input", inputs_, "Binary GMF files or ASCII documents, or folders with -r (their binaries)")
      ->type_name("PATH");
  sub_->add_option("-o,--output", output_,
                   "OUT.glb (self-contained) or OUT.gltf (with its .bin and PNGs beside it) for one file, or the "
                   "folder that receives the tree (several files, a folder, or a name ending in /; default: "
                   "NAME.glb beside each source)")
      ->type_name("PATH");
  sub_->add_option("--textures", textureDirs_, "Another folder to look for bitmaps in (repeatable)")->type_name("DIR");
  sub_->add_flag("--no-textures", noTextures_, "Materials keep their colours; no bitmaps are read");
  // Kept so that scripts that give it still run: the physics-only meshes always come across now.
  sub_->add_flag("--proxies", proxies_,
                 "No effect: the physics-only meshes (collision proxies) are always exported, marked in extras");
  addBatchFlags(sub_);
  sub_->footer(
      "Bitmaps are looked for in the model's maps/ folder, its own folder, then each --textures folder.\n"
      "Space: the game's left-handed Y-up metres become glTF's right-handed Y-up (z negated).\n"
      "Everything the file holds comes across (in extras where glTF has no place; see docs/gltf-extras.md),\n"
      "so that gmfkit import makes the same file again. Physics-only meshes are marked \"proxy\" there;\n"
      "light maps are the materials' occlusion textures, on the second texture coordinates.\n"
      "Examples:\n"
      "  gmfkit export Arenas/box/boxarena.gmf                  writes boxarena.glb beside it\n"
      "  gmfkit export arena.gmf -o view/arena.gltf             JSON, buffer and PNGs in view/\n"
      "  gmfkit export -r Components -o glb -j 4                every binary below Components, tree mirrored");
}

// Returns kUsage before anything is written when the arguments do not fit together; otherwise the
// exit code is the batch's.
int ExportCommand::run(const Common& c, bool force, bool backup) const {
  const auto start = std::chrono::steady_clock::now();
  if (inputs_.empty()) {
    std::cerr << "export: name the files to export (binary GMF files or documents), or folders with -r\n";
    return kUsage;
  }
  // An export may write files beside one another and looks for bitmaps beside its source: both need names.
  if (std::find(inputs_.begin(), inputs_.end(), "-") != inputs_.end() || output_ == "-") {
    std::cerr << "export: \"-\" (standard input or output) is not for export; name the files\n";
    return kUsage;
  }
  std::vector<fs::path> args;
  for (const std::string& s : inputs_) args.push_back(pathFromUtf8(s));
  // Folders are searched for binaries only, so a document is exported when it is named directly.
  const Inputs in = collectInputs(args, c.recursive, Select::Binaries);
  if (!in.usageError.empty()) {
    std::cerr << in.usageError << '\n';
    return kUsage;
  }
  const bool several = in.fromFolder || in.files.size() + in.failures.size() > 1;
  std::optional<fs::path> out;
  bool outIsFolder = false;
  if (!output_.empty()) {
    out = pathFromUtf8(output_);
    // A name ending in .glb or .gltf is meant as a file even before it exists.
    const OutputTarget target = outputTarget(*out, several, isGltfName);
    if (!target.error.empty()) {
      std::cerr << target.error << '\n';
      return kUsage;
    }
    outIsFolder = target.folder;
    // Reached when -o is taken as one file. The hint about a trailing slash is added only for a
    // name without an extension: "view" gets it, "view.obj" does not.
    if (!outIsFolder && !isGltfName(*out)) {
      // A bare name is most likely a folder not made yet.
      std::cerr << displayPath(*out) << ": the destination must end in .glb or .gltf"
                << (out->has_extension() ? "" : " (a new folder's name in /)") << '\n';
      return kUsage;
    }
  }

  gltf::ExportOptions options;
  for (const std::string& d : textureDirs_) options.textureDirs.push_back(pathFromUtf8(d));
  options.textures = !noTextures_;
  options.backup = backup;
  // options holds a pointer to these workers, so they must outlive the batch below.
  Workers workers(c.jobs);
  options.workers = &workers;

  std::vector<Plan> plans;
  Destinations destinations;
  for (const Source& s : in.files) {
    Plan p{s, {}, !s.root.empty() && !force, {}};
    // replace_extension changes the path it is called on, hence the copy. arena.gmf gives
    // arena.glb and arena_txt.gmf gives arena_txt.glb, so the two forms of one model do not
    // collide.
    const fs::path beside = fs::path(s.path).replace_extension(".glb");
    p.destination = !out ? beside : outIsFolder ? mirroredDestination(s, *out, beside) : *out;
    // Destinations are claimed here, in the sorted order of the files, so which of two sources
    // gets a shared one does not depend on which job runs first.
    p.error = destinations.claim(s.path, p.destination, "exported");
    plans.push_back(std::move(p));
  }

  // The checks form a chain in which the first reason found stays in why and the later ones are
  // skipped. Indexes past the plans report unreadable folders, as in convert().
  auto work = [&](size_t i) {
    FileReport r;
    if (i >= plans.size()) {
      r.failure(in.failures[i - plans.size()]);
      return r;
    }
    const Plan& p = plans[i];
    const std::string name = displayPath(p.source.path);
    std::error_code ec;
    std::string why = p.error;
    // Readability is settled first because the next checks open the source to read its beginning.
    if (why.empty()) why = whyUnreadable(p.source.path);
    if (why.empty()) why = notAModel(name, p.source.path);
    // A binary named NAME.glb would be its own export's destination.
    if (why.empty() && sameFile(p.source.path, p.destination)) {
      why = displayPath(p.destination) + ": the destination is the source";
    }
    // symlink_status looks at the link itself, so even a link with a missing target counts as
    // existing and is kept. Testing this before the trial compile spares that work for files that
    // will be skipped.
    if (why.empty() && p.keep && fs::exists(fs::symlink_status(p.destination, ec))) {
      r.keptExisting(displayPath(p.destination) + " exists; not replaced (use --force)");
      return r;
    }
    if (why.empty()) why = whyNotCompiled(name, p.source.path);
    // The folder is made last, once nothing else speaks against the export, so a refused source
    // creates none.
    if (why.empty() && outIsFolder) why = makeFolderFor(p.destination);
    if (!why.empty()) {
      r.failure(why);
      return r;
    }
    const gltf::ExportResult result = gltf::exportFile(p.source.path, p.destination, options);
    // Warnings are passed on before the result is tested, so a failed export shows them too.
    for (const std::string& w : result.warnings) r.warning(name + ": " + w);
    if (!result.ok) {
      r.failure(failureOf(name, result));
      return r;
    }
    // One export can replace several files, such as a .gltf with its buffer and images, and each
    // gets its own note. ConvertOutcome is filled only as far as savedNote needs for its wording.
    for (const gltf::ReplacedFile& f : result.replaced) {
      ConvertOutcome saved;
      saved.written = f.file;
      saved.replaced = true;
      saved.backup = f.backup;
      if (const std::string note = savedNote(saved); !note.empty()) r.note(note);
    }
    return r;
  };
  auto label = [&](size_t i) { return i < plans.size() ? displayPath(plans[i].source.path) : std::string(); };
  // The total must count the unreadable folders as well, or work would never be called for them
  // and their failures would go unreported.
  return runBatch({c.verbosity, c.jobs, several, "exported", "with warnings", start, &workers},
                  plans.size() + in.failures.size(), work, label);
}

}  // namespace gmf::cli
