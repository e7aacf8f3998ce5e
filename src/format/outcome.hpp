// What a conversion hands back besides its output: the warnings about what will not come back as it
// was, the objects a compile left out, and the length rule a binary follows. Values, so that the
// command line, the window and the tests read fields and nobody parses a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gmf {

// A document's line (compile) or a binary's byte and chunk path (decompile), with what is unusual.
struct Warning {
  size_t line = 0;    // 1-based line of a document; 0 for a binary
  size_t offset = 0;  // 0-based byte of a binary
  std::string path;   // chunk path of a binary's byte, or the block path of a document's line
  std::string message;

  // "file:12: warning: message" or "file: warning: at byte 40 (in *SCENE): message" (or without a
  // place, for what concerns the whole file).
  std::string describe(std::string_view file) const;
  friend bool operator==(const Warning&, const Warning&) = default;
};

// An object block the compile could not convert and passed over.
struct LeftOutBlock {
  size_t line = 0;  // its keyword line
  std::string keyword;
  friend bool operator==(const LeftOutBlock&, const LeftOutBlock&) = default;
};

// "objects this build cannot compile were left out: 2 *FOO, 1 *BAR", or empty when none were.
std::string leftOutSummary(const std::vector<LeftOutBlock>& blocks);

// How a chunk's stored length is counted. The game's exporter counts a chunk's own fields and the
// stored lengths of the chunks it holds (some kinds less a few bytes, the physics kinds 0); the
// modding scene's files store the payload's length (a mesh 5 less, a simulation object 4 less, the
// physics kinds 0). The kinds' counts are in format/chunk.hpp.
enum class LengthRule { Game, Payload };

// The document line that names a rule other than the game's: "*LENGTHS" TAB "payload".
inline constexpr std::string_view kLengthsTag = "*LENGTHS";
std::string_view lengthRuleWord(LengthRule rule);

}  // namespace gmf
