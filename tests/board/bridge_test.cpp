/*
 * Drives the board's PCI bridge registers through MxRig and compares what they read back with the
 * interrupt and reset state in the board's Status. Each test builds its own rig, so no register
 * value or fault carries over. Faults go in through Inject, and tests that need the DSP's tick
 * call Boot first and then advance the clock by hand.
 */
#include <gtest/gtest.h>

#include "quill/pci_ids.h"
#include "mx_rig.h"

namespace {

TEST(Bridge, AnswersChipIdAndKeepsItReadOnly) {
  MxRig rig;
  EXPECT_EQ(rig.Plx(0), 0x0FFFFFE1u);
  rig.SetPlx(0, 0);
  EXPECT_EQ(rig.Plx(0), 0x0FFFFFE1u);
  // A write to another register does stick, which shows that offset 0 refuses the write and that
  // SetPlx itself works.
  rig.SetPlx(0x28, 0x4052A942);
  EXPECT_EQ(rig.Plx(0x28), 0x4052A942u);
  rig.board->Inject([](qboard::BoardFaults& f) { f.plxChipId = 0x12345678; });
  EXPECT_EQ(rig.Plx(0), 0x12345678u);
}

TEST(Bridge, EepromReadsIdentityFlagsAndSerialBitByBit) {
  qboard::BoardDesc d = MxRig::Desc();
  d.hardwareFlags = 0x00000001;
  MxRig rig(d);
  EXPECT_EQ(rig.EepromDword(0), dwQuillPlxVenDevId(QUILL_PCI_DEVICE_MX));
  EXPECT_EQ(rig.EepromDword(252), 1u);
  EXPECT_EQ(rig.EepromDword(254), 0x12345678u);

  rig.board->Inject([](qboard::BoardFaults& f) { f.eepromErased = true; });
  EXPECT_EQ(rig.EepromDword(252), 0xFFFFFFFFu);
  // The fault only covers the contents: once it is lifted, the serial reads as before.
  rig.board->Inject([](qboard::BoardFaults& f) { f.eepromErased = false; });
  EXPECT_EQ(rig.EepromDword(254), 0x12345678u);
}

// The DSP's interrupt to the host reaches the PCI line through LINT1 (level) when
// enabled with 0x41; writing 0xC00 turns the PCI interrupt off.
TEST(Bridge, Lint1LevelInterruptFollowsHint) {
  MxRig rig;
  rig.Boot();
  rig.SetPlx(0x4C, 0x41, 2);
  qk::ClockAdvance(10'000'000);  // one tick raises HINT
  EXPECT_EQ(rig.Plx(0x4C, 2) & 0x44, 0x44u);
  EXPECT_TRUE(rig.board->Status().interruptAsserted);

  rig.SetPlx(0x4C, 0xC00, 2);
  // 0x40 came from the 0x41 written and goes with it. 0x04 follows HINT, so it stays until HINT is
  // cleared.
  EXPECT_EQ(rig.Plx(0x4C, 2) & 0x44, 0x04u);
  EXPECT_FALSE(rig.board->Status().interruptAsserted);

  // HINT must go before 0x41 is written again, or the level would assert the interrupt at once.
  rig.SetHpi(0, 0x50005);  // clear HINT
  EXPECT_EQ(rig.Plx(0x4C, 2) & 0x04, 0u);
  rig.SetPlx(0x4C, 0x41, 2);
  EXPECT_FALSE(rig.board->Status().interruptAsserted);
}

// With 0xE58 the tick arrives on LINT2 as an edge, latched until 0xC00's clear bits.
TEST(Bridge, Lint2EdgeInterruptIsLatchedUntilCleared) {
  MxRig rig;
  rig.Boot();
  rig.SetPlx(0x4C, 0xE58, 2);
  qk::ClockAdvance(10'000'000);
  EXPECT_TRUE(rig.Plx(0x4C, 2) & 0x20);
  EXPECT_TRUE(rig.board->Status().interruptAsserted);
  // The mask drops the bits 0x80, 0x20 and 0x04 but leaves 0x58 of the 0xE58 written earlier, so
  // the next tick can interrupt without setting the register up again.
  const uint32_t ack = (rig.Plx(0x4C, 2) & ~0xA4u) | 0xC00;
  rig.SetPlx(0x4C, ack, 2);
  EXPECT_FALSE(rig.Plx(0x4C, 2) & 0x20);
  EXPECT_FALSE(rig.board->Status().interruptAsserted);
  qk::ClockAdvance(10'000'000);
  EXPECT_TRUE(rig.board->Status().interruptAsserted);
}

TEST(Bridge, StuckInterruptCannotBeCleared) {
  MxRig rig;
  rig.board->Inject([](qboard::BoardFaults& f) { f.stuckPciInterrupt = true; });
  EXPECT_TRUE(rig.board->Status().interruptAsserted);
  rig.SetPlx(0x4C, 0xC00, 2);
  // All of 0x40, 0x20 and 0x04 read as set although 0xC00 was just written.
  EXPECT_EQ(rig.Plx(0x4C, 2) & 0x64, 0x64u);
  EXPECT_TRUE(rig.board->Status().interruptAsserted);
  rig.board->Inject([](qboard::BoardFaults& f) { f.stuckPciInterrupt = false; });
  EXPECT_FALSE(rig.board->Status().interruptAsserted);
}

TEST(Bridge, SoftResetHoldsTheDspAndItsPort) {
  MxRig rig;
  rig.Boot();
  ASSERT_EQ(rig.board->Status().firmware.state, qboard::FirmwareState::Running);
  rig.SetPlx(0x53, 0x40, 1);
  // While the reset is held, the host port reads as all ones.
  EXPECT_EQ(rig.Hpi(0), 0xFFFFFFFFu);
  EXPECT_TRUE(rig.board->Status().localReset);
  EXPECT_EQ(rig.board->Status().firmware.state, qboard::FirmwareState::Halted);
  rig.SetPlx(0x53, 0, 1);
  EXPECT_EQ(rig.Hpi(0) & 0x70007, 0u);
}

}  // namespace
