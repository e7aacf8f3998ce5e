// Shared by the robustness tests: the fuzz seeds (small hand-made valid files of every kind), the
// top-level chunk boundaries of a binary, and the round-trip check the fuzzer applies.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "format/bytes.hpp"

namespace gmf::test {

struct Seed {
  std::string name;
  Bytes bytes;
};
// The files of fuzz/seeds/binary or fuzz/seeds/document, sorted by name.
std::vector<Seed> seeds(std::string_view kind);

// The prefix lengths at which a valid binary is complete: after the header and after each top-level
// chunk, the object list (whose length may fall short of its size) taken to run to the end.
std::set<size_t> topLevelEnds(std::string_view binary);

// Empty when decompile -> compile -> decompile gives the first document again, or when it need not
// (the first decompile stopped, noted a text that cannot read back, or its document does not
// compile); otherwise what differs.
std::string roundTripFault(std::string_view binary);

}  // namespace gmf::test
