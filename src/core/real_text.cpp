/*
 * Converts 32-bit reals to short decimal text and back. Writing looks for digits that survive the
 * reading path bit for bit, then lays them out in plain or exponent form. Reading tries the
 * special spellings first, then gathers a number leniently and narrows it from 64 to 32 bits.
 */
#include "core/real_text.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace gmf {

namespace {

// The compile reads reals as decimal -> 64-bit -> nearest 32-bit; a text is exact when that path
// gives back the same bits.
bool readsBack(const char* first, const char* last, float x) {
  double d = 0;
  std::from_chars(first, last, d);
  return std::bit_cast<uint32_t>(static_cast<float>(d)) == std::bit_cast<uint32_t>(x);
}

void appendHex8(std::string& out, uint32_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kDigits[(v >> shift) & 0xF]);
}

// Lays out significant digits d (no leading or trailing zeros but a lone "0") with decimal exponent e.
void layout(std::string& out, bool negative, std::string_view d, int e) {
  if (negative) out.push_back('-');
  // Exponents from -4 to 6 are written plainly; with digits "15", exponent 6 gives 1500000 and
  // exponent 7 gives 1.5E+07.
  if (e >= -4 && e <= 6) {
    if (e < 0) {
      out.append("0.");
      // Digits "15" with exponent -3 need two zeros after the point: 0.0015.
      out.append(static_cast<size_t>(-e - 1), '0');
      out.append(d);
      return;
    }
    const auto intDigits = static_cast<size_t>(e) + 1;
    // With exponent 2 there are three integer digits: "15" is padded to 150, while "12345" is
    // split into 123.45.
    if (d.size() <= intDigits) {
      out.append(d);
      out.append(intDigits - d.size(), '0');
    } else {
      out.append(d.substr(0, intDigits));
      out.push_back('.');
      out.append(d.substr(intDigits));
    }
    return;
  }
  out.push_back(d[0]);
  if (d.size() > 1) {
    out.push_back('.');
    out.append(d.substr(1));
  }
  out.push_back('E');
  out.push_back(e < 0 ? '-' : '+');
  const int a = e < 0 ? -e : e;
  // The exponent has at least two digits, so 7 is written as 07.
  if (a < 10) out.push_back('0');
  char buf[8];
  const auto r = std::to_chars(buf, buf + sizeof buf, a);
  out.append(buf, r.ptr);
}

}  // namespace

void appendReal(std::string& out, float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  if (std::isnan(x)) {
    // Only this bit pattern gets the bare name, which parseReal turns back into the same bits.
    // Other NaNs, including negative ones, carry their bits in hex so that sign and payload are
    // kept.
    if (bits == 0x7FC00000u) {
      out.append("NAN");
    } else {
      out.append("NAN(0x");
      appendHex8(out, bits);
      out.push_back(')');
    }
    return;
  }
  if (std::isinf(x)) {
    out.append(x < 0 ? "-INF" : "INF");
    return;
  }
  if (x == 0) {
    // -0 compares equal to 0, so only the sign bit tells them apart.
    out.append(std::signbit(x) ? "-0" : "0");
    return;
  }
  // Fast path for the small whole numbers models are full of.
  if (x == std::trunc(x) && std::fabs(x) < 1e6f) {
    appendInt(out, static_cast<int64_t>(x));
    return;
  }
  char buf[48];
  const float magnitude = std::fabs(x);
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  // The shortest form is exact for a direct 32-bit reading, but going through 64 bits rounds twice
  // and may land on a neighbour. Longer forms are then tried, from two significant digits up to
  // ten, stopping at the first that reads back.
  for (int precision = 1; !readsBack(buf, r.ptr, magnitude) && precision <= 9; ++precision) {
    r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, precision);
  }
  // buf is "d[.ddd]e±XX"
  const char* ePos = static_cast<const char*>(std::memchr(buf, 'e', static_cast<size_t>(r.ptr - buf)));
  int exponent = 0;
  // from_chars takes a leading minus but no plus, so a plus is stepped over.
  std::from_chars(ePos + 1 + (ePos[1] == '+'), r.ptr, exponent);
  char digits[24];
  size_t n = 0;
  for (const char* p = buf; p != ePos; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  // For -1234.5 the buffer holds 1.2345e+03, so layout gets digits "12345" and exponent 3, with
  // the sign passed separately because the buffer was made from the magnitude.
  layout(out, x < 0, std::string_view(digits, n), exponent);
}

std::string realToText(float x) {
  std::string out;
  appendReal(out, x);
  return out;
}

// Reads the number at the front of text and ignores what follows it. Blanks may stand between any
// of its parts, even between digits: "1 2.5 D 3 x" is gathered as 12.5e3 and gives 12500.
double parseNumber(std::string_view text) {
  // Gathers the number's characters without blanks, spelling a "D" exponent as "e" for from_chars.
  char small[64];
  std::string large;
  char* buf = small;
  size_t cap = sizeof small;
  size_t n = 0;
  auto push = [&](char c) {
    // The 65th character moves the text from small to large and doubles the room to 128. buf must
    // be set again after each resize, since the string's storage may have moved.
    if (n == cap) {
      large.assign(buf, n);
      large.resize(cap * 2);
      cap = large.size();
      buf = large.data();
    }
    buf[n++] = c;
  };
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  };
  auto isDigit = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  skipBlanks();
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') push('-');
    ++i;
  }
  bool anyDigit = false;
  for (skipBlanks(); isDigit(i); skipBlanks()) {
    push(text[i++]);
    anyDigit = true;
  }
  if (i < text.size() && text[i] == '.') {
    push('.');
    ++i;
    for (skipBlanks(); isDigit(i); skipBlanks()) {
      push(text[i++]);
      anyDigit = true;
    }
  }
  // Text without a digit before any exponent gives a plain 0, even after a minus sign.
  if (!anyDigit) return 0.0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    // The exponent counts only when digits follow its optional sign.
    size_t k = i + 1;
    auto skipAt = [&] {
      while (k < text.size() && (text[k] == ' ' || text[k] == '\t' || text[k] == '\n')) ++k;
    };
    skipAt();
    char sign = 0;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) sign = text[k++];
    skipAt();
    // In "12E+" no digit follows the sign, so nothing of the exponent is pushed and the result is
    // 12.
    if (isDigit(k)) {
      push('e');
      if (sign == '-') push('-');
      for (; isDigit(k); skipAt()) push(text[k++]);
    }
  }
  double value = 0;
  const auto r = std::from_chars(buf, buf + n, value);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the range of a 64-bit real: a negative exponent means a zero, anything else an infinity.
    const std::string_view gathered(buf, n);
    const size_t e = gathered.find('e');
    const bool tiny = e != std::string_view::npos && e + 1 < n && buf[e + 1] == '-';
    const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    return buf[0] == '-' ? -magnitude : magnitude;
  }
  return value;
}

namespace {

float toFloat32(double d) {
  // Beyond the last float's rounding boundary the nearest 32-bit real is an infinity.
  constexpr double kLimit = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  // The limit lies halfway between the largest finite float and 2^128. A tie there rounds to even,
  // which is the infinity, hence >= and not >.
  if (std::fabs(d) >= kLimit) return d < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

// Matches the upper-case spellings exactly, apart from blanks around them. On false, out is left
// untouched and the caller reads the text as a number.
bool specialReal(std::string_view t, float& out) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  if (t.size() < 3) return false;
  if (t == "INF" || t == "+INF") {
    out = std::numeric_limits<float>::infinity();
    return true;
  }
  if (t == "-INF") {
    out = -std::numeric_limits<float>::infinity();
    return true;
  }
  if (t == "NAN") {
    out = std::bit_cast<float>(0x7FC00000u);
    return true;
  }
  // Six characters of prefix, eight hex digits and the closing bracket make 15.
  if (t.size() == 15 && t.substr(0, 6) == "NAN(0x" && t.back() == ')') {
    uint32_t bits = 0;
    const auto r = std::from_chars(t.data() + 6, t.data() + 14, bits, 16);
    // The end pointer must be checked too, as from_chars stops without an error at the first
    // character that is not a hex digit.
    if (r.ec != std::errc{} || r.ptr != t.data() + 14) return false;
    out = std::bit_cast<float>(bits);
    return true;
  }
  return false;
}

}  // namespace

float parseReal(std::string_view text) {
  float special = 0;
  // Must come before parseNumber, which finds no digits in "INF" and would return 0.
  if (specialReal(text, special)) return special;
  return toFloat32(parseNumber(text));
}

double roundHalfEven(double x) {
  const double f = std::floor(x);
  const double diff = x - f;
  if (diff > 0.5) return f + 1;
  if (diff < 0.5) return f;
  // On an exact half the even neighbour wins: 2.5 gives 2, 3.5 gives 4, and -2.5, whose floor is
  // -3, gives -2.
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

void appendInt(std::string& out, int64_t v) {
  // The longest 64-bit value takes 20 characters with its sign, so to_chars cannot run out of
  // room.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace gmf
