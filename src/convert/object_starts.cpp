#include "convert/object_starts.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "format/word_bytes.hpp"
#include "files/workers.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gmf {

namespace {

#if !defined(__SSE2__)
using words::bytesEqual;
using words::kOnes;
using words::load8;

// How many bytes of a bytesEqual() mask are set, without a popcount instruction (which a build for
// every x86-64 cannot assume): the bytes' ones summed by one multiplication.
size_t countOf(uint64_t mask) { return static_cast<size_t>(((mask >> 7) * kOnes) >> 56); }
#endif

// Whether the byte at i ends a line: an LF, or a CR that no LF follows. This is the reader's count
// for LF, CR LF and lone CR line ends; a CR CR LF counts one too many, which only makes the starts
// found after it wrong, and a wrong start is never taken.
bool endsLine(std::string_view doc, size_t i) {
  return doc[i] == '\n' || (doc[i] == '\r' && (i + 1 >= doc.size() || doc[i + 1] != '\n'));
}

// Walks [a, b) once, counting its line ends into n (the byte after b is looked at), and calls
// brace(at, n) for each '{' with the line ends before it.
template <typename Brace>
void walk(std::string_view doc, size_t a, size_t b, size_t& n, Brace brace) {
  const char* d = doc.data();
  size_t i = a;
  auto oneByOne = [&](size_t to) {
    for (; i < to; ++i) {
      if (d[i] == '{') brace(i, n);
      n += endsLine(doc, i);
    }
  };
#if defined(__SSE2__)
  // Sixteen bytes at a time, the LFs, CRs and CR LF pairs summed in byte counters that are added up
  // before any can overflow; a block with a brace is taken byte by byte.
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), open = _mm_set1_epi8('{');
  const __m128i zero = _mm_setzero_si128();
  while (b - i >= 17) {  // seventeen: the byte after each block is looked at too
    __m128i ends = zero, pairs = zero;
    bool braced = false;
    for (int round = 0; round < 255 && b - i >= 17; ++round, i += 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(here, open)) != 0) {
        braced = true;
        break;
      }
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 1));
      const __m128i isCr = _mm_cmpeq_epi8(here, cr);
      ends = _mm_sub_epi8(ends, _mm_or_si128(_mm_cmpeq_epi8(here, lf), isCr));
      pairs = _mm_sub_epi8(pairs, _mm_and_si128(isCr, _mm_cmpeq_epi8(next, lf)));
    }
    const __m128i sums = _mm_sub_epi64(_mm_sad_epu8(ends, zero), _mm_sad_epu8(pairs, zero));
    n += static_cast<size_t>(_mm_cvtsi128_si64(sums)) + static_cast<size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    if (braced) oneByOne(i + 16);
  }
#else
  for (; b - i >= 9;) {  // nine: the byte after each word is looked at too
    const uint64_t w = load8(d + i);
    if (bytesEqual(w, '{')) {
      oneByOne(i + 8);
      continue;
    }
    const uint64_t lfs = bytesEqual(w, '\n');
    const uint64_t crs = bytesEqual(w, '\r');
    n += countOf(lfs);
    if (crs) {
      // A CR followed by an LF in the same word, and one in the last byte followed by the next word's.
      n += countOf(crs) - countOf((crs << 8) & lfs);
      if ((crs >> 63) && d[i + 8] == '\n') --n;
    }
    i += 8;
  }
#endif
  oneByOne(b);
}

// A slice of the document: the line ends in it, and the object starts whose "{" line starts in it.
struct Slice {
  size_t lineEnds = 0;
  std::vector<ObjectStart> starts;  // line numbers counted from the slice's start (0)
};

// Where the line before the line at pos starts: back over one line end (LF, CR LF, CR CR LF, CR).
size_t previousLineStart(std::string_view doc, size_t pos) {
  const char* d = doc.data();
  size_t end = pos;
  if (end > 0 && d[end - 1] == '\n') {
    --end;
    for (int cr = 0; cr < 2 && end > 0 && d[end - 1] == '\r'; ++cr) --end;
  } else if (end > 0 && d[end - 1] == '\r') {
    --end;
  }
  while (end > 0 && d[end - 1] != '\n' && d[end - 1] != '\r') --end;
  return end;
}

Slice scanSlice(std::string_view doc, size_t begin, size_t end, std::string_view indent,
                const std::function<void(size_t from, size_t to)>& letGo) {
  // Read a megabyte at a time, and let go of what was read: only the part being read stays resident.
  constexpr size_t kWindow = size_t{1} << 20;
  Slice s;
  const char* d = doc.data();
  const size_t k = indent.size();
  // A "{" line indented as the objects, starting in the slice: its keyword line is the one before.
  auto brace = [&](size_t at, size_t endsBefore) {
    const size_t line = at - k;
    if (at < begin + k || line >= end) return;
    const bool alone = at + 1 == doc.size() || d[at + 1] == '\r' || d[at + 1] == '\n';
    if (!alone || line == 0 || (d[line - 1] != '\n' && d[line - 1] != '\r') ||
        std::memcmp(d + line, indent.data(), k) != 0) {
      return;
    }
    const size_t keyword = previousLineStart(doc, line);
    if (keyword + k >= line || std::memcmp(d + keyword, indent.data(), k) != 0 || d[keyword + k] != '*') return;
    s.starts.push_back({keyword, endsBefore - 1});
  };
  for (size_t window = begin; window < end; window += kWindow) {
    const size_t windowEnd = std::min(window + kWindow, end);
    walk(doc, window, windowEnd, s.lineEnds, brace);
    if (letGo) letGo(window, windowEnd);
  }
  // A brace just after the slice whose line starts in it.
  for (size_t at = end; at < std::min(end + k, doc.size()); ++at) {
    if (d[at] == '{') brace(at, s.lineEnds);
  }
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
      parts.add([&, i] { slices[i] = scanSlice(doc, bound(i), bound(i + 1), indent, letGo); });
    }
    for (size_t i = 0; i < count; ++i) parts.wait(i);
  }
  std::vector<ObjectStart> starts;
  size_t first = line;  // the line number at the slice's start
  for (const Slice& s : slices) {
    for (const ObjectStart& o : s.starts) starts.push_back({o.pos, first + o.line});
    first += s.lineEnds;
  }
  return starts;
}

}  // namespace gmf
