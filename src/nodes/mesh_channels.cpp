#include "nodes/mesh_channels.hpp"

#include "format/records.hpp"
#include "format/word_bytes.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace gmf::compiler {

namespace {

void putValue(char* values, size_t k, uint32_t v) {
  for (size_t b = 0; b < 4; ++b) values[4 * k + b] = static_cast<char>(v >> (8 * b));
}

uint32_t loadValue(std::string_view data, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Walks one item line of a list in place, the way nearly every line of a large mesh is written:
// leading TABs, the expected tag, the expected number, and the values as plain decimals, each ending
// right at its TAB or at the line's CR LF (or LF). Anything else (another tag or number, blanks after
// a number, exponents, quotes, long digit runs, missing or extra parts, an index out of range, a line
// without an ending) is left to the general path, which gives the same values and the errors; so this
// only has to recognise the plain form exactly.
class ItemScanner {
 public:
  explicit ItemScanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()), start_(p_) {}

  size_t consumed() const { return static_cast<size_t>(p_ - start_); }

  // Leading blanks, the tag (or its other spelling) and the number, each up to its TAB; the number
  // may stand right-aligned after blanks.
  bool head(std::string_view tag, std::string_view other, int64_t number) {
    while (p_ != end_ && (*p_ == '\t' || *p_ == ' ')) ++p_;
    if (!word(tag) && (other.empty() || !word(other))) return false;
    // The number as it is nearly always written: its digits and the TAB, checked a word at a time.
    if (end_ - p_ >= 8 && number < 10000000) {
      const uint64_t w = words::load8(p_);
      const auto k = static_cast<unsigned>(decimalDigits(static_cast<uint64_t>(number)));
      const uint64_t within = (uint64_t{1} << (8 * k)) - 1;
      if ((words::nonDigits(w) & within) == 0 && ((w >> (8 * k)) & 0xFF) == '\t' &&
          words::leadingDigits(w, k) == static_cast<uint64_t>(number)) {
        p_ += k + 1;
        return true;
      }
    }
    while (p_ != end_ && *p_ == ' ') ++p_;
    const char* const digits = p_;
    int64_t n = 0;
    while (p_ != end_ && isDigit(*p_) && p_ - digits < 18) n = n * 10 + (*p_++ - '0');
    if (p_ == digits || p_ == end_ || *p_ != '\t' || n != number) return false;
    ++p_;
    return true;
  }
  // A face part's label ("A:", "*MESH_MTLID").
  bool label(std::string_view l) {
    if (static_cast<size_t>(end_ - p_) < l.size() || !same(p_, l)) return false;
    p_ += l.size();
    return true;
  }
  // A plain decimal; last tells whether the line must end after it.
  bool real(bool last, float& value) {
    uint64_t m = 0;
    int fraction = 0;
    bool negative = false;
    if (!decimal(m, fraction, negative, true) || !finish(last)) return false;
    const double magnitude = fraction == 0 ? static_cast<double>(m) : static_cast<double>(m) / kPow10[fraction];
    value = static_cast<float>(negative ? -magnitude : magnitude);
    return true;
  }
  // A whole decimal; a point hands the line to the general path, which refuses it.
  bool integer(bool last, uint32_t& value) {
    uint64_t m = 0;
    int fraction = 0;
    bool negative = false;
    if (!decimal(m, fraction, negative, false) || m > (negative ? 0x80000000u : 0x7FFFFFFFu)) return false;
    if (!finish(last)) return false;
    value = negative ? static_cast<uint32_t>(0 - m) : static_cast<uint32_t>(m);
    return true;
  }

 private:
  static bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
  // The count of decimal digits of v (1 for 0), from its bit width and one comparison.
  static int decimalDigits(uint64_t v) {
    static constexpr uint64_t kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    v |= 1;  // the same count, and 1 for 0
    const int estimate = std::bit_width(v) * 1233 >> 12;
    return estimate + (v >= kTens[estimate] ? 1 : 0);
  }

  // w and the TAB after it.
  bool word(std::string_view w) {
    const size_t n = w.size();
    if (static_cast<size_t>(end_ - p_) <= n || p_[n] != '\t' || !same(p_, w)) return false;
    p_ += n + 1;
    return true;
  }
  // Whether p starts with w. Tags and labels are short: compared in overlapping words, not by a call.
  static bool same(const char* p, std::string_view w) {
    const size_t n = w.size();
    if (n >= 8 && n <= 24) {
      return load(p) == load(w.data()) && load(p + n / 2 - 4) == load(w.data() + n / 2 - 4) &&
             load(p + n - 8) == load(w.data() + n - 8);
    }
    if (n == 2) return load2(p) == load2(w.data());
    return std::memcmp(p, w.data(), n) == 0;
  }
  static uint16_t load2(const char* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  static uint64_t load(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  // Blanks, an optional minus, digits, and where point is set an optional point and more digits.
  bool decimal(uint64_t& m, int& fraction, bool& negative, bool point) {
    while (p_ != end_ && *p_ == ' ') ++p_;
    if (p_ != end_ && *p_ == '-') {
      negative = true;
      ++p_;
    }
    const char* const digitsStart = p_;
    while (p_ != end_ && isDigit(*p_)) m = m * 10 + static_cast<uint64_t>(*p_++ - '0');
    auto digits = p_ - digitsStart;
    if (point && p_ != end_ && *p_ == '.') {
      const char* const fractionStart = ++p_;
      while (p_ != end_ && isDigit(*p_)) m = m * 10 + static_cast<uint64_t>(*p_++ - '0');
      fraction = static_cast<int>(p_ - fractionStart);
      digits += fraction;
    }
    return digits > 0 && digits <= 18 && m <= (uint64_t{1} << 53);
  }
  // The character after a number: its TAB, or for the last part the line's CR LF or LF.
  bool finish(bool last) {
    if (p_ == end_) return false;
    if (!last) return *p_++ == '\t';
    if (*p_ == '\n') {
      ++p_;
      return true;
    }
    if (*p_ == '\r' && end_ - p_ >= 2 && p_[1] == '\n') {
      p_ += 2;
      return true;
    }
    return false;
  }

  const char* p_;
  const char* const end_;
  const char* const start_;
};

constexpr std::string_view kFaceLabels[] = {"A:", "B:", "C:", "*MESH_MTLID"};

// What item i of a list must be called: its tag and number. Normals alternate a face's normal,
// numbered by the face, with its corners' normals, numbered by the corners' vertices.
struct ItemName {
  std::string_view tag;
  std::string_view other;
  int64_t number;  // -1 where there is nothing to compare with
};

// One item in place: its values in values[], and the bytes of its line; 0 when the general path must
// read it.
size_t scanItem(std::string_view text, ListKind kind, const ItemName& name, uint32_t limit, char* values) {
  ItemScanner s(text);
  if (!s.head(name.tag, name.other, name.number)) return 0;
  switch (kind) {
    case ListKind::Reals:
    case ListKind::Normals:
      for (size_t k = 0; k < 3; ++k) {
        float v = 0;
        if (!s.real(k == 2, v)) return 0;
        putValue(values, k, std::bit_cast<uint32_t>(v));
      }
      break;
    case ListKind::Face:
      for (size_t k = 0; k < 4; ++k) {
        uint32_t v = 0;
        if (!s.label(kFaceLabels[k]) || !s.integer(k == 3, v) || (k < 3 && v >= limit)) return 0;
        putValue(values, k, v);
      }
      break;
    case ListKind::Indices:
      for (size_t k = 0; k < 3; ++k) {
        uint32_t v = 0;
        if (!s.integer(k == 2, v) || v >= limit) return 0;
        putValue(values, k, v);
      }
      break;
  }
  return s.consumed();
}

std::string plural(int64_t n, std::string_view one) {
  return std::to_string(n) + " " + std::string(one) + (n == 1 ? "" : "s");
}

// An item's number as written, without the blanks that right-align a face's.
std::string numberOf(const ValueLine& item) {
  std::string_view n = item.part(1);
  while (!n.empty() && n.front() == ' ') n.remove_prefix(1);
  return std::string(n);
}

// The general path's checks of one item line against its name and the list's rules.
class ItemChecks {
 public:
  ItemChecks(const DocumentReader& doc, const ListSpec& spec, ListKind kind) : doc_(doc), spec_(spec), kind_(kind) {}

  // The next line must be an item, not the list's end.
  void notEnded(const Field& f, int64_t done) const {
    if (f.text != "}") return;
    doc_.fail(spec_.countLine, std::string(spec_.countTag) + " is " + std::to_string(spec_.count) + ", but " +
                                   std::string(spec_.list) + " ends at line " + std::to_string(f.line) + " after " +
                                   plural(done, "item"));
  }

  void name(const ValueLine& item, const ItemName& name, std::string_view corner) const {
    if (item.tag() != name.tag && (name.other.empty() || item.tag() != name.other)) {
      item.fail(std::string(item.tag()) + " where " + std::string(name.tag) + " was expected in " +
                std::string(spec_.list));
    }
    int64_t number = 0;
    if (readInteger(item.at(1), number) != NumberStatus::Ok || number != name.number) {
      item.fail(std::string(item.tag()) + " " + numberOf(item) + " where " + std::to_string(name.number) +
                " was expected" + (corner.empty() ? std::string() : " (" + std::string(corner) + ")"));
    }
    const size_t parts = kind_ == ListKind::Face ? 6 : 5;
    item.at(parts - 1);
    if (item.size() > parts) {
      item.fail(std::string(item.tag()) + " " + std::to_string(name.number) + " has more than its " +
                (kind_ == ListKind::Face ? "four" : "three") + " values");
    }
  }

  // A face's part: its label, then a whole integer.
  int32_t facePart(const ValueLine& item, size_t k) const {
    const std::string_view part = item.part(2 + k);
    const std::string_view label = kFaceLabels[k];
    if (!part.starts_with(label)) {
      item.fail(std::string(item.tag()) + " " + numberOf(item) + ": expected " + std::string(label) +
                " and its value, not " + std::string(part));
    }
    int64_t v = 0;
    if (readInteger(part.substr(label.size()), v) == NumberStatus::Ok && v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
      return static_cast<int32_t>(v);
    }
    return toInteger(doc_, item.line(), part.substr(label.size()), std::string(item.tag()) + " " + std::string(label));
  }

  // A corner's index must name one of the indexed items.
  void inRange(const ValueLine& item, size_t k, int32_t v) const {
    if (v >= 0 && v < spec_.indexLimit) return;
    static constexpr std::string_view kCorners[] = {"A", "B", "C"};
    const std::string range = spec_.indexLimit > 0 ? " (0 to " + std::to_string(spec_.indexLimit - 1) + ")" : "";
    item.fail(std::string(item.tag()) + " " + numberOf(item) + ": corner " + std::string(kCorners[k]) +
              " is " + std::to_string(v) + ", but there are " + std::to_string(spec_.indexLimit) + " " +
              std::string(spec_.indexes) + range);
  }

 private:
  const DocumentReader& doc_;
  const ListSpec& spec_;
  ListKind kind_;
};

// Items' values gathered and appended a few thousand bytes at a time: lists run to millions of items.
class ItemValues {
 public:
  ItemValues(Bytes& out, size_t width) : out_(out), width_(width) {}
  // Room for the next item's values.
  char* next() {
    if (used_ + width_ > sizeof buffer_) flush();
    return buffer_ + used_;
  }
  void taken() { used_ += width_; }
  void flush() {
    out_.append(buffer_, used_);
    used_ = 0;
  }

 private:
  Bytes& out_;
  size_t width_;
  size_t used_ = 0;
  char buffer_[4096];
};

}  // namespace

void compileMeshList(Context& ctx, const ListSpec& spec, ListKind kind, Bytes& out) {
  DocumentReader& doc = ctx.doc;
  const size_t openedAt = doc.nextLine() - 1;
  doc.open();
  const size_t width = kind == ListKind::Face ? 16 : 12;
  const ItemChecks checks(doc, spec, kind);
  const auto limit = static_cast<uint32_t>(std::clamp<int64_t>(spec.indexLimit, 0, 0xFFFFFFFFu));
  ItemValues gathered(out, width);
  for (int64_t i = 0; i < spec.count; ++i) {
    ItemName name{spec.item, spec.otherItem, i};
    if (kind == ListKind::Normals) {
      const int64_t face = i / 4;
      if (i % 4 == 0) {
        name = {"*MESH_FACENORMAL", {}, face};
      } else if (spec.faceListAt != static_cast<size_t>(-1)) {
        const auto vertex = static_cast<int32_t>(loadValue(out, spec.faceListAt + 16 * static_cast<size_t>(face) +
                                                                    4 * static_cast<size_t>(i % 4 - 1)));
        name = {"*MESH_VERTEXNORMAL", {}, vertex};
      } else {
        name = {"*MESH_VERTEXNORMAL", {}, -1};
      }
    }
    char* const values = gathered.next();
    if (name.number >= 0) {
      if (const size_t n = scanItem(doc.unread(), kind, name, limit, values); n != 0) {
        doc.consumeLine(n);
        gathered.taken();
        continue;
      }
    }
    const Field f = doc.readField();
    checks.notEnded(f, i);
    const ValueLine item(doc, f);
    if (name.number >= 0) {
      const std::string corner = kind == ListKind::Normals && i % 4 != 0
                                     ? std::string("corner ") + "ABC"[i % 4 - 1] + " of face " + std::to_string(i / 4)
                                     : std::string();
      checks.name(item, name, corner);
    } else if (item.tag() != name.tag) {
      item.fail(std::string(item.tag()) + " where " + std::string(name.tag) + " was expected in " + std::string(spec.list));
    }
    auto put = [values](size_t k, uint32_t v) { putValue(values, k, v); };
    switch (kind) {
      case ListKind::Reals:
      case ListKind::Normals:
        for (size_t k = 0; k < 3; ++k) put(k, std::bit_cast<uint32_t>(item.real(2 + k)));
        break;
      case ListKind::Face:
        for (size_t k = 0; k < 4; ++k) {
          const int32_t v = checks.facePart(item, k);
          if (k < 3) checks.inRange(item, k, v);
          put(k, static_cast<uint32_t>(v));
        }
        break;
      case ListKind::Indices:
        for (size_t k = 0; k < 3; ++k) {
          const int32_t v = item.integer(2 + k);
          checks.inRange(item, k, v);
          put(k, static_cast<uint32_t>(v));
        }
        break;
    }
    gathered.taken();
  }
  gathered.flush();
  if (!doc.atEnd()) {
    if (const Field next = doc.peekField(); next.text != "}") {
      doc.fail(spec.countLine, std::string(spec.countTag) + " is " + std::to_string(spec.count) + ", but " +
                                   std::string(spec.list) + " holds more: line " + std::to_string(next.line) +
                                   " is one item too many");
    }
  }
  doc.close(spec.list, openedAt);
}

size_t TagLines::take(const ValueLine& line) {
  const std::string_view tag = line.tag();
  for (size_t r = 0; r < rows_.size(); ++r) {
    if (rows_[r].tag != tag && (rows_[r].other.empty() || rows_[r].other != tag)) continue;
    if (lines_[r] != 0 && !rows_[r].repeats) {
      line.fail(std::string(tag) + " is given twice (first at line " + std::to_string(lines_[r]) + ")");
    }
    lines_[r] = line.line();
    return r;
  }
  std::string message = std::string(tag.empty() ? std::string_view("(empty line)") : tag) + " is not a field of " +
                        std::string(block_);
  size_t best = 4;
  std::string_view nearest;
  for (const Row& row : rows_) {
    if (const size_t d = records::editDistance(tag, row.tag); d < best) {
      best = d;
      nearest = row.tag;
    }
  }
  if (!nearest.empty()) message += " (did you mean " + std::string(nearest) + "?)";
  line.fail(message);
}

void TagLines::checkComplete(const DocumentReader& doc, size_t closingLine, const std::string& owner) const {
  for (size_t r = 0; r < rows_.size(); ++r) {
    if (rows_[r].required && lines_[r] == 0) doc.fail(closingLine, owner + " has no " + std::string(rows_[r].tag) + " line");
  }
}

namespace {

enum ChannelRow : size_t { Reserved, VertexCount, VertexList, FaceCount, FaceList };
constexpr TagLines::Row kChannelRows[] = {
    {kReservedTag, {}, false},
    {"*MESH_NUMTVERTEX"},
    {"*MESH_TVERTLIST"},
    {"*MESH_NUMTFACES", "*MESH_NUMTVFACES"},
    {"*MESH_TFACELIST"},
};

}  // namespace

void compileMappingChannel(Context& ctx, const ValueLine& keywordLine, int32_t faceCount,
                         std::string_view objectName, Bytes& out) {
  DocumentReader& doc = ctx.doc;
  auto scope = doc.enter("*MESH_MAPPINGCHANNEL");
  const int32_t channel = keywordLine.integer();
  doc.open();
  // Fields the game always writes as 0, 0, 0 and the two counts again; other values come as a
  // "*RESERVED" line of their 20 bytes. They are filled in once both counts are known.
  const size_t fields = out.size();
  out.resize(fields + 32);
  Bytes kept;
  int32_t vertices = 0;
  int32_t faces = 0;
  TagLines lines(kChannelRows, "*MESH_MAPPINGCHANNEL");
  const std::string owner = "mapping channel " + std::to_string(channel);
  for (;;) {
    const Field f = doc.readField();
    if (f.text == "}") {
      lines.checkComplete(doc, f.line, owner);
      break;
    }
    if (f.text.empty()) continue;
    const ValueLine line(doc, f);
    switch (lines.take(line)) {
      case Reserved: kept = line.byteRun(20); break;
      case VertexCount: vertices = line.integer(); break;
      case FaceCount:
        faces = line.integer();
        if (std::max(faces, 0) != std::max(faceCount, 0)) {
          line.fail("object " + std::string(objectName) + ": mapping channel " + std::to_string(channel) + " has " +
                    std::to_string(faces) + " texture faces, the mesh " + std::to_string(faceCount));
        }
        break;
      case VertexList:
        if (lines.lineOf(VertexCount) == 0 || lines.lineOf(FaceList) != 0) {
          line.fail("*MESH_TVERTLIST needs its *MESH_NUMTVERTEX line before it and its *MESH_TFACELIST after it");
        }
        compileMeshList(ctx,
                           ListSpec{"*MESH_TVERTLIST", "*MESH_TVERT", {}, "*MESH_NUMTVERTEX", lines.lineOf(VertexCount),
                                    std::max(vertices, 0), {}, 0},
                           ListKind::Reals, out);
        break;
      case FaceList:
        if (lines.lineOf(FaceCount) == 0 || lines.lineOf(VertexList) == 0) {
          line.fail("*MESH_TFACELIST needs its *MESH_NUMTFACES line and its *MESH_TVERTLIST before it");
        }
        compileMeshList(ctx,
                           ListSpec{"*MESH_TFACELIST", "*MESH_TFACE", {}, "*MESH_NUMTFACES", lines.lineOf(FaceCount),
                                    std::max(faces, 0), "texture vertices in the channel", std::max(vertices, 0)},
                           ListKind::Indices, out);
        break;
    }
  }
  Bytes head;
  for (int32_t v : {channel, vertices, 0, faces, 0, 0, vertices, faces}) appendInteger(head, v);
  if (!kept.empty()) {
    head.replace(8, 4, kept, 0, 4);
    head.replace(16, 16, kept, 4, 16);
  }
  out.replace(fields, head.size(), head);
}

}  // namespace gmf::compiler

namespace gmf::decompiler {

namespace {

int32_t loadInteger(std::string_view data, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

// Item numbers 0, 1, 2 ... counted up in their decimal text instead of formatted anew for each line.
class ItemNumber {
 public:
  ItemNumber() { digits_[first_] = '0'; }
  std::string_view text() const { return {digits_ + first_, sizeof digits_ - first_}; }
  void next() {
    for (size_t k = sizeof digits_; k-- > first_;) {
      if (digits_[k] != '9') {
        ++digits_[k];
        return;
      }
      digits_[k] = '0';
    }
    digits_[--first_] = '1';
  }

 private:
  // Right-aligned; as wide as a number text may be, so that no copy of it can be thought to overrun.
  char digits_[kMaxNumberText] = {};
  size_t first_ = sizeof digits_ - 1;
};

// Room for what follows an item line's prefix: its number and three values, each with a TAB.
constexpr size_t kItemRoom = 4 * (1 + kMaxNumberText);

char* putTab(char* at) {
  *at = '\t';
  return at + 1;
}

// A list block at level tabs: keyword, brace, items one level deeper, brace.
template <typename Items>
void writeList(DocumentWriter& out, int tabs, std::string_view keyword, Items items) {
  out.open(tabs, keyword);
  items();
  out.close(tabs);
}

// The texture and colour sections share a layout: vertex count, vertex list, face count, face list.
// The face list holds one item per face of the mesh; the count line shows the stored count.
void writeChannelLists(Context& ctx, int tabs, int32_t vertices, int32_t storedFaces, int32_t meshFaces,
                       std::string_view vertexCountTag, std::string_view vertexListTag, std::string_view faceCountTag,
                       std::string_view faceListTag) {
  DocumentWriter& out = ctx.out;
  out.integer(tabs, vertexCountTag, vertices);
  writeList(out, tabs, vertexListTag, [&] { writeRealItems(ctx, tabs + 1, "*MESH_TVERT", vertices); });
  out.integer(tabs, faceCountTag, storedFaces);
  writeList(out, tabs, faceListTag, [&] { writeIndexItems(ctx, tabs + 1, "*MESH_TFACE", meshFaces); });
}

void writeMappingChannels(Context& ctx, int tabs, int32_t meshFaces) {
  BinaryReader& in = ctx.in;
  DocumentWriter& out = ctx.out;
  if (in.getInteger() != 1) return;
  const int32_t channels = in.getInteger();
  for (int32_t c = 0; c < channels; ++c) {
    const int32_t channel = in.getInteger();
    const int32_t vertices = in.getInteger();
    Bytes kept(in.getBytes(4));
    const int32_t faces = in.getInteger();
    kept.append(in.getBytes(16));  // zeros and the two counts again, as the game writes them
    Bytes usual(12, '\0');
    appendInteger(usual, vertices);
    appendInteger(usual, faces);
    out.integer(tabs, "*MESH_MAPPINGCHANNEL", channel);
    out.line(tabs, "{");
    if (kept != usual) out.text(tabs + 1, kReservedTag, bytesToByteList(kept));
    writeChannelLists(ctx, tabs + 1, vertices, faces, meshFaces, "*MESH_NUMTVERTEX", "*MESH_TVERTLIST",
                      "*MESH_NUMTFACES", "*MESH_TFACELIST");
    out.close(tabs);
  }
}

}  // namespace

void writeRealItems(Context& ctx, int tabs, std::string_view tag, int32_t count) {
  BinaryReader& in = ctx.in;
  DocumentWriter& out = ctx.out;
  const std::string prefix = DocumentWriter::linePrefix(tabs, tag);
  ItemNumber number;
  for (int32_t i = 0; i < count; ++i, number.next()) {
    const float x = in.getFloat();
    const float y = in.getFloat();
    const float z = in.getFloat();
    char* at = putPiece(out.beginLine(prefix, kItemRoom), number.text());
    at = writeReal(putTab(at), x);
    at = writeReal(putTab(at), y);
    out.endLine(writeReal(putTab(at), z));
  }
}

void writeIndexItems(Context& ctx, int tabs, std::string_view tag, int32_t count) {
  BinaryReader& in = ctx.in;
  DocumentWriter& out = ctx.out;
  const std::string prefix = DocumentWriter::linePrefix(tabs, tag);
  ItemNumber number;
  for (int32_t i = 0; i < count; ++i, number.next()) {
    const int32_t a = in.getInteger();
    const int32_t b = in.getInteger();
    const int32_t c = in.getInteger();
    char* at = putPiece(out.beginLine(prefix, kItemRoom), number.text());
    at = writeInt(putTab(at), a);
    at = writeInt(putTab(at), b);
    out.endLine(writeInt(putTab(at), c));
  }
}

void decompileMeshChannels(Context& ctx, int level, const MeshShape& shape) {
  const int tabs = level + 1;
  if (shape.textureVertices > 0) {
    writeChannelLists(ctx, tabs, shape.textureVertices, shape.faces, shape.faces, "*MESH_NUMTVERTEX",
                      "*MESH_TVERTLIST", "*MESH_NUMTFACES", "*MESH_TFACELIST");
  }
  writeMappingChannels(ctx, tabs, shape.faces);
  if (shape.colourVertices > 0) {
    writeChannelLists(ctx, tabs, shape.colourVertices, shape.faces, shape.faces, "*MESH_NUMCVERTEX",
                      "*MESH_CVERTLIST", "*MESH_NUMCFACES", "*MESH_CFACELIST");
  }
  if (shape.faces <= 0) return;

  BinaryReader& in = ctx.in;
  DocumentWriter& out = ctx.out;
  const std::string_view data = in.data();
  out.open(tabs, "*MESH_NORMALS");
  const std::string facePrefix = DocumentWriter::linePrefix(tabs + 1, "*MESH_FACENORMAL");
  const std::string cornerPrefix = DocumentWriter::linePrefix(tabs + 2, "*MESH_VERTEXNORMAL");
  ItemNumber number;
  for (int32_t i = 0; i < shape.faces; ++i, number.next()) {
    const float fx = in.getFloat();
    const float fy = in.getFloat();
    const float fz = in.getFloat();
    char* at = putPiece(out.beginLine(facePrefix, kItemRoom), number.text());
    at = writeReal(putTab(at), fx);
    at = writeReal(putTab(at), fy);
    out.endLine(writeReal(putTab(at), fz));
    for (size_t corner = 0; corner < 3; ++corner) {
      const float x = in.getFloat();
      const float y = in.getFloat();
      const float z = in.getFloat();
      // The corner's vertex index in full, from the face list already read.
      const int32_t vertex = loadInteger(data, shape.faceList + 16 * static_cast<size_t>(i) + 4 * corner);
      at = writeInt(out.beginLine(cornerPrefix, kItemRoom), vertex);
      at = writeReal(putTab(at), x);
      at = writeReal(putTab(at), y);
      out.endLine(writeReal(putTab(at), z));
    }
  }
  out.close(tabs);
}

}  // namespace gmf::decompiler
