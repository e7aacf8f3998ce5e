// The converter as the page's Web Worker calls it (embind): bytes in, bytes out, with the command
// line's words for what happened. Every call runs on the bytes in memory: an export's bitmaps and a
// .gltf's buffer and images are handed over by name beside the file, and found among them as the
// command line finds them in its folders.
#include <emscripten/bind.h>
#include <emscripten/heap.h>
#include <emscripten/val.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "convert/convert_bytes.hpp"
#include "convert/compiler.hpp"
#include "export/gltf.hpp"
#include "files/named_bytes.hpp"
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

// The bytes where they are in the module's memory: valid until it next grows.
val arrayView(std::string_view bytes) {
  return val(emscripten::typed_memory_view(bytes.size(), reinterpret_cast<const unsigned char*>(bytes.data())));
}

// A copy that outlives the module's memory being reused.
val arrayOf(std::string_view bytes) { return val::global("Uint8Array").new_(arrayView(bytes)); }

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

// A name as the user gave it, relative (folders kept, nothing above the top): the library's
// messages name the files so.
fs::path jobName(const std::string& name) {
  fs::path p = fs::path(name).relative_path().lexically_normal();
  if (p.empty() || *p.begin() == "..") p = fs::path(name).filename();
  return p;
}

// files: [{name, bytes}] beside the main one (its maps/, a .gltf's .bin and images).
gmf::NamedBytes filesOf(const val& files) {
  gmf::NamedBytes out;
  if (files.isUndefined() || files.isNull()) return out;
  const size_t n = files["length"].as<size_t>();
  for (size_t i = 0; i < n; ++i)
    out.insert_or_assign(jobName(files[i]["name"].as<std::string>()).generic_string(), bytesOf(files[i]["bytes"]));
  return out;
}

// One Uint8Array of the pieces, each let go of once it is copied: the file is never whole twice in
// the module's memory.
val arrayOfPieces(std::vector<std::string>& pieces) {
  size_t size = 0;
  for (const std::string& p : pieces) size += p.size();
  val out = val::global("Uint8Array").new_(double(size));
  size_t at = 0;
  for (std::string& p : pieces) {
    out.call<void>("set", arrayView(p), double(at));
    at += p.size();
    std::string().swap(p);
  }
  return out;
}

// A binary or a document -> a self-contained .glb with its bitmaps.
val exportGlb(const std::string& name, const val& bytes, const val& files, int threads) {
  std::string data = bytesOf(bytes);
  gmf::NamedBytes given = filesOf(files);
  const fs::path source = jobName(name);
  const std::string shown = gmf::displayPath(source);
  fs::path destination = source;
  destination.replace_extension(".glb");
  const std::string outName = destination.filename().string();
  // The model is read leniently: a document that does not compile is refused with the compile's words.
  if (gmf::formOf(std::string_view(data).substr(0, 6)) == gmf::Form::Document) {
    gmf::NullLog quiet;
    const gmf::CompileResult c = gmf::compileDocument(data, quiet, gmf::standardKinds());
    if (!c.ok) {
      return resultOf(false, outName, {},
                      {shown + ":" + std::to_string(c.errorLine) + ": " + c.error + "; nothing written"});
    }
  }
  gmf::Workers workers(threadsFor(threads));
  gmf::gltf::ExportOptions options;
  options.workers = &workers;
  gmf::gltf::BytesExport e = gmf::gltf::exportBytes(source, std::move(data), given, destination, options);
  given.clear();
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
  val r = resultOf(true, outName, {}, messages);
  r.set("bytes", arrayOfPieces(e.files.front().pieces));
  r.set("heapBytes", double(emscripten_get_heap_size()));
  return r;
}

// A .glb (or a .gltf with its files) -> the game's binary, and the bitmaps of its maps/ folder that
// the files given do not hold with those pixels already (a bitmap given with other pixels is
// replaced, and must reach the user as replaced).
val importGltf(const std::string& name, const val& bytes, const val& files, int threads) {
  std::string data = bytesOf(bytes);
  gmf::NamedBytes given = filesOf(files);
  const fs::path source = jobName(name);
  gmf::Workers workers(threadsFor(threads));
  gmf::gltfimport::SaveSettings settings;
  settings.backup = false;
  settings.workers = &workers;
  gmf::gltfimport::BytesImport o = gmf::gltfimport::importBytes(source, std::move(data), given, settings);
  given.clear();
  std::vector<std::string> messages = o.warnings;
  const bool ok = o.status == gmf::gltfimport::SaveStatus::Imported;
  if (!ok) messages.push_back(o.message);
  const fs::path destination(o.name);
  val r = resultOf(ok, destination.filename().string(), o.bytes, messages);
  if (ok) {
    const std::string folder = gmf::memoryName(destination.parent_path());
    val extra = val::array();
    for (const auto& [file, pixels] : o.bitmaps) {
      val f = val::object();
      // Beside the game's file: maps/NAME.bmp, as the game's folders hold them.
      f.set("name", folder.empty() || folder == "." ? file : fs::path(file).lexically_relative(folder).generic_string());
      f.set("bytes", arrayOf(pixels));
      extra.call<void>("push", f);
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
