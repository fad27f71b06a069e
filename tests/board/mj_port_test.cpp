// The MJ boards' DSP PCI port, driven straight through its three regions.
#include <gtest/gtest.h>

#include "qboard/machine.h"
#include "qboard/mj_board.h"
#include "qk/clock.h"

namespace {

struct MjRig {
  MjRig() {
    qk::ClockUseVirtual();
    qboard::MachineDesc m;
    qboard::BoardDesc d;
    d.model = qboard::BoardModel::QuillMK;
    d.factoryNumber = 0xCAFE0165;
    m.boards.push_back(d);
    machine = qboard::Machine::Create(m, nullptr);
    board = machine->BoardAs<qboard::MjBoard>(0);
  }
  uint32_t Io(uint32_t offset) { return uint32_t(board->IoRegion().Read(offset, 4)); }
  void SetIo(uint32_t offset, uint32_t v) { board->IoRegion().Write(offset, 4, v); }
  uint32_t Reg(uint32_t offset) { return uint32_t(board->RegisterRegion().Read(offset, 4)); }
  void SetReg(uint32_t offset, uint32_t v) { board->RegisterRegion().Write(offset, 4, v); }

  std::unique_ptr<qboard::Machine> machine;
  qboard::MjBoard* board = nullptr;
};

TEST(MjPort, EnumeratesItsThreeFrames) {
  MjRig rig;
  const auto device = rig.board->PnpDevice();
  ASSERT_EQ(device.raw.size(), 4u);
  EXPECT_EQ(device.raw[0].kind, qk::PnpResource::Kind::Port);
  EXPECT_EQ(device.raw[0].length, 16u);
  EXPECT_EQ(device.raw[1].length, 0x400000u);
  EXPECT_EQ(device.raw[2].length, 0x800000u);
  EXPECT_EQ(device.raw[2].start, device.raw[1].start + 0x800000);
  EXPECT_EQ(device.raw[3].kind, qk::PnpResource::Kind::Interrupt);
}

// The window shows the page the page register selects, at any width up to 8 bytes.
TEST(MjPort, WindowFollowsThePageRegister) {
  MjRig rig;
  rig.SetIo(8, 0x80400000 >> 22);
  rig.board->WindowRegion().Write(0x10, 8, 0x1122334455667788);
  EXPECT_EQ(rig.board->ReadDsp(0x80400010, 2), (std::vector<uint8_t>{0x88, 0x77}));
  EXPECT_EQ(rig.board->WindowRegion().Read(0x14, 4), 0x11223344u);
  rig.SetIo(8, 0x80000000 >> 22);
  EXPECT_EQ(rig.board->WindowRegion().Read(0x10, 8), 0u);
  // An access reaching past the window is not decoded.
  EXPECT_EQ(rig.board->WindowRegion().Read(0x3FFFFC, 8), ~uint64_t(0));
  rig.board->IoRegion().Read(0, 2);
  EXPECT_EQ(rig.board->Status().badAccesses, 2u);
}

// The tick's request is latched in the status register and reaches the line unmasked;
// clearing the request and acknowledging the status ends it.
TEST(MjPort, InterruptLatchAndMask) {
  MjRig rig;
  EXPECT_EQ(rig.Io(0), 4u);  // masked after power-on
  rig.SetIo(8, 0);
  rig.board->WriteDsp(520, std::vector<uint8_t>{0x1A, 0, 0, 0});
  rig.SetIo(4, 2);
  EXPECT_EQ(rig.Reg(0x400008) & 8, 8u);
  qk::ClockAdvance(10'000'000);
  rig.SetIo(4, 2);
  qk::ClockAdvance(10'000'000);
  ASSERT_EQ(rig.board->Status().firmware.state, qboard::FirmwareState::Running);
  EXPECT_EQ(rig.Reg(0x400008) & 8, 0u);
  qk::ClockAdvance(10'000'000);
  EXPECT_EQ(rig.Io(0), 5u);
  EXPECT_EQ(rig.Reg(0x400000) & 8, 8u);
  EXPECT_FALSE(rig.board->Status().interruptAsserted);
  rig.SetIo(0, 0);  // unmask
  EXPECT_TRUE(rig.board->Status().interruptAsserted);
  rig.SetReg(0x400000, 24);
  rig.SetIo(0, 1);
  EXPECT_FALSE(rig.board->Status().interruptAsserted);
  EXPECT_EQ(rig.Reg(0x400000) & 8, 0u);

  rig.SetIo(4, 1);  // reset
  EXPECT_EQ(rig.board->Status().firmware.state, qboard::FirmwareState::Halted);
  EXPECT_EQ(rig.Io(4), 4u);
}

TEST(MjPort, EepromThroughItsRegisters) {
  MjRig rig;
  EXPECT_EQ(rig.Reg(0x400000) & 0x20, 0x20u);
  EXPECT_EQ(rig.Reg(0x400008) & 0x200, 0x200u);
  rig.SetReg(0x420000, 255);
  rig.SetReg(0x420008, 2);
  EXPECT_EQ(rig.Reg(0x420008) & 4, 4u);
  EXPECT_EQ(rig.Reg(0x420004), 0xCAFEu);
  rig.board->Inject([](qboard::BoardFaults& f) { f.eepromBusy = true; });
  EXPECT_EQ(rig.Reg(0x420008) & 4, 0u);
}

}  // namespace
