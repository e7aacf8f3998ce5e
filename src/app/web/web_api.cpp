// The converter as the page's Web Worker calls it (embind): bytes in, bytes out, with the command
// line's words for what happened. Compile and decompile run on the bytes as they are; export and
// import find a model's bitmaps (or a .gltf's buffer and images) beside it, so those calls lay the
// few files they are given in the module's in-memory file system for the length of the call.
#include <emscripten/bind.h>
#include <emscripten/heap.h>
#include <emscripten/val.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <map>
#include <string>
#include <thread>

#include "convert/convert_bytes.hpp"
#include "convert/compiler.hpp"
#include "export/gltf.hpp"
#include "files/paths.hpp"
#include "files/workers.hpp"
#include "format/progress_log.hpp"
#include "import/gltf_import.hpp"
#include "import/save_import.hpp"
#include "kinds.hpp"

namespace {

namespace fs = std::filesystem;
using emscripten::val;

// The most threads a call uses: the module's pool holds them all, started up front, because a
// thread asked for beyond it could only start once the worker's call had returned.
constexpr unsigned kMostThreads = 16;

unsigned threadsFor(int asked) {
  if (!gmf::kThreadsAvailable || asked <= 1) return 1;
  return std::min({unsigned(asked), kMostThreads, std::max(1u, std::thread::hardware_concurrency())});
}

std::string bytesOf(const val& array) {
  std::string out(array["length"].as<size_t>(), '\0');
  val(emscripten::typed_memory_view(out.size(), reinterpret_cast<unsigned char*>(out.data())))
      .call<void>("set", array);
  return out;
}

// A copy that outlives the module's memory being reused.
val arrayOf(std::string_view bytes) {
  return val::global("Uint8Array")
      .new_(emscripten::typed_memory_view(bytes.size(), reinterpret_cast<const unsigned char*>(bytes.data())));
}

val messagesOf(const std::vector<std::string>& lines) {
  val out = val::array();
  for (const std::string& l : lines) out.call<void>("push", l);
  return out;
}

val resultOf(bool ok, const std::string& name, std::string_view bytes, const std::vector<std::string>& messages) {
  val r = val::object();
  r.set("ok", ok);
  r.set("name", name);
  r.set("bytes", arrayOf(bytes));
  r.set("messages", messagesOf(messages));
  r.set("files", val::array());
  // The module's memory after the call (WebAssembly's memory only grows): what the call needed at most.
  r.set("heapBytes", double(emscripten_get_heap_size()));
  return r;
}

gmf::ConvertProgress progressTo(const val& report) {
  if (report.isUndefined() || report.isNull()) return {};
  return [report](gmf::ConvertPhase phase, size_t done, size_t whole) {
    report(std::string(phase == gmf::ConvertPhase::Compiling     ? "compiling"
                       : phase == gmf::ConvertPhase::Decompiling ? "decompiling"
                                                                 : "checking"),
           double(done), double(whole));
  };
}

// Binary -> document, document -> binary, by the first bytes.
val convert(const std::string& name, const val& bytes, int threads, const val& progress) {
  const std::string data = bytesOf(bytes);
  gmf::Workers workers(threadsFor(threads));
  gmf::BytesOutcome o = gmf::convertBytes(name, data, &workers, gmf::standardKinds(), progressTo(progress));
  val r = resultOf(o.status == gmf::ConvertStatus::Converted, o.name, o.output, o.messages);
  r.set("partial", o.status == gmf::ConvertStatus::Stopped);
  return r;
}

// The files of one call, under a folder of their own that is the working folder meanwhile, so that
// the library's messages name them as the user does.
class JobFolder {
 public:
  JobFolder() {
    fs::remove_all(kRoot);
    fs::create_directories(kRoot);
    ::chdir(kRoot);
  }
  ~JobFolder() {
    ::chdir("/");
    std::error_code ec;
    fs::remove_all(kRoot, ec);
  }
  // name relative (folders kept, nothing above the job's folder).
  fs::path put(const std::string& name, const std::string& bytes) {
    fs::path p = fs::path(name).relative_path().lexically_normal();
    if (p.empty() || *p.begin() == "..") p = fs::path(name).filename();
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return p;
  }
  static std::string read(const fs::path& p) {
    std::error_code ec;
    std::string out(size_t(fs::file_size(p, ec)), '\0');
    std::ifstream(p, std::ios::binary).read(out.data(), std::streamsize(out.size()));
    return out;
  }

 private:
  static constexpr const char* kRoot = "/gmfkit-job";
};

// files: [{name, bytes}] laid beside the main one (its maps/, a .gltf's .bin and images).
void putFiles(JobFolder& job, const val& files) {
  if (files.isUndefined() || files.isNull()) return;
  const size_t n = files["length"].as<size_t>();
  for (size_t i = 0; i < n; ++i) job.put(files[i]["name"].as<std::string>(), bytesOf(files[i]["bytes"]));
}

// A binary or a document -> a self-contained .glb with its bitmaps.
val exportGlb(const std::string& name, const val& bytes, const val& files, int threads) {
  JobFolder job;
  putFiles(job, files);
  const fs::path source = job.put(name, bytesOf(bytes));
  const std::string shown = gmf::displayPath(source);
  fs::path destination = source;
  destination.replace_extension(".glb");
  const std::string outName = destination.filename().string();
  // The model is read leniently: a document that does not compile is refused with the compile's words.
  if (gmf::formOf(gmf::headOf(source)) == gmf::Form::Document) {
    gmf::NullLog quiet;
    const gmf::CompileResult c = gmf::compileDocument(JobFolder::read(source), quiet, gmf::standardKinds());
    if (!c.ok) {
      return resultOf(false, outName, {},
                      {shown + ":" + std::to_string(c.errorLine) + ": " + c.error + "; nothing written"});
    }
  }
  gmf::Workers workers(threadsFor(threads));
  gmf::gltf::ExportOptions options;
  options.workers = &workers;
  const gmf::gltf::ExportResult e = gmf::gltf::exportFile(source, destination, options);
  std::vector<std::string> messages;
  for (const std::string& w : e.warnings) messages.push_back(shown + ": " + w);
  if (!e.ok) {
    if (e.stop) {
      messages.push_back(shown + ": at byte " + std::to_string(e.stop->offset) + " (in " + e.stop->chunk +
                         "): " + e.stop->reason + "; nothing written");
    } else {
      messages.push_back(shown + ": " + e.error + "; nothing written");
    }
    return resultOf(false, outName, {}, messages);
  }
  return resultOf(true, outName, JobFolder::read(destination), messages);
}

// A .glb (or a .gltf with its files) -> the game's binary, and the bitmaps of its maps/ folder.
val importGltf(const std::string& name, const val& bytes, const val& files, int threads) {
  JobFolder job;
  putFiles(job, files);
  const fs::path source = job.put(name, bytesOf(bytes));
  const fs::path destination = gmf::gltfimport::importedName(source);
  // What is already in the job's folder is the user's: what the import adds or changes comes back (a
  // bitmap of maps/ given with other pixels is replaced, and must reach the user as replaced).
  std::map<fs::path, std::string> before;
  for (const auto& f : fs::recursive_directory_iterator(".")) {
    if (f.is_regular_file() && f.path().lexically_normal() != source) before[f.path().lexically_normal()] = JobFolder::read(f.path());
  }
  gmf::Workers workers(threadsFor(threads));
  gmf::gltfimport::SaveSettings settings;
  settings.backup = false;
  settings.workers = &workers;
  const gmf::gltfimport::SaveOutcome o = gmf::gltfimport::saveImport(source, destination, settings);
  std::vector<std::string> messages = o.warnings;
  const bool ok = o.status == gmf::gltfimport::SaveStatus::Imported;
  if (!ok) messages.push_back(o.message);
  val r = resultOf(ok, destination.filename().string(), ok ? JobFolder::read(destination) : std::string(), messages);
  if (ok) {
    val extra = val::array();
    for (const auto& f : fs::recursive_directory_iterator(".")) {
      const fs::path p = f.path().lexically_normal();
      if (!f.is_regular_file() || p == source || p == destination.lexically_normal()) continue;
      if (const auto it = before.find(p); it != before.end() && it->second == JobFolder::read(p)) continue;
      val file = val::object();
      // Beside the game's file: maps/NAME.bmp, as the game's folders hold them.
      file.set("name", p.lexically_relative(destination.parent_path()).generic_string());
      file.set("bytes", arrayOf(JobFolder::read(p)));
      extra.call<void>("push", file);
    }
    r.set("files", extra);
  }
  return r;
}

}  // namespace

EMSCRIPTEN_BINDINGS(gmfkit) {
  emscripten::function("convert", &convert);
  emscripten::function("exportGlb", &exportGlb);
  emscripten::function("importGltf", &importGltf);
  emscripten::constant("version", std::string(GMFKIT_VERSION));
  emscripten::constant("threads", gmf::kThreadsAvailable);
}
