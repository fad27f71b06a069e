// Bellcore caller-ID messages as the simulated far ends use them: the exchange builds them for
// the FXO lines it rings, the phones behind FXS lines decode what the board sends them.
// Messages are {type, length L, L body bytes}, without the checksum byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qboard {

enum class CallerIdFormat : uint8_t { None, Sdmf, Mdmf };

inline constexpr uint8_t kSdmfType = 0x04;
inline constexpr uint8_t kMdmfType = 0x80;
inline constexpr size_t kMaxCallerIdBody = 255;

// What a caller presents. An empty number (or name) travels as its reason: 'O' out of area,
// 'P' private. The exchange sends whatever it is given, so a scenario can send fields longer
// than a receiver keeps.
struct CallerIdInfo {
  CallerIdFormat format = CallerIdFormat::None;
  std::string number;
  std::string name;           // MDMF only
  char noNumberReason = 'O';
  char noNameReason = 'O';
  std::string dateTime = "01011200";  // MMDDhhmm
};

// The message for a caller; empty for CallerIdFormat::None or when the body would pass 255 bytes.
std::vector<uint8_t> BuildCallerIdMessage(const CallerIdInfo& info);

// What a phone's display shows of a message.
struct CallerIdDisplay {
  bool valid = false;
  uint8_t type = 0;
  std::string dateTime;
  std::string number;
  std::string name;
  char numberReason = 0;
  char nameReason = 0;
};

// Decodes a message; malformed messages (unknown type, a length past the data, a parameter
// running past the body) give valid = false.
CallerIdDisplay DecodeCallerIdMessage(std::span<const uint8_t> message);

// Byte k in word k / 4 at bits 8 (k mod 4).
std::vector<uint32_t> PackBytes(std::span<const uint8_t> bytes);
std::vector<uint8_t> UnpackBytes(std::span<const uint32_t> words, size_t count);

// How long the FSK transfer of a message lasts at 1200 baud: channel seizure, marks, the
// message and its checksum.
uint32_t CallerIdTransferMs(size_t messageBytes);

}  // namespace qboard
