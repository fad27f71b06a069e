// What a simulated machine holds: its boards, each with its model, attic modules,
// factory number and PCI identity.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qboard {

// Board models by their board type code.
enum class BoardModel : uint32_t {
  QuillMX = 161,
  QuillNX = 162,
  QuillMW = 164,
  QuillMK = 165,
  QuillMR = 166,
};

enum class BoardFamily { MX, NX, MJ };
BoardFamily FamilyOf(BoardModel model);
std::string_view ModelName(BoardModel model);

enum class AtticKind : uint8_t { FXS, FXO, FXOM, E1, ISDNM, DSP };

// DSP kinds of extra DSP modules.
enum class AtticDsp : uint8_t { TMS6713, TMS6412, TMS6412Surf, AudioCodes };

struct AtticModule {
  AtticKind kind = AtticKind::FXS;
  uint32_t count = 0;              // lines; trunks for E1 (1 or 2); 1 for a DSP module
  AtticDsp dsp = AtticDsp::TMS6713;  // DSP modules only
};

// E1 trunks carry 30 voice time slots each.
inline constexpr uint32_t kE1TimeSlotsPerTrunk = 30;
inline constexpr uint32_t kMaxBoards = 16;
inline constexpr uint32_t kMaxLinesPerBoard = 256;

// QuillNX main DSPs: the C6713 and C6412 behind a 32-bit access port, the DM6424 behind
// a 16-bit one.
inline constexpr uint32_t kDspTypeC6713 = 0;
inline constexpr uint32_t kDspTypeC6412 = 1;
inline constexpr uint32_t kDspTypeDM6424 = 2;

struct BoardDesc {
  BoardModel model = BoardModel::QuillMX;
  // PLX boards: both memory frames beside the two port frames, or ports only.
  // MJ boards always have their memory frames.
  bool memoryFrames = true;
  std::vector<AtticModule> attics;
  uint32_t factoryNumber = 0;
  uint16_t vendorId = 0;  // PCI identity; zero picks the model's own
  uint16_t deviceId = 0;
  uint32_t hardwareFlags = 0;  // bridge EEPROM words 252/253
  bool h100 = false;
  uint32_t h100Lines = 0;  // H.100 interface lines the firmware announces
  uint32_t dspType = 0;    // QuillNX main DSP: kDspTypeC6713, kDspTypeC6412 or kDspTypeDM6424
  uint32_t irq = 0;        // zero: assigned by the machine

  uint32_t LineCount(AtticKind kind) const;  // E1: time slots
  uint32_t TotalLines() const;
};

struct MachineDesc {
  std::vector<BoardDesc> boards;
};

// One QuillMX with FXS and FXO lines; one QuillNX with an E1 module of two trunks,
// ISDNM lines and the H.100 bus.
MachineDesc DefaultMachine();

struct MachineParseResult {
  bool ok = false;
  MachineDesc machine;
  std::string error;  // "line N: what is wrong" when !ok
};

// The machine file format is described in platform/board/README.md.
MachineParseResult ParseMachine(std::string_view text);

// Fills a zero PCI identity with the model's own and checks the description
// (model, frames, attic counts, board count); returns an error text, empty when valid.
std::string NormaliseMachine(MachineDesc& machine);

}  // namespace qboard
