/*
 * Reads the document line by line and turns the parts of a line into numbers, colours, names and
 * byte runs. The reader keeps one position and line number, from which each read moves on; the
 * fields it returns are views into the document, not copies. A ValueLine cuts such a field at its
 * TABs, and its getters convert one part each. Bad input throws a CompileError with the line, and
 * fail() adds the open blocks to the message.
 */
#include "core/document_reader.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "core/real_text.hpp"

namespace gmf {

namespace {

constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7Full;
constexpr uint64_t kOnes = 0x0101010101010101ull;

// High bit set in exactly the bytes of word that equal c (no carries between bytes).
uint64_t bytesEqual(uint64_t word, char c) {
  // The XOR makes matching bytes zero. Adding 7F to the low seven bits sets the high bit unless
  // they are all zero, and at most gives FE, so nothing carries into the next byte.
  const uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
  return ~(((x & kLows) + kLows) | x) & ~kLows;
}

uint64_t load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  // The first character must be the lowest byte, because callers turn the lowest set bit into an
  // index: a hit in the third byte is bit 23, and 23 / 8 is 2.
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// The first LF or CR in [p, end), or end. Lines are scanned eight bytes at a time.
const char* findLineEnd(const char* p, const char* end) {
  for (; end - p >= 8; p += 8) {
    const uint64_t w = load8(p);
    if (const uint64_t hit = bytesEqual(w, '\n') | bytesEqual(w, '\r')) return p + std::countr_zero(hit) / 8;
  }
  while (p != end && *p != '\n' && *p != '\r') ++p;
  return p;
}

constexpr size_t kReleaseStep = size_t{8} << 20;

}  // namespace

void DocumentReader::onPassed(std::function<void(size_t)> passed) {
  passed_ = std::move(passed);
  releaseAt_ = passed_ ? pos_ + kReleaseStep : SIZE_MAX;
}

// Passes the start of the line just read, not its end, because the caller is about to receive
// views into that line.
void DocumentReader::releaseBehind(size_t lineStart) {
  passed_(lineStart);
  releaseAt_ = pos_ + kReleaseStep;
}

RawLine DocumentReader::readRawLine() {
  if (atEnd()) {
    const std::string where = blocks_.empty() ? std::string("document ends early")
                                              : "document ends inside " + std::string(blocks_.back());
    // The line number is already one past the last line read, so the error names that last line.
    throw CompileError(line_ > 1 ? line_ - 1 : 1, where);
  }
  const char* base = doc_.data();
  const size_t size = doc_.size();
  const size_t eol = static_cast<size_t>(findLineEnd(base + pos_, base + size) - base);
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
  RawLine out{doc_.substr(pos_, eol - pos_), doc_.substr(eol, endLen), line_};
  const size_t start = pos_;
  pos_ = eol + endLen;
  if (pos_ >= releaseAt_) releaseBehind(start);
  ++line_;
  return out;
}

Field DocumentReader::readField() {
  const RawLine raw = readRawLine();
  std::string_view t = raw.text;
  size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  t.remove_prefix(i);
  if (!t.empty() && t.front() == '"') {
    // The text ends at the next quote and what follows it is dropped; without a closing quote the
    // rest of the line is kept.
    t.remove_prefix(1);
    const size_t close = t.find('"');
    if (close != std::string_view::npos) t = t.substr(0, close);
  }
  return Field{t, raw.line};
}

// Reads on a second reader set to the same place, so this one does not move. The callback is not
// copied, so a peek reports nothing as passed.
Field DocumentReader::peekField() const {
  DocumentReader copy(doc_);
  copy.pos_ = pos_;
  copy.line_ = line_;
  copy.blocks_ = blocks_;
  return copy.readField();
}

std::string DocumentReader::context() const {
  if (blocks_.empty()) return {};
  // Deeply nested blocks show their outermost and innermost few, so that a message stays readable.
  constexpr size_t kOuter = 2, kInner = 3;
  std::string out = " (in ";
  for (size_t i = 0; i < blocks_.size(); ++i) {
    // Eight open blocks show the first two, "...", then the last three. The dots stand for at
    // least two blocks, so six are still shown in full.
    if (i == kOuter && blocks_.size() > kOuter + kInner + 1) {
      out.append(" > ...");
      i = blocks_.size() - kInner - 1;
      continue;
    }
    if (i) out.append(" > ");
    out.append(blocks_[i]);
  }
  out.push_back(')');
  return out;
}

void DocumentReader::fail(size_t line, const std::string& message) const {
  throw CompileError(line, message + context());
}

// Cuts the text after the first skip bytes at each TAB. There is at least one part, as the end of
// the text closes the last one; two TABs in a row give an empty part.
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
    // Clearing the lowest set bit moves on to the next TAB of the same word.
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

std::string trimmed(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return std::string(t);
}

double rounded(std::string_view text) { return roundHalfEven(parseNumber(text)); }

}  // namespace

int32_t toInteger(const DocumentReader& doc, size_t line, std::string_view text) {
  const double r = rounded(text);
  // The test is negated so that a NaN fails it too, since the cast below is undefined for a NaN or
  // a value out of range.
  if (!(r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max())) {
    doc.fail(line, "integer " + trimmed(text) + " out of range");
  }
  return static_cast<int32_t>(r);
}

int32_t toCount(const DocumentReader& doc, size_t line, std::string_view text) {
  // Rounded before the range is tested, so 32767.4 passes as 32767.
  const double r = rounded(text);
  if (!(r >= -32768 && r <= 32767)) doc.fail(line, "count " + trimmed(text) + " out of range (-32768 to 32767)");
  return static_cast<int32_t>(r);
}

float toReal(std::string_view text) { return parseReal(text); }

Bytes toColour(const DocumentReader& doc, size_t line, std::string_view text) {
  auto bytes = hexColourToBytes(text);
  if (!bytes) doc.fail(line, "colour " + trimmed(text) + " has more than six hex digits");
  return *bytes;
}

int32_t ValueLine::integer(size_t i) const { return toInteger(doc_, line(), at(i)); }

int32_t ValueLine::count(size_t i) const { return toCount(doc_, line(), at(i)); }

uint8_t ValueLine::byte(size_t i) const {
  const double r = rounded(at(i));
  if (!(r >= 0 && r <= 255)) fail("value " + trimmed(at(i)) + " out of range (0 to 255)");
  return static_cast<uint8_t>(r);
}

float ValueLine::real(size_t i) const { return parseReal(at(i)); }

Bytes ValueLine::colour(size_t i) const { return toColour(doc_, line(), at(i)); }

// Reads exactly width decimal numbers separated by spaces or TABs; too few, too many or any other
// character fails.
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
    // Digits stop being taken once the value passes 255, so a long run cannot overflow: "2560000"
    // stops at 256 and is refused.
    const size_t start = k;
    while (k < t.size() && t[k] >= '0' && t[k] <= '9' && value <= 255) value = value * 10 + unsigned(t[k++] - '0');
    // The size is tested before the push, so with a width of 3 a fourth number ends the loop as a
    // failure.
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
