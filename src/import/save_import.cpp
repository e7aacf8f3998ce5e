#include "import/save_import.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <system_error>

#include "convert/compiler.hpp"
#include "convert/safe_convert.hpp"
#include "files/paths.hpp"
#include "files/save_file.hpp"
#include "files/save_set.hpp"
#include "files/scratch_file.hpp"
#include "format/bytes.hpp"
#include "import/bitmaps.hpp"
#include "kinds.hpp"

namespace gmf::gltfimport {

namespace fs = std::filesystem;

namespace {

bool isTgaName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return name.ends_with(".tga");
}

bool somethingAt(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// The first bytes of a file, enough to tell a glTF by.
std::string firstBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  return head;
}

// Line n (1-based) of a document, without its line end, shortened for a message.
std::string lineOf(std::string_view doc, size_t n) {
  size_t at = 0;
  for (size_t i = 1; i < n && at != std::string_view::npos; ++i) {
    at = doc.find('\n', at);
    if (at != std::string_view::npos) ++at;
  }
  if (at == std::string_view::npos || at >= doc.size()) return {};
  std::string_view line = doc.substr(at, doc.find('\n', at) - at);
  while (!line.empty() && (line.back() == '\r')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == '\t' || line.front() == ' ')) line.remove_prefix(1);
  constexpr size_t kShown = 60;
  return line.size() > kShown ? std::string(line.substr(0, kShown)) + "..." : std::string(line);
}

// A compile that only checks: its bytes go nowhere.
class NoSink final : public ByteSink {
 public:
  void write(std::string_view bytes) override { at_ += bytes.size(); }
  size_t hole(size_t n) override {
    const size_t at = at_;
    at_ += n;
    return at;
  }
  void fill(size_t, std::string_view) override {}

 private:
  size_t at_ = 0;
};

struct Made {
  std::string error;  // empty when the import made a document that compiles
  ImportResult import;
  ScratchFile spooled;    // the document, out of memory
  std::string held;       // the document, in memory
  std::string_view text;  // the document: spooled's, held, or the import's own
  CompileResult compiled;
  LineLog log;
};

// The glTF and the files beside it, where they are in memory.
struct GivenGltf {
  std::string* bytes;  // let go of once read
  const MemoryFiles* files = nullptr;
};

// Imports source and compiles its document: into sink when given, into compiled.output otherwise.
void make(const fs::path& source, Workers* workers, ByteSink* sink, Made& m, bool allowOutside,
          const std::function<void(size_t, size_t)>& compiling = {}, const GivenGltf* given = nullptr) {
  const std::string name = displayPath(source);
  try {
    ImportOptions options;
    options.workers = workers;
    options.allowOutside = allowOutside;
    if (given) {
      options.files = given->files;
      options.gltfBytes = *given->bytes;
      options.read = [given] { std::string().swap(*given->bytes); };
    }
    bool spoolFailed = false;
    if (given) {
      // In memory the document stays in memory (a scratch file there would be one more copy of it),
      // in room made for it once.
      options.documentSize = [&m](size_t size) { m.held.reserve(size); };
      options.document = [&m](std::string_view block) { m.held.append(block); };
    } else {
      options.document = [&](std::string_view block) { spoolFailed |= !m.spooled.write(block); };
    }
    m.import = importFile(source, options);
    std::string why;
    if (m.import.ok && (spoolFailed || !m.spooled.finish(why))) {
      m.error = name + ": the document made from it cannot be held: " + (why.empty() ? "out of room" : why) +
                "; nothing written";
      return;
    }
    m.text = given ? std::string_view(m.held)
                   : m.import.document.empty() ? m.spooled.view() : std::string_view(m.import.document);
  } catch (const std::exception& e) {
    // Out of memory, mostly: a failure like any other, with nothing written.
    m.error = name + ": " + e.what() + "; nothing written";
    return;
  }
  if (!m.import.ok) {
    m.error = name + ": " + (m.import.error.empty() ? std::string("cannot be imported") : m.import.error) +
              "; nothing written";
    return;
  }
  CompileRun run;
  run.workers = workers;
  run.sink = sink;
  run.passed = [&m, &compiling](size_t at) {
    m.spooled.releaseBefore(at);
    if (compiling) compiling(at, m.text.size());
  };
  run.letGo = [&m](size_t from, size_t to) { m.spooled.releaseRange(from, to); };
  m.compiled = compileDocument(m.text, m.log, standardKinds(), std::nullopt, run);
  if (!m.compiled.ok) {
    const std::string text = lineOf(m.text, m.compiled.errorLine);
    m.error = name + ": the document made from it does not compile: at its line " +
              std::to_string(m.compiled.errorLine) + (text.empty() ? "" : " (" + text + ")") + ": " +
              m.compiled.error + "; nothing written";
  }
}

// What the import said, and what the compile of its document said, each naming the file it concerns.
void collectWarnings(const Made& m, const std::string& name, const std::string& document,
                     std::vector<std::string>& out) {
  for (const std::string& w : m.import.warnings) out.push_back(name + ": " + w);
  for (const Warning& w : m.compiled.warnings) {
    if (!document.empty()) {
      out.push_back(w.describe(document));
    } else {
      // The line is of a document nobody sees: the block says where.
      out.push_back(name + ": warning: " + w.message + (w.path.empty() ? "" : " (in " + w.path + ")"));
    }
  }
  if (const std::string left = leftOutSummary(m.compiled.leftOut); !left.empty()) out.push_back(name + ": " + left);
}

// Where the pixels of b, as they are, would mean the same bitmap as the pixels of a.
bool sameBitmap(const Bitmap& a, const Bitmap& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return false;
  for (size_t i = 0; i < a.rgba.size(); i += 4) {
    if (!std::equal(&a.rgba[i], &a.rgba[i] + 3, &b.rgba[i])) return false;
    if ((a.alpha ? a.rgba[i + 3] : 255) != (b.alpha ? b.rgba[i + 3] : 255)) return false;
  }
  return true;
}

// The bitmaps of one import: which to write (their bytes in open SaveFiles), which are there already.
class MapsWork {
 public:
  // given and made: in memory, the files that are there (in place of the folder's) and where the
  // bitmaps to write go (in place of files).
  MapsWork(const fs::path& maps, const fs::path& source, const SaveSettings& settings, SaveSet& files,
           SaveOutcome& outcome, const MemoryFiles* given = nullptr,
           std::vector<std::pair<std::string, std::string>>* made = nullptr)
      : maps_(maps), source_(source), settings_(settings), files_(files), outcome_(outcome), given_(given),
        made_(made) {}
  ~MapsWork() {
    // A maps/ folder made for this import goes again when nothing was put in it.
    if (created_ && !done_) {
      std::error_code ignored;
      fs::remove(maps_, ignored);
    }
  }

  // Empty, or why the import fails.
  std::string plan(const std::vector<Bitmap>& bitmaps) {
    const std::string name = displayPath(source_);
    std::vector<const Bitmap*> taken;
    for (const Bitmap& b : bitmaps) {
      // Two images under one name (in any case) are one file of maps/, and the game opens one of them.
      const auto twin = std::find_if(taken.begin(), taken.end(),
                                     [&](const Bitmap* t) { return sameFileName(t->name, b.name); });
      if (twin != taken.end()) {
        if (sameBitmap(**twin, b)) continue;
        return name + ": the bitmaps " + (*twin)->name + " and " + b.name +
               " would be one file of maps/, but their pixels differ; nothing written";
      }
      taken.push_back(&b);
      if (std::string why = one(b); !why.empty()) return why;
    }
    return {};
  }
  // After the commit: the files written are this run's.
  void claim() {
    done_ = true;
    if (!settings_.claims) return;
    for (const auto& [file, b] : written_) settings_.claims->add(file, source_, *b);
  }

 private:
  std::string one(const Bitmap& b) {
    const std::string name = displayPath(source_);
    if (const std::string why = whyNotAFileName(b.name); !why.empty()) {
      // Under another name it would be no file that the material names: it is left out, and said.
      outcome_.warnings.push_back(name + ": the bitmap \"" + printableName(b.name) + "\" is not written: " + why);
      return {};
    }
    std::string why;
    const std::string bytes = encodeBitmap(b, why);
    if (given_) return inMemory(b, bytes, why);
    std::error_code ec;
    // A link would take the bitmap (and its backup) to wherever it points, out of maps/: the game's
    // file named with -o may be a link on purpose, a bitmap the glTF brings may not.
    if (fs::is_symlink(maps_, ec))
      return displayPath(maps_) + " is a symbolic link (to " + displayPath(fs::read_symlink(maps_, ec)) +
             "); the import writes its bitmaps into a maps/ folder of the destination's own, never through a link; "
             "nothing written";
    const fs::path file = fs::is_directory(maps_, ec) ? fileIn(maps_, b.name) : maps_ / b.name;
    const std::string shown = displayPath(file);
    if (fs::is_symlink(file, ec))
      return shown + " is a symbolic link (to " + displayPath(fs::read_symlink(file, ec)) + "), where the bitmap " +
             b.name + " would go; the import writes no bitmap through a link (remove the link to have it written); "
             "nothing written";
    // A named pipe or a device would be written to, not replaced: nothing a bitmap goes into.
    if (const fs::file_status st = fs::symlink_status(file, ec);
        fs::exists(st) && !fs::is_regular_file(st) && !fs::is_directory(st))
      return shown + " is a named pipe or a device, not a file, where the bitmap " + b.name + " would go; nothing written";
    if (fs::is_directory(fs::symlink_status(file, ec)))
      return shown + " is a folder, where the bitmap " + b.name + " would go; nothing written";
    // A size that is not a power of two is the import's to warn of, where the image is read.
    const bool bmp = !isTgaName(displayPath(file.filename()));
    if (!worthWriting(b, shown, bmp, bytes, why)) return {};
    if (settings_.claims) {
      if (const MapsClaims::Claim* c = settings_.claims->find(file)) {
        if (sameBitmap(c->pixels, b)) {
          outcome_.log.push_back(shown + ": made by " + displayPath(c->source) + " already");
          return {};
        }
        return shown + ": " + displayPath(c->source) + " has put other pixels there in this run; " + name +
               " is not imported (import it by itself to replace them)";
      }
    }
    if (somethingAt(file)) {
      std::error_code notRegular;
      if (fs::is_regular_file(file, notRegular) && samePixels(readWholeFile(file), b)) {
        outcome_.log.push_back(shown + " holds these pixels already; left as it is");
        written_.emplace_back(file, &b);
        return {};
      }
      if (settings_.keepExisting) {
        outcome_.warnings.push_back(shown + " exists with other pixels; not replaced (use --force)");
        return {};
      }
    }
    if (!fs::is_directory(maps_, ec)) {
      if (somethingAt(maps_)) return displayPath(maps_) + " is not a folder; nothing written";
      created_ = fs::create_directories(maps_, ec);
      if (ec) return displayPath(maps_) + ": cannot create the folder: " + ec.message() + "; nothing written";
    }
    SaveFile* out = files_.open(file);
    if (!out) return displayPath(files_.failed()) + ": " + files_.why() + "; nothing written";
    out->write(bytes);
    outcome_.log.push_back(madeLine(b, shown, bmp));
    written_.emplace_back(file, &b);
    return {};
  }

  // A bitmap's file before it is written, on disk or in memory alike: a warning and false where its
  // bytes could not be made; a warning where a BMP drops the bitmap's transparency.
  bool worthWriting(const Bitmap& b, const std::string& shown, bool bmp, const std::string& bytes, const std::string& why) {
    if (bytes.empty()) {
      outcome_.warnings.push_back(shown + " is not written: " + why);
      return false;
    }
    if (b.alpha && bmp) {
      outcome_.warnings.push_back(shown + ": its transparency is left out: a BMP holds none (a .tga keeps it)");
    }
    return true;
  }

  // The log's line for a bitmap's file written.
  static std::string madeLine(const Bitmap& b, const std::string& shown, bool bmp) {
    return shown + ": " + std::to_string(b.width) + " x " + std::to_string(b.height) +
           (bmp ? ", 24-bit BMP" : b.alpha ? ", 32-bit TGA" : ", 24-bit TGA");
  }

  // one() in memory, where there are no links, pipes or folders to make.
  std::string inMemory(const Bitmap& b, const std::string& bytes, const std::string& why) {
    // The file of maps/ a name means, as fileIn finds it in a folder.
    fs::path file = maps_ / b.name;
    if (!given_->count(memoryName(file))) {
      const std::string folder = memoryName(maps_) + "/";
      const std::string* found = nullptr;
      int matches = 0;
      for (const auto& [name, data] : *given_) {
        if (name.size() > folder.size() && name.compare(0, folder.size(), folder) == 0 &&
            name.find('/', folder.size()) == std::string::npos && sameFileName(name.substr(folder.size()), b.name)) {
          found = &name;
          ++matches;
        }
      }
      if (matches == 1) file = maps_ / found->substr(folder.size());
    }
    const std::string shown = displayPath(file);
    const bool bmp = !isTgaName(displayPath(file.filename()));
    if (!worthWriting(b, shown, bmp, bytes, why)) return {};
    if (const auto it = given_->find(memoryName(file)); it != given_->end() && samePixels(it->second, b)) {
      outcome_.log.push_back(shown + " holds these pixels already; left as it is");
      return {};
    }
    made_->emplace_back(memoryName(file), bytes);
    outcome_.log.push_back(madeLine(b, shown, bmp));
    return {};
  }

  static std::string printableName(const std::string& s) {
    std::string out;
    for (const char c : s) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    return out;
  }

  fs::path maps_;
  fs::path source_;
  const SaveSettings& settings_;
  SaveSet& files_;
  SaveOutcome& outcome_;
  const MemoryFiles* given_;
  std::vector<std::pair<std::string, std::string>>* made_;
  std::vector<std::pair<fs::path, const Bitmap*>> written_;  // and those found with these pixels
  bool created_ = false;
  bool done_ = false;
};

}  // namespace

fs::path importedName(const fs::path& source) { return fs::path(source).replace_extension(".gmf"); }

bool takesDocument(const fs::path& destination) {
  return destination.filename().native().find(fs::path("_txt").native()) != fs::path::string_type::npos;
}

bool isGltfName(const fs::path& p) {
  std::string e = p.extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return e == ".glb" || e == ".gltf";
}

bool isToImport(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  const std::string head = firstBytes(path);
  if (looksLikeGltf(head)) return true;
  const Form form = formOf(head);
  return isGltfName(path) && form != Form::Binary && form != Form::Document;
}

namespace {
std::string notAGltfByHead(const std::string& name, std::string_view head) {
  if (looksLikeGltf(head)) return {};
  switch (formOf(head)) {
    case Form::Binary:
      return name + " is a binary GMF file (it starts with \"GMI\"): import reads glTF; gmfkit export makes one";
    case Form::Document:
      return name + " is an ASCII GMF document (it starts with \"GMA\"): import reads glTF; gmfkit compile makes "
                    "its binary";
    default:
      break;
  }
  // A JSON object whose "asset" comes late, or broken JSON: the import says what is wrong with it.
  const size_t first = head.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && head[first] == '{') return {};
  if (head.starts_with("\xEF\xBB\xBF{")) return {};
  return name + " is not a glTF file (a .glb starts with \"glTF\", a .gltf is JSON text)";
}
}  // namespace

std::string notAGltf(const std::string& name, const fs::path& source) {
  return notAGltfByHead(name, firstBytes(source));
}

const MapsClaims::Claim* MapsClaims::find(const fs::path& file) const {
  std::error_code ec;
  const auto it = claims_.find(fs::weakly_canonical(file, ec));
  return it == claims_.end() ? nullptr : &it->second;
}

void MapsClaims::add(const fs::path& file, const fs::path& source, const Bitmap& pixels) {
  std::error_code ec;
  claims_.insert_or_assign(fs::weakly_canonical(file, ec), Claim{source, pixels});
}

namespace {
SaveOutcome saveImportOrThrow(const fs::path& source, const fs::path& destination, const SaveSettings& settings);
}

SaveOutcome saveImport(const fs::path& source, const fs::path& destination, const SaveSettings& settings) {
  try {
    return saveImportOrThrow(source, destination, settings);
  } catch (const std::exception& e) {
    // Out of memory, mostly: a failure like any other, and what was begun is dropped.
    SaveOutcome o;
    o.message = displayPath(source) + ": " + e.what() + "; nothing written";
    return o;
  }
}

namespace {
SaveOutcome saveImportOrThrow(const fs::path& source, const fs::path& destination, const SaveSettings& settings) {
  SaveOutcome o;
  const std::string name = displayPath(source);
  const std::string shown = displayPath(destination);
  if (o.message = whyUnreadable(source); !o.message.empty()) return o;
  if (o.message = notAGltf(name, source); !o.message.empty()) return o;
  if (sameFile(source, destination)) {
    o.message = shown + ": the destination is the source";
    return o;
  }
  if (std::error_code ec; !settings.destinationNamed && fs::is_symlink(destination, ec)) {
    // The glTF's name chose this file: through a link the game's file would land wherever it points.
    o.message = shown + " is a symbolic link (to " + displayPath(fs::read_symlink(destination, ec)) +
                "); the import writes the game's file beside the glTF only as a file of its own (name it with -o "
                "to write through the link); nothing written";
    return o;
  }
  if (settings.keepExisting && somethingAt(destination)) {
    o.status = SaveStatus::Kept;
    o.message = shown + " exists; not replaced (use --force)";
    return o;
  }
  // Opened before the work: a destination that cannot be written is told at once.
  SaveSet files(SaveOptions{settings.backup, settings.workers});
  SaveFile* model = files.open(destination);
  if (!model) {
    o.message = shown + ": " + files.why();
    return o;
  }
  const bool document = takesDocument(destination);
  Made m;
  NoSink nowhere;
  SaveFileSink into(*model);
  make(source, settings.workers, document ? static_cast<ByteSink*>(&nowhere)
                                 : model->seekable() ? static_cast<ByteSink*>(&into)
                                                     : nullptr,
       m, settings.allowOutside, settings.compiling);
  if (!m.error.empty()) {
    o.message = m.error;
    return o;
  }
  if (document) {
    // In blocks, letting go of the pages behind them.
    constexpr size_t kBlock = size_t{1} << 20;
    for (size_t at = 0; at < m.text.size(); at += kBlock) {
      model->write(m.text.substr(at, kBlock));
      m.spooled.releaseBefore(at);
    }
  } else if (!model->seekable()) {
    model->write(m.compiled.output);
  }
  collectWarnings(m, name, document ? shown : std::string(), o.warnings);
  for (std::string& l : m.log.lines) o.log.push_back(std::move(l));

  std::optional<std::unique_lock<std::mutex>> held;
  if (settings.claims) held.emplace(settings.claims->lock());
  MapsWork maps(destination.parent_path() / "maps", source, settings, files, o);
  if (std::string why = maps.plan(m.import.bitmaps); !why.empty()) {
    o.message = std::move(why);
    o.warnings.clear();  // of an import that is not there
    return o;
  }
  if (!files.commit()) {
    o.message = displayPath(files.failed()) + ": " + files.why();
    o.warnings.clear();
    return o;
  }
  maps.claim();
  for (const SaveSet::Saved& s : files.saved()) {
    if (s.result.replaced) o.replaced.push_back({s.file, s.result.backup});
  }
  o.status = SaveStatus::Imported;
  return o;
}
}  // namespace

BytesImport importBytes(const fs::path& source, std::string bytes, const NamedBytes& files,
                        const SaveSettings& settings) {
  BytesImport out;
  const std::string name = displayPath(source);
  const fs::path destination = importedName(source);
  const std::string shown = displayPath(destination);
  out.name = destination.generic_string();
  try {
    if (out.message = notAGltfByHead(name, std::string_view(bytes).substr(0, 4096)); !out.message.empty()) return out;
    if (memoryName(source) == memoryName(destination)) {
      out.message = shown + ": the destination is the source";
      return out;
    }
    const MemoryFiles given = memoryFiles(files);
    const GivenGltf gltf{&bytes, &given};
    const bool document = takesDocument(destination);
    Made m;
    NoSink nowhere;
    make(source, settings.workers, document ? &nowhere : nullptr, m, settings.allowOutside, settings.compiling, &gltf);
    if (!m.error.empty()) {
      out.message = m.error;
      return out;
    }
    SaveOutcome o;
    collectWarnings(m, name, document ? shown : std::string(), o.warnings);
    for (std::string& l : m.log.lines) o.log.push_back(std::move(l));
    SaveSet unused(SaveOptions{});
    MapsWork maps(destination.parent_path() / "maps", source, settings, unused, o, &given, &out.bitmaps);
    if (std::string why = maps.plan(m.import.bitmaps); !why.empty()) {
      out.message = std::move(why);
      out.bitmaps.clear();
      out.log = std::move(o.log);
      return out;
    }
    out.bytes = document ? std::move(m.held) : std::move(m.compiled.output);
    out.warnings = std::move(o.warnings);
    out.log = std::move(o.log);
    out.status = SaveStatus::Imported;
  } catch (const std::exception& e) {
    // Out of memory, mostly: a failure like any other, and nothing comes back.
    BytesImport failed;
    failed.name = out.name;
    failed.message = name + ": " + e.what() + "; nothing written";
    return failed;
  }
  return out;
}

MadeImport makeImport(const fs::path& source, Workers* workers, bool allowOutside) {
  MadeImport out;
  const std::string name = displayPath(source);
  if (out.error = whyUnreadable(source); !out.error.empty()) return out;
  if (out.error = notAGltf(name, source); !out.error.empty()) return out;
  Made m;
  try {
    make(source, workers, nullptr, m, allowOutside);
  } catch (const std::exception& e) {
    m.error = name + ": " + e.what();
  }
  if (!m.error.empty()) {
    out.error = m.error;
    return out;
  }
  collectWarnings(m, name, {}, out.warnings);
  out.log = std::move(m.log.lines);
  out.bytes = std::move(m.compiled.output);
  out.bitmaps = m.import.bitmaps.size();
  out.ok = true;
  return out;
}

DroppedImport importDropped(const fs::path& source, Workers* workers) {
  SaveSettings settings;
  settings.workers = workers;
  const fs::path destination = importedName(source);
  const SaveOutcome o = saveImport(source, destination, settings);
  if (o.status != SaveStatus::Imported) return {false, o.message};
  std::string text = std::string(kImportedMessage) + displayPath(destination);
  for (const ReplacedFile& f : o.replaced) {
    if (!f.backup.empty()) text += "\nreplaced " + displayPath(f.file) + " (the old one is " + displayPath(f.backup) + ")";
  }
  if (!o.warnings.empty()) text += '\n';
  for (const std::string& w : o.warnings) text += "\n" + w;
  return {true, std::move(text)};
}

}  // namespace gmf::gltfimport
