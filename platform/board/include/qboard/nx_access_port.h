// The QuillNX board logic's access port into its DSP, a 32-byte frame behind the bridge:
//   0   data (32 bits; or 16-bit halves at 0 and 2, the low half first): the register
//       that the last command selected
//   1   command (8 bits): 16 control register, 20 address register, 24 DSP memory at the
//       address with auto-increment by 4, 28 DSP memory at the address, 128 DSP reset
//   3   status (8 bits): bit 0 the DSP did not answer an access in time; reading clears it
//   16  board control word (16 bits)
// Control register: bit 0 half-word order (little-endian host access), bit 1 DSPINT
// (write 1 to raise, the DSP clears it), bit 2 HINT (write 1 to clear), bit 3 ready (reads
// 0 while the watchdog holds the board in reset), bit 4 prefetch (taken, no effect here).
// The 32-bit DSPs carry the bits in both halves; a write takes the bits of either half.
// While the DSP does not answer (stalled, or held in reset by the watchdog, when only
// reads of the control register still answer), its registers (control, address, data)
// read all ones, writes to them are lost, and the status bit is set. Undecoded accesses
// are counted.
#pragma once

#include <cstdint>
#include <functional>

#include "qboard/dm6424_registers.h"
#include "qboard/dsp_memory.h"

namespace qboard {

class NxAccessPort {
 public:
  static constexpr uint32_t kFrameSize = 32;
  static constexpr uint8_t kSelectControl = 16;
  static constexpr uint8_t kSelectAddress = 20;
  static constexpr uint8_t kDataIncrement = 24;
  static constexpr uint8_t kData = 28;
  static constexpr uint8_t kReset = 128;
  static constexpr uint32_t kHwob = 0x1;
  static constexpr uint32_t kDspInt = 0x2;
  static constexpr uint32_t kHint = 0x4;
  static constexpr uint32_t kReady = 0x8;

  // registers: the DM6424's system registers, or null for the other DSPs; upperCopy:
  // the control register shows its bits in both halves (32-bit DSPs).
  NxAccessPort(DspMemory& memory, Dm6424Registers* registers, bool upperCopy)
      : memory_(memory), registers_(registers), upperCopy_(upperCopy) {}

  uint64_t Read(uint64_t offset, unsigned width);
  void Write(uint64_t offset, unsigned width, uint64_t value);

  // The DSP's reset: control bits and address cleared; hint: a boot ROM that waits for
  // the host shows HINT.
  void ResetDsp(bool hint);
  void SetAnswering(bool answering) { answering_ = answering; }
  void SetHolding(bool holding) { holding_ = holding; }

  bool DspIntPending() const { return dspInt_; }
  void ClearDspInt() { dspInt_ = false; }
  bool HintActive() const { return hint_; }
  void RaiseHint() { hint_ = true; }
  uint16_t ControlWord() const { return controlWord_; }
  uint64_t BadAccesses() const { return badAccesses_; }
  uint64_t Timeouts() const { return timeouts_; }

  std::function<void()> onDspInt;  // the host raised DSPINT
  std::function<void()> onReset;   // the host's reset command
  bool hwobStuckClear = false;     // fault: the half-word order bit does not stick

 private:
  uint32_t Control() const;
  void WriteControl(uint32_t bits);
  uint32_t ReadDsp(uint32_t address) const;
  void WriteDsp(uint32_t address, uint32_t value);
  uint32_t ReadSelected(bool advance);
  void WriteSelected(uint32_t value, bool advance);
  uint64_t ReadHalf(bool high);
  void WriteHalf(bool high, uint16_t half);
  bool Answers(bool read, unsigned width, uint64_t* allOnes);
  uint64_t Bad(unsigned width);

  DspMemory& memory_;
  Dm6424Registers* const registers_;
  const bool upperCopy_;
  uint8_t select_ = 0;
  bool answering_ = true;
  bool holding_ = false;
  bool timeout_ = false;
  bool hwob_ = false;
  bool dspInt_ = false;
  bool hint_ = false;
  uint32_t address_ = 0;
  uint16_t controlWord_ = 0;
  uint16_t lowHalf_ = 0;    // a half-word write waiting for its high half
  uint32_t readLatch_ = 0;  // the word whose high half a half-word read returns next
  uint64_t badAccesses_ = 0;
  uint64_t timeouts_ = 0;
};

}  // namespace qboard
