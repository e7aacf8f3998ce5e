#include "format/document_reader.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "format/real_text.hpp"
#include "format/word_bytes.hpp"

namespace gmf {

namespace {

using words::bytesEqual;
using words::load8;

// The first LF or CR in [p, end), or end. Lines are scanned eight bytes at a time.
const char* findLineEnd(const char* p, const char* end) {
  for (; end - p >= 8; p += 8) {
    const uint64_t w = load8(p);
    if (const uint64_t hit = bytesEqual(w, '\n') | bytesEqual(w, '\r')) return p + std::countr_zero(hit) / 8;
  }
  while (p != end && *p != '\n' && *p != '\r') ++p;
  return p;
}

}  // namespace

void DocumentReader::onPassed(std::function<void(size_t)> passed, size_t step) {
  passed_ = std::move(passed);
  releaseStep_ = step;
  releaseAt_ = passed_ ? pos_ + releaseStep_ : SIZE_MAX;
}

void DocumentReader::releaseBehind(size_t lineStart) {
  passed_(lineStart);
  releaseAt_ = pos_ + releaseStep_;
}

namespace {

// Inlined into the reader, which passes here for every line.
[[gnu::always_inline]] inline LineEnd lineEndIn(std::string_view doc, size_t pos) {
  const char* base = doc.data();
  const size_t size = doc.size();
  const size_t eol = static_cast<size_t>(findLineEnd(base + pos, base + size) - base);
  size_t endLen = 0;
  if (eol < size) {
    if (base[eol] == '\n') {
      endLen = 1;
    } else if (eol + 1 < size && base[eol + 1] == '\n') {
      endLen = 2;
    } else if (eol + 2 < size && base[eol + 1] == '\r' && base[eol + 2] == '\n') {
      endLen = 3;  // CR CR LF is one line end
    } else {
      endLen = 1;
    }
  }
  return {eol, eol + endLen};
}

}  // namespace

LineEnd lineEndAt(std::string_view doc, size_t pos) { return lineEndIn(doc, pos); }

RawLine DocumentReader::rawLineAt(size_t pos, size_t line, size_t& next) const {
  const LineEnd end = lineEndIn(doc_, pos);
  next = end.next;
  return RawLine{doc_.substr(pos, end.text - pos), doc_.substr(end.text, end.next - end.text), line};
}

void DocumentReader::failAtEnd() const {
  const std::string where = blocks_.empty() ? std::string("document ends early")
                                            : "document ends inside " + std::string(blocks_.back().keyword);
  throw CompileError(line_ > 1 ? line_ - 1 : 1, where);
}

RawLine DocumentReader::readRawLine() {
  if (atEnd()) failAtEnd();
  const size_t start = pos_;
  const RawLine out = rawLineAt(pos_, line_, pos_);
  if (pos_ >= releaseAt_) releaseBehind(start);
  ++line_;
  // Raw lines are free text (an attachment's data), so only the "}" that ends them counts as a brace.
  size_t i = 0;
  while (i < out.text.size() && (out.text[i] == ' ' || out.text[i] == '\t')) ++i;
  if (out.text.substr(i) == "}" && !braces_.empty()) {
    braces_.pop_back();
    lowest_ = std::min(lowest_, braces_.size());
    if (braces_.empty()) closedTopBlock_ = true;
  }
  last_ = Field{out.text.substr(i), out.line};
  lastIndent_ = kUnknownIndent;  // free text says nothing of the blocks' indentation
  return out;
}

namespace {

// The field of a raw line, and the width of its indentation. Inlined: every line of a document passes here.
[[gnu::always_inline]] inline Field fieldOf(const RawLine& raw, size_t& indent) {
  std::string_view t = raw.text;
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  indent = i;
  t.remove_prefix(i);
  if (!t.empty() && t.front() == '"') {
    t.remove_prefix(1);
    const size_t close = t.find('"');
    if (close != std::string_view::npos) t = t.substr(0, close);
  }
  return Field{t, raw.line};
}

// The length of text up to its first TAB or blank (find_first_of asks memchr once per character).
size_t tagLength(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] != '\t' && text[i] != ' ') ++i;
  return i;
}

std::string_view tagOf(std::string_view text) { return text.substr(0, tagLength(text)); }

bool isBareKeyword(std::string_view text) {
  return !text.empty() && text.front() == '*' && tagLength(text) == text.size();
}

}  // namespace

Field DocumentReader::readField() {
  if (atEnd()) failAtEnd();
  size_t indent = 0;
  const size_t lineStart = pos_;
  const Field f = fieldOf(rawLineAt(pos_, line_, pos_), indent);
  ++line_;
  if (pos_ >= releaseAt_) releaseBehind(lineStart);
  // Only brace lines and lines outside every block need a look; every other line passes at once.
  if ((f.text.size() == 1 && (f.text[0] == '{' || f.text[0] == '}')) || (braces_.empty() && closedTopBlock_)) {
    follow(f, indent, lineStart);
  } else if (checkIndent_ && !f.text.empty()) {
    // A keyword line followed by deeper lines opens a block whose "{" is missing; the keyword lines
    // that open none (a texture map's kind) are followed at their own indentation.
    if (indent > lastIndent_ && isBareKeyword(last_.text)) missingBrace();
    // A line at its block's brace or left of it stands outside the block, whose "}" is then missing.
    if (!braces_.empty() && indent <= braces_.back().indent) leftOpen(f);
  }
  last_ = f;
  lastIndent_ = indent;
  return f;
}

int64_t DocumentReader::unclosedAtEnd() const {
  int64_t balance = static_cast<int64_t>(braces_.size());
  for (size_t p = pos_, line = line_, next = 0; p < doc_.size(); p = next, ++line) {
    size_t i = 0;
    const std::string_view t = fieldOf(rawLineAt(p, line, next), i).text;
    if (t == "{") ++balance;
    if (t == "}") --balance;
  }
  return balance;
}

// Where the indentation says a brace is missing, the braces of the rest of the document decide:
// they are off by one when it is, and balance when the indentation is only untidy (which ends the
// indentation's checks).
void DocumentReader::missingBrace() {
  if (unclosedAtEnd() < 0) fail(last_.line, std::string(last_.text) + " is not followed by a { line");
  checkIndent_ = false;
}

void DocumentReader::leftOpen(const Field& f) {
  if (unclosedAtEnd() > 0) {
    const OpenBrace& top = braces_.back();
    fail(top.line, (top.keyword.empty() ? std::string("the block") : std::string(top.keyword)) +
                       " is not closed: line " + std::to_string(f.line) + " stands at the level of an enclosing block");
  }
  checkIndent_ = false;
}

void DocumentReader::follow(const Field& f, size_t indent, size_t lineStart) {
  if (f.text == "{") {
    braces_.push_back(OpenBrace{tagOf(last_.text), last_.line != 0 ? last_.line : f.line, indent});
  } else if (f.text == "}") {
    closeBrace(f, indent, lineStart);
  } else if (!f.text.empty() && !isBareKeyword(f.text)) {
    // A keyword line is left to its reader, which knows whether a block must follow.
    failOutside(f);
  }
}

void DocumentReader::failOutside(const Field& f) const {
  fail(f.line, std::string(tagOf(f.text)) + " stands outside every block (a block is a keyword line, a { line, "
               "its lines and a } line)");
}

Field DocumentReader::keywordWithoutBrace(size_t lineStart, size_t line, size_t indent) const {
  // Back through the lines above, at this indentation or deeper: the block's keyword line is the nearest
  // keyword at this indentation, and it lacks its brace when the line after it is not one.
  std::string_view below;
  for (size_t end = lineStart; end > 0 && line > 1;) {
    const size_t lastChar = end - 1;  // the line end of the line above
    size_t start = 0;
    if (lastChar > 0) {
      const size_t before = doc_.rfind('\n', lastChar - 1);
      start = before == std::string_view::npos ? 0 : before + 1;
    }
    std::string_view text = doc_.substr(start, end - start);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    --line;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    text.remove_prefix(i);
    if (!text.empty() && i < indent) break;
    if (i == indent && isBareKeyword(text)) {
      size_t j = 0;
      while (j < below.size() && (below[j] == ' ' || below[j] == '\t')) ++j;
      return below.substr(j) == "{" ? Field{} : Field{text, line};
    }
    below = doc_.substr(start, end - start);
    while (!below.empty() && (below.back() == '\n' || below.back() == '\r')) below.remove_suffix(1);
    end = start;
  }
  return Field{};
}

void DocumentReader::closeBrace(const Field& f, size_t indent, size_t lineStart) {
  if (braces_.empty()) fail(f.line, "this } closes no block: it is one too many");
  const OpenBrace top = braces_.back();
  if (checkIndent_ && indent != top.indent) {
    // The writers put a "}" at its "{"'s indentation. Where the two differ, the braces of the rest of
    // the document tell a misplaced brace from indentation that is only untidy (then no longer checked).
    const int64_t balance = unclosedAtEnd() - 1;
    if (balance > 0 && indent < top.indent) {
      fail(top.line, (top.keyword.empty() ? std::string("the block") : std::string(top.keyword)) +
                         " is not closed: line " + std::to_string(f.line) +
                         " stands at the level of an enclosing block");
    }
    if (balance < 0 && indent > top.indent) {
      if (const Field keyword = keywordWithoutBrace(lineStart, f.line, indent); keyword.line != 0) {
        fail(keyword.line, std::string(keyword.text) + " is not followed by a { line");
      }
      fail(f.line, "this } closes no block: it is one too many");
    }
    checkIndent_ = false;
  }
  braces_.pop_back();
  lowest_ = std::min(lowest_, braces_.size());
  if (braces_.empty()) closedTopBlock_ = true;
}

std::optional<DocumentReader> DocumentReader::forkAt(size_t pos, size_t line) const {
  if (pos == 0 || pos > doc_.size() || line < 2) return std::nullopt;
  // The line before pos: back over its line end (LF, CR LF, CR CR LF or a lone CR) to its start.
  const char* d = doc_.data();
  size_t end = pos;
  if (d[end - 1] == '\n') {
    --end;
    for (int cr = 0; cr < 2 && end > 0 && d[end - 1] == '\r'; ++cr) --end;
  } else if (d[end - 1] == '\r') {
    --end;
  } else {
    return std::nullopt;
  }
  size_t start = end;
  while (start > 0 && d[start - 1] != '\n' && d[start - 1] != '\r') --start;
  size_t next = 0;
  const RawLine before = rawLineAt(start, line - 1, next);
  if (next != pos) return std::nullopt;  // the guess of the line end was not the reader's
  DocumentReader fork(*this);
  fork.pos_ = pos;
  fork.line_ = line;
  fork.passed_ = {};
  fork.releaseAt_ = SIZE_MAX;
  size_t indent = 0;
  fork.last_ = fieldOf(before, indent);
  fork.lastIndent_ = indent;
  fork.forkedAt_ = fork.lowest_ = braces_.size();
  return fork;
}

DocumentReader::Mark DocumentReader::mark() const {
  // The last line's indentation matters to the next only after a bare keyword (a block's "{" may be
  // missing); any other line's, known or not, is the same to the reading.
  const size_t indent = isBareKeyword(last_.text) ? lastIndent_ : 0;
  return Mark{pos_,           line_,        last_.text.data(), last_.text.size(), last_.line, indent,
              braces_.size(), checkIndent_, closedTopBlock_};
}

void DocumentReader::adopt(const DocumentReader& fork) {
  const size_t start = pos_;
  pos_ = fork.pos_;
  line_ = fork.line_;
  last_ = fork.last_;
  lastIndent_ = fork.lastIndent_;
  checkIndent_ = fork.checkIndent_;
  closedTopBlock_ = fork.closedTopBlock_;
  if (pos_ >= releaseAt_ && pos_ > start) releaseBehind(pos_);
}

Field DocumentReader::peekField() const {
  if (atEnd()) failAtEnd();
  size_t next = 0, indent = 0;
  return fieldOf(rawLineAt(pos_, line_, next), indent);
}

Field DocumentReader::open() {
  const Field keyword = last_;
  if (atEnd() || peekField().text != "{") {
    fail(keyword.line, std::string(tagOf(keyword.text)) + " is not followed by a { line");
  }
  return readField();
}

Field DocumentReader::close(std::string_view block, size_t openedAt) {
  if (atEnd()) failAtEnd();
  if (const Field f = peekField(); f.text != "}") {
    fail(f.line, "expected the } of " + std::string(block) + " (line " + std::to_string(openedAt) + ") before " +
                     std::string(tagOf(f.text.empty() ? std::string_view("(empty line)") : f.text)));
  }
  return readField();
}

std::string DocumentReader::context() const {
  if (blocks_.empty()) return {};
  // Deeply nested blocks show their outermost and innermost few, so that a message stays readable.
  constexpr size_t kOuter = 2, kInner = 3;
  std::string out = " (in ";
  for (size_t i = 0; i < blocks_.size(); ++i) {
    if (i == kOuter && blocks_.size() > kOuter + kInner + 1) {
      out.append(" > ...");
      i = blocks_.size() - kInner - 1;
      continue;
    }
    if (i) out.append(" > ");
    out.append(blocks_[i].keyword);
    if (!blocks_[i].name.empty()) out.append(" \"").append(blocks_[i].name).append("\"");
  }
  out.push_back(')');
  return out;
}

void DocumentReader::fail(size_t line, const std::string& message) const {
  throw CompileError(line, message + context());
}

ValueLine::ValueLine(const DocumentReader& doc, Field f, size_t skip) : doc_(doc), field_(f) {
  const char* p = f.text.data() + std::min(skip, f.text.size());
  const char* const end = f.text.data() + f.text.size();
  const char* partStart = p;
  auto cut = [&](const char* tab) {
    const auto size = static_cast<size_t>(tab - partStart);
    if (count_ < kInline) {
      inline_[count_] = {partStart, size};
    } else {
      extra_.emplace_back(partStart, size);
    }
    ++count_;
    // The last cut is at the end, which may be the null pointer of an empty field: no step past it.
    if (tab != end) partStart = tab + 1;
  };
  // One pass over the line, eight bytes at a time, taking every TAB of each word.
  for (; end - p >= 8; p += 8) {
    for (uint64_t hit = bytesEqual(load8(p), '\t'); hit != 0; hit &= hit - 1) cut(p + std::countr_zero(hit) / 8);
  }
  for (; p != end; ++p) {
    if (*p == '\t') cut(p);
  }
  cut(end);
}

std::string_view ValueLine::at(size_t i) const {
  if (!has(i)) {
    std::string_view tag = field_.text.substr(0, field_.text.find_first_of("\t "));
    if (tag.empty()) tag = "(empty line)";
    fail("expected a TAB and a value after " + std::string(tag));
  }
  return part(i);
}

namespace {

std::string trimmed(std::string_view t) { return std::string(trimBlanks(t)); }

// "*MESH_NUMVERTEX takes an integer, not 8.5"; without a tag "expected an integer, not 8.5".
std::string notA(std::string_view tag, std::string_view kind, std::string_view text) {
  const std::string value = trimmed(text).empty() ? std::string("an empty value") : trimmed(text);
  if (tag.empty()) return "expected " + std::string(kind) + ", not " + value;
  return std::string(tag) + " takes " + std::string(kind) + ", not " + value;
}

// A whole integer within [low, high]; out of range, "<what> <text> out of range<bounds>".
int64_t wholeInteger(const DocumentReader& doc, size_t line, std::string_view text, std::string_view tag,
                     int64_t low, int64_t high, std::string_view what, std::string_view bounds) {
  int64_t v = 0;
  const NumberStatus status = readInteger(text, v);
  if (status == NumberStatus::NotANumber) doc.fail(line, notA(tag, "an integer", text));
  if (status == NumberStatus::OutOfRange || v < low || v > high) {
    doc.fail(line, std::string(what) + " " + trimmed(text) + " out of range" + std::string(bounds));
  }
  return v;
}

}  // namespace

int32_t toInteger(const DocumentReader& doc, size_t line, std::string_view text, std::string_view tag) {
  return static_cast<int32_t>(wholeInteger(doc, line, text, tag, std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max(), "integer", ""));
}

int32_t toCount(const DocumentReader& doc, size_t line, std::string_view text, std::string_view tag) {
  return static_cast<int32_t>(
      wholeInteger(doc, line, text, tag, -32768, 32767, "count", " (-32768 to 32767)"));
}

float toReal(const DocumentReader& doc, size_t line, std::string_view text, std::string_view tag) {
  float v = 0;
  switch (readReal(text, v)) {
    case NumberStatus::Ok: return v;
    case NumberStatus::OutOfRange:
      doc.fail(line, (tag.empty() ? std::string() : std::string(tag) + " ") + trimmed(text) +
                         " is beyond the range of a 32-bit real");
    case NumberStatus::NotANumber: break;
  }
  doc.fail(line, notA(tag, "a real number", text));
}

float toReal(std::string_view text) { return parseReal(text); }

Bytes toColour(const DocumentReader& doc, size_t line, std::string_view text, std::string_view tag) {
  const std::string t = trimmed(text);
  if (auto bytes = hexColourToBytes(t)) return *bytes;
  if (t.size() > 8 && t.starts_with("0x") && t.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos) {
    doc.fail(line, "colour " + t + " has more than six hex digits");
  }
  doc.fail(line, notA(tag, "a colour (0x and one to six hex digits)", text));
}

int32_t ValueLine::integer(size_t i) const { return toInteger(doc_, line(), at(i), tag()); }

int32_t ValueLine::count(size_t i) const { return toCount(doc_, line(), at(i), tag()); }

uint8_t ValueLine::byte(size_t i) const {
  return static_cast<uint8_t>(wholeInteger(doc_, line(), at(i), tag(), 0, 255, "value", " (0 to 255)"));
}

float ValueLine::real(size_t i) const { return toReal(doc_, line(), at(i), tag()); }

Bytes ValueLine::colour(size_t i) const { return toColour(doc_, line(), at(i), tag()); }

Bytes ValueLine::byteRun(size_t width, size_t i) const {
  const std::string_view t = at(i);
  Bytes out;
  size_t k = 0;
  bool ok = true;
  while (ok && k < t.size()) {
    if (t[k] == ' ' || t[k] == '\t') {
      ++k;
      continue;
    }
    unsigned value = 0;
    const size_t start = k;
    while (k < t.size() && t[k] >= '0' && t[k] <= '9' && value <= 255) value = value * 10 + unsigned(t[k++] - '0');
    ok = k > start && value <= 255 && (k == t.size() || t[k] == ' ' || t[k] == '\t') && out.size() < width;
    out.push_back(static_cast<char>(value));
  }
  if (!ok || out.size() != width) {
    fail("expected " + std::to_string(width) + " byte values 0 to 255 after " + std::string(tag()));
  }
  return out;
}

std::string_view ValueLine::name(size_t i) const { return toName(at(i)); }

}  // namespace gmf
