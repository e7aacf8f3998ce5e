#include "format/real_text.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "format/real_chars.hpp"

namespace gmf {

namespace {

// The compile reads reals as decimal -> 64-bit -> nearest 32-bit; a text is exact when that path
// gives back the same bits.
bool readsBack(const char* first, const char* last, float x) {
  double d = 0;
  realFromChars(first, last, d);
  return std::bit_cast<uint32_t>(static_cast<float>(d)) == std::bit_cast<uint32_t>(x);
}

char* writeHex8(char* out, uint32_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) *out++ = kDigits[(v >> shift) & 0xF];
  return out;
}

// Lays out significant digits d (no leading or trailing zeros but a lone "0") with decimal exponent e.
// Writes at most 9 + 17 characters.
char* layout(char* out, bool negative, std::string_view d, int e) {
  if (negative) *out++ = '-';
  auto put = [&out](std::string_view s) {
    copyShort(out, s.data(), s.size());
    out += s.size();
  };
  if (e >= -4 && e <= 6) {
    if (e < 0) {
      put("0.000");
      out -= 3 - (-e - 1);
      put(d);
      return out;
    }
    const auto intDigits = static_cast<size_t>(e) + 1;
    if (d.size() <= intDigits) {
      put(d);
      std::memset(out, '0', intDigits - d.size());
      out += intDigits - d.size();
    } else {
      put(d.substr(0, intDigits));
      *out++ = '.';
      put(d.substr(intDigits));
    }
    return out;
  }
  *out++ = d[0];
  if (d.size() > 1) {
    *out++ = '.';
    put(d.substr(1));
  }
  *out++ = 'E';
  *out++ = e < 0 ? '-' : '+';
  const int a = e < 0 ? -e : e;
  if (a >= 100) *out++ = static_cast<char>('0' + a / 100);
  *out++ = static_cast<char>('0' + a / 10 % 10);
  *out++ = static_cast<char>('0' + a % 10);
  return out;
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr uint64_t kPowers10[] = {
    1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u, 10000000000u,
    100000000000u, 1000000000000u, 10000000000000u, 100000000000000u, 1000000000000000u,
    10000000000000000u, 100000000000000000u, 1000000000000000000u, 10000000000000000000u};

// Whether m x 10^e reads back to x through decimal -> 64-bit -> 32-bit. With m below 2^53 and 10^|e|
// exact, one multiplication or division is the correctly rounded 64-bit value (what from_chars gives);
// other exponents ask from_chars itself.
bool digitsReadBack(uint32_t m, int e, float x, const char* text, const char* textEnd) {
  double d;
  if (e >= 0 && e <= 22) {
    d = static_cast<double>(m) * kPow10[e];
  } else if (e < 0 && e >= -22) {
    d = static_cast<double>(m) / kPow10[-e];
  } else {
    return readsBack(text, textEnd, x);
  }
  return std::bit_cast<uint32_t>(static_cast<float>(d)) == std::bit_cast<uint32_t>(x);
}

// Whether the shortest digits m x 10^e of a positive finite x (m below 10^9, exact for x) are sure to
// read back through decimal -> 64-bit -> 32-bit, without trying. x is M x 2^q with M below 2^24. The
// digits d lie inside x's rounding interval, whose ends are the midpoints (2M +- 1) x 2^(q-1) (or
// x - 2^(q-2) below a power of two); d comes back as another 32-bit real only if its 64-bit rounding
// lands on such a midpoint mu, that is |d - mu| <= half a 64-bit unit at mu <= 2^(q+24-53). Both d
// and mu are whole multiples of u = 10^min(e,0) x 2^min(q-1,0), so d != mu gives |d - mu| >= u, and
// u > 2^(q-29) rules the landing out. (d == mu, an end the digits may take, reads back to x by
// halves-to-even.) The exhaustive walk over every 32-bit pattern checks the same texts come out.
bool readsBackSurely(uint32_t magnitudeBits, int e) {
  const int biased = static_cast<int>(magnitudeBits >> 23);
  const int q = (biased == 0 ? 1 : biased) - 150;
  if (q > 28) return false;
  if (e >= 0) return true;  // u = 1 or 2^(q-1), above 2^(q-29)
  // u = 10^e x 2^min(q-1,0) > 2^(q-29) comes to 10^-e < 2^(29 - max(q,1)).
  return e >= -8 && kPowers10[-e] < (uint64_t{1} << (29 - (q > 1 ? q : 1)));
}

// The text of a finite, non-zero, positive x the slow way: the shortest 32-bit text first, then
// 1 to 9 significant digits until one reads back (decimal -> 64-bit -> 32-bit rounds twice).
char* slowReal(char* out, float magnitude, bool negative) {
  char buf[48];
  auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  for (int precision = 1; !readsBack(buf, r.ptr, magnitude) && precision <= 9; ++precision) {
    r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, precision);
  }
  // buf is "d[.ddd]e±XX"
  const char* ePos = static_cast<const char*>(std::memchr(buf, 'e', static_cast<size_t>(r.ptr - buf)));
  int exponent = 0;
  std::from_chars(ePos + 1 + (ePos[1] == '+'), r.ptr, exponent);
  char digits[24];
  size_t n = 0;
  for (const char* p = buf; p != ePos; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  return layout(out, negative, std::string_view(digits, n), exponent);
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Decimal digits of v, written backwards ending at end; returns the first.
char* digitsBackward(char* end, uint64_t v) {
  while (v >= 100) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * v, 2);
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

// The digit writers below build eight characters in a 64-bit word whose first byte in memory is the
// first character.
static_assert(std::endian::native == std::endian::little);

// The eight decimal digits of v < 10^8 (leading zeros included) as characters, most significant
// first: v is split into two halves of four digits, each half into two pairs and each pair into two
// digits, all lanes at once by multiply-shift (10486 / 2^20 and 103 / 2^10 divide exactly by 100
// and 10 in these ranges), so that no step waits on a division or on the digit before it.
uint64_t eightDigits(uint32_t v) {
  const uint64_t halves = v / 10000 | uint64_t{v % 10000} << 32;
  const uint64_t hundreds = (halves * 10486 >> 20) & 0x0000007F0000007Fu;
  const uint64_t pairs = (halves - 100 * hundreds) << 16 | hundreds;
  const uint64_t tens = (pairs * 103 >> 10) & 0x000F000F000F000Fu;
  const uint64_t digits = (pairs - 10 * tens) << 8 | tens;
  return digits + 0x3030303030303030u;
}

// The number of decimal digits of v: the bit width times log10 2 (about 1233 / 4096) is the count
// or one more, which one comparison settles.
int digitCount(uint64_t v) {
  const int estimate = std::bit_width(v) * 1233 >> 12;
  return estimate - (v < kPowers10[estimate] ? 1 : 0) + 1;
}

// Writes the n decimal digits of v (n = digitCount(v), v < 10^16) at out. The stores reach up to 16
// characters past out whatever n is; the caller's room covers them.
void storeDigits(char* out, uint64_t v, int n) {
  if (n <= 8) {
    // The leading zeros of the eight shifted out.
    const uint64_t text = eightDigits(static_cast<uint32_t>(v)) >> (8 * (8 - n));
    std::memcpy(out, &text, 8);
    return;
  }
  const uint64_t highText = eightDigits(static_cast<uint32_t>(v / 100000000u)) >> (8 * (16 - n));
  const uint64_t lowText = eightDigits(static_cast<uint32_t>(v % 100000000u));
  std::memcpy(out, &highText, 8);
  std::memcpy(out + n - 8, &lowText, 8);
}

// The text layout() gives for the n significant digits of m (no trailing zeros, m below 10^9) with
// decimal exponent e of the first digit, with each digit written once at its place. The stores
// reach at most 16 characters past out.
char* layoutDigits(char* out, uint32_t m, int n, int e) {
  if (e >= 0 && e <= 6) {
    const int intDigits = e + 1;
    if (n <= intDigits) {
      storeDigits(out, m, n);
      std::memcpy(out + n, "00000000", 8);
      return out + intDigits;
    }
    // The digits one place to the right, then the whole part moved back over the gap and the point
    // put after it: the first eight characters are rebuilt in one word.
    storeDigits(out + 1, m, n);
    uint64_t shifted;
    uint64_t placed;
    std::memcpy(&shifted, out + 1, 8);
    std::memcpy(&placed, out, 8);
    const uint64_t wholeMask = ~uint64_t{0} >> (64 - 8 * intDigits);
    const uint64_t withPointMask = ~uint64_t{0} >> (56 - 8 * intDigits);
    const uint64_t merged = (shifted & wholeMask) | uint64_t{'.'} << (8 * intDigits) | (placed & ~withPointMask);
    std::memcpy(out, &merged, 8);
    return out + n + 1;
  }
  if (e < 0 && e >= -4) {
    std::memcpy(out, "0.000000", 8);
    storeDigits(out + 1 - e, m, n);
    return out + 1 - e + n;
  }
  storeDigits(out + 1, m, n);
  out[0] = out[1];
  if (n > 1) {
    out[1] = '.';
    out += n + 1;
  } else {
    out += 1;
  }
  out[0] = 'E';
  out[1] = e < 0 ? '-' : '+';
  const int a = e < 0 ? -e : e;  // at most 45 for a 32-bit real
  std::memcpy(out + 2, kDigitPairs + 2 * a, 2);
  return out + 4;
}

}  // namespace

char* writeReal(char* out, float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const bool negative = (bits >> 31) != 0;
  const uint32_t magnitudeBits = bits & 0x7FFFFFFFu;
  auto put = [&out](std::string_view s) {
    std::memcpy(out, s.data(), s.size());
    return out + s.size();
  };
  if (magnitudeBits == 0) return put(negative ? "-0" : "0");
  if (magnitudeBits >= 0x7F800000u) {
    if (magnitudeBits == 0x7F800000u) return put(negative ? "-INF" : "INF");
    if (bits == 0x7FC00000u) return put("NAN");
    out = put("NAN(0x");
    out = writeHex8(out, bits);
    return put(")");
  }
  const float magnitude = std::bit_cast<float>(magnitudeBits);
  // Fast path for the small whole numbers models are full of.
  if (magnitude < 1e6f) {
    const auto whole = static_cast<int32_t>(magnitude);
    if (static_cast<float>(whole) == magnitude) return writeInt(out, negative ? -int64_t{whole} : int64_t{whole});
  }
  // The shortest digits that read back as a 32-bit real; they are the text unless the decimal ->
  // 64-bit -> 32-bit path rounds them to a neighbour, which the slow path then handles.
  const auto dec = fmt::detail::dragonbox::to_decimal(magnitude);
  uint32_t m = dec.significand;
  int e = dec.exponent;
  while (m % 10 == 0) {
    m /= 10;
    ++e;
  }
  const int count = digitCount(m);
  // The sign is put whether it is wanted or not: a text without one is written over it.
  char* const text = out + negative;
  *out = '-';
  char* const end = layoutDigits(text, m, count, e + count - 1);
  if (readsBackSurely(magnitudeBits, e) || digitsReadBack(m, e, magnitude, text, end)) return end;
  return slowReal(out, magnitude, negative);
}

void appendReal(std::string& out, float x) {
  char text[kMaxNumberText];
  out.append(text, writeReal(text, x));
}

std::string realToText(float x) {
  std::string out;
  appendReal(out, x);
  return out;
}

namespace {

bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// The plain decimals documents are made of ("-0.25", "   7", "12"), when the character after them
// cannot continue the number: m / 10^k is then exactly what from_chars gives (m below 2^53 and
// 10^k exact make the one division correctly rounded). Anything else takes the general path.
// With whole set the number must run to the end of text.
bool plainNumber(std::string_view text, double& value, bool whole = false) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && (*p == ' ' || *p == '\t' || *p == '\n')) ++p;
  bool negative = false;
  if (p != end && (*p == '-' || *p == '+')) negative = *p++ == '-';
  const char* const digitsStart = p;
  uint64_t m = 0;
  while (p != end && isDigit(*p)) m = m * 10 + static_cast<uint64_t>(*p++ - '0');
  auto digits = p - digitsStart;
  int fraction = 0;
  if (p != end && *p == '.') {
    const char* const fractionStart = ++p;
    while (p != end && isDigit(*p)) m = m * 10 + static_cast<uint64_t>(*p++ - '0');
    fraction = static_cast<int>(p - fractionStart);
    digits += fraction;
  }
  if (digits <= 0 || digits > 19 || fraction > 22 || m > (uint64_t{1} << 53)) return false;
  if (p != end) {
    if (whole) return false;
    const char c = *p;
    if (c == ' ' || c == '\t' || c == '\n' || c == '.' || c == 'e' || c == 'E' || c == 'd' || c == 'D') return false;
  }
  // Whole numbers skip the division: its latency is most of a short number's cost.
  const double magnitude = fraction == 0 ? static_cast<double>(m) : static_cast<double>(m) / kPow10[fraction];
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

double parseNumber(std::string_view text) {
  if (double value; plainNumber(text, value)) return value;
  // Gathers the number's characters without blanks, spelling a "D" exponent as "e" for from_chars.
  char small[64];
  std::string large;
  char* buf = small;
  size_t cap = sizeof small;
  size_t n = 0;
  auto push = [&](char c) {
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
    if (isDigit(k)) {
      push('e');
      if (sign == '-') push('-');
      for (; isDigit(k); skipAt()) push(text[k++]);
    }
  }
  double value = 0;
  const auto r = realFromChars(buf, buf + n, value);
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

// From the last 32-bit real's rounding boundary on, the nearest 32-bit real would be an infinity.
constexpr double kFloatLimit = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103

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
  if (t.size() == 15 && t.substr(0, 6) == "NAN(0x" && t.back() == ')') {
    uint32_t bits = 0;
    const auto r = std::from_chars(t.data() + 6, t.data() + 14, bits, 16);
    if (r.ec != std::errc{} || r.ptr != t.data() + 14) return false;
    out = std::bit_cast<float>(bits);
    return true;
  }
  return false;
}

// The length of the run of decimal digits at t[i...].
size_t digitRun(std::string_view t, size_t i) {
  size_t k = i;
  while (k < t.size() && isDigit(t[k])) ++k;
  return k - i;
}

}  // namespace

NumberStatus readReal(std::string_view text, float& out) {
  // No special text starts as a plain number does.
  if (double value; plainNumber(text, value, true)) {
    if (std::fabs(value) >= kFloatLimit) return NumberStatus::OutOfRange;
    out = static_cast<float>(value);
    return NumberStatus::Ok;
  }
  const std::string_view t = trimBlanks(text);
  if (specialReal(t, out)) return NumberStatus::Ok;
  // [sign] digits [. digits] | [sign] . digits, then [e|E [sign] digits], and nothing after.
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const size_t intDigits = digitRun(t, i);
  i += intDigits;
  size_t fracDigits = 0;
  if (i < t.size() && t[i] == '.') {
    fracDigits = digitRun(t, i + 1);
    i += 1 + fracDigits;
  }
  if (intDigits + fracDigits == 0) return NumberStatus::NotANumber;
  bool negativeExponent = false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    size_t k = i + 1;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) negativeExponent = t[k++] == '-';
    const size_t expDigits = digitRun(t, k);
    if (expDigits == 0) return NumberStatus::NotANumber;
    i = k + expDigits;
  }
  if (i != t.size()) return NumberStatus::NotANumber;
  const bool negative = t.front() == '-';
  const char* first = t.data() + (t.front() == '+' || t.front() == '-' ? 1 : 0);
  double d = 0;
  const auto r = realFromChars(first, t.data() + t.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    // Below the smallest 64-bit real is a zero, which a 32-bit real holds; beyond the largest is not.
    if (!negativeExponent) return NumberStatus::OutOfRange;
    d = 0;
  } else if (r.ec != std::errc{} || r.ptr != t.data() + t.size()) {
    return NumberStatus::NotANumber;
  }
  if (d >= kFloatLimit) return NumberStatus::OutOfRange;
  out = static_cast<float>(negative ? -d : d);
  return NumberStatus::Ok;
}

NumberStatus readInteger(std::string_view text, int64_t& out) {
  const std::string_view t = trimBlanks(text);
  size_t i = 0;
  const bool negative = !t.empty() && t[0] == '-';
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) ++i;
  const size_t digits = digitRun(t, i);
  if (digits == 0 || i + digits != t.size()) return NumberStatus::NotANumber;
  while (i + 1 < t.size() && t[i] == '0') ++i;  // leading zeros do not count towards the limit
  if (t.size() - i > 18) return NumberStatus::OutOfRange;
  int64_t v = 0;
  for (; i < t.size(); ++i) v = v * 10 + (t[i] - '0');
  out = negative ? -v : v;
  return NumberStatus::Ok;
}

float parseReal(std::string_view text) {
  float value = 0;
  switch (readReal(text, value)) {
    case NumberStatus::Ok: return value;
    case NumberStatus::OutOfRange: throw ValueError(std::string(trimBlanks(text)) + " is beyond the range of a 32-bit real");
    case NumberStatus::NotANumber: break;
  }
  throw ValueError("expected a real number, not " + std::string(trimBlanks(text)));
}

double roundHalfEven(double x) {
  if (std::fabs(x) < 0x1p62 && x == static_cast<double>(static_cast<int64_t>(x))) return x;
  const double f = std::floor(x);
  const double diff = x - f;
  if (diff > 0.5) return f + 1;
  if (diff < 0.5) return f;
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

char* writeInt(char* out, int64_t v) {
  if (v >= 0 && v < 10) {
    *out = static_cast<char>('0' + v);
    return out + 1;
  }
  uint64_t magnitude = static_cast<uint64_t>(v);
  if (v < 0) {
    *out++ = '-';
    magnitude = 0 - magnitude;
  }
  const int digits = digitCount(magnitude);
  char* const end = out + digits;
  if (digits <= 16) {
    storeDigits(out, magnitude, digits);
  } else {
    digitsBackward(end, magnitude);
  }
  return end;
}

void appendInt(std::string& out, int64_t v) {
  char text[kMaxNumberText];
  out.append(text, writeInt(text, v));
}

std::string_view trimBlanks(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

}  // namespace gmf
