/*
 * Builds and measures chunks: a 12-byte header of type, version and length, then the payload. A
 * stored length may differ from the real size, and a payload sums these differences over the
 * chunks embedded in it, so that the length framed around them is short by the same amount.
 */
#include "core/chunk.hpp"

#include <utility>

namespace gmf {

std::string ChunkHeader::byteList() const { return bytesToByteList(bytes()); }

Bytes ChunkHeader::bytes() const {
  Bytes out;
  appendInteger(out, static_cast<int32_t>(type));
  appendInteger(out, static_cast<int32_t>(version));
  return out;
}

ChunkHeader ChunkHeader::from(std::string_view b) {
  return {static_cast<uint32_t>(bytesToInteger(b.substr(0, 4))), static_cast<uint32_t>(bytesToInteger(b.substr(4, 4)))};
}

int32_t storedLength(std::string_view chunk) { return static_cast<int32_t>(bytesToInteger(chunk.substr(8, 4))); }

// A chunk of 112 bytes that stores 90 gives 10; one without a whole header gives 0.
int64_t shortfall(std::string_view chunk) {
  if (chunk.size() < 12) return 0;
  return static_cast<int64_t>(chunk.size()) - 12 - storedLength(chunk);
}

void Payload::embed(std::string_view chunk) {
  bytes.append(chunk);
  missing += shortfall(chunk);
}

void Payload::embed(Bytes&& chunk) {
  constexpr size_t kLarge = size_t{1} << 20;
  const bool fits = bytes.capacity() - bytes.size() >= chunk.size();
  // The chunk's buffer is taken over only when it is large, no smaller than the payload and has
  // spare room for it; otherwise appending copies less.
  if (fits || chunk.size() < kLarge || chunk.size() < bytes.size() || chunk.capacity() - chunk.size() < bytes.size()) {
    embed(std::string_view(chunk));
    return;
  }
  // Measured before the insert, while the chunk's header is still at its start.
  missing += shortfall(chunk);
  chunk.insert(0, bytes);
  bytes = std::move(chunk);
}

namespace {

int32_t lengthOf(const Payload& p, int64_t ownShortfall) {
  return static_cast<int32_t>(static_cast<int64_t>(p.bytes.size()) - p.missing - ownShortfall);
}

}  // namespace

Bytes Payload::frame(const ChunkHeader& h, int64_t ownShortfall) const& {
  return frameWithLength(h, lengthOf(*this, ownShortfall));
}

Bytes Payload::frame(const ChunkHeader& h, int64_t ownShortfall) && {
  Bytes head;
  appendInteger(head, static_cast<int32_t>(h.type));
  appendInteger(head, static_cast<int32_t>(h.version));
  appendInteger(head, lengthOf(*this, ownShortfall));
  bytes.insert(0, head);
  return std::move(bytes);
}

Bytes Payload::frameWithLength(const ChunkHeader& h, int32_t length) const {
  Bytes out;
  out.reserve(12 + bytes.size());
  appendInteger(out, static_cast<int32_t>(h.type));
  appendInteger(out, static_cast<int32_t>(h.version));
  appendInteger(out, length);
  out.append(bytes);
  return out;
}

}  // namespace gmf
