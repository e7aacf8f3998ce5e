#include "nodes/light.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <string>

#include "core/real_text.hpp"
#include "nodes/node_tm.hpp"

namespace gmf {
namespace {

// The game stores a light's length four bytes short of its payload.
constexpr int64_t kLengthShortfall = 4;
// Bytes the text form has no line for: 4 after the node transform, 8 after the aspect. Most of the
// game's lights hold something there, so they get a line of their own whenever they are not zero.
constexpr size_t kReservedAfterTM = 4;
constexpr size_t kReservedAfterAspect = 8;

struct Word {
  int32_t code;
  std::string_view text;
};
constexpr std::array<Word, 1> kLightTypes{{{0, "Omni"}}};
constexpr std::array<Word, 3> kShadowModes{{{0, "Off"}, {1, "Mapped"}, {2, "Raytraced"}}};

// A code without a word of its own is written as its decimal, so no code is lost on the way.
std::string wordFor(std::span<const Word> words, int32_t code) {
  for (const Word& w : words)
    if (w.code == code) return std::string(w.text);
  std::string s;
  appendInt(s, code);
  return s;
}

bool looksLikeCode(std::string_view t) {
  size_t i = t.find_first_not_of(' ');
  if (i != std::string_view::npos && (t[i] == '-' || t[i] == '+')) ++i;
  return i < t.size() && t[i] >= '0' && t[i] <= '9';
}

std::string logName(std::string_view name) { return name.empty() ? std::string("(null)") : std::string(name); }

}  // namespace

namespace compiler {
namespace {

// A word of the table, or a decimal code; anything else is stored as 0 and reported, since the
// compile cannot tell what was meant but must still write the field at full width.
int32_t codeFor(const ValueLine& v, std::span<const Word> words, ProgressLog& log) {
  std::string_view t = v.at(1);
  for (const Word& w : words)
    if (t == w.text) return w.code;
  if (looksLikeCode(t)) return v.integer(1);
  std::string line = "Line ";
  appendInt(line, static_cast<int64_t>(v.line()));
  line.append(": unknown ").append(v.tag()).append(" value \"").append(t).append("\", stored 0");
  log.add(line);
  return 0;
}

// The bytes of a "*RESERVED" line standing in `next`, or zeros when the line there is another one.
// Either way `next` is left holding the line that follows the reserved place.
Bytes reservedAt(Context& frF, Field& next, size_t width) {
  ValueLine v(frF.doc, next);
  if (v.tag() != kReservedTag) return Bytes(width, '\0');
  Bytes b = v.byteRun(width);
  next = frF.doc.readField();
  return b;
}

}  // namespace

Bytes read_ObjectLight(Context& frF, std::string_view parent) {
  DocumentReader& doc = frF.doc;
  doc.readField();  // "{"
  ValueLine nameLine(doc, doc.readField());
  Payload p;
  appendString(p.bytes, nameLine.name());
  frF.log.add("Compiled LIGHT " + std::string(nameLine.at(1)));
  p.embed(read_ObjectTM(frF, parent));

  Field next = doc.readField();
  p.bytes += reservedAt(frF, next, kReservedAfterTM);
  appendInteger(p.bytes, codeFor(ValueLine(doc, next), kLightTypes, frF.log));
  appendInteger(p.bytes, codeFor(ValueLine(doc, doc.readField()), kShadowModes, frF.log));
  appendInteger(p.bytes, ValueLine(doc, doc.readField()).integer());
  doc.readField();  // "*LIGHT_SPOTSHAPE": the binary has no field for it
  p.bytes += ValueLine(doc, doc.readField()).colour();
  appendFloat(p.bytes, ValueLine(doc, doc.readField()).real());
  appendFloat(p.bytes, ValueLine(doc, doc.readField()).real());

  next = doc.readField();
  p.bytes += reservedAt(frF, next, kReservedAfterAspect);
  appendFloat(p.bytes, ValueLine(doc, next).real());
  appendFloat(p.bytes, ValueLine(doc, doc.readField()).real());
  appendFloat(p.bytes, ValueLine(doc, doc.readField()).real());
  appendInteger(p.bytes, ValueLine(doc, doc.readField()).integer());
  doc.readField();  // "}"
  return p.frame(header::Light, kLengthShortfall);
}

}  // namespace compiler

namespace decompiler {
namespace {


}  // namespace

void read_ObjectLight(Context& frF, int preTabNum) {
  BinaryReader& in = frF.in;
  DocumentWriter& out = frF.out;
  const int inner = preTabNum + 1;
  in.getBytes(8);
  in.getInteger();  // the length: never trusted, the fields say where the chunk ends
  std::string_view name = in.getString();
  frF.log.add("Decompiled LIGHT " + logName(name));
  out.open(preTabNum, "*LIGHT");
  out.name(inner, "*NODE_NAME", name);
  read_ObjectNodeTM(frF, inner);

  out.reserved(inner, in.getBytes(kReservedAfterTM));
  out.text(inner, "*LIGHT_TYPE", wordFor(kLightTypes, in.getInteger()));
  out.text(inner, "*LIGHT_SHADOWS", wordFor(kShadowModes, in.getInteger()));
  out.integer(inner, "*LIGHT_USELIGHT", in.getInteger());
  out.text(inner, "*LIGHT_SPOTSHAPE", "Circle");
  out.text(inner, "*LIGHT_COLOR", in.getRGB());
  out.real(inner, "*LIGHT_INTENS", in.getFloat());
  out.real(inner, "*LIGHT_ASPECT", in.getFloat());
  out.reserved(inner, in.getBytes(kReservedAfterAspect));
  out.real(inner, "*LIGHT_ATTNSTART", in.getFloat());
  out.real(inner, "*LIGHT_ATTNEND", in.getFloat());
  out.real(inner, "*LIGHT_TDIST", in.getFloat());
  out.integer(inner, "*USE FAR ATTENUATION =", in.getInteger());
  out.close(preTabNum);
}

}  // namespace decompiler
}  // namespace gmf
