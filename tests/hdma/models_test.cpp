// Every board model through the host-access library on the simulated machine: channel
// open, image load and boot, mailbox blocks both ways, the tick interrupt raised,
// acknowledged and cleared, and the reset at close.
#include <cstring>

#include "hdma_rig.h"
#include "qboard/dsp_memory.h"
#include "quill/board_receipts.h"

namespace {

using qboard::BoardModel;
using qboard::FirmwareState;

constexpr uint32_t kCh = HdmaRig::kChannel;
// The packet class the test's own firmware handler is registered for.
constexpr uint8_t kEchoClass = 0x7E;
// The values expected in bus descriptor 0 on boards outside the MJ family: the fast one once the
// image is loaded, the slow one again after the reset.
constexpr uint32_t kSlowBus = 0x4052A942;
constexpr uint32_t kFastBus = 0x40408042;

// One row of the model table: the first fields describe the board to build, the last two what the
// library must report for it.
struct ModelCase {
  const char* name;
  BoardModel model;
  bool memoryFrames;
  uint32_t dspType;
  uint32_t deviceType;  // as the channel holds it after open
  uint32_t boardNumber;
};

qboard::BoardDesc DescOf(const ModelCase& c) {
  qboard::BoardDesc d;
  d.model = c.model;
  d.memoryFrames = c.memoryFrames;
  d.dspType = c.dspType;
  // The model's value fills the low bits, so each model gets its own number: the QuillMX case
  // expects 0x001600A1 back. The NX cases expect 0 whatever is set here.
  d.factoryNumber = 0x00160000 | uint32_t(c.model);
  d.attics = {{qboard::AtticKind::FXS, 4}};
  return d;
}

bool IsMj(BoardModel m) { return qboard::FamilyOf(m) == qboard::BoardFamily::MJ; }

// A host block of one echo packet {Size, class, sub-class, address, address2, payload}.
std::vector<uint32_t> EchoBlock(std::vector<uint32_t> payload) {
  // Size counts the 12 header bytes and the payload. Three payload words give a Size of 24 and a
  // block length of 24, so 28 bytes are sent with the length word.
  std::vector<uint32_t> b{0, uint32_t(12 + 4 * payload.size()) | uint32_t(kEchoClass) << 16, 0x55, 0x0B000055};
  b.insert(b.end(), payload.begin(), payload.end());
  b[0] = uint32_t(4 * (b.size() - 1));
  return b;
}

// Reads the i-th 32-bit word through memcpy, as a byte buffer promises no alignment. It checks no
// bounds, so callers assert the received size first.
uint32_t Word(const std::vector<uint8_t>& bytes, size_t i) {
  uint32_t w;
  std::memcpy(&w, bytes.data() + 4 * i, 4);
  return w;
}

class Models : public testing::TestWithParam<ModelCase> {};

// Takes one board through its whole life in the order the driver needs: open, load, exchange,
// interrupts, reset, close. Later steps build on earlier ones, so the ones nothing can go on
// without use ASSERT.
TEST_P(Models, OpenBootExchangeInterruptAndResetAtClose) {
  const ModelCase& c = GetParam();
  // This constructor keeps the case's memoryFrames. The one with the flag would overwrite it.
  HdmaRig rig(DescOf(c));
  // The firmware answers an echo packet with its payload words plus one.
  rig.board->WithFirmware([](qboard::Firmware& fw) {
    // Registered before the load, so the handler is in place when the firmware starts. The answer
    // goes out under address 0x321, which tells it from the echo's own 0x55.
    fw.OnPacket(kEchoClass, [](qboard::FirmwareContext& ctx, const qboard::Packet& p) {
      std::vector<uint32_t> words(p.payload.size() / 4);
      std::memcpy(words.data(), p.payload.data(), p.payload.size());
      for (auto& w : words) ++w;
      ctx.SendWords(kEchoClass, 0, 0x321, words);
    });
  });

  // Open.
  const uint32_t option = HdmaRig::OptionFor(rig.desc);
  ASSERT_EQ(rig.Open(option), 0u) << HdmaLog().back();
  EXPECT_EQ(HDMA_GetChannel(kCh)->Board.u32DeviceType, c.deviceType);
  uint32_t value = 0;
  EXPECT_EQ(HDMA_GetOption(kCh, &value), 0u);
  EXPECT_EQ(value, option);
  // The number is available from the open alone, before any image is loaded.
  EXPECT_EQ(HDMA_GetBoardNumber(kCh, &value), 0u);
  EXPECT_EQ(value, c.boardNumber);

  // Load and boot.
  const auto spec = HdmaRig::SpecFor(rig.desc);
  // Flag 1 goes with the sdramTestRequested check below; Load passes 0 by default.
  ASSERT_EQ(rig.Load(HdmaRig::Image(spec), 1), 0u) << HdmaLog().back();
  auto status = rig.board->Status();
  EXPECT_EQ(status.firmware.state, FirmwareState::Running);
  // The firmware takes the channel number as its handle, and it comes back in the top four bits of
  // every address checked below.
  EXPECT_EQ(status.firmware.handle, kCh);
  EXPECT_TRUE(status.firmware.sdramTestRequested);
  EXPECT_EQ(status.unmappedDspAccesses, 0u);
  EXPECT_EQ(status.badAccesses, 0u);
  if (!IsMj(c.model)) {
    EXPECT_EQ(status.busDescriptor0, kFastBus);
  }
  for (const auto& s : spec.out.sections) {
    // Sections without data have nothing in the image to compare. The others are read while the
    // firmware runs, so they must also have survived its start.
    if (!s.data.empty()) {
      EXPECT_EQ(rig.board->ReadDsp(s.loadAddress, s.data.size()), s.data) << s.name;
    }
  }
  EXPECT_EQ(rig.board->ReadDsp(0x80800000, spec.fileStore.size()), spec.fileStore);
  uint32_t size = 0;
  EXPECT_EQ(HDMA_GetBufferSize(kCh, &size), 0u);
  EXPECT_EQ(size, 0x8000u);

  // Blocks both ways: the echo goes down, its answer comes up with the next exchange.
  std::vector<uint8_t> rx(0x8000);
  uint32_t rxSize = 0, ready = 0;
  const auto tx = EchoBlock({10, 20, 30});
  ASSERT_EQ(HDMA_GetChannelReady(kCh, &ready), 0u);
  ASSERT_EQ(ready, 1u);
  // The board's block was ready before the echo arrived, so this exchange brings up the start
  // packets and the answer has to wait for the next one.
  ASSERT_EQ(HDMA_Exchange(kCh, tx.data(), uint32_t(4 * tx.size()), rx.data(), uint32_t(rx.size()), &rxSize), 0u);
  ASSERT_GT(rxSize, 4u);  // the first block: the start trace, then the configuration receipts
  // Word 0 is the block length, 1 the size and class, 2 and 3 the addresses, and the payload
  // starts at 4.
  EXPECT_EQ(Word(rx, 2), kCh << 28 | HPI_TRACE_MARK);
  ASSERT_EQ(HDMA_GetChannelReady(kCh, &ready), 0u);
  ASSERT_EQ(ready, 1u);
  // A null block of size 0 only receives.
  ASSERT_EQ(HDMA_Exchange(kCh, nullptr, 0, rx.data(), uint32_t(rx.size()), &rxSize), 0u);
  // The length word, then one packet of 12 header bytes and three words, so the answer is alone in
  // the block.
  ASSERT_EQ(rxSize, 4u + 24);
  EXPECT_EQ(Word(rx, 1), 24u | uint32_t(kEchoClass) << 16);
  EXPECT_EQ(Word(rx, 2), kCh << 28 | 0x321u);
  // The first and last payload words, 10 and 30, each plus one.
  EXPECT_EQ(Word(rx, 4), 11u);
  EXPECT_EQ(Word(rx, 6), 31u);
  EXPECT_EQ(rig.board->Status().firmware.exchanges, 2u);

  // The tick interrupt, as the ISR and the DPC handle it.
  ASSERT_EQ(HDMA_CtrlPCIInt(kCh, 1), 0u);
  // Neither 0 nor 1, so the check below fails if the call leaves it alone.
  uint32_t active = 7;
  EXPECT_EQ(HDMA_IsPCIInt(kCh, &active), 0u);
  // The clock has not moved since the interrupt was enabled, so no tick is pending.
  EXPECT_EQ(active, 0u);
  const uint64_t assertions = rig.board->Status().interruptAssertions;
  qk::ClockAdvance(10'000'000);
  EXPECT_TRUE(rig.board->Status().interruptAsserted);
  EXPECT_EQ(HDMA_IsPCIInt(kCh, &active), 0u);
  EXPECT_EQ(active, 1u);
  EXPECT_EQ(HDMA_ClrPCIInt(kCh), 0u);
  EXPECT_FALSE(rig.board->Status().interruptAsserted);
  // After the clear, the two kinds of board finish the interrupt differently. Either way the tick
  // must be fully acknowledged, and switching the interrupt on again must not raise the old tick a
  // second time.
  if (IsMj(c.model)) {
    EXPECT_EQ(HDMA_CtrlPCIInt(kCh, 0), 0u);  // off for the exchange, on again after it
    EXPECT_EQ(HDMA_CtrlPCIInt(kCh, 1), 0u);
  } else {
    EXPECT_EQ(HDMA_AckPlxInterrupt(kCh), 0u);
  }
  EXPECT_FALSE(rig.board->Status().hint);
  EXPECT_FALSE(rig.board->Status().interruptAsserted);
  qk::ClockAdvance(10'000'000);
  EXPECT_TRUE(rig.board->Status().interruptAsserted);
  // Exactly one assertion for each of the two ticks.
  EXPECT_EQ(rig.board->Status().interruptAssertions, assertions + 2);
  EXPECT_EQ(HDMA_ClrPCIInt(kCh), 0u);
  EXPECT_EQ(HDMA_CtrlPCIInt(kCh, 0), 0u);

  // Reset at close.
  const uint64_t resets = rig.board->Status().dspResets;
  EXPECT_EQ(HDMAHard_ResetCPU(kCh, 0), 0u) << HdmaLog().back();
  EXPECT_EQ(HDMA_CloseChannel(kCh), 0u);
  status = rig.board->Status();
  EXPECT_EQ(status.firmware.state, FirmwareState::Halted);
  // The close adds no reset of its own to the one just made.
  EXPECT_EQ(status.dspResets, resets + 1);
  if (!IsMj(c.model)) {
    EXPECT_EQ(status.busDescriptor0, kSlowBus);
  }
  // The channel entry can still be looked up after the close, but its board type is zeroed.
  EXPECT_EQ(HDMA_GetChannel(kCh)->Board.u32DeviceType, 0u);
  EXPECT_FALSE(HDMA_IsChannelActive(kCh));
  const uint64_t ticks = status.firmware.ticks;
  // Five tick periods pass, and a halted firmware must count none of them.
  qk::ClockAdvance(50'000'000);
  EXPECT_EQ(rig.board->Status().firmware.ticks, ticks);
}

// Only the MX and NX models come in a port and a memory form with different device types. The case
// names become part of the test names, so they hold letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    All, Models,
    testing::Values(ModelCase{"MxPorts", BoardModel::QuillMX, false, 0, HDMA_DEVICE_MX_PORT, 0x001600A1},
                    ModelCase{"MxMemory", BoardModel::QuillMX, true, 0, HDMA_DEVICE_MX_MEMORY, 0x001600A1},
                    ModelCase{"NxPorts", BoardModel::QuillNX, false, 0, HDMA_DEVICE_NX_PORT, 0},
                    ModelCase{"NxMemory", BoardModel::QuillNX, true, 0, HDMA_DEVICE_NX_MEMORY, 0},
                    ModelCase{"NxC6412", BoardModel::QuillNX, true, qboard::kDspTypeC6412, HDMA_DEVICE_NX_MEMORY, 0},
                    ModelCase{"NxDM6424Memory", BoardModel::QuillNX, true, qboard::kDspTypeDM6424,
                              HDMA_DEVICE_NX_MEMORY, 0},
                    ModelCase{"NxDM6424Ports", BoardModel::QuillNX, false, qboard::kDspTypeDM6424,
                              HDMA_DEVICE_NX_PORT, 0},
                    ModelCase{"Mw", BoardModel::QuillMW, true, 0, HDMA_DEVICE_MW, 0x001600A4},
                    ModelCase{"Mk", BoardModel::QuillMK, true, 0, HDMA_DEVICE_MK, 0x001600A5},
                    ModelCase{"Mr", BoardModel::QuillMR, true, 0, HDMA_DEVICE_MR, 0x001600A6}),
    [](const auto& info) { return std::string(info.param.name); });

// The embedded default machine: its QuillMX and QuillNX both boot, each on its own channel.
TEST(DefaultMachine, BothBoardsBoot) {
  // This test does without HdmaRig, so it has to switch the clock and start the library itself.
  qk::ClockUseVirtual();
  HdmaLibrary library;
  auto machine = qboard::Machine::Create(qboard::DefaultMachine(), nullptr);
  ASSERT_TRUE(machine);
  std::string error;
  ASSERT_TRUE(machine->Attach(&error)) << error;
  // Declared after the machine, so the mappings are undone while the machine still exists.
  // Pointers are needed because a RegisteredBoard cannot be copied or moved.
  std::vector<std::unique_ptr<RegisteredBoard>> registered;
  for (uint32_t i = 0; i < machine->BoardCount(); ++i) {
    const qboard::BoardDesc& d = machine->GetBoard(i).Desc();
    registered.push_back(std::make_unique<RegisteredBoard>(machine->GetBoard(i), i, DeviceTypeOf(d)));
    ASSERT_EQ(HDMAHard_OpenChannel(i, i, 0, 0, HdmaRig::OptionFor(d)), 0u) << HdmaLog().back();
    const auto image = HdmaRig::Image(HdmaRig::SpecFor(d));
    ASSERT_EQ(HDMA_LoadChannel(i, image.data(), uint32_t(image.size()), 0), 0u) << HdmaLog().back();
  }
  ASSERT_EQ(machine->BoardCount(), 2u);
  EXPECT_EQ(machine->GetBoard(0).Desc().model, BoardModel::QuillMX);
  EXPECT_EQ(machine->GetBoard(1).Desc().model, BoardModel::QuillNX);
  // Checked only after both boots, so starting the second board must not have disturbed the first.
  for (uint32_t i = 0; i < 2; ++i) {
    const auto s = machine->GetBoard(i).Status().firmware;
    EXPECT_EQ(s.state, FirmwareState::Running) << i;
    EXPECT_EQ(s.handle, i);
  }
  // The library is destroyed last, after the boards and the machine, so the channels are closed
  // here while their hardware is still there.
  for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(HDMA_CloseChannel(i), 0u);
}

}  // namespace
