// info: what a binary file or a document holds, for people or (--json) for scripts.
#include <iostream>
#include <map>
#include <type_traits>

#include "app/cli/commands.hpp"
#include "convert/decompiler.hpp"
#include "files/input_file.hpp"
#include "files/paths.hpp"
#include "convert/safe_convert.hpp"
#include "convert/summary.hpp"
#include "kinds.hpp"

namespace gmf::cli {

namespace {

// Length of the UTF-8 sequence at s[i], or 0 when it is not a well-formed one.
size_t utf8Sequence(std::string_view s, size_t i) {
  // The lead byte gives the length: 0x41 is 1, 0xC3 (0xC3 >> 5 = 6) is 2, 0xE2 (>> 4 = 14) is 3,
  // 0xF0 (>> 3 = 30) is 4. A continuation byte such as 0xA9 fits none of them and gives 0. The
  // caller must make sure that i is inside s.
  const auto c = static_cast<unsigned char>(s[i]);
  const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // Checked before the loop reads ahead, so a sequence cut off by the end of the text counts as
  // malformed.
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    // Each following byte must have the form 10xxxxxx, that is 0x80 to 0xBF.
    if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 0;
  }
  return n;
}

// Names are bytes; a byte that is not part of UTF-8 text is taken as the Latin-1 letter it was in
// the game's tools, so that every name reaches the script and none is dropped.
std::string json(std::string_view s) {
  static const char* hexDigits = "0123456789abcdef";
  std::string out = "\"";
  // The step differs by branch, so each branch moves i itself; one that did not would loop
  // forever.
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      ++i;
    } else if (c < 0x20) {
      out.append("\\u00").push_back(hexDigits[c >> 4]);
      out.push_back(hexDigits[c & 15]);
      ++i;
    } else if (const size_t n = utf8Sequence(s, i); n > 0) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      // Writes the two-byte UTF-8 form of the code points 0x80 to 0xFF. The byte 0xE9 gives 0xC0 |
      // 3 = 0xC3 and 0x80 | 0x29 = 0xA9, the letter é. Bytes below 0x80 never get here, as
      // utf8Sequence returns 1 for them.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      ++i;
    }
  }
  out.push_back('"');
  return out;
}

// A missing value becomes a bare null, so a script can tell it from an empty string or a zero.
// Strings are quoted and escaped; every other type must be one std::to_string accepts.
template <class T>
std::string jsonOr(const std::optional<T>& v) {
  if (!v) return "null";
  if constexpr (std::is_same_v<T, std::string>) {
    return json(*v);
  } else {
    return std::to_string(*v);
  }
}

// Calls itself for the sub-materials, so the JSON nests as deep as the materials do. An empty list
// gives [], which ends the recursion.
std::string jsonMaterials(const std::vector<MaterialSummary>& list) {
  std::string s = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    const MaterialSummary& m = list[i];
    if (i) s += ", ";
    s += "{\"name\": " + json(m.name) + ", \"bitmaps\": [";
    for (size_t k = 0; k < m.bitmaps.size(); ++k) s += (k ? ", " : "") + json(m.bitmaps[k]);
    s += "], \"subMaterials\": " + jsonMaterials(m.subMaterials) + "}";
  }
  return s + "]";
}

struct Stop {
  size_t offset;
  std::string reason;
  std::string in;
};

void printJson(const std::string& path, bool binary, size_t size, const ModelSummary& s, const std::optional<Stop>& stop) {
  // A std::map keeps the kinds sorted by name, so the output is the same from run to run.
  std::map<std::string, size_t> byKind;
  for (const ObjectSummary& o : s.objects) ++byKind[o.kind];
  std::string out = "{\n";
  out += "  \"path\": " + json(path) + ",\n";
  out += std::string("  \"form\": \"") + (binary ? "binary" : "document") + "\",\n";
  out += "  \"bytes\": " + std::to_string(size) + ",\n";
  // Scripts should look at this first: when it is false, the lists and totals below cover only
  // what was gathered before the stop.
  out += std::string("  \"complete\": ") + (stop ? "false" : "true") + ",\n";
  if (stop) {
    out += "  \"stop\": {\"offset\": " + std::to_string(stop->offset) + ", \"reason\": " + json(stop->reason) +
           ", \"in\": " + json(stop->in) + "},\n";
  }
  out += "  \"version\": " + jsonOr(s.version) + ",\n";
  out += "  \"modelType\": " + (s.modelType.empty() ? std::string("null") : json(s.modelType)) + ",\n";
  // The frames are written inside the scene, so without a scene name they do not appear at all,
  // even if they are known.
  if (s.sceneName) {
    out += "  \"scene\": {\"name\": " + json(*s.sceneName) + ", \"firstFrame\": " + jsonOr(s.firstFrame) +
           ", \"lastFrame\": " + jsonOr(s.lastFrame) + "},\n";
  } else {
    out += "  \"scene\": null,\n";
  }
  out += "  \"materials\": " + jsonMaterials(s.materials) + ",\n";
  out += "  \"objects\": [";
  for (size_t i = 0; i < s.objects.size(); ++i) {
    out += std::string(i ? ", " : "") + "{\"kind\": " + json(s.objects[i].kind) + ", \"name\": " + json(s.objects[i].name) + "}";
  }
  out += "],\n  \"objectsByKind\": {";
  size_t k = 0;
  // k counts the entries already written, because a range loop over the map has no index to decide
  // about the comma.
  for (const auto& [kind, n] : byKind) out += std::string(k++ ? ", " : "") + json(kind) + ": " + std::to_string(n);
  out += "},\n";
  out += "  \"vertices\": " + std::to_string(s.vertices) + ",\n";
  out += "  \"faces\": " + std::to_string(s.faces) + "\n}\n";
  std::cout << out;
}

void printMaterials(const std::vector<MaterialSummary>& list, int depth) {
  for (const MaterialSummary& m : list) {
    // Top-level materials are indented by 4 spaces and each level below by 2 more, so a
    // sub-material at depth 1 starts after 6.
    std::cout << std::string(4 + 2 * depth, ' ') << '"' << m.name << '"';
    if (!m.bitmaps.empty()) {
      std::cout << "  bitmaps:";
      for (size_t i = 0; i < m.bitmaps.size(); ++i) std::cout << (i ? ", " : " ") << m.bitmaps[i];
    }
    std::cout << '\n';
    printMaterials(m.subMaterials, depth + 1);
  }
}

void printText(const std::string& path, bool binary, size_t size, const ModelSummary& s, const std::optional<Stop>& stop) {
  std::cout << path << ": " << (binary ? "binary GMF file" : "ASCII GMF document") << ", " << size << " bytes\n";
  std::cout << "  format version  " << (s.version ? std::to_string(*s.version) : "?") << '\n';
  std::cout << "  model type      " << (s.modelType.empty() ? "(none)" : s.modelType) << '\n';
  if (s.sceneName) {
    std::cout << "  scene           " << *s.sceneName << ", frames " << (s.firstFrame ? std::to_string(*s.firstFrame) : "?")
              << " to " << (s.lastFrame ? std::to_string(*s.lastFrame) : "?") << '\n';
  }
  std::cout << "  materials       " << s.materials.size() << '\n';
  printMaterials(s.materials, 0);
  std::map<std::string, size_t> byKind;
  for (const ObjectSummary& o : s.objects) ++byKind[o.kind];
  std::cout << "  objects         " << s.objects.size();
  size_t k = 0;
  // The opening bracket comes with the first kind and the closing one only if there was any, so an
  // empty model prints just "0".
  for (const auto& [kind, n] : byKind) std::cout << (k++ ? ", " : " (") << n << ' ' << kind;
  std::cout << (byKind.empty() ? "" : ")") << '\n';
  for (const ObjectSummary& o : s.objects) std::cout << "    " << o.kind << " \"" << o.name << "\"\n";
  std::cout << "  vertices        " << s.vertices << '\n';
  std::cout << "  faces           " << s.faces << '\n';
  // Printed last, after the partial figures it qualifies.
  if (stop) {
    std::cout << "  incomplete      the decompile stopped at byte " << stop->offset << " (in " << stop->in
              << "): " << stop->reason << '\n';
  }
}

}  // namespace

int info(const fs::path& path, bool asJson) {
  const std::string name = path == "-" ? std::string("<stdin>") : displayPath(path);
  // data is only a view into held or file, so both are declared out here and live until the
  // printing is done.
  Bytes held;
  InputFile file;
  std::string_view data;
  if (path == "-") {
    held = readStandardInput();
    data = held;
  } else {
    // Two checks in turn: this one gives a complete message of its own, while the text from
    // opening the file lacks the name, which is put in front below.
    if (const std::string why = whyUnreadable(path); !why.empty()) {
      std::cerr << why << '\n';
      return kFailed;
    }
    std::string why;
    file = InputFile::open(path, why);
    if (!why.empty()) {
      std::cerr << name << ": " << why << '\n';
      return kFailed;
    }
    data = file.view();
  }
  // The form is decided by the first three bytes alone, not by the file's name. Input shorter than
  // that matches neither and is refused.
  const bool binary = data.starts_with("GMI");
  if (!binary && !data.starts_with("GMA")) {
    std::cerr << name << ": neither a binary GMF file (\"GMI\") nor an ASCII GMF document (\"GMA\")\n";
    return kFailed;
  }
  std::optional<Stop> stop;
  ModelSummary s;
  if (binary) {
    // One pass over the binary; its document is never kept.
    NullLog quiet;
    DecompileOptions options;
    // The summary is filled in during the pass; the document text is thrown away piece by piece,
    // so its size costs no memory.
    options.sink = [](std::string_view) {};
    options.summary = &s;
    options.release = [&file](size_t at) { file.releaseBefore(at); };
    const DecompileResult d = decompileBinary(data, quiet, standardKinds(), options);
    // A stop does not end the command: what was found up to there is still printed, together with
    // the reason, and the exit code tells of the failure.
    if (d.status == DecompileStatus::Stopped) stop = Stop{d.stopOffset, d.stopReason, d.stopPath};
  } else {
    s = summarize(data);
  }
  if (asJson) {
    printJson(name, binary, data.size(), s, stop);
  } else {
    printText(name, binary, data.size(), s, stop);
  }
  return stop ? kFailed : kOk;
}

}  // namespace gmf::cli
