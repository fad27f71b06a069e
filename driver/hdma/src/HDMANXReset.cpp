// The NX family's reset: the optional watchdog reset (option 1, flags bit 30), the hard
// reset through the access port, little-endian host access, and for the DM6424 (option
// 3) the ready-for-boot check, its PLL1 set-up and the boot ROM's error code.
#include <initializer_list>
#include <utility>

#include "HDMAInternal.h"

namespace {

constexpr uint32_t kFlagWatchdog = 0x40000000u;
// HDMAHardNX_HardReset tests this same bit for option 1, where it changes the board control word;
// the extra waiting applies to options 2 and 3.
constexpr uint32_t kFlagLongWait = 0x80000000u;
constexpr uint32_t kCtrlWatchdogReady = 0x8;
constexpr uint32_t kCtrlBootReady = 0x4;
constexpr uint32_t kCtrlClearHint = 5;
constexpr uint32_t kSampleMs = 30;  // counted per watchdog sample, not waited
constexpr uint32_t kWatchdogStartMs = 3000;
constexpr uint32_t kWatchdogCompleteMs = 500;

constexpr uint32_t kPllId = 0x01C40800;
constexpr uint32_t kPllControl = 0x01C40900;
constexpr uint32_t kPllMultiplier = 0x01C40910;
constexpr uint32_t kPllDivider1 = 0x01C40918;
constexpr uint32_t kPllDivider2 = 0x01C4091C;
constexpr uint32_t kPllDivider3 = 0x01C40920;
constexpr uint32_t kPllCommand = 0x01C40938;
constexpr uint32_t kPllExtra = 0x01C40948;
constexpr uint32_t kBootComplete = 0x01C4000C;
constexpr uint32_t kBootConfig = 0x01C40014;
constexpr uint32_t kPllIdValue = 0x0001080D;
constexpr uint32_t kPllEnabled = 0x1;
constexpr uint32_t kPllDelay = 50;

// One watchdog sample: a hard reset, then control bit 3 shifted into the history.
uint32_t Sample(uint32_t ch, uint32_t u32Flags, uint32_t* pu32History, uint32_t* pu32Ms) {
  // The bit is masked out so that the board control word is 0xFFE7 in each sample, whatever the
  // caller asked for. The caller's full flags are used again in the final hard reset.
  if (const uint32_t e = HDMAHardNX_HardReset(ch, u32Flags & ~kFlagLongWait)) return e;
  uint32_t u32Control = 0;
  if (const uint32_t e = HDMAHardNX_GetControl(ch, &u32Control)) return e;
  *pu32Ms += kSampleMs;
  *pu32History = ((*pu32History << 1) | ((u32Control & kCtrlWatchdogReady) ? 1 : 0)) & 0xF;
  return HDMAERROR_SUCCESS;
}

// Waits for the watchdog to pull control bit 3 low (its reset starts) and to let it go
// again; a watchdog that never starts is taken as disabled.
uint32_t WatchdogReset(uint32_t ch, uint32_t u32Flags) {
  // The history holds the last four samples and starts as all high. Four low samples in a row are
  // needed to empty it: 0xF, 0xE, 0xC, 0x8, 0. One high sample in between starts the count again.
  uint32_t u32History = 0xF, u32Ms = 0;
  for (;;) {
    if (const uint32_t e = Sample(ch, u32Flags, &u32History, &u32Ms)) return e;
    if (!u32History) break;
    // At 30 per sample the limit is first passed at sample 101 (3030). Each sample really sleeps
    // at least 520 ms in the hard reset, so giving up takes more than 52 seconds.
    if (u32Ms > kWatchdogStartMs) {
      LogPrintf("WARN>[Ch=%d].I think, WatchDog disabled (wait %u ms)", ch, u32Ms);
      // Success, not an error: the caller goes on with the ordinary hard reset.
      return HDMAERROR_SUCCESS;
    }
  }
  LogPrintf("INFO>[Ch=%d].WatchDog Reset start (%u ms)", ch, u32Ms);
  // Only the time restarts. The history is kept at 0, so four high samples in a row are needed to
  // end the second phase: 1, 3, 7, 0xF.
  u32Ms = 0;
  for (;;) {
    if (const uint32_t e = Sample(ch, u32Flags, &u32History, &u32Ms)) return e;
    if (u32History == 0xF) break;
    // First true at sample 17 (510), which is close to 9 seconds of real sleeping. A history that
    // fills on that same sample still succeeds, because it is tested first.
    if (u32Ms > kWatchdogCompleteMs) {
      LogPrintf("ERROR>[Ch=%d].WatchDog Reset complete timeout (%u ms) (may be board disabled)", ch, u32Ms);
      return HDMAERROR_NX_WATCHDOG;
    }
  }
  LogPrintf("INFO>[Ch=%d].WatchDog Reset complete (%u ms)", ch, u32Ms);
  return HDMAERROR_SUCCESS;
}

// The pairs are address and value, written in list order. A failure stops the list and leaves the
// earlier writes in place.
uint32_t WriteWords(uint32_t ch, std::initializer_list<std::pair<uint32_t, uint32_t>> writes) {
  for (const auto& [u32Addr, u32Value] : writes) {
    if (const uint32_t e = HDMAHardNX_WriteWord(ch, u32Addr, u32Value)) return e;
  }
  return HDMAERROR_SUCCESS;
}

// PLL1 from bypass to locked, each step as the DM6424 wants it.
uint32_t StartPll(uint32_t ch) {
  // The control word changes in small steps: 0x132 to 0x112 clears bit 5, 0x110 clears bit 1 and
  // 0x100 clears bit 4. The address repeats on purpose, so the writes must not be merged.
  if (const uint32_t e = WriteWords(ch, {{kPllControl, 0x132}, {kPllControl, 0x112}})) return e;
  if (const uint32_t e = HDMAHardNX_Delay(ch, kPllDelay)) return e;
  if (const uint32_t e = WriteWords(ch, {{kPllControl, 0x110}, {kPllControl, 0x100}})) return e;
  if (const uint32_t e = HDMAHardNX_Delay(ch, kPllDelay)) return e;
  // The multiplier and dividers are loaded while control bits 0 and 3 are still clear, with the
  // command register written last.
  if (const uint32_t e = WriteWords(ch, {{kPllMultiplier, 23},
                                         {kPllDivider1, 0x8000},
                                         {kPllDivider2, 0x8002},
                                         {kPllDivider3, 0x8005},
                                         {kPllExtra, 3},
                                         {kPllCommand, 1}})) {
    return e;
  }
  if (const uint32_t e = HDMAHardNX_Delay(ch, kPllDelay)) return e;
  if (const uint32_t e = HDMAHardNX_WriteWord(ch, kPllControl, 0x108)) return e;
  if (const uint32_t e = HDMAHardNX_Delay(ch, kPllDelay)) return e;
  // Adds bit 0 to the 0x108 written before. This is the bit that Dm6424Boot tests to decide
  // whether the PLL needs setting up, so it is set last.
  if (const uint32_t e = HDMAHardNX_WriteWord(ch, kPllControl, 0x109)) return e;
  return HDMAHardNX_Delay(ch, kPllDelay);
}

uint32_t Dm6424Boot(uint32_t ch) {
  // The value 5 is bit 0, the mode bit that HDMANX_ResetCpu has just written, plus bit 2, the one
  // it tests for boot readiness.
  if (const uint32_t e = HDMAHardNX_PutControl(ch, kCtrlClearHint)) return e;
  uint32_t u32Id = 0, u32Pll = 0;
  // The last argument 0 asks for the primed read, which rewrites the control register with 17 and
  // delays. The reads after the set-up pass 1 and skip that.
  if (const uint32_t e = HDMAHardNX_ReadWord(ch, kPllId, &u32Id, 0)) return e;
  if (u32Id != kPllIdValue) {
    LogPrintf("ERROR>[Ch=%d].Can't found PLL1", ch);
    return HDMAERROR_RESET;
  }
  if (const uint32_t e = HDMAHardNX_ReadWord(ch, kPllControl, &u32Pll, 0)) return e;
  // A PLL that already runs is left alone, so its multiplier and dividers are not rewritten.
  if (!(u32Pll & kPllEnabled)) {
    if (const uint32_t e = StartPll(ch)) return e;
    // Reading the known id again shows whether the DSP's registers still answer correctly after
    // the clock change.
    if (const uint32_t e = HDMAHardNX_ReadWord(ch, kPllId, &u32Id, 1)) return e;
    if (u32Id != kPllIdValue) {
      LogPrintf("ERROR>[Ch=%d].Can't start PLL1", ch);
      return HDMAERROR_RESET;
    }
  }
  uint32_t u32Config = 0, u32Complete = 0;
  if (const uint32_t e = HDMAHardNX_ReadWord(ch, kBootConfig, &u32Config, 1)) return e;
  if (const uint32_t e = HDMAHardNX_ReadWord(ch, kBootComplete, &u32Complete, 1)) return e;
  // The error code is bits 16 to 19, and 0 means none: 0x00030000 gives error 3.
  if (const uint32_t u32Error = (u32Complete >> 16) & 0xF) {
    LogPrintf("ERROR>[Ch=%d].Hardware boot error %u", ch, u32Error);
    return HDMAERROR_RESET;
  }
  return HDMAERROR_SUCCESS;
}

}  // namespace

// The channel must be valid on entry, since it is used as an index before the hard reset checks
// it.
uint32_t HDMANX_ResetCpu(uint32_t ch, uint32_t u32Flags) {
  const uint32_t u32Option = g_pHDMAGlobal->Channels[ch].u32Option;
  if ((u32Flags & kFlagWatchdog) && u32Option == 1) {
    if (const uint32_t e = WatchdogReset(ch, u32Flags)) return e;
  }
  // Code 0 means that a timeout bit left from before the reset does not fail the call; only a
  // failed access does.
  if (const uint32_t e = HDMAHardNX_CheckCpuTimeout(ch, 0)) return e;
  if (const uint32_t e = HDMAHardNX_HardReset(ch, u32Flags)) return e;
  if (u32Flags & kFlagLongWait) {
    if (u32Option == 2) dwSleepMs(2000);
    if (u32Option == 3) dwSleepMs(300);
  }
  if (u32Option == 3) {
    uint32_t u32Control = 0;
    if (const uint32_t e = HDMAHardNX_GetControl(ch, &u32Control)) return e;
    if (!(u32Control & kCtrlBootReady)) {
      LogPrintf("ERROR>[Ch=%d].TMS6424 not ready for boot", ch);
      return HDMAERROR_RESET;
    }
  }
  // 0x10001 puts the same bit in both 16-bit halves. Option 3 needs just 0x1, because its control
  // write sends the low half alone.
  const uint32_t u32Mode = u32Option == 3 ? 0x1 : 0x10001;
  uint32_t u32Control = 0;
  if (const uint32_t e = HDMAHardNX_PutControl(ch, u32Mode)) return e;
  if (const uint32_t e = HDMAHardNX_GetControl(ch, &u32Control)) return e;
  // Comes before the mode test, so a DSP that did not answer is reported as a watchdog error and
  // not as a failed mode change.
  if (const uint32_t e = HDMAHardNX_CheckCpuTimeout(ch, HDMAERROR_NX_WATCHDOG)) return e;
  // One of the mode bits is enough: 0x00010000 read back passes, and 0 fails.
  if (!(u32Control & u32Mode)) {
    LogPrintf("ERROR>[Ch=%d].Can't set Little Endian mode, may be board disable", ch);
    return HDMAERROR_RESET;
  }
  return u32Option == 3 ? Dm6424Boot(ch) : HDMAERROR_SUCCESS;
}
