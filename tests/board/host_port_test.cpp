/*
 * Exercises the board's host port through the rig's register access, with the address at offset 4,
 * auto-advancing data at 8 and fixed data at 12.
 */
#include <gtest/gtest.h>

#include "mx_rig.h"

namespace {

TEST(HostPort, AutoIncrementAdvancesTheAddressFixedDataKeepsIt) {
  MxRig rig;
  rig.SetHpi(4, 0x80000000);
  for (uint32_t i = 0; i < 4; ++i) rig.SetHpi(8, 0x1000 + i);
  // Four 32-bit writes move the address by 4 * 4 = 16 bytes, to 0x80000010, where both fixed
  // writes below land and the second replaces the first.
  EXPECT_EQ(rig.Hpi(4), 0x80000010u);
  rig.SetHpi(12, 0xAAAA);
  rig.SetHpi(12, 0xBBBB);
  EXPECT_EQ(rig.Hpi(4), 0x80000010u);

  rig.SetHpi(4, 0x80000000);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(rig.Hpi(8), 0x1000 + i);
  EXPECT_EQ(rig.Hpi(12), 0xBBBBu);
  EXPECT_EQ(rig.Hpi(12), 0xBBBBu);
  EXPECT_EQ(rig.Hpi(4), 0x80000010u);
}

TEST(HostPort, HalfWordPairsMoveLowHalfFirst) {
  MxRig rig;
  rig.SetHpi(4, 0x100, 2);
  rig.SetHpi(6, 0, 2);
  rig.SetHpi(8, 0x5678, 2);
  rig.SetHpi(10, 0x1234, 2);
  // The two halves make one word, so the address moves by 4 for the pair.
  EXPECT_EQ(rig.Hpi(4), 0x104u);
  EXPECT_EQ(rig.ReadDsp(0x100), 0x12345678u);
  rig.SetHpi(4, 0x100);
  EXPECT_EQ(rig.Hpi(8, 2), 0x5678u);
  EXPECT_EQ(rig.Hpi(10, 2), 0x1234u);
  EXPECT_EQ(rig.Hpi(4), 0x104u);
}

TEST(HostPort, ControlWordAndHpicBits) {
  MxRig rig;
  rig.SetHpi(16, 0xFFE7, 2);
  EXPECT_EQ(rig.Hpi(16, 2), 0xFFE7u);
  rig.SetHpi(0, 0x10001);
  EXPECT_EQ(rig.Hpi(0) & 0x10001, 0x10001u);
  rig.board->Inject([](qboard::BoardFaults& f) { f.littleEndianStuck = true; });
  rig.SetHpi(0, 0x10001);
  EXPECT_EQ(rig.Hpi(0) & 0x10001, 0u);
}

TEST(HostPort, UndecodedAccessesAreCountedNotApplied) {
  MxRig rig;
  rig.SetHpi(4, 0x200);
  EXPECT_EQ(rig.Hpi(8, 1), 0xFFu);
  rig.board->HostPortRegion().Write(8, 8, 0x1122334455667788ull);
  EXPECT_EQ(rig.Hpi(4), 0x200u);
  // The one-byte read and the eight-byte write count once each.
  EXPECT_EQ(rig.board->Status().badAccesses, 2u);
}

TEST(HostPort, DspMemoryOutsideItsRangesReadsZero) {
  MxRig rig;
  rig.WriteDsp(0x40000000, 0xDEADBEEF);
  EXPECT_EQ(rig.ReadDsp(0x40000000), 0u);
  rig.WriteDsp(0x0003FFFC, 0xCAFEF00D);
  EXPECT_EQ(rig.ReadDsp(0x0003FFFC), 0xCAFEF00Du);
  // One word written and one read outside the ranges give 8, which matches bytes rather than
  // accesses.
  EXPECT_EQ(rig.board->Status().unmappedDspAccesses, 8u);
}

}  // namespace
