#include "app/cli/export_command.hpp"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <thread>

#include "app/cli/batch.hpp"
#include "app/cli/commands.hpp"
#include "app/cli/report.hpp"
#include "core/paths.hpp"

namespace gmf::cli {

namespace {

bool isGltfName(const fs::path& p) {
  std::string e = p.extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return e == ".glb" || e == ".gltf";
}

}  // namespace

ExportCommand::ExportCommand(CLI::App& app)
    : sub_(app.add_subcommand("export", "Binary GMF files or documents -> glTF 2.0 (.glb, .gltf) with textures")) {
  sub_->add_option("input", inputs_, "Binary GMF files or ASCII documents, or folders with -r (their binaries)")
      ->required();
  sub_->add_option("-o,--output", output_,
                   "OUT.glb (self-contained) or OUT.gltf (with its .bin and PNGs beside it) for one file, or the "
                   "folder that receives the tree (default: NAME.glb beside each source)");
  sub_->add_option("--textures", textureDirs_, "Another folder to look for bitmaps in (repeatable)");
  sub_->add_flag("--no-textures", noTextures_, "Materials keep their colours; no bitmaps are read");
  sub_->add_flag("--proxies", proxies_, "Also give the physics-only meshes (collision proxies) their meshes");
  sub_->add_flag("-r,--recursive", recursive_, "Walk the folders among the paths, with everything below them");
  sub_->add_option("-j,--jobs", jobs_, "Files worked on at once (default: the number of cores)")
      ->check(CLI::Range(1u, 4096u));
  sub_->add_flag("-q,--quiet", quiet_, "Print only failures and warnings: no status line, no summary");
  sub_->footer(
      "Bitmaps are looked for in the model's maps/ folder, its own folder, then each --textures folder.\n"
      "Space: the game's left-handed Y-up metres become glTF's right-handed Y-up (z negated).\n"
      "Examples:\n"
      "  gmfkit export Arenas/box/boxarena.gmf                  writes boxarena.glb beside it\n"
      "  gmfkit export arena.gmf -o view/arena.gltf             JSON, buffer and PNGs in view/\n"
      "  gmfkit export -r Components -o glb -j 4                every binary below Components, tree mirrored");
}

int ExportCommand::run() const {
  const auto start = std::chrono::steady_clock::now();
  std::vector<fs::path> args;
  for (const std::string& s : inputs_) args.push_back(pathFromUtf8(s));
  const Inputs in = collectInputs(args, recursive_, Select::Binaries);
  if (!in.usageError.empty()) {
    std::cerr << in.usageError << '\n';
    return kUsage;
  }
  const bool several = in.fromFolder || in.files.size() > 1;
  std::optional<fs::path> out;
  if (!output_.empty()) out = pathFromUtf8(output_);
  bool outIsFolder = false;
  if (out) {
    std::error_code ec;
    outIsFolder = several || fs::is_directory(*out, ec) || output_.back() == '/' || output_.back() == '\\';
    // A name ending in .glb or .gltf is meant as a file even before it exists.
    if (outIsFolder && ((fs::exists(*out, ec) && !fs::is_directory(*out, ec)) ||
                        (several && !fs::exists(*out, ec) && isGltfName(*out)))) {
      std::cerr << displayPath(*out) << ": -o names a file, but several files need an output folder\n";
      return kUsage;
    }
    if (!outIsFolder && !isGltfName(*out)) {
      std::cerr << displayPath(*out) << ": the destination must end in .glb or .gltf\n";
      return kUsage;
    }
  }

  gltf::ExportOptions options;
  for (const std::string& d : textureDirs_) options.textureDirs.push_back(pathFromUtf8(d));
  options.textures = !noTextures_;
  options.proxies = proxies_;

  struct Plan {
    Source source;
    fs::path destination;
    std::string error;
  };
  std::vector<Plan> plans;
  std::map<fs::path, size_t> taken;
  for (const Source& s : in.files) {
    Plan p{s, {}, {}};
    fs::path beside = fs::path(s.path).replace_extension(".glb");
    p.destination = !out ? beside : outIsFolder ? mirroredDestination(s, *out, beside) : *out;
    const auto [it, fresh] = taken.emplace(p.destination.lexically_normal(), plans.size());
    if (!fresh)
      p.error = displayPath(s.path) + ": the destination " + displayPath(p.destination) + " is also that of " +
                displayPath(plans[it->second].source.path) + "; not exported";
    plans.push_back(std::move(p));
  }

  Reporter reporter(quiet_ ? Verbosity::Quiet : Verbosity::Normal, plans.size());
  auto work = [&](size_t i) {
    const Plan& p = plans[i];
    FileReport r;
    if (!p.error.empty()) {
      r.failure(p.error);
      return r;
    }
    const std::string name = displayPath(p.source.path);
    std::error_code ec;
    if (!fs::is_regular_file(p.source.path, ec)) {
      r.failure(name + ": no such file");
      return r;
    }
    if (outIsFolder) {
      fs::create_directories(p.destination.parent_path(), ec);
      if (ec) {
        r.failure(displayPath(p.destination.parent_path()) + ": cannot create the folder: " + ec.message());
        return r;
      }
    }
    const gltf::ExportResult result = gltf::exportFile(p.source.path, p.destination, options);
    if (!result.ok) {
      r.failure(name + ": " + result.error + "; nothing written");
      return r;
    }
    for (const std::string& w : result.warnings) r.warning(name + ": " + w);
    return r;
  };
  auto label = [&](size_t i) { return displayPath(plans[i].source.path); };
  const unsigned jobs = jobs_ ? jobs_ : std::max(1u, std::thread::hardware_concurrency());
  const Tally t = runOrdered(plans.size(), jobs, work, label, reporter);
  if (several) {
    std::string line = std::to_string(t.ok) + " exported";
    if (t.warned) line += " (" + std::to_string(t.warned) + " with warnings)";
    line += ", " + std::to_string(t.failed) + " failed in " + seconds(std::chrono::steady_clock::now() - start);
    reporter.summary(line);
  }
  return t.failed ? kFailed : kOk;
}

}  // namespace gmf::cli
