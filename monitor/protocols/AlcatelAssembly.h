// Reassembly of Alcatel packets that the board delivers in pieces: a 64-byte piece carries 62
// bytes of a longer packet, the packet that follows completes it. One state a direction.
#pragma once

#include <array>
#include <cstdint>
#include <span>

class AlcatelAssembly {
 public:
  static constexpr int kCapacity = 1024;
  static constexpr int kPieceLength = 64;
  static constexpr int kPieceData = 62;
  static constexpr int kNoiseLength = 63;

  // The whole packet that this one makes, or an empty span when there is none to decode yet
  // (a piece kept, noise, or an assembly that would outgrow the buffer and is dropped). The
  // bytes stay valid until the next call.
  std::span<const std::uint8_t> take(const std::uint8_t* data, int len);

 private:
  void reset() {
    position_ = 0;
    pending_ = false;
  }
  // Appends count bytes; false (and the state reset) when they would fill the buffer.
  bool append(const std::uint8_t* data, int count);

  std::array<std::uint8_t, kCapacity> buffer_{};
  int position_ = 0;
  bool pending_ = false;
};
