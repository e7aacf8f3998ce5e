#include "core/object_starts.hpp"

#include <algorithm>
#include <cstring>

#include "core/document_reader.hpp"
#include "core/workers.hpp"

namespace gmf {

namespace {

// A slice of the document: the lines that start in it, and the candidates among them.
struct Slice {
  size_t lines = 0;  // lines starting in the slice
  std::vector<ObjectStart> starts;  // line numbers counted from the slice's first line (0)
  bool opensWithBrace = false;  // its first line is a "{" line, whose keyword line is in the slice before
  bool endsWithKeyword = false; // its last line could be an object's keyword line
  size_t lastStart = 0;
};

// A line starts at q when the byte before ends a line: an LF, or a CR that is not the first byte
// of CR LF or CR CR LF.
bool lineStartsAt(std::string_view doc, size_t q) {
  if (q == 0) return true;
  const char before = doc[q - 1];
  if (before == '\n') return true;
  if (before != '\r' || q >= doc.size()) return before == '\r';
  if (doc[q] == '\n') return false;
  return !(doc[q] == '\r' && q + 1 < doc.size() && doc[q + 1] == '\n');
}

// The scan lets go of what it has read every megabyte or so: only the part being read stays resident.
constexpr size_t kLetGoStep = size_t{1} << 20;

Slice scanSlice(std::string_view doc, size_t begin, size_t end, std::string_view indent,
                const std::function<void(size_t from, size_t to)>& letGo) {
  Slice s;
  size_t q = begin;
  size_t letGoAt = begin + kLetGoStep;
  size_t keptFrom = begin;
  while (q < end && !lineStartsAt(doc, q)) ++q;
  bool previousIsKeyword = false;
  size_t previousStart = 0;
  const size_t k = indent.size();
  while (q < end) {
    const LineEnd e = lineEndAt(doc, q);
    const size_t length = e.text - q;
    const bool indented = length > k && std::memcmp(doc.data() + q, indent.data(), k) == 0 &&
                          doc[q + k] != ' ' && doc[q + k] != '\t';
    const bool brace = indented && length == k + 1 && doc[q + k] == '{';
    if (brace) {
      if (s.lines == 0) {
        s.opensWithBrace = true;
      } else if (previousIsKeyword) {
        s.starts.push_back({previousStart, s.lines - 1});
      }
    }
    previousIsKeyword = indented && doc[q + k] == '*';
    previousStart = q;
    ++s.lines;
    if (e.next == q) break;  // the last line, without a line end
    q = e.next;
    if (letGo && q >= letGoAt) {
      letGo(keptFrom, q);
      keptFrom = q;
      letGoAt = q + kLetGoStep;
    }
  }
  if (letGo) letGo(keptFrom, std::max(q, end));
  s.endsWithKeyword = previousIsKeyword;
  s.lastStart = previousStart;
  return s;
}

}  // namespace

std::vector<ObjectStart> findObjectStarts(std::string_view doc, size_t from, size_t line, Workers& workers,
                                          const std::function<void(size_t from, size_t to)>& letGo) {
  if (from >= doc.size()) return {};
  size_t k = 0;
  while (from + k < doc.size() && (doc[from + k] == ' ' || doc[from + k] == '\t')) ++k;
  const std::string_view indent = doc.substr(from, k);
  // Slices of at least a few megabytes, a few for each thread so that uneven ones even out.
  constexpr size_t kSmallest = size_t{4} << 20;
  const size_t span = doc.size() - from;
  const size_t count = std::clamp<size_t>(span / kSmallest, 1, size_t{workers.threads()} * 4);
  std::vector<Slice> slices(count);
  auto bound = [&](size_t i) { return from + span / count * i + (i == count ? span % count : 0); };
  {
    Workers::Parts parts(workers);
    for (size_t i = 0; i < count; ++i) {
      parts.add([&, i] {
        slices[i] = scanSlice(doc, bound(i), bound(i + 1), indent, letGo);
      });
    }
    for (size_t i = 0; i < count; ++i) parts.wait(i);
  }

  std::vector<ObjectStart> starts;
  size_t first = line;  // the line number of the slice's first line
  for (size_t i = 0; i < count; ++i) {
    const Slice& s = slices[i];
    if (s.opensWithBrace && i > 0 && slices[i - 1].lines > 0 && slices[i - 1].endsWithKeyword) {
      starts.push_back({slices[i - 1].lastStart, first - 1});
    }
    for (const ObjectStart& o : s.starts) starts.push_back({o.pos, first + o.line});
    first += s.lines;
  }
  return starts;
}

}  // namespace gmf
