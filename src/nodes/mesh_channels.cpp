#include "nodes/mesh_channels.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace gmf::compiler {

namespace {

// The value of a face part after its label ("A:   7" from the 3rd character on); a part shorter than
// its label has no value.
std::string_view after(std::string_view part, size_t label) { return part.substr(std::min(label, part.size())); }

}  // namespace

namespace {

void putValue(char* values, size_t k, uint32_t v) {
  for (size_t b = 0; b < 4; ++b) values[4 * k + b] = static_cast<char>(v >> (8 * b));
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Walks one item line of a list in place, the way nearly every line of a large mesh is written:
// leading TABs, tag, index, and the values as plain decimals, each ending right at its TAB or at the
// line's CR LF (or LF). Anything else (blanks after a number, exponents, quotes, long digit runs,
// missing or extra parts, a line without an ending) is left to the general path, which gives the
// same values and the errors; so this only has to recognise the plain form exactly.
class ItemScanner {
 public:
  explicit ItemScanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()), start_(p_) {}

  size_t consumed() const { return static_cast<size_t>(p_ - start_); }

  // Leading blanks, then the tag and the index parts, each up to its TAB.
  bool skipHead() {
    while (p_ != end_ && (*p_ == '\t' || *p_ == ' ')) ++p_;
    if (p_ == end_ || *p_ == '"') return false;
    return skipPart() && skipPart();
  }
  // A part's first n characters (a face's "A:" label), none of them a TAB or a line end.
  bool skipLabel(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) return false;
    for (size_t k = 0; k < n; ++k, ++p_) {
      if (*p_ == '\t' || *p_ == '\r' || *p_ == '\n') return false;
    }
    return true;
  }
  // A plain decimal; last tells whether the line must end after it.
  bool real(bool last, float& value) {
    uint64_t m = 0;
    int fraction = 0;
    bool negative = false;
    if (!decimal(m, fraction, negative) || !finish(last)) return false;
    const double magnitude = fraction == 0 ? static_cast<double>(m) : static_cast<double>(m) / kPow10[fraction];
    value = static_cast<float>(negative ? -magnitude : magnitude);
    return true;
  }
  bool integer(bool last, uint32_t& value) {
    uint64_t m = 0;
    int fraction = 0;
    bool negative = false;
    if (!decimal(m, fraction, negative) || fraction != 0 || m > (negative ? 0x80000000u : 0x7FFFFFFFu)) return false;
    if (!finish(last)) return false;
    value = negative ? static_cast<uint32_t>(0 - m) : static_cast<uint32_t>(m);
    return true;
  }

 private:
  static bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
  // High bit set in the bytes of w that are a TAB, CR or LF (no carries between bytes).
  static uint64_t stops(uint64_t w) {
    constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    const auto equal = [w](char c) {
      const uint64_t x = w ^ (kOnes * static_cast<unsigned char>(c));
      return ~(((x & kLows) + kLows) | x) & ~kLows;
    };
    return equal('\t') | equal('\r') | equal('\n');
  }

  bool skipPart() {
    // Tags run to twenty characters: eight at a time up to the first TAB or line end.
    for (; end_ - p_ >= 8; p_ += 8) {
      uint64_t w;
      std::memcpy(&w, p_, 8);
      if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
      if (const uint64_t hit = stops(w)) {
        p_ += std::countr_zero(hit) / 8;
        if (*p_ != '\t') return false;
        ++p_;
        return true;
      }
    }
    for (; p_ != end_; ++p_) {
      if (*p_ == '\t') {
        ++p_;
        return true;
      }
      if (*p_ == '\r' || *p_ == '\n') return false;
    }
    return false;
  }
  bool decimal(uint64_t& m, int& fraction, bool& negative) {
    while (p_ != end_ && *p_ == ' ') ++p_;
    if (p_ != end_ && *p_ == '-') {
      negative = true;
      ++p_;
    }
    const char* const digitsStart = p_;
    while (p_ != end_ && isDigit(*p_)) m = m * 10 + static_cast<uint64_t>(*p_++ - '0');
    auto digits = p_ - digitsStart;
    if (p_ != end_ && *p_ == '.') {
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

// One item in place: its values in values[], and the bytes of its line; 0 when the general path must
// read it.
size_t scanItem(std::string_view text, ListKind dataType, char* values) {
  ItemScanner s(text);
  if (!s.skipHead()) return 0;
  switch (dataType) {
    case ListKind::Reals:
      for (size_t k = 0; k < 3; ++k) {
        float v = 0;
        if (!s.real(k == 2, v)) return 0;
        putValue(values, k, std::bit_cast<uint32_t>(v));
      }
      break;
    case ListKind::Face:
      for (size_t k = 0; k < 4; ++k) {
        uint32_t v = 0;
        if (!s.skipLabel(k < 3 ? 2 : 11) || !s.integer(k == 3, v)) return 0;
        putValue(values, k, v);
      }
      break;
    case ListKind::Indices:
      for (size_t k = 0; k < 3; ++k) {
        uint32_t v = 0;
        if (!s.integer(k == 2, v)) return 0;
        putValue(values, k, v);
      }
      break;
  }
  return s.consumed();
}

}  // namespace

void read_ObjectGEOList(Context& frF, int64_t listAmount, ListKind dataType, Bytes& out) {
  DocumentReader& doc = frF.doc;
  doc.readField();  // "{"
  const size_t width = dataType == ListKind::Face ? 16 : 12;
  for (int64_t i = 0; i < listAmount; ++i) {
    // An item's values are gathered and appended at once: lists run to millions of items.
    char values[16];
    if (const size_t n = scanItem(doc.unread(), dataType, values); n != 0) {
      doc.consumeLine(n);
      out.append(values, width);
      continue;
    }
    const ValueLine item(doc, doc.readField());
    auto put = [&values](size_t k, uint32_t v) { putValue(values, k, v); };
    switch (dataType) {
      case ListKind::Reals:
        for (size_t k = 0; k < 3; ++k) put(k, std::bit_cast<uint32_t>(item.real(2 + k)));
        out.append(values, 12);
        break;
      case ListKind::Face:
        item.at(5);  // the one check for all four parts, read below without one
        for (size_t k = 0; k < 3; ++k) {
          put(k, static_cast<uint32_t>(toInteger(doc, item.line(), after(item.part(2 + k), 2))));
        }
        put(3, static_cast<uint32_t>(toInteger(doc, item.line(), after(item.part(5), 11))));
        out.append(values, 16);
        break;
      case ListKind::Indices:
        for (size_t k = 0; k < 3; ++k) put(k, static_cast<uint32_t>(item.integer(2 + k)));
        out.append(values, 12);
        break;
    }
  }
  doc.readField();  // "}"
}

void read_MappingChannel(Context& frF, const ValueLine& keywordLine, int32_t faceCount,
                         std::string_view objectName, Bytes& out) {
  DocumentReader& doc = frF.doc;
  auto scope = doc.enter("*MESH_MAPPINGCHANNEL");
  const int32_t channel = keywordLine.integer();
  doc.readField();  // "{"
  // Fields the game always writes as 0, 0, 0 and the two counts again; other values come as a
  // "*RESERVED" line of their 20 bytes.
  Bytes kept;
  Field countField = doc.readField();
  if (const ValueLine first(doc, countField); first.tag() == kReservedTag) {
    kept = first.byteRun(20);
    countField = doc.readField();
  }
  const int32_t vertices = ValueLine(doc, countField).integer();
  doc.readField();  // "*MESH_TVERTLIST"
  // The face count follows the vertex list; its two places in the channel's fields are filled then.
  const size_t fields = out.size();
  out.resize(fields + 32);
  read_ObjectGEOList(frF, vertices, ListKind::Reals, out);
  const ValueLine facesLine(doc, doc.readField());
  const int32_t faces = facesLine.integer();
  if (std::max(faces, 0) != std::max(faceCount, 0)) {
    facesLine.fail("object " + std::string(objectName) + ": mapping channel " + std::to_string(channel) + " has " +
                   std::to_string(faces) + " texture faces, the mesh " + std::to_string(faceCount));
  }
  Bytes head;
  for (int32_t v : {channel, vertices, 0, faces, 0, 0, vertices, faces}) appendInteger(head, v);
  if (!kept.empty()) {
    head.replace(8, 4, kept, 0, 4);
    head.replace(16, 16, kept, 4, 16);
  }
  out.replace(fields, head.size(), head);
  doc.readField();  // "*MESH_TFACELIST"
  read_ObjectGEOList(frF, faces, ListKind::Indices, out);
  doc.readField();  // "}"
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

// A list block at level tabs: keyword, brace, items one level deeper, brace.
template <typename Items>
void writeList(DocumentWriter& out, int tabs, std::string_view keyword, Items items) {
  out.open(tabs, keyword);
  items();
  out.close(tabs);
}

// The texture and colour sections share a layout: vertex count, vertex list, face count, face list.
// The face list holds one item per face of the mesh; the count line shows the stored count.
void writeChannelLists(Context& frF, int tabs, int32_t vertices, int32_t storedFaces, int32_t meshFaces,
                       std::string_view vertexCountTag, std::string_view vertexListTag, std::string_view faceCountTag,
                       std::string_view faceListTag) {
  DocumentWriter& out = frF.out;
  out.integer(tabs, vertexCountTag, vertices);
  writeList(out, tabs, vertexListTag, [&] { writeRealItems(frF, tabs + 1, "*MESH_TVERT", vertices); });
  out.integer(tabs, faceCountTag, storedFaces);
  writeList(out, tabs, faceListTag, [&] { writeIndexItems(frF, tabs + 1, "*MESH_TFACE", meshFaces); });
}

void writeMappingChannels(Context& frF, int tabs, int32_t meshFaces) {
  BinaryReader& in = frF.in;
  DocumentWriter& out = frF.out;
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
    writeChannelLists(frF, tabs + 1, vertices, faces, meshFaces, "*MESH_NUMTVERTEX", "*MESH_TVERTLIST",
                      "*MESH_NUMTFACES", "*MESH_TFACELIST");
    out.close(tabs);
  }
}

}  // namespace

void writeRealItems(Context& frF, int tabs, std::string_view tag, int32_t count) {
  BinaryReader& in = frF.in;
  DocumentWriter& out = frF.out;
  ItemNumber number;
  for (int32_t i = 0; i < count; ++i, number.next()) {
    const float x = in.getFloat();
    const float y = in.getFloat();
    const float z = in.getFloat();
    out.begin(tabs).put(tag).tab().put(number.text()).tab().putReal(x).tab().putReal(y).tab().putReal(z).end();
  }
}

void writeIndexItems(Context& frF, int tabs, std::string_view tag, int32_t count) {
  BinaryReader& in = frF.in;
  DocumentWriter& out = frF.out;
  ItemNumber number;
  for (int32_t i = 0; i < count; ++i, number.next()) {
    const int32_t a = in.getInteger();
    const int32_t b = in.getInteger();
    const int32_t c = in.getInteger();
    out.begin(tabs).put(tag).tab().put(number.text()).tab().putInt(a).tab().putInt(b).tab().putInt(c).end();
  }
}

void read_MeshChannels(Context& frF, int preTabNum, const MeshShape& shape) {
  const int tabs = preTabNum + 1;
  if (shape.textureVertices > 0) {
    writeChannelLists(frF, tabs, shape.textureVertices, shape.faces, shape.faces, "*MESH_NUMTVERTEX",
                      "*MESH_TVERTLIST", "*MESH_NUMTFACES", "*MESH_TFACELIST");
  }
  writeMappingChannels(frF, tabs, shape.faces);
  if (shape.colourVertices > 0) {
    writeChannelLists(frF, tabs, shape.colourVertices, shape.faces, shape.faces, "*MESH_NUMCVERTEX",
                      "*MESH_CVERTLIST", "*MESH_NUMCFACES", "*MESH_CFACELIST");
  }
  if (shape.faces <= 0) return;

  BinaryReader& in = frF.in;
  DocumentWriter& out = frF.out;
  const std::string_view data = in.data();
  out.open(tabs, "*MESH_NORMALS");
  ItemNumber number;
  for (int32_t i = 0; i < shape.faces; ++i, number.next()) {
    const float fx = in.getFloat();
    const float fy = in.getFloat();
    const float fz = in.getFloat();
    out.begin(tabs + 1).put("*MESH_FACENORMAL").tab().put(number.text()).tab().putReal(fx).tab().putReal(fy).tab().putReal(fz).end();
    for (size_t corner = 0; corner < 3; ++corner) {
      const float x = in.getFloat();
      const float y = in.getFloat();
      const float z = in.getFloat();
      // The corner's vertex index in full, from the face list already read.
      const int32_t vertex = loadInteger(data, shape.faceList + 16 * static_cast<size_t>(i) + 4 * corner);
      out.begin(tabs + 2).put("*MESH_VERTEXNORMAL").tab().putInt(vertex).tab().putReal(x).tab().putReal(y).tab().putReal(z).end();
    }
  }
  out.close(tabs);
}

}  // namespace gmf::decompiler
