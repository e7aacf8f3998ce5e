// The decompile side's view of a binary file: the loaded bytes and the one read position that every
// reader of a decompile shares. A read that needs bytes beyond the end throws UnexpectedEnd.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "format/chunk.hpp"

namespace gmf {

struct UnexpectedEnd : std::runtime_error {
  explicit UnexpectedEnd(size_t at) : std::runtime_error("unexpected end of file"), offset(at) {}
  size_t offset;  // 0-based offset of the read that ran out of data
};

class BinaryReader {
 public:
  explicit BinaryReader(std::string_view data) : data_(data) {}

  // count bytes at the read position; throws when fewer remain.
  std::string_view getBytes(size_t count, bool moveOn = true);
  // A counted string's text (the terminating byte is not returned nor tested).
  std::string_view getString(bool moveOn = true);
  // Inline: a mesh is millions of these.
  int32_t getInteger(bool moveOn = true) { return static_cast<int32_t>(getWord(moveOn)); }
  float getFloat(bool moveOn = true) { return std::bit_cast<float>(getWord(moveOn)); }
  // "0x" and six hex digits (the colour form of bytesToHex); four bytes.
  std::string getRGB(bool moveOn = true);

  // The chunk header at the read position, when eight bytes remain.
  bool peekHeader(ChunkHeader& h) const;
  bool atHeader(const ChunkHeader& h) const;
  // Up to n bytes at the read position, never throws (for error lines).
  std::string_view peekAvailable(size_t n) const;

  size_t position() const { return pos_; }  // 0-based offset of the next unread byte
  // Moves the read position (at most to the end of the data).
  void seek(size_t at) { pos_ = std::min(at, end_); }
  // Reads that would take bytes at or past end throw UnexpectedEnd as at the end of the data; the
  // peeks at headers still see all of it. For a reader started at a guessed place: a wrong guess
  // cannot make it read (and write the text of) far more than the chunk it hoped for.
  void limitTo(size_t end) { end_ = std::max(pos_, std::min(end, data_.size())); }
  // Takes on what `part`, a reader over the same data, read after this one's position: its
  // position and the stored forms it met.
  void takeOver(const BinaryReader& part);
  // Offsets of the counted strings whose stored form the text cannot carry: the empty text stored
  // with its terminator (length 1), and a terminator that is not zero.
  const std::vector<size_t>& oddStrings() const { return oddStrings_; }
  // Offsets of the colours whose fourth byte, which the text form has no digits for, is not zero.
  const std::vector<size_t>& oddColours() const { return oddColours_; }
  size_t size() const { return data_.size(); }
  size_t remaining() const { return data_.size() - pos_; }
  std::string_view data() const { return data_; }

 private:
  void need(size_t n) const {
    if (n > end_ - pos_) throw UnexpectedEnd(pos_);
  }
  // Four little-endian bytes (the compiler makes this one load).
  uint32_t getWord(bool moveOn) {
    need(4);
    const auto* p = reinterpret_cast<const unsigned char*>(data_.data() + pos_);
    const uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    if (moveOn) pos_ += 4;
    return v;
  }
  std::string_view data_;
  size_t end_ = data_.size();
  size_t pos_ = 0;
  std::vector<size_t> oddStrings_;
  std::vector<size_t> oddColours_;
};

}  // namespace gmf
