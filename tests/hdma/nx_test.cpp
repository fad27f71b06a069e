// The NX family on the simulated QuillNX: DSP time-outs turned into each operation's own
// code, the watchdog reset, the DM6424's reset and boot, and blocks of odd sizes.
#include <functional>

#include "hdma_rig.h"
#include "qboard/dsp_memory.h"

namespace {

using qboard::FirmwareState;
using qboard::WatchdogMode;

constexpr uint32_t kCh = HdmaRig::kChannel;
constexpr uint32_t kWatchdogFlag = 0x40000000;
constexpr uint32_t kSdram = 0x80000000;

qboard::BoardDesc NxDesc(uint32_t dspType = qboard::kDspTypeC6713, bool memoryFrames = true) {
  qboard::BoardDesc d;
  d.model = qboard::BoardModel::QuillNX;
  d.dspType = dspType;
  d.memoryFrames = memoryFrames;
  d.attics = {{qboard::AtticKind::E1, 1}};
  return d;
}

uint32_t Codes(std::initializer_list<uint32_t> newestFirst) {
  uint32_t h = 0, shift = 24;
  for (uint32_t c : newestFirst) {
    h |= c << shift;
    shift -= 8;
  }
  return h;
}

struct TimeoutCase {
  const char* name;
  uint32_t code;
  std::function<uint32_t()> call;
};

// A DSP that stops answering: every operation that reaches it reports its own time-out
// code, and answers again once the stall is over.
TEST(NxTimeout, EachOperationReportsItsOwnCode) {
  HdmaRig rig(NxDesc());
  ASSERT_EQ(rig.Boot(), 0u) << HdmaLog().back();
  uint8_t buffer[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint32_t out = 0;
  const SHDMAOps& ops = HDMA_GetChannel(kCh)->Ops;
  const TimeoutCase cases[] = {
      {"WriteBlock", 37, [&] { return ops.pfnWriteBlock(kCh, kSdram, buffer, 16); }},
      {"ReadBlock", 21, [&] { return ops.pfnReadBlock(kCh, kSdram, buffer, 16); }},
      {"CompareBlock", 53, [&] { return ops.pfnCompareBlock(kCh, kSdram, buffer, 16); }},
      {"SetBlock", 69, [&] { return ops.pfnSetBlock(kCh, kSdram, 0x12345678, 16); }},
      {"CheckBlock", 75, [&] { return ops.pfnCheckBlock(kCh, kSdram, 0x12345678, 16); }},
      {"IsHostToCPUInt", 83, [&] { return ops.pfnIsHostToCPUInt(kCh, &out); }},
      {"SetHostToCPUInt", 82, [&] { return ops.pfnSetHostToCPUInt(kCh); }},
      {"IsCPUToHostInt", 85, [&] { return ops.pfnIsCPUToHostInt(kCh, &out); }},
      {"ClrCPUToHostInt", 84, [&] { return ops.pfnClrCPUToHostInt(kCh); }},
      {"ResetCPU", 80, [&] { return ops.pfnResetCPU(kCh, 0); }},
  };
  // Longer than a reset's sleeps.
  rig.board->Inject([](qboard::BoardFaults& f) { f.dspStallNs = 2'000'000'000; });
  for (const auto& c : cases) {
    HdmaLog().clear();
    EXPECT_EQ(c.call(), c.code) << c.name;
    EXPECT_TRUE(Logged("CPU timeout")) << c.name;
  }
  EXPECT_GT(rig.board->Status().accessTimeouts, 0u);

  // The time-out indication was read by each check: nothing is left pending.
  qk::ClockAdvance(2'000'000'000);
  for (const auto& c : cases) {
    if (c.code == 80) continue;
    HdmaLog().clear();
    EXPECT_EQ(c.call(), 0u) << c.name;
    EXPECT_FALSE(Logged("CPU timeout")) << c.name;
  }
}

// Blocks of odd sizes: a partial last word keeps the rest of DSP memory; a one-byte read
// moves one whole word and fills one byte; size 0 touches nothing.
TEST(NxBlocks, OddSizesAndSizeZero) {
  for (uint32_t dspType : {qboard::kDspTypeC6713, qboard::kDspTypeDM6424}) {
    SCOPED_TRACE(dspType);
    HdmaRig rig(NxDesc(dspType));
    ASSERT_EQ(rig.Open(HdmaRig::OptionFor(rig.desc)), 0u);
    const std::vector<uint8_t> ones(16, 0xFF);
    rig.board->WriteDsp(kSdram, ones);
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(HDMA_WriteBlock(kCh, kSdram + 4, data, 6), 0u);
    EXPECT_EQ(rig.board->ReadDsp(kSdram, 12), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 0xFF, 0xFF}));
    const SHDMAOps& ops = HDMA_GetChannel(kCh)->Ops;
    ASSERT_EQ(ops.pfnSetBlock(kCh, kSdram + 12, 0xA1A2A3A4, 3), 0u);
    EXPECT_EQ(rig.board->ReadDsp(kSdram + 12, 4), (std::vector<uint8_t>{0xA4, 0xA3, 0xA2, 0xFF}));
    EXPECT_EQ(ops.pfnCheckBlock(kCh, kSdram + 12, 0xA1A2A3A4, 3), 0u);
    EXPECT_EQ(ops.pfnCheckBlock(kCh, kSdram + 12, 0xA1A2A3A4, 4), 76u);
    EXPECT_EQ(ops.pfnCompareBlock(kCh, kSdram + 4, data, 6), 0u);

    auto one = std::make_unique<uint8_t[]>(1);
    ASSERT_EQ(HDMA_ReadBlock(kCh, kSdram + 5, one.get(), 1), 0u);
    EXPECT_EQ(one[0], 1u);  // the word at +4, its first byte

    rig.board->Inject([](qboard::BoardFaults& f) { f.dspStallNs = 1'000'000; });
    EXPECT_EQ(HDMA_WriteBlock(kCh, kSdram, nullptr, 0), 0u);
    EXPECT_EQ(HDMA_ReadBlock(kCh, kSdram, nullptr, 0), 0u);
    EXPECT_EQ(ops.pfnSetBlock(kCh, kSdram, 0, 0), 0u);
    EXPECT_EQ(rig.board->Status().accessTimeouts, 0u);
    EXPECT_EQ(rig.board->Status().badAccesses, 0u);
  }
}

// Option 1 with flags bit 30: hard resets until the watchdog has pulled control bit 3
// low four samples in a row and let it go four samples in a row.
TEST(NxWatchdog, ResetRunsThroughTheWatchdog) {
  HdmaRig rig(NxDesc());
  ASSERT_EQ(rig.Boot(), 0u);
  rig.board->Inject([](qboard::BoardFaults& f) { f.watchdog = WatchdogMode::Armed; });
  qk::ClockAdvance(100'000'000);  // the firmware's ticks keep it from firing
  EXPECT_FALSE(rig.board->Status().watchdogHolding);
  EXPECT_EQ(HDMAHard_ResetCPU(kCh, kWatchdogFlag), 0u) << HdmaLog().back();
  EXPECT_TRUE(Logged("INFO>[Ch=2].WatchDog Reset start (150 ms)"));
  EXPECT_TRUE(Logged("INFO>[Ch=2].WatchDog Reset complete (120 ms)"));
  EXPECT_FALSE(rig.board->Status().watchdogHolding);
  // The board boots again after it.
  ASSERT_EQ(rig.Load(HdmaRig::Image(HdmaRig::SpecFor(rig.desc))), 0u) << HdmaLog().back();
}

TEST(NxWatchdog, StuckWatchdogGivesEighty) {
  HdmaRig rig(NxDesc());
  ASSERT_EQ(rig.Open(), 0u);
  rig.board->Inject([](qboard::BoardFaults& f) { f.watchdog = WatchdogMode::Stuck; });
  EXPECT_EQ(HDMAHard_ResetCPU(kCh, kWatchdogFlag), 80u);
  EXPECT_TRUE(Logged("INFO>[Ch=2].WatchDog Reset start"));
  EXPECT_TRUE(Logged("ERROR>[Ch=2].WatchDog Reset complete timeout (510 ms) (may be board disabled)"));
  EXPECT_TRUE(rig.board->Status().watchdogHolding);
}

// A board whose control bit 3 never drops: 101 samples, the warning, then the normal reset.
TEST(NxWatchdog, AbsentWatchdogEndsAfterOneHundredAndOneSamples) {
  HdmaRig rig(NxDesc());
  ASSERT_EQ(rig.Open(), 0u);
  const uint64_t resets = rig.board->Status().dspResets;
  EXPECT_EQ(HDMAHard_ResetCPU(kCh, kWatchdogFlag), 0u);
  EXPECT_TRUE(Logged("WARN>[Ch=2].I think, WatchDog disabled (wait 3030 ms)"));
  EXPECT_EQ(rig.board->Status().dspResets, resets + 101 + 1);
}

TEST(NxWatchdog, SkippedWithoutFlagOrOnOtherOptions) {
  for (uint32_t dspType : {qboard::kDspTypeC6713, qboard::kDspTypeC6412}) {
    HdmaRig rig(NxDesc(dspType));
    ASSERT_EQ(rig.Open(HdmaRig::OptionFor(rig.desc)), 0u);
    rig.board->Inject([](qboard::BoardFaults& f) { f.watchdog = WatchdogMode::Stuck; });
    const uint64_t resets = rig.board->Status().dspResets;
    EXPECT_EQ(HDMAHard_ResetCPU(kCh, dspType == qboard::kDspTypeC6713 ? 0 : kWatchdogFlag), 0u);
    EXPECT_EQ(rig.board->Status().dspResets, resets + 1);
    EXPECT_FALSE(Logged("WatchDog"));
  }
}

// The reset's control word per option and flags bit 31; an option the family does not
// know is refused before anything is written.
TEST(NxReset, ControlWordByOptionAndUnknownOption) {
  HdmaRig rig(NxDesc());
  ASSERT_EQ(rig.Open(1), 0u);
  EXPECT_EQ(HDMAHard_ResetCPU(kCh, 0x80000000), 0u);
  EXPECT_EQ(rig.board->Status().controlWord, 0xFFF7);
  EXPECT_EQ(HDMAHard_ResetCPU(kCh, 0), 0u);
  EXPECT_EQ(rig.board->Status().controlWord, 0xFFE7);
  ASSERT_EQ(HDMA_CloseChannel(kCh), 0u);

  ASSERT_EQ(rig.Open(4), 0u);
  const auto before = rig.board->Status();
  EXPECT_EQ(HDMAHard_ResetCPU(kCh, 0), 8u);
  EXPECT_EQ(HDMAHardNX_HardReset(kCh, 0), 8u);
  const auto after = rig.board->Status();
  EXPECT_EQ(after.dspResets, before.dspResets);
  EXPECT_EQ(after.controlWord, before.controlWord);
}

struct Dm6424Case {
  const char* name;
  std::function<void(qboard::BoardFaults&)> fault;
  const char* logged;
};

// The DM6424: the boot ROM must show ready, PLL1 must be there, and a boot error the ROM
// reports fails the reset.
TEST(NxDm6424, ResetFailures) {
  const Dm6424Case cases[] = {
      {"NotHostBoot", [](qboard::BoardFaults& f) { f.notHostBoot = true; }, "ERROR>[Ch=2].TMS6424 not ready for boot"},
      {"NoPll", [](qboard::BoardFaults& f) { f.pllMissing = true; }, "ERROR>[Ch=2].Can't found PLL1"},
      {"BootError", [](qboard::BoardFaults& f) { f.bootError = 5; }, "ERROR>[Ch=2].Hardware boot error 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HdmaRig rig(NxDesc(qboard::kDspTypeDM6424));
    ASSERT_EQ(rig.Open(3), 0u);
    rig.board->Inject(c.fault);
    EXPECT_EQ(HDMAHard_ResetCPU(kCh, 0), 81u);
    EXPECT_TRUE(Logged(c.logged));
    // The boot stops at its reset step.
    EXPECT_EQ(rig.Load(HdmaRig::Image(HdmaRig::SpecFor(rig.desc))), 117u);
    EXPECT_EQ(HDMA_GetLastError(kCh), Codes({117, 102, 81}));
  }
}

// The first reset sets PLL1 up; a later one finds it running, skips the set-up and checks
// only the boot ROM's error bits.
TEST(NxDm6424, RunningPllIsKept) {
  HdmaRig rig(NxDesc(qboard::kDspTypeDM6424));
  ASSERT_EQ(rig.Boot(), 0u) << HdmaLog().back();
  EXPECT_TRUE(rig.board->Status().pllEnabled);
  EXPECT_EQ(HDMAHard_ResetCPU(kCh, 0x80000000), 0u);
  EXPECT_TRUE(rig.board->Status().pllEnabled);
  rig.board->Inject([](qboard::BoardFaults& f) { f.pllMissing = true; });
  EXPECT_EQ(HDMAHard_ResetCPU(kCh, 0), 81u);  // the identification is still read first
  rig.board->Inject([](qboard::BoardFaults& f) {
    f.pllMissing = false;
    f.bootError = 3;
  });
  EXPECT_EQ(HDMAHard_ResetCPU(kCh, 0), 81u);
  EXPECT_TRUE(Logged("ERROR>[Ch=2].Hardware boot error 3"));
}

// The DM6424's boot ROM jumps only to L2: a start to anywhere else never comes back.
TEST(NxDm6424, StartGoesThroughTheBootRegisters) {
  HdmaRig rig(NxDesc(qboard::kDspTypeDM6424));
  ASSERT_EQ(rig.Open(3), 0u);
  ASSERT_EQ(HDMAHard_ResetCPU(kCh, 0), 0u);
  const uint32_t processorWord = 0x2A;
  ASSERT_EQ(HDMA_WriteBlock(kCh, qboard::kDM6424L2Base + 520, &processorWord, 4), 0u);
  ASSERT_EQ(HDMAHardNX_WriteWord(kCh, 0x01C40008, 0x10800400), 0u);
  ASSERT_EQ(HDMAHardNX_PutControl(kCh, 3), 0u);
  ASSERT_EQ(HDMAHardNX_WriteWord(kCh, 0x01C4000C, 1), 0u);
  qk::ClockAdvance(10'000'000);
  EXPECT_EQ(rig.board->Status().firmware.state, FirmwareState::Halted);
  EXPECT_TRUE(rig.board->Status().dspInt);

  ASSERT_EQ(HDMAHard_ResetCPU(kCh, 0), 0u);
  ASSERT_EQ(HDMA_WriteBlock(kCh, qboard::kDM6424L2Base + 520, &processorWord, 4), 0u);
  ASSERT_EQ(HDMA_GetChannel(kCh)->Ops.pfnStartCPU(kCh), 0u);
  qk::ClockAdvance(10'000'000);
  EXPECT_EQ(rig.board->Status().firmware.state, FirmwareState::WaitingContinue);
  uint32_t value = 0;
  ASSERT_EQ(HDMAHardNX_ReadWord(kCh, 0x01C4000C, &value, 1), 0u);
  EXPECT_EQ(value, 1u);
}

}  // namespace
