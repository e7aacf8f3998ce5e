#include "format/binary_reader.hpp"

#include "format/bytes.hpp"

namespace gmf {

std::string_view BinaryReader::getBytes(size_t count, bool moveOn) {
  need(count);
  const std::string_view out = data_.substr(pos_, count);
  if (moveOn) pos_ += count;
  return out;
}

std::string_view BinaryReader::getString(bool moveOn) {
  need(4);
  // The length is unsigned: a huge stored length is the end of the data, never a negative skip.
  const auto n = static_cast<uint32_t>(bytesToInteger(data_.substr(pos_, 4)));
  if (n > end_ - pos_ - 4) throw UnexpectedEnd(pos_);
  const std::string_view text = n == 0 ? std::string_view{} : data_.substr(pos_ + 4, n - 1);
  // Kept only when the read moves on: a peek is read again.
  if (moveOn && (n == 1 || (n > 1 && data_[pos_ + 3 + n] != '\0'))) oddStrings_.push_back(pos_);
  if (moveOn) pos_ += 4 + static_cast<size_t>(n);
  return text;
}

std::string BinaryReader::getRGB(bool moveOn) {
  const size_t at = pos_;
  const std::string_view bytes = getBytes(4, moveOn);
  if (moveOn && bytes[3] != '\0') oddColours_.push_back(at);
  return bytesToHex(bytes);
}

void BinaryReader::takeOver(const BinaryReader& part) {
  pos_ = part.pos_;
  oddStrings_.insert(oddStrings_.end(), part.oddStrings_.begin(), part.oddStrings_.end());
  oddColours_.insert(oddColours_.end(), part.oddColours_.begin(), part.oddColours_.end());
}

bool BinaryReader::peekHeader(ChunkHeader& h) const {
  if (remaining() < 8) return false;
  h = ChunkHeader::from(data_.substr(pos_, 8));
  return true;
}

bool BinaryReader::atHeader(const ChunkHeader& h) const {
  ChunkHeader here;
  return peekHeader(here) && here == h;
}

std::string_view BinaryReader::peekAvailable(size_t n) const { return data_.substr(pos_, n); }

}  // namespace gmf
