#include "support/test_support.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

namespace gmf::test {

// Any character that is not a hex digit is skipped, even inside a pair, so "0 1" gives the single
// byte 01. A digit left without a partner throws instead of being dropped.
Bytes hex(std::string_view pairs) {
  Bytes out;
  // Holds the high digit until its partner comes; -1 means none is waiting, since 0 is a valid
  // digit.
  int pending = -1;
  for (char c : pairs) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (pending < 0) {
      pending = v;
    } else {
      out.push_back(static_cast<char>(pending * 16 + v));
      pending = -1;
    }
  }
  if (pending >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

std::string toHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(' ');
    // Where char is signed, a byte such as E5 would be negative and its shifted value would index
    // before kDigits; as unsigned it gives 14 and 5.
    const auto b = static_cast<unsigned char>(bytes[i]);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

// Expects LF only: a text that already has CR LF would come out with CR CR LF.
std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

Bytes compileWith(compiler::Reader reader, std::string_view fragment, LineLog* log, const Kinds& kinds) {
  LineLog own;
  std::vector<std::string> skipped;
  DocumentReader doc(fragment);
  // Both arms are lvalues, so the caller's log is used itself, not a copy. What lands in skipped
  // is gone when the call ends.
  compiler::Context ctx{doc, log ? *log : own, kinds, skipped};
  // As the object list does for the readers that cut values out of a line they know no number of.
  try {
    return reader(ctx, "");
  } catch (const ValueError& e) {
    // Nothing is returned after this, so fail() has to leave by an exception; compileFailure()
    // counts on that being a CompileError.
    doc.fail(doc.nextLine() - 1, e.what());
  }
}

// Only CompileError becomes a Failure; another exception passes through and fails the test. The
// message is copied because e ends with the handler.
std::optional<Failure> compileFailure(compiler::Reader reader, std::string_view fragment, const Kinds& kinds) {
  try {
    compileWith(reader, fragment, nullptr, kinds);
  } catch (const CompileError& e) {
    return Failure{e.line, e.what()};
  }
  return std::nullopt;
}

std::string decompileWith(decompiler::Reader reader, std::string_view chunk, int level, LineLog* log,
                          const Kinds& kinds) {
  LineLog own;
  BinaryReader in(chunk);
  DocumentWriter out;
  decompiler::Context ctx{in, out, log ? *log : own, kinds};
  reader(ctx, level);
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; the text
  // is still returned for the caller to compare.
  EXPECT_EQ(in.remaining(), 0u) << "the reader left bytes unread";
  return out.text();
}

// Without a line break find() gives npos, and npos + 1 wraps to 0, so the whole block comes back.
std::string afterKeyword(std::string_view block) { return std::string(block.substr(block.find('\n') + 1)); }

std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  std::string out(text);
  EXPECT_NE(at, std::string_view::npos) << from;
  if (at != std::string_view::npos) out.replace(at, from.size(), to);
  return out;
}

void expectBothWays(const Readers& readers, std::string_view text, std::string_view bytes,
                    std::string_view compileLog, std::string_view decompileLog) {
  LineLog log;
  EXPECT_EQ(toHex(compileWith(readers.compile, crlf(afterKeyword(text)), &log)), toHex(bytes));
  if (!compileLog.empty()) {
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.front(), compileLog);
  }
  // Both directions share the log; without clearing it, front() below would still be the compile's
  // line.
  log.lines.clear();
  EXPECT_EQ(decompileWith(readers.decompile, bytes, 0, &log), crlf(text));
  if (!decompileLog.empty()) {
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.front(), decompileLog);
  }
}

TempFolder::TempFolder(std::string_view tag) {
  std::random_device rd;
  dir = std::filesystem::temp_directory_path() /
        ("gmfkit-" + std::string(tag) + "-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(dir);
}

TempFolder::~TempFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

std::string readFile(const std::filesystem::path& p) {
  // Binary mode keeps CR LF intact on platforms that translate line ends.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& p, std::string_view bytes) {
  // A bare file name has an empty parent path, for which there is no folder to make.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::filesystem::path corpusDir() {
  const char* dir = std::getenv("GMFKIT_CORPUS");
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path{};
}

std::vector<std::filesystem::path> corpusPaths() {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  if (corpusDir().empty()) return files;
  std::set<fs::path> walked;
  std::vector<fs::path> folders{corpusDir()};
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    // canonical() resolves links, so a folder reached by two routes has one key and a link back to
    // a parent cannot loop. Its files are listed under the route taken first.
    if (!walked.insert(fs::canonical(folder)).second) continue;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
      if (e.is_directory()) folders.push_back(e.path());
      else if (e.is_regular_file()) files.push_back(e.path());
    }
  }
  // Directory iteration has no specified order; sorting makes runs comparable.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> documentLines(std::string_view doc) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < doc.size()) {
    size_t end = doc.find('\n', at);
    if (end == std::string_view::npos) end = doc.size();
    std::string l(doc.substr(at, end - at));
    if (!l.empty() && l.back() == '\r') l.pop_back();
    // For a line of nothing but TABs find_first_not_of gives npos, and the erase empties it.
    // Leading blanks stay.
    l.erase(0, l.find_first_not_of('\t'));
    out.push_back(std::move(l));
    // Steps over the LF, so a final line break adds no empty line, and a last line without one is
    // still kept.
    at = end + 1;
  }
  return out;
}

std::string lateRuleDocument() {
  // 64 x 48 vertices, two faces a square: about 1.3 MB of document.
  constexpr int kColumns = 64, kRows = 48;
  std::string d =
      "GMA\n*GABRIEL_ASCIIEXPORT\t3\n*MODEL_TYPE\tBasic Model\n*LENGTHS\tpayload\n"
      "*SCENE\n{\n\t*SCENE_FILENAME\tlate.max\n\t*SCENE_FIRSTFRAME\t0\n\t*SCENE_LASTFRAME\t100\n"
      "\t*SCENE_FRAMESPEED\t30\n\t*SCENE_TICKSPERFRAME\t160\n\t*SCENE_BACKGROUND_STATIC\t0x000000\n"
      "\t*SCENE_AMBIENT_STATIC\t0x1E1E1E\n}\n"
      "*MATERIAL_LIST\n{\n\t*MATERIAL_COUNT\t1\n\t*MATERIAL\n\t{\n\t\t*MATERIAL_REF_NO\t0\n"
      "\t\t*MATERIAL_NAME\tplain\n\t\t*MATERIAL_CLASS\tStandard\n\t\t*MATERIAL_AMBIENT\t0x000000\n"
      "\t\t*MATERIAL_DIFFUSE\t0x808080\n\t\t*MATERIAL_SPECULAR\t0xE5E5E5\n\t\t*MATERIAL_SHINE\t0.25\n"
      "\t\t*MATERIAL_SHINESTRENGTH\t0\n\t\t*MATERIAL_TRANSPARENCY\t0\n\t\t*MATERIAL_WIRESIZE\t1\n"
      "\t\t*MATERIAL_SHADING\tBlinn\n\t\t*MATERIAL_XP_FALLOFF\t0\n\t\t*MATERIAL_SELFILLUM\t0\n"
      "\t\t*MATERIAL_FALLOFF\tIn\n\t\t*MATERIAL_XP_TYPE\tFilter\n\t}\n}\n"
      "*OBJECT_LIST\n{\n\t*OBJECT_COUNT\t1\n\t*GEOMOBJECT\n\t{\n\t\t*NODE_NAME\tgrid\n\t\t*NODE_SHADEVERTS\t1\n"
      "\t\t*NODE_TM\n\t\t{\n\t\t\t*NODE_NAME\tgrid\n\t\t\t*TM_ROW0 1\t0\t0\n\t\t\t*TM_ROW1 0\t1\t0\n"
      "\t\t\t*TM_ROW2 0\t0\t1\n\t\t\t*TM_ROW3 0\t0\t0\n\t\t}\n\t\t*MESH\n\t\t{\n\t\t\t*TIMEVALUE\t0\n";
  // 2 * 63 * 47 = 5922, which must equal the number of corners pushed below because the count is
  // written ahead of the list.
  const int faces = 2 * (kColumns - 1) * (kRows - 1);
  d += "\t\t\t*MESH_NUMVERTEX\t" + std::to_string(kColumns * kRows) + "\n\t\t\t*MESH_NUMFACES\t" +
       std::to_string(faces) + "\n\t\t\t*MESH_VERTEX_LIST\n\t\t\t{\n";
  for (int v = 0; v < kColumns * kRows; ++v)
    d += "\t\t\t\t*MESH_VERTEX\t" + std::to_string(v) + "\t" + std::to_string(v % kColumns) + "\t" +
         std::to_string(v / kColumns) + "\t0\n";
  d += "\t\t\t}\n\t\t\t*MESH_FACE_LIST\n\t\t\t{\n";
  std::vector<std::array<int, 3>> corners;
  for (int r = 0; r + 1 < kRows; ++r)
    for (int c = 0; c + 1 < kColumns; ++c) {
      // Vertices are numbered row by row, so a + kColumns lies one row further. The first square
      // gives faces 0, 64, 1 and 1, 64, 65, which share the edge 1-64.
      const int a = r * kColumns + c;
      corners.push_back({a, a + kColumns, a + 1});
      corners.push_back({a + 1, a + kColumns, a + kColumns + 1});
    }
  for (size_t f = 0; f < corners.size(); ++f)
    d += "\t\t\t\t*MESH_FACE\t" + std::to_string(f) + "\tA: " + std::to_string(corners[f][0]) + "\tB: " +
         std::to_string(corners[f][1]) + "\tC: " + std::to_string(corners[f][2]) + "\t*MESH_MTLID 0\n";
  d += "\t\t\t}\n\t\t\t*MESH_NORMALS\n\t\t\t{\n";
  // Each face gets its own normal and then one per corner, in the corner order of the face list: 4
  // lines a face, 23688 in all.
  for (size_t f = 0; f < corners.size(); ++f) {
    d += "\t\t\t\t*MESH_FACENORMAL\t" + std::to_string(f) + "\t0\t0\t1\n";
    for (int v : corners[f]) d += "\t\t\t\t\t*MESH_VERTEXNORMAL\t" + std::to_string(v) + "\t0\t0\t1\n";
  }
  d += "\t\t\t}\n\t\t\t*BACKFACE_CULL\t1\n\t\t\t*MATERIAL_REF\t0\n\t\t}\n\t}\n}\n";
  return crlf(d);
}

}  // namespace gmf::test
