#include "robustness/robustness.hpp"

#include <algorithm>

#include "format/chunk.hpp"
#include "convert/compiler.hpp"
#include "convert/decompiler.hpp"
#include "kinds.hpp"

namespace gmf::test {

std::vector<Seed> seeds(std::string_view kind) {
  std::vector<Seed> out;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(GMFKIT_FUZZ_SEEDS) / kind)) {
    if (e.is_regular_file()) out.push_back({e.path().filename().string(), readWholeFile(e.path())});
  }
  // Directory iteration has no specified order; sorting makes runs repeatable.
  std::sort(out.begin(), out.end(), [](const Seed& a, const Seed& b) { return a.name < b.name; });
  return out;
}

std::set<size_t> topLevelEnds(std::string_view binary) {
  std::set<size_t> ends{7};
  size_t at = 7;
  while (at + 12 <= binary.size()) {
    const ChunkHeader h = ChunkHeader::from(binary.substr(at, 8));
    if (h == header::ObjectList) break;
    // The model type chunk is 12 bytes in all, with no length to add, so one starting at 7 ends at
    // 19.
    at += h == header::ModelType ? 12 : 12 + static_cast<size_t>(storedLength(binary.substr(at)));
    ends.insert(at);
  }
  ends.insert(binary.size());
  return ends;
}

std::string roundTripFault(std::string_view binary) {
  const Kinds& kinds = standardKinds();
  LineLog log;
  const DecompileResult first = decompileBinary(binary, log, kinds);
  if (first.status != DecompileStatus::Successful) return {};
  for (const std::string& line : log.lines) {
    if (line.starts_with(kUnreadableNote)) return {};
  }
  const CompileResult compiled = compileDocument(first.document, log, kinds);
  if (!compiled.ok) return {};
  const DecompileResult second = decompileBinary(compiled.output, log, kinds);
  if (second.status != DecompileStatus::Successful) return "the compiled file stops: " + second.stopReason;
  if (second.document == first.document) return {};
  // Stops at the shorter end: "abc" against "abcd" differs at byte 3.
  const auto diff = std::mismatch(first.document.begin(), first.document.end(), second.document.begin(),
                                  second.document.end());
  const size_t at = static_cast<size_t>(diff.first - first.document.begin());
  return "the documents differ at byte " + std::to_string(at) + ": \"" + first.document.substr(at, 40) +
         "\" became \"" + second.document.substr(std::min(at, second.document.size()), 40) + "\"";
}

}  // namespace gmf::test
