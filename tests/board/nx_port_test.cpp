// The QuillNX access port and watchdog, driven straight through the board's regions.
#include <gtest/gtest.h>

#include "qboard/machine.h"
#include "qboard/nx_board.h"
#include "qk/clock.h"

namespace {

constexpr uint8_t kControl = 16, kAddress = 20, kDataInc = 24, kData = 28, kReset = 128;

struct NxRig {
  explicit NxRig(uint32_t dspType = qboard::kDspTypeC6713) {
    qk::ClockUseVirtual();
    qboard::MachineDesc m;
    qboard::BoardDesc d;
    d.model = qboard::BoardModel::QuillNX;
    d.dspType = dspType;
    m.boards.push_back(d);
    machine = qboard::Machine::Create(m, nullptr);
    board = machine->BoardAs<qboard::NxBoard>(0);
  }
  qk::BusRegion& Port() { return board->AccessPortRegion(); }
  void Command(uint8_t c) { Port().Write(1, 1, c); }
  uint32_t Status() { return uint32_t(Port().Read(3, 1)); }
  void Put(uint8_t command, uint32_t v) {
    Command(command);
    Port().Write(0, 4, v);
  }
  uint32_t Get(uint8_t command) {
    Command(command);
    return uint32_t(Port().Read(0, 4));
  }

  std::unique_ptr<qboard::Machine> machine;
  qboard::NxBoard* board = nullptr;
};

TEST(NxPort, AddressAutoIncrementAndHalves) {
  NxRig rig;
  rig.Put(kAddress, 0x80000000);
  rig.Command(kDataInc);
  rig.Port().Write(0, 4, 0x11111111);
  rig.Port().Write(0, 2, 0x3333);  // a word in halves, low half first
  rig.Port().Write(2, 2, 0x2222);
  EXPECT_EQ(rig.Get(kAddress), 0x80000008u);
  rig.Command(kData);
  rig.Port().Write(0, 4, 0x44444444);  // no increment
  EXPECT_EQ(rig.Get(kAddress), 0x80000008u);
  EXPECT_EQ(rig.board->ReadDsp(0x80000000, 12),
            (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11, 0x33, 0x33, 0x22, 0x22, 0x44, 0x44, 0x44, 0x44}));
  rig.Put(kAddress, 0x80000004);
  rig.Command(kDataInc);
  EXPECT_EQ(rig.Port().Read(0, 2), 0x3333u);
  EXPECT_EQ(rig.Port().Read(2, 2), 0x2222u);
  EXPECT_EQ(rig.Get(kAddress), 0x80000008u);
  rig.Command(99);
  rig.Port().Read(8, 4);
  EXPECT_EQ(rig.board->Status().badAccesses, 2u);
}

TEST(NxPort, ControlRegisterCopiesByDsp) {
  NxRig c6713;
  c6713.Put(kControl, 0x10001);
  EXPECT_EQ(c6713.Get(kControl), 0x00090009u);  // half-word order and ready, both halves
  NxRig dm6424(qboard::kDspTypeDM6424);
  EXPECT_EQ(dm6424.Get(kControl), 0x0000000Cu);  // the boot ROM's HINT and ready
  dm6424.Command(kControl);
  dm6424.Port().Write(0, 2, 5);  // one 16-bit write: order bit, HINT acknowledged
  EXPECT_EQ(dm6424.Get(kControl), 0x00000009u);
}

// A stalled DSP: its registers read all ones and the status bit stays until read.
TEST(NxPort, StatusTimeoutUntilTheStallEnds) {
  NxRig rig;
  rig.Put(kAddress, 0x80000000);
  rig.board->Inject([](qboard::BoardFaults& f) { f.dspStallNs = 1'000'000; });
  EXPECT_EQ(rig.Status(), 0u);
  rig.Put(kData, 0x12345678);
  EXPECT_EQ(rig.Get(kData), 0xFFFFFFFFu);
  rig.Command(kReset);  // the board logic still takes commands
  EXPECT_EQ(rig.Status(), 1u);
  EXPECT_EQ(rig.Status(), 0u);
  qk::ClockAdvance(1'000'000);
  EXPECT_EQ(rig.Get(kAddress), 0u);  // the reset cleared it
  EXPECT_EQ(rig.Status(), 0u);
  EXPECT_EQ(rig.board->Status().accessTimeouts, 2u);
  EXPECT_EQ(rig.board->Status().dspResets, 1u);
}

// Armed, the watchdog fires a second after the last kick and holds the board in reset
// for two: control bit 3 reads 0 and the DSP answers nothing else meanwhile.
TEST(NxPort, WatchdogHoldsTheBoardInReset) {
  NxRig rig;
  rig.board->Inject([](qboard::BoardFaults& f) { f.watchdog = qboard::WatchdogMode::Armed; });
  qk::ClockAdvance(999'000'000);
  EXPECT_EQ(rig.Get(kControl) & 8, 8u);
  qk::ClockAdvance(1'000'000);
  EXPECT_EQ(rig.Get(kControl) & 8, 0u);
  EXPECT_TRUE(rig.board->Status().watchdogHolding);
  EXPECT_EQ(rig.board->Status().dspResets, 1u);
  EXPECT_EQ(rig.Get(kAddress), 0xFFFFFFFFu);
  EXPECT_EQ(rig.Status(), 1u);
  qk::ClockAdvance(2'000'000'000);
  EXPECT_EQ(rig.Get(kControl) & 8, 8u);
  // Without a kick it stays quiet.
  qk::ClockAdvance(5'000'000'000);
  EXPECT_EQ(rig.Get(kControl) & 8, 8u);
  EXPECT_EQ(rig.board->Status().dspResets, 1u);
}

// The DM6424 starts only when the host completes the boot with L2 as the boot address.
TEST(NxPort, Dm6424BootComplete) {
  NxRig rig(qboard::kDspTypeDM6424);
  auto word = [&](uint32_t address, uint32_t value) {
    rig.Put(kAddress, address);
    rig.Put(kData, value);
  };
  word(qboard::kDM6424L2Base + 520, 0x1A);
  rig.Put(kControl, 3);
  qk::ClockAdvance(10'000'000);
  EXPECT_EQ(rig.board->Status().firmware.state, qboard::FirmwareState::Halted);
  word(0x01C40008, qboard::kDM6424L2Base);
  word(0x01C4000C, 1);
  qk::ClockAdvance(10'000'000);
  EXPECT_EQ(rig.board->Status().firmware.state, qboard::FirmwareState::WaitingContinue);
  rig.Put(kAddress, 0x01C40800);
  EXPECT_EQ(rig.Get(kData), 0x0001080Du);
  rig.Command(kReset);
  rig.Put(kAddress, 0x01C4000C);
  EXPECT_EQ(rig.Get(kData), 0u);
  EXPECT_EQ(rig.board->Status().firmware.state, qboard::FirmwareState::Halted);
}

}  // namespace
