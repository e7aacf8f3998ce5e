#include "materials/record_fields.hpp"

#include <algorithm>

#include "core/real_text.hpp"

namespace gmf::materials {

namespace {

// The form the decompile writes for a code without a word: an optional minus and decimal digits.
bool isDecimalCode(std::string_view t) {
  // "-5" and "12" pass; "-", "+5" and an empty text do not.
  if (!t.empty() && t.front() == '-') t.remove_prefix(1);
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A word's code is its position in the table, so reordering the words changes what is stored. The
// comparison is exact, including case.
std::optional<int32_t> codeOfWord(std::span<const std::string_view> words, std::string_view word) {
  for (size_t i = 0; i < words.size(); ++i)
    if (words[i] == word) return static_cast<int32_t>(i);
  return std::nullopt;
}

std::string lineLabel(size_t line) {
  std::string s = "line ";
  appendInt(s, static_cast<int64_t>(line));
  return s;
}

void logUnknownWord(ProgressLog& log, const ValueLine& v, std::string_view word, int32_t stored) {
  std::string s = lineLabel(v.line());
  if (word == v.tag()) {
    s += ": unknown tag \"";
    s += word;
    s += "\"";
  } else {
    s += ": unknown word \"";
    s += word;
    s += "\" on ";
    s += v.tag();
  }
  s += ", stored ";
  appendInt(s, stored);
  log.add(s);
}

}  // namespace

std::string codeText(std::span<const std::string_view> words, int32_t code) {
  // The sign is tested before the cast, which would turn a negative code into a huge index. With
  // two words, code 1 gives the second word, while 2 and -1 give "2" and "-1".
  if (code >= 0 && static_cast<size_t>(code) < words.size()) return std::string(words[code]);
  std::string s;
  appendInt(s, code);
  return s;
}

// Whoever reads on after read() should come through here rather than go to the document, because a
// reserved row at the end may have left a line in pending_.
Field RecordCompiler::next() {
  if (pending_) {
    Field f = *pending_;
    pending_.reset();
    return f;
  }
  return frF_.doc.readField();
}

Bytes RecordCompiler::convert(const FieldSpec& row, const ValueLine& v) {
  switch (row.kind) {
    case FieldKind::Integer:
      return integerToBytes(v.integer(1));
    case FieldKind::Name: {
      std::string_view name = v.name(1);
      // A flag rather than a test for empty text, so that an empty first name still counts as the
      // first. firstName is a view and does not own its characters.
      if (!haveName_) {
        firstName = name;
        haveName_ = true;
      }
      return stringToBytes(name);
    }
    case FieldKind::Colour:
      return v.colour(1);
    case FieldKind::Real:
      return floatToBytes(v.real(1));
    case FieldKind::Code: {
      // The table is tried before the decimal form, so a word made of digits would win over its
      // numeric reading.
      std::string_view word = v.at(1);
      if (auto code = codeOfWord(row.words, word)) return integerToBytes(*code);
      if (isDecimalCode(word)) return integerToBytes(v.integer(1));
      logUnknownWord(frF_.log, v, word, row.unknown);
      return integerToBytes(row.unknown);
    }
    case FieldKind::Slot: {
      if (v.has(1) && isDecimalCode(v.part(1))) return integerToBytes(v.integer(1));
      if (auto code = codeOfWord(row.words, v.tag())) return integerToBytes(*code);
      logUnknownWord(frF_.log, v, v.tag(), row.unknown);
      return integerToBytes(row.unknown);
    }
    case FieldKind::Reserved:
      return v.byteRun(row.width);
  }
  return {};
}

void RecordCompiler::read(std::span<const FieldSpec> rows, Bytes& out) {
  for (const FieldSpec& row : rows) {
    // Taken before the row's bytes are added, and relative to all of out, including what it held
    // before the call. The list is not cleared, so a second read() adds its offsets after the
    // first's.
    offsets.push_back(out.size());
    Field f = next();
    if (!flagTag_.empty()) {
      // Runs before each row, so repeated flag lines are passed over too; one that follows the
      // last row is left for the caller.
      while (ValueLine(frF_.doc, f).tag() == flagTag_) {
        flagSeen = true;
        f = next();
      }
    }
    ValueLine v(frF_.doc, f);
    if (row.kind == FieldKind::Reserved && v.tag() != kReservedTag) {
      // No line for these bytes: they were zero, and this line belongs to the next row.
      out.append(row.width, '\0');
      // If the next row is reserved as well, it takes this line back and holds it again, so one
      // line can pass over several absent reserved rows.
      pending_ = f;
      continue;
    }
    // A reserved line carries bytes the text has no other place for; a bad one is never zeroed.
    if (!tolerant_ || row.kind == FieldKind::Reserved) {
      out += convert(row, v);
      continue;
    }
    // convert() returns its bytes before anything is appended, so a throw leaves out untouched and
    // the fallback starts exactly at the row's offset.
    try {
      out += convert(row, v);
    } catch (const CompileError& e) {
      // Every field keeps its full width, so the rest of the chunk stays where it belongs.
      int32_t fallback = row.kind == FieldKind::Slot ? row.unknown : 0;
      out += integerToBytes(fallback);
      std::string s = lineLabel(f.line);
      s += ": ";
      s += e.what();
      s += ", stored ";
      appendInt(s, fallback);
      frF_.log.add(s);
    }
  }
}

std::string_view decompileRecord(decompiler::Context& frF, std::span<const FieldSpec> rows, int tabs) {
  BinaryReader& in = frF.in;
  DocumentWriter& out = frF.out;
  std::string_view first;
  bool haveName = false;
  for (const FieldSpec& row : rows) {
    switch (row.kind) {
      case FieldKind::Integer:
        out.integer(tabs, row.tag, in.getInteger());
        break;
      case FieldKind::Name: {
        std::string_view name = in.getString();
        if (!haveName) {
          first = name;
          haveName = true;
        }
        out.text(tabs, row.tag, name);
        break;
      }
      case FieldKind::Colour:
        out.text(tabs, row.tag, in.getRGB());
        break;
      case FieldKind::Real:
        out.real(tabs, row.tag, in.getFloat());
        break;
      case FieldKind::Code:
        out.text(tabs, row.tag, codeText(row.words, in.getInteger()));
        break;
      case FieldKind::Slot: {
        // A code in the table is written as a bare tag line. With fallback 1 and code 42, the line
        // is the tag of word 1, a tab and 42. The fallback indexes the table here, so it must lie
        // inside it.
        int32_t code = in.getInteger();
        if (code >= 0 && static_cast<size_t>(code) < row.words.size())
          out.line(tabs, row.words[code]);
        else
          out.begin(tabs).put(row.words[row.unknown]).tab().putInt(code).end();
        break;
      }
      case FieldKind::Reserved: {
        // Read whatever the bytes hold, since the next row's field starts right after them.
        std::string_view b = in.getBytes(row.width);
        out.reserved(tabs, b);
        break;
      }
    }
  }
  // Empty when no row is a name.
  return first;
}

}  // namespace gmf::materials
