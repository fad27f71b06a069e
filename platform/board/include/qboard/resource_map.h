// The board's resources as its firmware announces them: the hardware, each attic module
// followed by its E1 trunks and lines, the H.100 interfaces, the voice resources and the
// SWITCH, built from the machine description. Lines are numbered in the order their
// elements come, which is the order of the attic modules in the description.
//
// Resource addresses (bits 27-24 always 0; bits 23-16 name the kind, never 0x10 or 0xB1,
// which mark trace packets):
//   hardware 0x010000, attic 0x31000p, E1 trunk 0x4200pt, ISDNM line ID 0x47nnnn,
//   line interface 0x53nnnn (n = line), voice 0x57nnnn, SWITCH 0x580000, H.100 0x5Ennnn.
#pragma once

#include <cstdint>
#include <vector>

#include "qboard/machine_desc.h"
#include "quill/board_receipts.h"
#include "quill/enums.h"

namespace qboard {

inline constexpr uint32_t kHardwareResource = 0x00010000;
inline constexpr uint32_t kAtticResourceBase = 0x00310000;
inline constexpr uint32_t kTrunkResourceBase = 0x00420000;
inline constexpr uint32_t kIsdnmIdResourceBase = 0x00470000;
inline constexpr uint32_t kLineResourceBase = 0x00530000;
inline constexpr uint32_t kVoiceResourceBase = 0x00570000;
inline constexpr uint32_t kSwitchResource = 0x00580000;
inline constexpr uint32_t kH100ResourceBase = 0x005E0000;

// Voice resources: one per line, at most 32 on each DSP.
inline constexpr uint32_t kVoiceSlotsPerDsp = 32;

// TMS kinds of a board's DSPs, as the driver's resource accounting numbers them.
enum class TmsKind : uint8_t { AudioCodes = 0, MainC6713 = 1, MainC6412 = 2, T6713 = 3, T6412 = 4, T6412Surf = 5 };

struct BoardLine {
  TLineKind kind = LINE_KIND_FXS;
  uint32_t resource = 0;   // interface address
  uint32_t attic = 0;      // index into ResourceMap::attics
  uint32_t trunk = 0;      // E1: trunk of the attic
  uint32_t timeSlot = 0;   // E1: time slot 1-15, 17-31
  uint32_t isdnmId = 0;    // ISDNM: the line's command address
};

struct BoardAttic {
  uint16_t type = 0;  // TAtticType
  uint32_t resource = 0;
  uint32_t trunks = 0;  // E1
};

struct ResourceMap {
  std::vector<TBoardResource> elements;
  std::vector<BoardAttic> attics;
  std::vector<BoardLine> lines;  // without the H.100 interfaces, which become lines only on request
  std::vector<uint32_t> h100;    // H.100 interface addresses
  std::vector<uint32_t> voices;  // voice resource addresses
  std::vector<TmsKind> dsps;     // attic DSPs in map order, then the main DSP
  uint16_t hardwareVersion = 0;
};

ResourceMap BuildResourceMap(const BoardDesc& desc);

TmsKind MainDspKind(const BoardDesc& desc);

}  // namespace qboard
