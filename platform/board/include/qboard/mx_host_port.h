// The C6713 host port interface (HPI) of a QuillMX, a 32-byte frame behind the bridge:
//   0   HPIC  both halves carry the same bits: 0 HWOB (little-endian half-word order),
//             1 DSPINT (host-to-DSP interrupt, write 1 to raise, the DSP clears it),
//             2 HINT (DSP-to-host interrupt, write 1 to clear), 3 HRDY (reads 1)
//   4   HPIA  DSP address of the next data access
//   8   HPID  data, HPIA advanced by 4 after each word
//   12  HPID  data, HPIA kept
//   16  board control word (16 bits)
// 32-bit accesses move whole words; 16-bit accesses move halves (a word's low half at
// the lower offset, then its high half, which completes the word). Other widths are
// not decoded: reads answer all ones, writes are dropped, both counted.
#pragma once

#include <cstdint>
#include <functional>

#include "qboard/dsp_host_port.h"
#include "qboard/dsp_memory.h"

namespace qboard {

class MxHostPort {
 public:
  static constexpr uint32_t kFrameSize = 32;
  static constexpr uint32_t kHwob = 0x1;
  static constexpr uint32_t kDspInt = 0x2;
  static constexpr uint32_t kHint = 0x4;
  static constexpr uint32_t kHrdy = 0x8;

  explicit MxHostPort(DspMemory& memory) : memory_(memory) {}

  uint64_t Read(uint64_t offset, unsigned width);
  void Write(uint64_t offset, unsigned width, uint64_t value);

  void ResetDsp();  // the DSP's reset clears the port's control bits
  void SetHeld(bool held) { held_ = held; }  // local bus in reset: the port does not answer

  bool DspIntPending() const { return dspInt_; }
  void ClearDspInt() { dspInt_ = false; }
  bool HintActive() const { return hint_; }
  void RaiseHint() { hint_ = true; }
  uint32_t Hpia() const { return hpia_; }
  uint16_t ControlWord() const { return control_; }
  uint64_t BadAccesses() const { return badAccesses_; }

  // Called when the host raises DSPINT.
  std::function<void()> onDspInt;
  // Fault: the half-word order bit does not stick.
  bool hwobStuckClear = false;

 private:
  uint32_t Hpic() const;
  void WriteHpic(uint32_t bits);
  uint32_t ReadData(bool advance);
  void WriteData(uint32_t value, bool advance);

  DspMemory& memory_;
  bool held_ = false;
  bool hwob_ = false;
  bool dspInt_ = false;
  bool hint_ = false;
  uint32_t hpia_ = 0;
  uint16_t control_ = 0;
  uint16_t lowHalf_ = 0;  // a half-word write waiting for its high half
  uint32_t readLatch_ = 0;  // the word whose high half a half-word read returns next
  uint64_t badAccesses_ = 0;
};

}  // namespace qboard
