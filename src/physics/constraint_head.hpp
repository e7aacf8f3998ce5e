// The opening every constraint of a constraint list shares (and the angular dashpot too): its name,
// its node transform and the names of the two bodies it joins.
#pragma once

#include <array>
#include <cstddef>

#include "format/records.hpp"
#include "nodes/node_tm.hpp"

namespace gmf::physics {

inline constexpr std::array<records::Row, 4> kHeadRows{{
    {.tag = "*NODE_NAME", .value = records::Value::Name},
    kNodeTMRow,
    {.tag = "*BODY1", .value = records::Value::Text},
    {.tag = "*BODY2", .value = records::Value::Text},
}};

// The head's rows followed by a kind's own.
template <size_t N>
constexpr std::array<records::Row, 4 + N> withHead(const std::array<records::Row, N>& own) {
  std::array<records::Row, 4 + N> rows{};
  for (size_t i = 0; i < 4; ++i) rows[i] = kHeadRows[i];
  for (size_t i = 0; i < N; ++i) rows[4 + i] = own[i];
  return rows;
}

// A constraint of a solver's list: its lines are read trimmed, and the log names it "solver.name".
constexpr records::Record constraintRecord(std::string_view keyword, ChunkHeader header,
                                           std::span<const records::Row> rows) {
  return {.keyword = keyword,
          .header = header,
          .rows = rows,
          .trimmed = true,
          .compileLog = "ConstraintSolver",
          .decompileLog = "GMID_ConstraintSolver",
          .qualified = true};
}

}  // namespace gmf::physics
