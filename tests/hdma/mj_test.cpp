// The MJ family on a simulated QuillMW: the paged window across 4 MB boundaries, the
// serial number from the DSP's EEPROM and the reset that needs host boot mode.
#include <functional>

#include "hdma_rig.h"

namespace {

constexpr uint32_t kCh = HdmaRig::kChannel;
// A multiple of 4 MB: the address shifted right by 22 gives page 0x201, and the byte just below it
// lies in page 0x200.
constexpr uint32_t kBoundary = 0x80400000;

qboard::BoardDesc MjDesc() {
  qboard::BoardDesc d;
  d.model = qboard::BoardModel::QuillMW;
  d.factoryNumber = 0x12345678;
  d.attics = {{qboard::AtticKind::FXS, 4}};
  return d;
}

// An opened but not booted board, so no image has been loaded over the test area. The 32 bytes of
// 0xEE, 16 on each side of the boundary, show up any write outside the intended range.
struct MjRig : HdmaRig {
  MjRig() : HdmaRig(MjDesc()) {
    EXPECT_EQ(Open(2), 0u);
    board->WriteDsp(kBoundary - 16, std::vector<uint8_t>(32, 0xEE));
  }
  // A running total, so tests compare it with a value taken just before the call.
  uint64_t PageWrites() const { return board->Status().pageWrites; }
};

// A block 4 bytes below a 4 MB boundary moves in two pieces of 4 bytes, one page-register
// write each, and nothing beside it changes.
TEST(MjWindow, BlockAcrossAPageBoundary) {
  MjRig rig;
  const SHDMAOps& ops = HDMA_GetChannel(kCh)->Ops;
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint64_t writes = rig.PageWrites();
  ASSERT_EQ(HDMA_WriteBlock(kCh, kBoundary - 4, data, 8), 0u);
  EXPECT_EQ(rig.PageWrites(), writes + 2);
  // The page register keeps the page of the last piece, 0x201.
  EXPECT_EQ(rig.board->Status().page, kBoundary >> 22);
  // Read through the board model and not the library, so a paging mistake in the library cannot
  // cancel itself out.
  EXPECT_EQ(rig.board->ReadDsp(kBoundary - 8, 16),
            (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE, 1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE}));

  uint8_t in[12] = {};
  writes = rig.PageWrites();
  ASSERT_EQ(HDMA_ReadBlock(kCh, kBoundary - 6, in, 12), 0u);
  // Six bytes lie on each side. The register still stood at 0x201, so the read has to go back to
  // 0x200 first and then forward again.
  EXPECT_EQ(rig.PageWrites(), writes + 2);
  EXPECT_EQ(std::vector<uint8_t>(in, in + 12),
            (std::vector<uint8_t>{0xEE, 0xEE, 1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE}));
  EXPECT_EQ(ops.pfnCompareBlock(kCh, kBoundary - 4, data, 8), 0u);
  const uint8_t other[8] = {1, 2, 3, 4, 5, 6, 7, 9};
  // Only the last byte differs, in the upper page, so the comparison must carry on past the first
  // piece to return its mismatch code 54.
  EXPECT_EQ(ops.pfnCompareBlock(kCh, kBoundary - 4, other, 8), 54u);

  ASSERT_EQ(ops.pfnSetBlock(kCh, kBoundary - 4, 0xA1A2A3A4, 7), 0u);
  // The size is in bytes and the pattern goes out low byte first, starting over after four. Seven
  // bytes end at 0xA2, and the eighth keeps the 8 written earlier.
  EXPECT_EQ(rig.board->ReadDsp(kBoundary - 4, 8), (std::vector<uint8_t>{0xA4, 0xA3, 0xA2, 0xA1, 0xA4, 0xA3, 0xA2, 8}));
  EXPECT_EQ(ops.pfnCheckBlock(kCh, kBoundary - 4, 0xA1A2A3A4, 7), 0u);
  // An eighth byte would have to be 0xA1 but is still 8, which gives the check's own mismatch code
  // 76.
  EXPECT_EQ(ops.pfnCheckBlock(kCh, kBoundary - 4, 0xA1A2A3A4, 8), 76u);
  EXPECT_EQ(rig.board->Status().badAccesses, 0u);
}

TEST(MjWindow, SizeZeroTouchesNoRegister) {
  MjRig rig;
  const uint64_t writes = rig.PageWrites();
  uint8_t b[4] = {};
  EXPECT_EQ(HDMA_WriteBlock(kCh, kBoundary, b, 0), 0u);
  EXPECT_EQ(HDMA_ReadBlock(kCh, kBoundary, b, 0), 0u);
  EXPECT_EQ(HDMA_GetChannel(kCh)->Ops.pfnSetBlock(kCh, kBoundary, 0, 0), 0u);
  EXPECT_EQ(rig.PageWrites(), writes);
}

// A block that would run past the top of the DSP's address space is refused whole.
TEST(MjWindow, ABlockPastTheTopOfTheAddressSpaceIsRefused) {
  MjRig rig;
  const SHDMAOps& ops = HDMA_GetChannel(kCh)->Ops;
  const uint64_t writes = rig.PageWrites();
  uint8_t b[8] = {};
  EXPECT_EQ(HDMA_WriteBlock(kCh, 0xFFFFFFFC, b, 8), uint32_t(HDMAERROR_OUT_ARGS));
  EXPECT_EQ(HDMA_ReadBlock(kCh, 0xFFFFFFFC, b, 8), uint32_t(HDMAERROR_IN_ARGS));
  EXPECT_EQ(ops.pfnCompareBlock(kCh, 0xFFFFFFFC, b, 8), uint32_t(HDMAERROR_CMP_ARGS));
  EXPECT_EQ(ops.pfnSetBlock(kCh, 0x80000000, 0, 0x80000001), uint32_t(HDMAERROR_SET_ARGS));
  EXPECT_EQ(ops.pfnCheckBlock(kCh, 0x80000000, 0, 0x80000001), uint32_t(HDMAERROR_XOR_ARGS));
  EXPECT_EQ(rig.PageWrites(), writes);
  EXPECT_EQ(rig.board->ReadDsp(kBoundary - 16, 4), std::vector<uint8_t>(4, 0xEE));
}

struct NumberCase {
  const char* name;
  std::function<void(qboard::BoardFaults&)> fault;
  uint32_t result;
  uint32_t number;
};

// An erased EEPROM counts as success with 0xFFFFFFFF, so the result alone does not tell it from a
// programmed one. Only the timeout returns an error.
TEST(MjEeprom, BoardNumber) {
  const NumberCase cases[] = {
      {"Serial", [](qboard::BoardFaults&) {}, 0, 0x12345678},
      {"Erased", [](qboard::BoardFaults& f) { f.eepromErased = true; }, 0, 0xFFFFFFFF},
      {"NeverReady", [](qboard::BoardFaults& f) { f.eepromBusy = true; }, 9, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case drops the previous fault and clears the log, which the Logged check
    // depends on.
    MjRig rig;
    rig.board->Inject(c.fault);
    // A value no case expects, so the call must write the number even when it fails, where it
    // gives 0.
    uint32_t number = 0xDEAD;
    EXPECT_EQ(HDMA_GetBoardNumber(kCh, &number), c.result);
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(Logged("ERROR>'HDMAHardMJ_GetBoardNumber'. Setup FLASH timeout error."), c.result == 9);
  }
}

// A DSP not strapped for host boot refuses the reset, and with it the boot.
TEST(MjReset, NeedsHostBootMode) {
  MjRig rig;
  rig.board->Inject([](qboard::BoardFaults& f) { f.notHostBoot = true; });
  const uint64_t resets = rig.board->Status().dspResets;
  EXPECT_EQ(HDMAHard_ResetCPU(kCh, 0), 7u);
  EXPECT_EQ(rig.Load(HdmaRig::Image(HdmaRig::SpecFor(rig.desc))), 117u);
  // The error codes are stacked a byte each, outermost highest: 117 from the load, 102 between,
  // and 7, the same code the direct reset returned. The shift drops the lowest byte, which is not
  // checked.
  EXPECT_EQ(HDMA_GetLastError(kCh) >> 8, uint32_t(117 << 16 | 102 << 8 | 7));
  // Neither the direct reset nor the one inside the load reached the DSP.
  EXPECT_EQ(rig.board->Status().dspResets, resets);
}

}  // namespace
