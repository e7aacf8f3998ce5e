// Where the objects of a document's object list start, found by one scan of its layout on several
// threads, so that the objects can be compiled side by side.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace gmf {

class Workers;

struct ObjectStart {
  size_t pos = 0;   // the offset of the object's keyword line
  size_t line = 0;  // its line number
};

// The lines from `from` on (a line start, line number `line`) that look like the keyword line of
// an object: indented as the line at `from`, starting with '*', and followed by a "{" line indented
// the same. The first is `from` itself when it looks so. These are hints: a reader checks each one.
// letGo, when given, is told of each range scanned.
std::vector<ObjectStart> findObjectStarts(std::string_view doc, size_t from, size_t line, Workers& workers,
                                          const std::function<void(size_t from, size_t to)>& letGo = {});

}  // namespace gmf
