// The decompile side's view of a binary file: the loaded bytes and the one read position that every
// reader of a decompile shares. A read that needs bytes beyond the end throws UnexpectedEnd.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/chunk.hpp"

namespace gmf {

struct UnexpectedEnd : std::runtime_error {
  explicit UnexpectedEnd(size_t at) : std::runtime_error("unexpected end of file"), offset(at) {}
  size_t offset;  // 0-based offset of the read that ran out of data
};

class BinaryReader {
 public:
  explicit BinaryReader(std::string_view data) : data_(data) {}

  // theNum bytes at the read position; throws when fewer remain.
  std::string_view getBytes(size_t theNum, bool moveOn = true);
  // A counted string's text (the terminating byte is not returned nor tested).
  std::string_view getString(bool moveOn = true);
  int32_t getInteger(bool moveOn = true);
  float getFloat(bool moveOn = true);
  // "0x" and six hex digits (the colour form of bytesToHex); four bytes.
  std::string getRGB(bool moveOn = true);

  // The chunk header at the read position, when eight bytes remain.
  bool peekHeader(ChunkHeader& h) const;
  bool atHeader(const ChunkHeader& h) const;
  // Up to n bytes at the read position, never throws (for error lines).
  std::string_view peekAvailable(size_t n) const;

  size_t position() const { return pos_; }  // 0-based offset of the next unread byte
  size_t size() const { return data_.size(); }
  size_t remaining() const { return data_.size() - pos_; }
  std::string_view data() const { return data_; }

 private:
  void need(size_t n) const {
    if (n > data_.size() - pos_) throw UnexpectedEnd(pos_);
  }
  std::string_view data_;
  size_t pos_ = 0;
};

}  // namespace gmf
