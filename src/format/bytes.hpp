// Byte-string helpers shared by both directions: integer, real, colour and name encodings,
// the byte-list text of chunk headers, whole-file loading and the reference comparison.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace gmf {

// One char is one byte; no character-set conversion happens anywhere.
using Bytes = std::string;

// Signed 32-bit two's complement for w = 4 (-2 gives FE FF FF FF); narrower widths keep the low bytes.
Bytes integerToBytes(int64_t n, int w = 4);
// Little-endian (or big-endian) value of up to four bytes; four bytes read back signed.
int64_t bytesToInteger(std::string_view b, bool littleEndian = true);
Bytes floatToBytes(float x);
// Missing bytes of a short input count as zero bytes.
float bytesToFloat(std::string_view b);
// "0xRRGGBB" -> BB GG RR 00; fewer than six digits are padded on the left ("0x60ff" is 0x0060FF).
// Anything but "0x" and one to six hex digits has no encoding (nullopt).
std::optional<Bytes> hexColourToBytes(std::string_view t);
// The inverse of hexColourToBytes: "0x" and the 24-bit little-endian value of the first three bytes.
std::string bytesToHex(std::string_view b);
// Counted string: length (text + 1), text, zero byte; the empty text is a zero length alone.
Bytes stringToBytes(std::string_view t);
Bytes byteListToBytes(std::string_view t);
std::string bytesToByteList(std::string_view b);
std::string integerToByteList(int64_t n, int w, bool littleEndian);
// Text fit for a message: control bytes other than the tab, and DEL, shown as \xNN, so that bytes of
// an input that reach a message cannot cut it short (a zero byte), move a terminal's cursor or ring
// its bell. Text without such bytes comes back unchanged, so a message passes through it twice alike.
std::string printable(std::string_view text);
// The whole file, or the empty byte string when there is no readable file at path.
Bytes readWholeFile(const std::filesystem::path& path);

// A whole file held without the zero-filling of a resized string, for the drivers' inputs, which run
// to hundreds of megabytes. Empty when there is no readable file at path.
class FileBytes {
 public:
  static FileBytes read(const std::filesystem::path& path);
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
};
// With n = 0 the number of differing positions plus the difference in length; with n > 0 the
// 1-based position of the n-th difference, or that total when there are fewer than n.
int64_t countDifferences(std::string_view a, std::string_view b, int64_t n);

// Appending forms used on hot paths; they produce exactly the bytes of the helpers above.
void appendInteger(Bytes& out, int32_t v);
void appendFloat(Bytes& out, float x);
void appendString(Bytes& out, std::string_view t);

}  // namespace gmf
