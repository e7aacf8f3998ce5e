/*
 * Converts between values and their stored bytes or text, loads whole files and compares byte
 * strings. Integers are taken apart and put together by shifts, so the result does not depend on
 * the machine's byte order. Reals go through their bit pattern and then the integer path, and
 * counted strings get their length from it too. The helpers that return new bytes for reals and
 * strings call the appending forms, so each of these encodings is written in one place.
 */
#include "format/bytes.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace gmf {

// w may be 1 to 8, since a larger one would shift by 64 bits or more. 300 with w = 2 gives 2C 01,
// and with w = 1 only 2C.
Bytes integerToBytes(int64_t n, int w) {
  // Two's complement: every 32-bit value, negative ones included, encodes faithfully.
  const auto u = static_cast<uint64_t>(n);
  Bytes out(static_cast<size_t>(w), '\0');
  for (int i = 0; i < w; ++i) out[static_cast<size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return out;
}

// Only four bytes can come back negative: FF FF FF FF is -1, but FF FF is 65535. Bytes after the
// fourth are ignored, also when reading big-endian.
int64_t bytesToInteger(std::string_view b, bool littleEndian) {
  const size_t n = std::min<size_t>(b.size(), 4);
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto byte = static_cast<uint8_t>(littleEndian ? b[i] : b[n - 1 - i]);
    v |= static_cast<uint32_t>(byte) << (8 * i);
  }
  if (n == 4) return static_cast<int32_t>(v);
  return v;
}

Bytes floatToBytes(float x) {
  Bytes out;
  appendFloat(out, x);
  return out;
}

float bytesToFloat(std::string_view b) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && i < b.size(); ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[i])) << (8 * i);
  return std::bit_cast<float>(v);
}

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The digits are gathered into one number and stored as a little-endian integer: "0x60ff" becomes
// 0x60FF and then FF 60 00 00. Six digits fill at most 24 bits, so the fourth byte is zero.
std::optional<Bytes> hexColourToBytes(std::string_view t) {
  if (t.size() < 3 || t.size() > 8 || t[0] != '0' || t[1] != 'x') return std::nullopt;
  uint32_t value = 0;
  for (const char c : t.substr(2)) {
    const int digit = hexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  Bytes out;
  appendInteger(out, static_cast<int32_t>(value));
  return out;
}

std::string printable(std::string_view text) {
  static const char* hexDigits = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // As a signed char, a byte from 0x80 up would be negative and count as a control byte;
    // unsigned, it passes through unchanged.
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      out += "\\x";
      out.push_back(hexDigits[c >> 4]);
      out.push_back(hexDigits[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::string bytesToHex(std::string_view b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "0x";
  // Goes from the third byte down to the first, so FF 60 00 gives "0x0060FF"; a missing byte is
  // written as 00.
  for (int i = 2; i >= 0; --i) {
    const auto byte = static_cast<size_t>(i) < b.size() ? static_cast<uint8_t>(b[static_cast<size_t>(i)]) : 0;
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0xF]);
  }
  return out;
}

Bytes stringToBytes(std::string_view t) {
  Bytes out;
  appendString(out, t);
  return out;
}

// Splits at single spaces. A decimal number from 0 to 255 becomes one byte, and another element is
// copied as text: "18 256" gives the byte 12 followed by the characters 256. An empty element, as
// between two spaces, adds nothing.
Bytes byteListToBytes(std::string_view t) {
  Bytes out;
  size_t start = 0;
  while (start <= t.size()) {
    size_t end = t.find(' ', start);
    if (end == std::string_view::npos) end = t.size();
    const std::string_view element = t.substr(start, end - start);
    unsigned value = 0;
    const auto [ptr, ec] = std::from_chars(element.data(), element.data() + element.size(), value);
    const bool isByte = !element.empty() && ec == std::errc{} && ptr == element.data() + element.size() &&
                        value <= 255 && element.front() != '+';
    if (isByte) {
      out.push_back(static_cast<char>(value));
    } else {
      out.append(element);
    }
    start = end + 1;
  }
  return out;
}

std::string bytesToByteList(std::string_view b) {
  std::string out;
  out.reserve(b.size() * 4);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i) out.push_back(' ');
    // Room for the three digits of 255; to_chars writes no terminator, so the end comes from
    // r.ptr.
    char buf[4];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(static_cast<uint8_t>(b[i])));
    out.append(buf, r.ptr);
  }
  return out;
}

// Splits n by division, highest place first: 300 with w = 4 gives 0 0 1 44, reversed for
// little-endian. Division rounds towards zero, so -2 gives "-2 0 0 0" and not the bytes of its
// two's complement. The highest element is not reduced and can exceed 255.
std::string integerToByteList(int64_t n, int w, bool littleEndian) {
  if (w <= 1) return std::to_string(n);
  std::string out;
  std::vector<int64_t> elements;
  for (int k = w - 1; k >= 0; --k) {
    int64_t scale = int64_t{1} << (8 * k);
    int64_t element = n / scale;
    if (k != w - 1) element -= 256 * (n / (scale * 256));
    elements.push_back(element);
  }
  if (littleEndian) std::reverse(elements.begin(), elements.end());
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i) out.push_back(' ');
    out += std::to_string(elements[i]);
  }
  return out;
}

Bytes readWholeFile(const std::filesystem::path& path) {
  // A folder opens as a stream on Linux, and its end lies past anything that could be held.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  Bytes out;
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  if (size > 0) {
    out.resize(static_cast<size_t>(size));
    in.seekg(0, std::ios::beg);
    in.read(out.data(), size);
    // Cut to what was really read, in case the read ended early.
    out.resize(static_cast<size_t>(in.gcount()));
  }
  return out;
}

FileBytes FileBytes::read(const std::filesystem::path& path) {
  FileBytes out;
  std::ifstream in(path, std::ios::binary);
  if (!in) return out;
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  if (size <= 0) return out;
  in.seekg(0, std::ios::beg);
  // The buffer starts uninitialised, so size_ is set from the count read and view() never reaches
  // unwritten bytes.
  out.data_ = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size));
  in.read(out.data_.get(), size);
  out.size_ = static_cast<size_t>(in.gcount());
  return out;
}

// For "abcd" and "axcy", n = 2 returns position 4, while n = 0 or n = 3 returns the total, 2. Only
// the common length is searched for the n-th difference; surplus bytes of the longer input count
// in the total alone.
int64_t countDifferences(std::string_view a, std::string_view b, int64_t n) {
  const size_t m = std::min(a.size(), b.size());
  const size_t M = std::max(a.size(), b.size());
  int64_t c = 0;
  for (size_t i = 0; i < m; ++i) {
    if (a[i] != b[i]) {
      ++c;
      if (n > 0 && c == n) return static_cast<int64_t>(i + 1);
    }
  }
  return static_cast<int64_t>(M - m) + c;
}

void appendInteger(Bytes& out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  const char b[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                     static_cast<char>((u >> 16) & 0xFF), static_cast<char>(u >> 24)};
  out.append(b, 4);
}

void appendFloat(Bytes& out, float x) { appendInteger(out, static_cast<int32_t>(std::bit_cast<uint32_t>(x))); }

void appendString(Bytes& out, std::string_view t) {
  if (t.empty()) {
    appendInteger(out, 0);
    return;
  }
  // The length includes the terminator: "ab" is stored as 3, the two characters and a zero, seven
  // bytes in all.
  appendInteger(out, static_cast<int32_t>(t.size() + 1));
  out.append(t);
  out.push_back('\0');
}

}  // namespace gmf
