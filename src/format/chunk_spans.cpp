#include "format/chunk_spans.hpp"

#include <algorithm>

namespace gmf {

namespace {

constexpr size_t kFileHeaderSize = 7;  // "GMI" and the format version
// A reader may read a few fields of its own (a count) after its last line and before the header of
// the chunk it holds; the header is looked for this far past the span's first byte.
constexpr size_t kFieldsBeforeHeader = 16;

}  // namespace

std::string ChunkSpan::label() const { return blockLabel(keyword, name); }

std::string ChunkMap::pathOf(int span) const { return pathThrough(spans, span); }

int ChunkMap::spanAt(size_t offset) const {
  // Spans nest or lie apart, in the order they began: the innermost holding offset is the last that
  // began at or before it, or one of that one's ancestors.
  auto it = std::upper_bound(spans.begin(), spans.end(), offset,
                             [](size_t at, const ChunkSpan& s) { return at < s.begin; });
  if (it == spans.begin()) return -1;
  int s = static_cast<int>(it - spans.begin()) - 1;
  while (s >= 0 && offset >= spans[static_cast<size_t>(s)].end) s = spans[static_cast<size_t>(s)].parent;
  return s;
}

std::string ChunkMap::pathAt(size_t offset) const {
  if (offset >= fileSize) return "end of file";
  if (offset < kFileHeaderSize) return "file header";
  const int s = spanAt(offset);
  return s < 0 ? std::string("top level") : pathOf(s);
}

ChunkRecorder::ChunkRecorder(const BinaryReader& in, const ChunkRecorder& outer) : in_(in) {
  map_.fileSize = in.size();
  keepLines_ = outer.keepLines_;
  const Open& o = outer.open_.back();
  const ChunkSpan& s = outer.map_.spans[static_cast<size_t>(o.span)];
  map_.spans.push_back({s.begin, s.begin, -1, s.keyword, s.name});
  open_.push_back({0, o.level, o.form});
  lastEvent_ = in.position();
}

bool ChunkRecorder::canTakeOn(const ChunkRecorder& part, size_t from) const {
  return !open_.empty() && nextLines_.empty() && lastEvent_ == from && part.open_.size() == 1 &&
         part.open_[0].span == 0 && part.nextLines_.empty() && part.open_[0].level == open_.back().level &&
         part.map_.spans[0].keyword == map_.spans[static_cast<size_t>(open_.back().span)].keyword;
}

std::function<int(int)> ChunkRecorder::takeOn(ChunkRecorder& part) {
  Open& o = open_.back();
  const int outer = o.span;
  const int base = static_cast<int>(map_.spans.size()) - 1;
  auto spanOf = [outer, base](int span) { return span < 0 ? span : span == 0 ? outer : base + span; };
  std::vector<ChunkSpan>& from = part.map_.spans;
  // No reserve of the exact size here: taken on once per object, it would copy every span so far
  // each time (30,000 objects read ahead took 75 s); push_back grows the list geometrically.
  for (size_t i = 1; i < from.size(); ++i) {
    from[i].parent = spanOf(from[i].parent);
    map_.spans.push_back(std::move(from[i]));
  }
  ChunkSpan& s = map_.spans[static_cast<size_t>(outer)];
  if (s.name.empty()) s.name = std::move(from[0].name);
  const Open& p = part.open_[0];
  o.marked = o.marked || p.marked;
  o.childShortfall += p.childShortfall;
  o.unknown = o.unknown || p.unknown;
  const LengthCheck& l = part.lengths_;
  if (l.notGame > 0 && lengths_.notGame == 0) {
    lengths_.firstNotGame = l.firstNotGame;
    lengths_.firstNotGameSpan = spanOf(l.firstNotGameSpan);
  }
  if (l.notPayload > 0 && lengths_.notPayload == 0) {
    lengths_.firstNotPayload = l.firstNotPayload;
    lengths_.firstNotPayloadSpan = spanOf(l.firstNotPayloadSpan);
  }
  lengths_.chunks += l.chunks;
  lengths_.notGame += l.notGame;
  lengths_.notPayload += l.notPayload;
  for (const auto& [at, span] : l.strayHeaders) lengths_.strayHeaders.emplace_back(at, spanOf(span));
  for (const KeptLine& k : part.lines_) lines_.push_back({spanOf(k.span), k.tag, k.value});
  if (!part.texts_.empty()) partTexts_.push_back(std::move(part.texts_));
  lastEvent_ = part.lastEvent_;
  return spanOf;
}

void ChunkRecorder::opened(std::string_view keyword, int level, size_t begin, bool ownLines) {
  const int parent = current();
  map_.spans.push_back({begin, begin, parent, std::string(keyword), {}});
  if (ownLines) {
    const int span = static_cast<int>(map_.spans.size() - 1);
    for (AsideLine& l : nextLines_) {
      ChunkSpan& s = map_.spans.back();
      if (s.name.empty() && l.tag.ends_with("_NAME")) s.name = l.value.empty() ? "(null)" : l.value;
      if (keepLines_) lines_.push_back({span, texts_.emplace_back(std::move(l.tag)), texts_.emplace_back(std::move(l.value))});
    }
    nextLines_.clear();
  }
  open_.push_back({static_cast<int>(map_.spans.size() - 1), level, lengthForm(keyword)});
  open_.back().readFrom = lastEvent_;
  lastEvent_ = in_.position();
}

void ChunkRecorder::valueLine(std::string_view tag, std::string_view value, size_t begin) {
  if (keepLines_) {
    const std::string_view t = texts_.emplace_back(tag);
    const std::string_view v = texts_.emplace_back(value);
    lines_.push_back({current(), t, v});
  }
  if (open_.empty()) {
    map_.spans.push_back({begin, in_.position(), -1, std::string(tag), {}});
    return;
  }
  Open& o = open_.back();
  if (o.form && !o.form->marker.empty() && tag == o.form->marker) o.marked = true;
  ChunkSpan& s = map_.spans[static_cast<size_t>(o.span)];
  if (s.name.empty() && tag.ends_with("_NAME")) s.name = value.empty() ? "(null)" : std::string(value);
}

void ChunkRecorder::lineOfNextBlock(std::string_view tag, std::string_view value) {
  nextLines_.push_back({std::string(tag), std::string(value)});
}

void ChunkRecorder::closed(int level) {
  if (open_.empty() || open_.back().level != level) return;
  const Open o = open_.back();
  open_.pop_back();
  lastEvent_ = in_.position();
  ChunkSpan& s = map_.spans[static_cast<size_t>(o.span)];
  s.end = std::max(s.begin, in_.position());
  if (!o.form) return;
  Open* parentChunk = nullptr;
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
    if (it->form) {
      parentChunk = &*it;
      break;
    }
  }
  checkLengths(o, parentChunk);
}

void ChunkRecorder::checkLengths(const Open& o, Open* parentChunk) {
  const ChunkSpan& s = map_.spans[static_cast<size_t>(o.span)];
  const std::string_view data = in_.data();
  const std::string head = o.form->header.bytes();
  const std::string_view window = data.substr(s.begin, std::min(s.end - s.begin, head.size() + kFieldsBeforeHeader));
  size_t found = window.find(head);
  size_t at = s.begin + found;
  if (found == std::string_view::npos && o.readFrom < s.begin) {
    // A reader that writes a line of its chunk (a count) before the block's keyword line: the header
    // stands before the span, after whatever was read before.
    const size_t before = data.substr(o.readFrom, s.begin - o.readFrom).rfind(head);
    if (before != std::string_view::npos) {
      found = 0;
      at = o.readFrom + before;
    }
  }
  if (found == std::string_view::npos || s.end - at < 12) {
    lengths_.strayHeaders.emplace_back(s.begin, o.span);
    // Its extent is unknown, so is its parent's count: the stray header is warned about already.
    if (parentChunk) parentChunk->unknown = true;
    return;
  }
  const auto payload = static_cast<int64_t>(s.end - at - 12);
  const int64_t stored = storedLength(data.substr(at, 12));
  if (o.unknown) {
    if (parentChunk) parentChunk->unknown = true;
    return;
  }
  const Uncounted own = o.marked ? o.form->withMarker : o.form->own;
  const int64_t game = o.form->storesZero ? 0 : payload - o.childShortfall - own.game;
  const int64_t byPayload = o.form->storesZero ? 0 : payload - own.payload;
  if (parentChunk) parentChunk->childShortfall += payload - game;
  ++lengths_.chunks;
  if (stored != game && lengths_.notGame++ == 0) {
    lengths_.firstNotGame = at + 8;
    lengths_.firstNotGameSpan = o.span;
  }
  if (stored != byPayload && lengths_.notPayload++ == 0) {
    lengths_.firstNotPayload = at + 8;
    lengths_.firstNotPayloadSpan = o.span;
  }
}

Outline ChunkRecorder::outline() const {
  Outline o;
  o.blocks.reserve(map_.spans.size());
  for (const ChunkSpan& s : map_.spans) {
    // A top-level line has a span of its own but is no block.
    o.blocks.push_back({s.keyword, s.name, s.parent, s.begin, s.begin, s.end});
  }
  for (const KeptLine& l : lines_) o.lines.push_back({l.tag, l.value, placed(l.span), 0});
  return o;
}

void ChunkRecorder::stoppedAt(size_t offset, size_t headerBytes) {
  // The list that met the header it does not know has ended before it; the header still stands
  // in that list, not after it.
  for (ChunkSpan& s : map_.spans) {
    if (s.parent < 0 && s.end == offset && open_.empty()) s.end = std::min(in_.size(), offset + headerBytes);
  }
}

void ChunkRecorder::finish() {
  // What a stopped decompile was still reading runs to the end of what it could read.
  for (const Open& o : open_) map_.spans[static_cast<size_t>(o.span)].end = in_.size();
  open_.clear();
  // A block written aside and put in place later (a camera's transform) was opened before the block
  // that holds it: the spans are put in the order of their bytes, each inside the one that holds it.
  std::vector<ChunkSpan>& spans = map_.spans;
  std::vector<int> order(spans.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const ChunkSpan& x = spans[static_cast<size_t>(a)];
    const ChunkSpan& y = spans[static_cast<size_t>(b)];
    return x.begin != y.begin ? x.begin < y.begin : x.end > y.end;
  });
  newIndex_.assign(spans.size(), -1);
  for (size_t i = 0; i < order.size(); ++i) newIndex_[static_cast<size_t>(order[i])] = static_cast<int>(i);
  std::vector<ChunkSpan> sorted;
  sorted.reserve(spans.size());
  std::vector<int> holders;  // the chain of spans holding the one placed next
  for (const int old : order) {
    ChunkSpan s = std::move(spans[static_cast<size_t>(old)]);
    auto holds = [&](const ChunkSpan& h) {
      return s.end <= h.end && (s.begin < h.end || s.begin == h.begin);
    };
    while (!holders.empty() && !holds(sorted[static_cast<size_t>(holders.back())])) holders.pop_back();
    s.parent = holders.empty() ? -1 : holders.back();
    holders.push_back(static_cast<int>(sorted.size()));
    sorted.push_back(std::move(s));
  }
  spans = std::move(sorted);
}

int ChunkRecorder::placed(int span) const {
  return span < 0 || static_cast<size_t>(span) >= newIndex_.size() ? span : newIndex_[static_cast<size_t>(span)];
}

}  // namespace gmf
