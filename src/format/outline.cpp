/*
 * Builds the block tree and the value lines of a document in one pass, as views into its text. A
 * keyword line looks like any other until the "{" after it is read, so it is first kept as a value
 * line and then taken back to become the block's keyword. Open blocks form a stack of indices into
 * the block list, and the parent indices later give the path of labels.
 */
#include "format/outline.hpp"

namespace gmf {

std::string blockLabel(std::string_view keyword, std::string_view name) {
  std::string s(keyword);
  if (!name.empty()) s.append(" \"").append(name).append("\"");
  return s;
}

std::string OutlineBlock::label() const { return blockLabel(keyword, name); }

std::string Outline::pathOf(int block) const { return pathThrough(blocks, block); }

namespace {

bool endsWith(std::string_view s, std::string_view tail) {
  // The size test comes first, because the subtraction would wrap for an s shorter than tail.
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

OutlineLine splitValueLine(std::string_view content, int block, size_t begin) {
  const size_t tagEnd = content.find_first_of("\t ");
  OutlineLine line{content.substr(0, tagEnd), {}, block, begin};
  if (tagEnd != std::string_view::npos) {
    // Only a TAB ends the value, so "*A", TAB, "x y", TAB, "z" gives the value "x y".
    const std::string_view rest = content.substr(tagEnd + 1);
    line.value = rest.substr(0, rest.find('\t'));
  }
  return line;
}

bool isItemList(std::string_view keyword) {
  static constexpr std::string_view kLists[] = {"*MESH_VERTEX_LIST", "*MESH_FACE_LIST", "*MESH_TVERTLIST",
                                                "*MESH_TFACELIST",   "*MESH_CVERTLIST", "*MESH_CFACELIST",
                                                "*MESH_NORMALS"};
  for (const std::string_view list : kLists) {
    if (keyword == list) return true;
  }
  return false;
}

}  // namespace

Outline outlineOf(std::string_view document, bool itemLines) {
  Outline o;
  std::vector<int> open;
  std::vector<bool> named;
  size_t previousStart = 0;
  bool previousIsValue = false;  // the last line read was a value line (or an item line left out)
  OutlineLine leftOut;           // that item line, while it may still turn out to be a keyword line
  bool previousLeftOut = false;
  for (size_t start = 0; start < document.size();) {
    size_t end = document.find('\n', start);
    if (end == std::string_view::npos) end = document.size();
    std::string_view content = document.substr(start, end - start);
    if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
    // For a line of blanks alone the search gives npos, which min turns into the full length,
    // leaving the line empty.
    content.remove_prefix(std::min(content.find_first_not_of("\t "), content.size()));
    const size_t next = end < document.size() ? end + 1 : end;
    const int current = open.empty() ? -1 : open.back();

    if (content == "{") {
      OutlineBlock b;
      b.parent = current;
      b.body = next;
      b.close = document.size();
      if (previousIsValue) {  // the keyword line was taken for a value line; it is the block's
        b.keyword = previousLeftOut ? leftOut.tag : o.lines.back().tag;
        b.begin = previousStart;
        if (!previousLeftOut) o.lines.pop_back();
      } else {
        b.begin = start;
      }
      open.push_back(static_cast<int>(o.blocks.size()));
      named.push_back(false);
      o.blocks.push_back(b);
      previousIsValue = false;
    } else if (content == "}") {
      if (!open.empty()) {
        o.blocks[static_cast<size_t>(open.back())].close = start;
        open.pop_back();
        named.pop_back();
      }
      previousIsValue = false;
    } else if (!content.empty() && !itemLines && current >= 0 &&
               isItemList(o.blocks[static_cast<size_t>(current)].keyword)) {
      // Held back rather than dropped: if "{" comes next, this line was a nested block's keyword.
      // The continue below skips the reset that would clear the flag at once.
      leftOut = splitValueLine(content, current, start);
      previousIsValue = true;
      previousLeftOut = true;
      previousStart = start;
      start = next;
      continue;
    } else if (!content.empty()) {
      o.lines.push_back(splitValueLine(content, current, start));
      const OutlineLine& line = o.lines.back();
      // The flag, not an empty name, tells whether a name was met, so an empty first name is not
      // replaced by a later one.
      if (current >= 0 && !named.back() && endsWith(line.tag, "_NAME")) {
        o.blocks[static_cast<size_t>(current)].name = line.value;
        named.back() = true;
      }
      previousIsValue = true;
      previousStart = start;
    }
    // Blank lines leave both flags alone, so a keyword still reaches a "{" that stands after an
    // empty line.
    if (!content.empty()) previousLeftOut = false;
    start = next;
  }
  return o;
}

}  // namespace gmf
