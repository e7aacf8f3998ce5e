#include "format/records.hpp"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "format/real_text.hpp"

namespace gmf::records {

size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

namespace {

constexpr std::string_view kClose = "}";

std::string_view trimRight(std::string_view t) {
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

// A trimmed record's lines lose their spaces at both ends, as its kind's lines were always read.
Field trimSpaces(Field f, bool trimmed) {
  if (trimmed) {
    const size_t first = f.text.find_first_not_of(' ');
    f.text = first == std::string_view::npos ? std::string_view{}
                                             : f.text.substr(first, f.text.find_last_not_of(' ') - first + 1);
  }
  return f;
}

Field readLine(DocumentReader& doc, bool trimmed) { return trimSpaces(doc.readField(), trimmed); }

// A tag stands at the start of the line and ends at its end, a TAB or a blank.
bool startsWithTag(std::string_view text, std::string_view tag) {
  if (tag.empty() || !text.starts_with(tag)) return false;
  return text.size() == tag.size() || text[tag.size()] == '\t' || text[tag.size()] == ' ';
}

std::string_view firstWord(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && text[n] != '\t' && text[n] != ' ') ++n;
  return text.substr(0, n);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Sign, digits with an optional fraction, optional exponent ("E" or "D", either case), blanks around:
// the document's number pattern, required to fill the whole text where a whole number stands.
bool isNumberText(std::string_view t) {
  t = trimBlanks(t);
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < t.size() && isDigit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && isDigit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < t.size() && isDigit(t[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == t.size();
}

// An integer or byte value must be a number and nothing else; the conversion then checks its range.
std::string_view wholeNumber(const ValueLine& v, size_t i, std::string_view tag) {
  const std::string_view t = v.at(i);
  if (!isNumberText(t)) {
    v.fail("expected a whole number after " + std::string(tag) + ", found \"" + std::string(t) + "\"");
  }
  return t;
}

// The form the decompile writes for a code without a word: an optional minus and decimal digits.
bool isDecimalCode(std::string_view t) {
  if (!t.empty() && t.front() == '-') t.remove_prefix(1);
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int32_t> codeOfWord(std::span<const Word> words, std::string_view text) {
  for (const Word& w : words)
    if (w.text == text) return w.code;
  return std::nullopt;
}


// Every tag a row answers to: its own, its other spellings and, for a slot, each of its words.
template <typename F>
void forEachTag(const Row& row, F&& f) {
  if (row.value == Value::Slot) {
    for (const Word& w : row.words) f(w.text);
  } else {
    f(row.tag);
  }
  for (std::string_view s : row.spellings) f(s);
}

std::string unknownTagMessage(const Record& record, std::string_view tag) {
  std::string message = std::string(tag.empty() ? std::string_view("an empty tag") : tag) + " is not a field of " +
                        std::string(record.keyword);
  std::string_view best;
  size_t bestDistance = 3;  // farther than two edits is no longer a slip of the keyboard
  for (const Row& row : record.rows) {
    forEachTag(row, [&](std::string_view t) {
      // A tag cut short is as good a slip as a mistyped one.
      const bool cut = tag.size() >= 3 && t.starts_with(tag);
      const size_t d = cut ? 1 : editDistance(tag, t);
      if (d < bestDistance && d < t.size() / 2) {
        best = t;
        bestDistance = d;
      }
    });
  }
  if (!best.empty()) message += " (did you mean " + std::string(best) + "?)";
  return message;
}

std::string recordLabel(const Record& record, std::string_view written) {
  std::string label(record.keyword);
  if (!written.empty()) label += " \"" + std::string(written) + "\"";
  return label;
}

size_t wordsOnLine(std::string_view t) {
  size_t n = 0;
  bool inWord = false;
  for (char c : t) {
    const bool blank = c == ' ' || c == '\t';
    if (!blank && !inWord) ++n;
    inWord = !blank;
  }
  return n;
}

struct Match {
  int row = -1;
  std::string_view tag;  // the tag as the line spells it
};

// Whether another tag of the record starts with tag and a blank, so that a line may hold the longer one.
bool extended(const Record& record, std::string_view tag) {
  bool found = false;
  for (const Row& row : record.rows) {
    forEachTag(row, [&](std::string_view t) {
      found = found || (t.size() > tag.size() && t[tag.size()] == ' ' && t.starts_with(tag));
    });
  }
  return found;
}

// The row a line fills, by the longest tag the line starts with. Rows that share a tag are filled in
// order, except reserved rows, which are told apart by their width. A line whose rows all have their
// line is a doubled one: its row is then -2 - (the row already filled).
Match matchLine(const Record& record, std::string_view text, const std::vector<size_t>& lineOf) {
  // Most tags hold no blank: such a tag matches only when it is the line's first word, which the sizes
  // tell at once. A tag with blanks ("*USE FAR ATTENUATION =") can match only where the word ends in one.
  const std::string_view word = firstWord(text);
  const bool blankAfterWord = word.size() < text.size() && text[word.size()] == ' ';
  std::string_view tag;
  for (const Row& row : record.rows) {
    forEachTag(row, [&](std::string_view t) {
      if (t.size() <= tag.size()) return;
      if (t.size() == word.size() ? t == word : blankAfterWord && t.size() > word.size() && startsWithTag(text, t)) {
        tag = t;
      }
    });
  }
  if (tag.empty()) return {};
  const size_t tab = text.find('\t');
  const size_t width = tab == std::string_view::npos ? 0 : wordsOnLine(text.substr(tab + 1));
  int first = -1, firstOpen = -1, sameWidthOpen = -1, sameWidthFilled = -1;
  for (size_t i = 0; i < record.rows.size(); ++i) {
    const Row& row = record.rows[i];
    bool answers = false;
    forEachTag(row, [&](std::string_view t) { answers = answers || t == tag; });
    if (!answers) continue;
    const int at = static_cast<int>(i);
    const bool open = lineOf[i] == 0;
    if (first < 0) first = at;
    if (open && firstOpen < 0) firstOpen = at;
    if (row.value == Value::Reserved && row.count == width) {
      if (open && sameWidthOpen < 0) sameWidthOpen = at;
      if (!open && sameWidthFilled < 0) sameWidthFilled = at;
    }
  }
  if (sameWidthOpen >= 0) return {sameWidthOpen, tag};
  if (sameWidthFilled >= 0) return {-2 - sameWidthFilled, tag};
  // A reserved line of a width no row has goes to the first open row: its conversion names the width.
  if (firstOpen >= 0) return {firstOpen, tag};
  return {-2 - first, tag};
}

// A line "(  a TAB b ... )" of exactly count reals.
void appendBracketed(const DocumentReader& doc, const Field& f, size_t count, Bytes& out) {
  const std::string_view text = trimBlanks(f.text);
  const std::string expected = "expected ( and " + std::to_string(count) + " values separated by TABs and )";
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') doc.fail(f.line, expected);
  std::string_view rest = text.substr(1, text.size() - 2);
  for (size_t i = 0; i < count; ++i) {
    const size_t tab = rest.find('\t');
    const bool last = i + 1 == count;
    // The last value runs to the bracket; any other ends at a TAB.
    if (last != (tab == std::string_view::npos)) doc.fail(f.line, expected);
    const std::string_view piece = trimBlanks(rest.substr(0, tab));
    if (piece.empty()) doc.fail(f.line, expected);
    appendFloat(out, toReal(piece));
    if (!last) rest.remove_prefix(tab + 1);
  }
}

int32_t compileCode(compiler::Context& ctx, const Row& row, const ValueLine& v, std::string_view word) {
  if (auto code = codeOfWord(row.words, word)) return *code;
  if (isDecimalCode(word)) return v.integer(1);
  std::string what = row.value == Value::Slot ? "unknown tag \"" + std::string(word) + "\""
                                              : "unknown word \"" + std::string(word) + "\" on " + std::string(row.tag);
  if (!row.fallback) {
    std::string words;
    for (const Word& w : row.words) words += (words.empty() ? "" : ", ") + std::string(w.text);
    v.fail(what + " (expected " + words + " or a decimal code)");
  }
  warn(ctx, v.line(), what + ", stored " + std::to_string(*row.fallback));
  return *row.fallback;
}

// The values of a line "TAG values" (Blank form): exactly `count` pieces after the tag's blank.
ValueLine blankValues(const DocumentReader& doc, const Field& f, std::string_view tag, size_t count) {
  ValueLine v(doc, f, tag.size() + 1);
  bool emptyPiece = false;
  for (size_t i = 0; i < v.size(); ++i) emptyPiece = emptyPiece || trimBlanks(v.part(i)).empty();
  if (f.text.size() <= tag.size() || v.size() != count || emptyPiece) {
    doc.fail(f.line, count == 1 ? "expected a blank and a value after " + std::string(tag)
                                : "expected " + std::to_string(count) + " values separated by TABs after " +
                                      std::string(tag));
  }
  return v;
}

Bytes compileValue(compiler::Context& ctx, const Row& row, const Field& f, std::string_view tag) {
  const DocumentReader& doc = ctx.doc;
  switch (row.form) {
    case Form::Blank: {
      const ValueLine v = blankValues(doc, f, tag, row.value == Value::Reals ? row.count : 1);
      Bytes out;
      switch (row.value) {
        case Value::Reals:
          for (size_t i = 0; i < row.count; ++i) appendFloat(out, v.real(i));
          break;
        case Value::Real: appendFloat(out, v.real(0)); break;
        case Value::Byte:
          wholeNumber(v, 0, tag);
          out.push_back(static_cast<char>(v.byte(0)));
          break;
        default:
          wholeNumber(v, 0, tag);
          appendInteger(out, v.integer(0));
          break;
      }
      return out;
    }
    case Form::Spaced: {
      const ValueLine v(doc, f);
      std::string_view rest = v.at(1);
      Bytes out;
      for (size_t i = 0; i < row.count; ++i) {
        const size_t blank = rest.find(' ');
        const bool last = i + 1 == row.count;
        // An empty piece (two blanks in a row) would shift the rest along: the same mistake.
        if (last != (blank == std::string_view::npos) || blank == 0 || rest.empty()) {
          v.fail("expected " + std::to_string(row.count) + " numbers separated by single spaces after " +
                 std::string(tag));
        }
        appendFloat(out, toReal(rest.substr(0, blank)));
        if (!last) rest.remove_prefix(blank + 1);
      }
      return out;
    }
    case Form::Bracketed: {
      if (trimRight(f.text) != tag) doc.fail(f.line, "expected " + std::string(tag) + " alone on its line");
      Bytes out;
      for (size_t i = 0; i < row.lines; ++i) appendBracketed(doc, ctx.doc.readField(), row.count, out);
      return out;
    }
    case Form::Tab: break;
  }
  const ValueLine v(doc, f);
  switch (row.value) {
    case Value::Integer: wholeNumber(v, 1, tag); return integerToBytes(v.integer(1));
    case Value::Byte: wholeNumber(v, 1, tag); return Bytes(1, static_cast<char>(v.byte(1)));
    case Value::Real: return floatToBytes(v.real(1));
    case Value::Colour: return v.colour(1);
    case Value::Name:
    case Value::Text: return stringToBytes(v.name(1));
    case Value::Code: return integerToBytes(compileCode(ctx, row, v, v.at(1)));
    case Value::Slot:
      if (v.has(1) && isDecimalCode(v.part(1))) return integerToBytes(v.integer(1));
      return integerToBytes(compileCode(ctx, row, v, tag));
    case Value::Reserved: return v.byteRun(row.count);
    case Value::Reals: {
      Bytes out;
      for (size_t i = 0; i < row.count; ++i) appendFloat(out, v.real(i + 1));
      return out;
    }
    case Value::Fixed:
      // The binary has no place for this line's value: another one is not kept, and the user hears of it.
      if (!row.words.empty() && trimBlanks(v.at(1)) != row.words[0].text) {
        warn(ctx, v.line(), std::string(row.tag) + " " + std::string(v.at(1)) + " is not kept: the binary holds no " +
                                std::string(row.tag) + ", which reads back as " + std::string(row.words[0].text));
      }
      break;
    case Value::Mark:
    case Value::Chunk:
    case Value::List: break;
  }
  return {};
}

// The bytes of a row whose line is absent or could not be read.
Bytes defaultBytes(const Row& row, int32_t value) {
  switch (row.value) {
    case Value::Byte: return Bytes(1, static_cast<char>(value));
    case Value::Name:
    case Value::Text: return stringToBytes({});
    case Value::Reserved: return Bytes(row.count, '\0');
    case Value::Reals: return Bytes(size_t{4} * row.count * (row.form == Form::Bracketed ? row.lines : 1), '\0');
    case Value::Fixed:
    case Value::Mark:
    case Value::Chunk: return {};
    default: return integerToBytes(value);
  }
}

void logName(ProgressLog& log, std::string_view direction, std::string_view kind, bool qualified,
             std::string_view parent, std::string_view name) {
  std::string s(direction);
  if (!kind.empty()) {
    s += kind;
    s += ' ';
  }
  if (qualified && !parent.empty()) {
    s += parent;
    s += '.';
  }
  s += name;
  log.add(s);
}

}  // namespace

std::string wordFor(std::span<const Word> words, int32_t code) {
  for (const Word& w : words)
    if (w.code == code) return std::string(w.text);
  std::string s;
  appendInt(s, code);
  return s;
}

void warn(compiler::Context& ctx, size_t line, std::string_view message) { ctx.warn(line, std::string(message)); }

const Row& rowOf(const Record& record, std::string_view tag) {
  for (const Row& row : record.rows)
    if (row.tag == tag) return row;
  throw std::out_of_range("no row " + std::string(tag) + " in " + std::string(record.keyword));
}

Compiled compileRecord(compiler::Context& ctx, const Record& record, std::string_view parent,
                       std::span<const std::string_view> until) {
  DocumentReader& doc = ctx.doc;
  const Field open = readLine(doc, record.trimmed);
  if (trimRight(open.text) != "{") {
    doc.fail(open.line, "expected { after " + std::string(record.keyword) + ", found \"" +
                            std::string(firstWord(open.text)) + "\"");
  }
  const size_t rows = record.rows.size();
  std::vector<Bytes> bytes(rows);
  std::vector<size_t> lineOf(rows, 0);
  // The rows in the text's order.
  std::vector<size_t> order(rows);
  for (size_t i = 0; i < rows; ++i) order[i] = record.textOrder.empty() ? i : record.textOrder[i];
  size_t next = 0;
  Compiled result;
  size_t endLine = 0;
  for (;;) {
    // Reported where the block opens: that is where a brace is missing, not at the document's end.
    if (doc.atEnd()) {
      doc.fail(open.line > 1 ? open.line - 1 : 1, "the document ends inside " + recordLabel(record, result.written) +
                                                       ", which opens here: a \"}\" is missing");
    }
    Field f;
    if (until.empty()) {
      f = readLine(doc, record.trimmed);
      if (trimRight(f.text) == kClose) {
        endLine = f.line;
        break;
      }
    } else {
      f = trimSpaces(doc.peekField(), record.trimmed);
      const std::string_view text = trimRight(f.text);
      if (text == kClose || std::any_of(until.begin(), until.end(),
                                        [&](std::string_view t) { return startsWithTag(text, t); })) {
        endLine = f.line;
        break;
      }
      readLine(doc, record.trimmed);
    }
    if (trimBlanks(f.text).empty()) continue;  // a blank line holds nothing

    // Lines mostly come in the text's own order: the row after the last one read is tried first. A
    // tag followed by a TAB or the line's end is the longest one the line starts with (tags hold no
    // TAB), and a blank after the tag is the row's own separator in the Blank form.
    Match m;
    if (next < order.size()) {
      const size_t candidate = order[next];
      const Row& row = record.rows[candidate];
      const std::string_view t = row.tag;
      const char after = f.text.size() > t.size() ? f.text[t.size()] : '\t';
      const bool ownBlank = after == ' ' && row.form == Form::Blank && !extended(record, t);
      if (lineOf[candidate] == 0 && row.value != Value::Slot && row.value != Value::Reserved &&
          f.text.starts_with(t) && (after == '\t' || ownBlank)) {
        m = {static_cast<int>(candidate), t};
      }
    }
    if (m.row == -1) m = matchLine(record, f.text, lineOf);
    if (m.row == -1) doc.fail(f.line, unknownTagMessage(record, firstWord(f.text)));
    if (m.row < -1) {
      const size_t first = lineOf[static_cast<size_t>(-2 - m.row)];
      doc.fail(f.line, "a second " + std::string(m.tag) + " line (the first is line " + std::to_string(first) + ")");
    }
    const auto r = static_cast<size_t>(m.row);
    const Row& row = record.rows[r];
    lineOf[r] = f.line;
    next = static_cast<size_t>(std::find(order.begin(), order.end(), r) - order.begin()) + 1;
    if (row.value == Value::Chunk || row.value == Value::List) {
      bytes[r] = row.compile(ctx, result.written);
      continue;
    }
    bytes[r] = compileValue(ctx, row, f, m.tag);
    if (static_cast<int>(r) == record.nameRow) {
      const ValueLine v(doc, f);
      result.written = v.has(1) ? v.part(1) : std::string_view{};
      result.name = toName(result.written);
      doc.nameBlock(result.written);
      if (record.logged) {
        logName(ctx.log, "Compiled ", record.compileLog, record.qualified, parent, result.written);
      }
    }
  }

  result.present.resize(rows);
  result.offsets.resize(rows);
  for (size_t r = 0; r < rows; ++r) {
    const Row& row = record.rows[r];
    result.offsets[r] = result.payload.bytes.size();
    result.present[r] = lineOf[r] != 0;
    if (lineOf[r] == 0) {
      if (row.absent == Absent::Error) {
        // A slot's line is any of its words: the tag names one of them.
        doc.fail(endLine, recordLabel(record, result.written) + " has no " +
                              (row.value == Value::Slot ? "slot line such as " + std::string(row.tag)
                                                        : std::string(row.tag) + " line"));
      }
      if (row.value == Value::List) {
        appendInteger(result.payload.bytes, 0);
        continue;
      }
      const int32_t value = row.absent == Absent::Warn ? row.byDefault : 0;
      if (row.absent == Absent::Warn) {
        warn(ctx, endLine,
             recordLabel(record, result.written) + " has no " + std::string(row.tag) + " line: " +
                 std::to_string(value) + " taken");
      }
      result.payload.bytes += defaultBytes(row, value);
      continue;
    }
    switch (row.value) {
      case Value::Chunk: result.payload.embed(std::move(bytes[r])); break;
      case Value::List: {
        // The list only when it holds items: the decompile reads a list after a count above zero only.
        const auto count = static_cast<int32_t>(bytesToInteger(std::string_view(bytes[r]).substr(12, 4)));
        appendInteger(result.payload.bytes, count);
        if (count > 0) result.payload.embed(bytes[r]);
        break;
      }
      default: result.payload.bytes += bytes[r]; break;
    }
  }
  return result;
}

void expectChunk(decompiler::Context& ctx, const ChunkHeader& expected) {
  ChunkHeader h;
  if (!ctx.in.peekHeader(h)) throw UnexpectedEnd(ctx.in.position());
  if (!(h == expected)) throw UnrecognisedChunk(ctx.in.peekAvailable(8), ctx.in.position());
}

void openChunk(decompiler::Context& ctx, const ChunkHeader& expected) {
  expectChunk(ctx, expected);
  ctx.in.getBytes(8);
  ctx.in.getInteger();  // the length: never trusted, the fields say where the chunk ends
}

void writeRow(DocumentWriter& out, const Row& row, int level, const Cell& cell) {
  const std::string_view tag = row.tag;
  auto putReals = [&](size_t from, size_t n, char separator) {
    for (size_t i = 0; i < n; ++i) {
      if (i) out.put(separator);
      out.putReal(cell.reals[from + i]);
    }
  };
  switch (row.form) {
    case Form::Blank:
      out.begin(level).put(tag).put(' ');
      if (row.value == Value::Reals) {
        putReals(0, row.count, '\t');
      } else if (row.value == Value::Real) {
        out.putReal(cell.real);
      } else {
        out.putInt(cell.integer);
      }
      out.end();
      return;
    case Form::Spaced:
      out.begin(level).put(tag).tab();
      putReals(0, row.count, ' ');
      out.end();
      return;
    case Form::Bracketed:
      out.line(level, tag);
      for (size_t l = 0; l < row.lines; ++l) {
        out.begin(level).put("(  ");
        putReals(l * row.count, row.count, '\t');
        out.put(" )").end();
      }
      return;
    case Form::Tab: break;
  }
  switch (row.value) {
    case Value::Integer:
    case Value::Byte: out.integer(level, tag, cell.integer); break;
    case Value::Real: out.real(level, tag, cell.real); break;
    case Value::Colour:
    case Value::Text: out.text(level, tag, cell.text); break;
    case Value::Name: out.name(level, tag, cell.text); break;
    case Value::Code: out.text(level, tag, wordFor(row.words, static_cast<int32_t>(cell.integer))); break;
    case Value::Slot: {
      const auto code = static_cast<int32_t>(cell.integer);
      const auto word = std::find_if(row.words.begin(), row.words.end(), [&](const Word& w) { return w.code == code; });
      if (word != row.words.end()) {
        out.line(level, word->text);
      } else {
        out.begin(level).put(wordFor(row.words, row.fallback.value_or(0))).tab().putInt(code).end();
      }
      break;
    }
    case Value::Reserved: out.reserved(level, cell.text); break;
    case Value::Reals:
      out.begin(level).put(tag);
      for (float x : cell.reals) out.tab().putReal(x);
      out.end();
      break;
    case Value::Fixed: out.text(level, tag, row.words.empty() ? std::string_view{} : row.words[0].text); break;
    case Value::Mark:
    case Value::Chunk:
    case Value::List: break;
  }
}

namespace {

bool allZero(std::string_view b) {
  return std::all_of(b.begin(), b.end(), [](char c) { return c == '\0'; });
}

// Reads one row's bytes and writes its lines.
void decompileRow(decompiler::Context& ctx, const Record& record, const Row& row, int level, std::string_view& name,
                  bool isName, std::string_view parent) {
  BinaryReader& in = ctx.in;
  DocumentWriter& out = ctx.out;
  Cell cell;
  std::string colour;
  switch (row.value) {
    case Value::Chunk:
      expectChunk(ctx, row.header);
      row.decompile(ctx, level);
      return;
    case Value::List: {
      const int32_t count = in.getInteger();
      if (count > 0) {
        // The record stores the count twice, before the list and in it, and the document has room for one.
        const std::string_view head = in.peekAvailable(16);
        if (head.size() == 16 && bytesToInteger(head.substr(12, 4)) != count) {
          std::string owner(record.keyword.substr(1));
          std::transform(owner.begin(), owner.end(), owner.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
          out.note("the count of " + std::string(row.tag) + " differs from its " + owner + "'s in " + out.place());
        }
        expectChunk(ctx, row.header);
        row.decompile(ctx, level);
      } else if (count < 0) {
        // A negative count has no list after it; an empty block keeps the count in the text.
        out.open(level, row.tag);
        out.integer(level + 1, row.countTag, count);
        out.close(level);
      }
      return;
    }
    case Value::Integer:
    case Value::Code:
    case Value::Slot: cell.integer = in.getInteger(); break;
    case Value::Byte: cell.integer = static_cast<unsigned char>(in.getBytes(1)[0]); break;
    case Value::Real: {
      const std::string_view b = in.getBytes(4);
      if (row.absent == Absent::Silent && allZero(b)) return;
      cell.real = bytesToFloat(b);
      break;
    }
    case Value::Colour:
      colour = in.getRGB();
      cell.text = colour;
      break;
    case Value::Name:
    case Value::Text:
      cell.text = in.getString();
      if (isName) {
        name = cell.text;
        if (record.logged) {
          logName(ctx.log, "Decompiled ", record.decompileLog, record.qualified, parent,
                  name.empty() ? std::string_view("(null)") : name);
        }
      }
      if (record.trimmed) out.checkTrimmed(row.tag, cell.text);
      if (row.absent == Absent::Silent && cell.text.empty()) return;
      break;
    case Value::Reserved: cell.text = in.getBytes(row.count); break;
    case Value::Reals: {
      // Read whole before the line is begun, so that a short file leaves no half line behind.
      cell.reals.resize(size_t{row.count} * (row.form == Form::Bracketed ? row.lines : 1));
      for (float& x : cell.reals) x = in.getFloat();
      break;
    }
    case Value::Fixed:
    case Value::Mark: break;
  }
  if (row.value != Value::Mark) writeRow(out, row, level, cell);
}

}  // namespace

void writeRecord(DocumentWriter& out, const Record& record, int level, std::span<const Entry> entries,
                 const std::function<void(size_t row, int level)>& writeChunk) {
  out.open(level, record.keyword);
  auto writeAt = [&](size_t r) {
    const Row& row = record.rows[r];
    if (row.value == Value::Chunk || row.value == Value::List) {
      if (writeChunk) writeChunk(r, level + 1);
      return;
    }
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.tag == row.tag; });
    // As the decompile does, a row the text may leave out is left out when it holds its default.
    const bool leftOut = row.absent == Absent::Silent && entry != entries.end() &&
                         ((row.value == Value::Text || row.value == Value::Name) ? entry->cell.text.empty()
                          : row.value == Value::Real ? std::bit_cast<uint32_t>(entry->cell.real) == 0
                                                     : false);
    if (entry != entries.end() && !leftOut) {
      writeRow(out, row, level + 1, entry->cell);
    } else if (row.value == Value::Fixed) {
      writeRow(out, row, level + 1, {});
    } else if (row.absent != Absent::Silent && row.value != Value::Mark) {
      throw std::logic_error("no value for " + std::string(row.tag) + " of " + std::string(record.keyword));
    }
  };
  if (record.textOrder.empty()) {
    for (size_t r = 0; r < record.rows.size(); ++r) writeAt(r);
  } else {
    for (uint8_t r : record.textOrder) writeAt(r);
  }
}

std::string_view decompileRecord(decompiler::Context& ctx, const Record& record, int level, std::string_view parent) {
  openChunk(ctx, record.header);
  std::string_view name;
  const int inner = level + 1;
  if (record.textOrder.empty()) {
    ctx.out.open(level, record.keyword);
    for (size_t r = 0; r < record.rows.size(); ++r) {
      decompileRow(ctx, record, record.rows[r], inner, name, static_cast<int>(r) == record.nameRow, parent);
    }
    return name;
  }
  // Rows written in another order than they are stored are each written aside, then put in place.
  std::vector<DocumentWriter> aside(record.rows.size());
  for (size_t r = 0; r < record.rows.size(); ++r) {
    aside[r].attach(ctx.out.attached());  // so that its texts are checked as the record's own
    aside[r].follow(ctx.out);             // and its blocks and notes are placed in the record
    aside[r].setPlace(ctx.out.place());
    decompiler::Context rowCtx{ctx.in, aside[r], ctx.log, ctx.kinds, ctx.materialDepth};
    decompileRow(rowCtx, record, record.rows[r], inner, name, static_cast<int>(r) == record.nameRow, parent);
  }
  ctx.out.open(level, record.keyword);
  for (uint8_t r : record.textOrder) ctx.out.text().append(aside[r].text());
  return name;
}

}  // namespace gmf::records
