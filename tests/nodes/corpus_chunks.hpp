// Finds the chunks of one placed kind inside the game's files, for the corpus tests of the kinds that
// can be checked before the whole object list converts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "convert/decompiler.hpp"
#include "support/test_support.hpp"

namespace gmf::test {

struct CorpusChunk {
  std::filesystem::path file;
  Bytes bytes;       // exactly what the decompile reader consumed
  std::string text;  // what it wrote, at level 1
};

// Every chunk with this header that carries a node transform right after its name, in the order of
// each binary. The header bytes alone could stand inside a real or a name; the transform after the
// name rules those out.
inline std::vector<CorpusChunk> placedChunks(const std::filesystem::path& file, const ChunkHeader& h,
                                             decompiler::Reader reader) {
  std::vector<CorpusChunk> found;
  const Bytes data = readWholeFile(file);
  if (data.rfind("GMI", 0) != 0) return found;
  const Bytes want = h.bytes();
  const Bytes tm = header::NodeTM.bytes();
  for (size_t at = data.find(want); at != Bytes::npos; at = data.find(want, at + 1)) {
    if (data.size() - at < 16) break;
    const size_t nameLength = static_cast<uint32_t>(bytesToInteger(std::string_view(data).substr(at + 12, 4)));
    if (nameLength > data.size() - at - 16 || data.compare(at + 16 + nameLength, tm.size(), tm) != 0) continue;
    BinaryReader in(std::string_view(data).substr(at));
    DocumentWriter out;
    NullLog log;
    decompiler::Context ctx{in, out, log, standardKinds()};
    reader(ctx, 1);
    found.push_back({file, data.substr(at, in.position()), out.text()});
  }
  return found;
}

// The binaries of the corpus (empty when GMFKIT_CORPUS is unset).
inline std::vector<std::filesystem::path> corpusBinaries() {
  std::vector<std::filesystem::path> files;
  for (const std::filesystem::path& p : corpusPaths())
    if (p.extension() == ".gmf" && p.filename().string().find("_txt") == std::string::npos) files.push_back(p);
  return files;
}

// The rule a binary's stored lengths follow, as its whole decompile finds it; none when they follow
// neither (the compile then cannot give its chunks back).
inline std::optional<LengthRule> lengthRuleOf(const std::filesystem::path& binary) {
  NullLog log;
  const DecompileResult d = decompileBinary(readWholeFile(binary), log, standardKinds());
  if (!d.lengthsFollowRule) return std::nullopt;
  return d.lengths;
}

// The value of each direct *NODE_NAME line that opens an object's text (as chunks' texts and
// documentBlocks give them), in order: which objects a binary or a document holds.
inline std::vector<std::string> objectNames(const std::vector<std::string>& texts) {
  std::vector<std::string> names;
  for (const std::string& t : texts) {
    const size_t at = t.find("*NODE_NAME\t");
    const size_t from = at == std::string::npos ? t.size() : at + 11;
    names.push_back(t.substr(from, t.find_first_of("\r\n", from) - from));
  }
  return names;
}

// The blocks opened by this keyword at level 1 of the document, each from its "{" line on. The
// game's documents end their lines with CR LF or LF.
inline std::vector<std::string> documentBlocks(const std::filesystem::path& document, std::string_view keyword) {
  std::vector<std::string> blocks;
  const Bytes text = readWholeFile(document);
  std::string line(1, '\t');
  line.append(keyword);
  for (size_t at = text.find(line); at != Bytes::npos; at = text.find(line, at + 1)) {
    const size_t end = at + line.size();
    if ((at != 0 && text[at - 1] != '\n') || end >= text.size() || (text[end] != '\r' && text[end] != '\n'))
      continue;
    const size_t next = text.find('\n', end);
    if (next != Bytes::npos) blocks.push_back(text.substr(next + 1));
  }
  return blocks;
}

// NAME_txt.gmf beside NAME.gmf.
inline std::filesystem::path twinDocument(const std::filesystem::path& binary) {
  return binary.parent_path() / (binary.stem().string() + "_txt.gmf");
}

}  // namespace gmf::test
