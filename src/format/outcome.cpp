/*
 * Turns the outcome of a conversion into text for people: one warning with its place in the file,
 * the objects left out counted by keyword, and the word for a length rule.
 */
#include "format/outcome.hpp"

#include <algorithm>
#include <utility>

namespace gmf {

std::string Warning::describe(std::string_view file) const {
  std::string s(file);
  // A document line wins: when it is set, neither the offset nor the path is printed.
  if (line > 0) {
    s.append(":").append(std::to_string(line)).append(": warning: ");
  } else if (path.empty() && offset == 0) {
    s.append(": warning: ");
  } else {
    s.append(": warning: at byte ").append(std::to_string(offset));
    if (!path.empty()) s.append(" (in ").append(path).append(")");
    s.append(": ");
  }
  return s.append(message);
}

std::string leftOutSummary(const std::vector<LeftOutBlock>& blocks) {
  // The views point into blocks, which outlives this list. *FOO, *BAR, *FOO comes out as 2 *FOO, 1
  // *BAR.
  std::vector<std::pair<std::string_view, size_t>> kinds;  // in the order they were met
  for (const LeftOutBlock& b : blocks) {
    auto it = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == b.keyword; });
    if (it == kinds.end()) {
      kinds.emplace_back(b.keyword, 1);
    } else {
      ++it->second;
    }
  }
  if (kinds.empty()) return {};
  std::string s = "objects this build cannot compile were left out:";
  for (size_t i = 0; i < kinds.size(); ++i) {
    s.append(i ? ", " : " ").append(std::to_string(kinds[i].second)).append(" ").append(kinds[i].first);
  }
  return s;
}

std::string_view lengthRuleWord(LengthRule rule) { return rule == LengthRule::Payload ? "payload" : "game"; }

}  // namespace gmf
