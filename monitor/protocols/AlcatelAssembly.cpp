/*
 * Joins pieces in one buffer until a packet of another length completes them; with nothing
 * pending, a packet passes through as a view of the caller's own bytes, uncopied.
 */
#include "AlcatelAssembly.h"

#include <cstring>

bool AlcatelAssembly::append(const std::uint8_t* data, int count) {
  // Sixteen pieces make 992 bytes, so a final packet of 31 still fits and one of 32 drops
  // everything.
  if (position_ + count >= kCapacity) {
    reset();
    return false;
  }
  std::memcpy(buffer_.data() + position_, data, static_cast<std::size_t>(count));
  position_ += count;
  return true;
}

std::span<const std::uint8_t> AlcatelAssembly::take(const std::uint8_t* data, int len) {
  if (len <= 0 || data == nullptr || len == kNoiseLength) {
    reset();
    return {};
  }
  if (len == kPieceLength) {
    if (append(data, kPieceData)) pending_ = true;
    return {};
  }
  if (!pending_) return {data, static_cast<std::size_t>(len)};
  if (!append(data, len)) return {};
  std::span<const std::uint8_t> whole(buffer_.data(), static_cast<std::size_t>(position_));
  // Only the position and flag are cleared; the bytes under the returned span stay.
  reset();
  return whole;
}
