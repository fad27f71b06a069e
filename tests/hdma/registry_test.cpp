/*
 * Drives the board registry and the channel table of the host-access library and checks the
 * answers by return code and log text. A board's resources are registered under an index, a
 * channel is opened on that index, and the frames the library chose are read back from the
 * channel. Most tests use made-up addresses; the last ones open a simulated board. The library's
 * state is one global block, held by HdmaLibrary or the rig during a test, and the test that
 * declares neither expects 153.
 */
#include "hdma_rig.h"

namespace {

constexpr uint64_t kPortA = 0xD000, kPortB = 0xD080, kMemA = 0xF0000000, kMemB = 0xF0001000;

// Frames are taken by size, in either order of the resources.
struct Registration {
  const char* name;
  uint32_t deviceType;
  uint64_t port1;
  uint32_t portSize1;
  uint64_t port2;
  uint32_t portSize2;
  uint64_t mem1;
  uint32_t memSize1;
  uint64_t mem2;
  uint32_t memSize2;
  uint32_t result;
  SHDMABoardDesc frames;  // u32DeviceType, addresses, sizes, types
  const char* logged;
};

// In the two-frame rows the 128-byte frame comes first and the 32-byte one second, whatever the
// argument order. The low bit of a frame type tells which resource of its kind it came from, and
// bit 30 marks a port: in PortsSwapped the 128-byte port is passed second, so frame 0 gets
// 0x40000001. MemoryFrames passes ports too, but type 7 takes the memory frames.
const Registration kRegistrations[] = {
    {"PortsInOrder", 1, kPortA, 128, kPortB, 32, 0, 0, 0, 0, 0,
     {1, {kPortA, kPortB, 0}, {128, 32, 0}, {0x40000000, 0x40000001, 0}, 0}, nullptr},
    {"PortsSwapped", 3, kPortB, 32, kPortA, 128, 0, 0, 0, 0, 0,
     {3, {kPortA, kPortB, 0}, {128, 32, 0}, {0x40000001, 0x40000000, 0}, 0}, nullptr},
    {"MemoryFrames", 7, kPortA, 128, kPortB, 32, kMemB, 32, kMemA, 128, 0,
     {7, {kMemA, kMemB, 0}, {128, 32, 0}, {0x00000001, 0x80000000, 0}, 0}, nullptr},
    {"MjFrames", 4, kPortA, 16, 0, 0, kMemB, 0x800000, kMemA, 0x400000, 0,
     {4, {kPortA, kMemA, kMemB}, {16, 0x400000, 0x800000}, {0x40000000, 0x00000001, 0x00000000}, 0}, nullptr},
    {"WrongPlxPort", 1, kPortA, 64, kPortB, 32, 0, 0, 0, 0, 5, {}, "HDMAIO>Wrong PortFrame1!PortFrameAddr1="},
    {"WrongHostPort", 9, kPortA, 128, kPortB, 16, 0, 0, 0, 0, 5, {}, "PortFrameSize2= 16"},
    {"WrongPlxMemory", 10, 0, 0, 0, 0, kMemA, 256, kMemB, 32, 5, {}, "HDMAIO>Wrong MemFrame1!"},
    {"WrongHostMemory", 8, 0, 0, 0, 0, kMemA, 128, kMemB, 64, 5, {}, "MemFrameSize2=64"},
    {"MjWithoutPort", 5, kPortA, 32, 0, 0, kMemA, 0x400000, kMemB, 0x800000, 5, {}, "Wrong PortFrame1"},
    {"MjWithoutRegisters", 6, kPortA, 16, 0, 0, kMemA, 0x400000, kMemB, 0x400000, 5, {}, "Wrong MemFrame2"},
    {"UnknownType", 11, kPortA, 128, kPortB, 32, 0, 0, 0, 0, 6, {}, "HDMAIO> Unknown DeviceType 11"},
    {"TypeZero", 0, kPortA, 128, kPortB, 32, 0, 0, 0, 0, 6, {}, "HDMAIO> Unknown DeviceType 0"},
};

class RegistrationTest : public testing::TestWithParam<Registration> {};

TEST_P(RegistrationTest, TakesFramesBySize) {
  HdmaLibrary library;
  const Registration& r = GetParam();
  EXPECT_EQ(HDMAIO_RegisterBoard(1, r.deviceType, r.port1, r.portSize1, r.port2, r.portSize2, r.mem1, r.memSize1,
                                 r.mem2, r.memSize2),
            r.result);
  if (r.logged) {
    EXPECT_TRUE(Logged(r.logged)) << HdmaLog().back();
  }
  // A refused board must leave its index unregistered, so asking for its options gives 123.
  if (r.result) {
    EXPECT_EQ(HDMAIO_GetBoardOptions(1, nullptr, nullptr), 123u);
    return;
  }
  // Zero for the type and the address accepts the board as registered; OpenChecksItsArguments
  // shows that other values have to match.
  ASSERT_EQ(HDMAIO_OpenChannel(0, 1, 0, 0), 0u);
  const SHDMABoardDesc& d = HDMA_GetChannel(0)->Board;
  EXPECT_EQ(d.u32DeviceType, r.frames.u32DeviceType);
  for (int f = 0; f < 3; ++f) {
    // EXPECT_EQ binds its arguments by reference, which a possibly misaligned packed field does
    // not allow, hence the copies.
    const uint64_t u64Addr = d.au64FrameAddr[f], u64Want = r.frames.au64FrameAddr[f];  // packed fields
    EXPECT_EQ(u64Addr, u64Want) << f;
    EXPECT_EQ(d.au32FrameSize[f], r.frames.au32FrameSize[f]) << f;
    EXPECT_EQ(d.au32FrameType[f], r.frames.au32FrameType[f]) << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistrationTest, testing::ValuesIn(kRegistrations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Registry, IndexesAreBoundedAndCountedOnce) {
  HdmaLibrary library;
  EXPECT_EQ(HDMAIO_RegisterBoard(16, 1, kPortA, 128, kPortB, 32, 0, 0, 0, 0), 123u);
  EXPECT_EQ(HDMAIO_RegisterBoard(0, 1, kPortA, 128, kPortB, 32, 0, 0, 0, 0), 0u);
  EXPECT_EQ(HDMAIO_RegisterBoard(0, 1, kPortA, 128, kPortB, 32, 0, 0, 0, 0), 0u);  // PnP stop and start
  // More registrations than there are indexes. They all name index 0, so the count logged below
  // stays 1.
  for (uint32_t i = 0; i < 17; ++i) HDMAIO_RegisterBoard(0, 1, kPortA, 128, kPortB, 32, 0, 0, 0, 0);
  EXPECT_EQ(HDMAIO_GetBoardOptions(5, nullptr, nullptr), 123u);
  EXPECT_TRUE(Logged("ERROR>'HDMAIO_GetBoardOptions'. Index out of exists boards count. Index=5, u32DeviceCount=1"));
  EXPECT_EQ(HDMAIO_GetBoardOptions(16, nullptr, nullptr), 123u);
  EXPECT_EQ(HDMAIO_OpenChannel(0, 16, 0, 0), 123u);
  EXPECT_EQ(HDMAIO_ManualChangeMemAddress(17, 0, 1), 123u);

  uint32_t type = 0;
  uint64_t ctrl = 0;
  EXPECT_EQ(HDMAIO_GetBoardOptions(0, &type, &ctrl), 0u);
  EXPECT_EQ(type, 1u);
  EXPECT_EQ(ctrl, kPortA);

  EXPECT_EQ(HDMAIO_UnregisterBoard(0), 0u);
  EXPECT_EQ(HDMAIO_UnregisterBoard(0), 123u);
  EXPECT_EQ(HDMAIO_GetBoardOptions(0, nullptr, nullptr), 123u);
}

TEST(Registry, ManualChangeMemAddressMovesMemoryFramesOnly) {
  HdmaLibrary library;
  ASSERT_EQ(HDMAIO_RegisterBoard(0, 7, kPortA, 128, kPortB, 32, kMemA, 128, kMemB, 32), 0u);
  // Type 7 was given ports too but keeps its memory frames, so the port address is not found and
  // gives 10.
  EXPECT_EQ(HDMAIO_ManualChangeMemAddress(0, kPortA, 0x1000), 10u);
  EXPECT_EQ(HDMAIO_ManualChangeMemAddress(0, kMemB, 0x7000), 0u);
  // The frame is now known by 0x7000, so its old address no longer matches.
  EXPECT_EQ(HDMAIO_ManualChangeMemAddress(0, kMemB, 0x8000), 10u);
  EXPECT_EQ(HDMAIO_ManualChangeMemAddress(0, 0, 0x9000), 10u);  // frame 2 is unused
  EXPECT_EQ(HDMAIO_ManualChangeMemAddress(1, kMemA, 0x8000), 123u);
  EXPECT_TRUE(Logged("HDMAIO> HDMAIO_ManualChangeMemAddress must use exists index"));
  ASSERT_EQ(HDMAIO_OpenChannel(0, 0, 7, kMemA), 0u);
  const uint64_t u64Moved = HDMA_GetChannel(0)->Board.au64FrameAddr[1];
  EXPECT_EQ(u64Moved, 0x7000u);
}

TEST(Channels, OpenChecksItsArguments) {
  HdmaLibrary library;
  ASSERT_EQ(HDMAIO_RegisterBoard(0, 1, kPortA, 128, kPortB, 32, 0, 0, 0, 0), 0u);
  EXPECT_EQ(HDMAIO_OpenChannel(16, 0, 0, 0), 99u);
  EXPECT_TRUE(Logged("ERROR>'HDMAIO_OpenChannel'. Channel>= HDMACOUNT_CHANNELS. Channel=16"));
  // The registered board has type 1 and its first frame at kPortA, so a wrong type and the second
  // frame's address are both refused with 6. A refused open must not claim the channel: the third
  // call opens the same channel 1.
  EXPECT_EQ(HDMAIO_OpenChannel(1, 0, 7, kPortA), 6u);
  EXPECT_EQ(HDMAIO_OpenChannel(1, 0, 1, kPortB), 6u);
  EXPECT_EQ(HDMAIO_OpenChannel(1, 0, 1, kPortA), 0u);
  EXPECT_EQ(HDMAIO_OpenChannel(1, 0, 1, kPortA), 5u);
  EXPECT_TRUE(Logged("ERROR>'HDMAIO_OpenChannel'. Already opened. Channel=1"));
  EXPECT_EQ(HDMAIO_CloseChannel(1), 0u);
  EXPECT_EQ(HDMAIO_CloseChannel(1), 5u);
  EXPECT_TRUE(Logged("ERROR>'HDMAIO_CloseChannel'.Already closed. Channel=1"));
  EXPECT_EQ(HDMAIO_CloseChannel(16), 99u);
  // An unknown type has its own code, 3, instead of the 6 of a mismatch. The message prints the
  // type in hexadecimal, so 11 appears as B.
  EXPECT_EQ(HDMAHard_OpenChannel(1, 0, 11, kPortA, 1), 3u);
  EXPECT_TRUE(Logged("ERROR> 'HDMAHard_OpenChannel'. Неизвестный DeviceType, работа с платой невозможна. DeviceType=B"));
  EXPECT_EQ(HDMAHard_OpenChannel(1, 3, 0, 0, 1), 123u);
}

TEST(Channels, UnclaimedChannelAnswersFiveFromEverySlot) {
  HdmaLibrary library;
  // A channel that was not opened still has a table whose slots can be called. The 0x55 in out
  // shows that a refused call clears its output.
  const SHDMAOps& ops = HDMA_GetChannel(4)->Ops;
  uint8_t buffer[8] = {};
  uint32_t out = 0x55;
  EXPECT_EQ(ops.pfnWriteBlock(4, 0, buffer, 8), 5u);
  EXPECT_TRUE(Logged("Can't WriteBlock, HDMA channel 4 undefined"));
  EXPECT_EQ(ops.pfnCheckBlock(4, 0, 0, 8), 5u);
  EXPECT_TRUE(Logged("Can't CheckBlock, HDMA channel 4 undefined"));
  EXPECT_EQ(ops.pfnGetBoardNumber(4, &out), 5u);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(ops.pfnStartCPU(4), 5u);
  EXPECT_TRUE(Logged("Can't StartCPU, HDMA channel 4 undefined"));
  // pfnGetOption refuses silently, so the log must not grow.
  const size_t lines = HdmaLog().size();
  out = 0x55;
  EXPECT_EQ(ops.pfnGetOption(4, &out), 5u);
  EXPECT_EQ(out, 0u);
  EXPECT_EQ(HdmaLog().size(), lines);
  EXPECT_EQ(HDMAHard_ResetCPU(4, 0), 5u);
  EXPECT_EQ(HDMA_CtrlPCIInt(16, 0), 99u);
}

// No HdmaLibrary is declared here, and HDMA_Init does not create the block itself. The null image
// gets no error of its own. A block left over from another test would break these checks.
TEST(Channels, WithoutTheGlobalBlockEveryCallAnswers153) {
  EXPECT_EQ(HDMA_Init(), 153u);
  EXPECT_EQ(HDMA_GetLastError(0), 153u);
  EXPECT_EQ(HDMAIO_RegisterBoard(0, 1, kPortA, 128, kPortB, 32, 0, 0, 0, 0), 153u);
  EXPECT_EQ(HDMAHard_OpenChannel(0, 0, 1, kPortA, 1), 153u);
  EXPECT_EQ(HDMA_LoadChannel(0, nullptr, 0, 0), 153u);
  EXPECT_EQ(HDMAIO_Out(0, 4, 0, 0, 4, "abcd"), 153u);
  EXPECT_EQ(HDMA_CloseAll(), 153u);
}

// Opening reads the bridge: its chip, its identity and the hardware flags.
TEST(Channels, OpenProbesTheBridge) {
  {
    // Hardware flag 1 turns the type into the LINT2 variant of the port board. The rigs have
    // separate scopes, so that one is destroyed before the next is built.
    qboard::BoardDesc d = HdmaRig::Desc();
    d.hardwareFlags = 1;
    HdmaRig rig(false, d);
    ASSERT_EQ(rig.Open(), 0u);
    EXPECT_EQ(HDMA_GetChannel(HdmaRig::kChannel)->Board.u32DeviceType, uint32_t(HDMA_DEVICE_MX_PORT_LINT2));
    EXPECT_EQ(HDMA_GetChannel(HdmaRig::kChannel)->u32Option, 1u);
    EXPECT_FALSE(Logged("VenDevID"));
    uint32_t number = 0;
    EXPECT_EQ(HDMA_GetBoardNumber(HdmaRig::kChannel, &number), 0u);
    EXPECT_EQ(number, 0x00161001u);
  }
  {
    HdmaRig rig;
    // With an erased EEPROM the identity cannot match, yet the open succeeds: the mismatch is
    // logged and the memory type stays.
    rig.board->Inject([](qboard::BoardFaults& f) { f.eepromErased = true; });
    ASSERT_EQ(rig.Open(), 0u);
    EXPECT_EQ(HDMA_GetChannel(HdmaRig::kChannel)->Board.u32DeviceType, uint32_t(HDMA_DEVICE_MX_MEMORY));
    EXPECT_TRUE(Logged("ERROR> 'HDMAHard_OpenChannel'. Прочитанный из PLX VenDevID не совпадает с заданным типом платы."));
  }
  {
    HdmaRig rig;
    // An unrecognised bridge chip, unlike a wrong identity, fails the open with 2.
    rig.board->Inject([](qboard::BoardFaults& f) { f.plxChipId = 0x0FFFFFE0; });
    EXPECT_EQ(rig.Open(), 2u);
    EXPECT_TRUE(Logged("ERROR> 'HDMAHard_OpenChannel'. Не найдена микросхема PLX."));
    EXPECT_EQ(HDMA_GetChannel(HdmaRig::kChannel)->Board.u32DeviceType, uint32_t(HDMA_DEVICE_MX_MEMORY));
  }
}

TEST(Channels, CloseAllClosesEveryChannelAndFreesTheBlock) {
  HdmaRig rig;
  ASSERT_EQ(rig.Boot(), 0u);
  ASSERT_EQ(HDMAIO_RegisterBoard(1, 1, kPortA, 128, kPortB, 32, 0, 0, 0, 0), 0u);
  ASSERT_EQ(HDMAIO_OpenChannel(5, 1, 0, 0), 0u);  // frames open, no family: its slow mode fails
  // The close reports the failed slow mode but must still release the channel; otherwise CloseAll
  // below would meet it again and not answer 0.
  ASSERT_EQ(HDMA_CloseChannel(5), 5u);
  EXPECT_EQ(HDMA_CloseAll(), 0u);
  EXPECT_EQ(HDMA_GetChannel(HdmaRig::kChannel), nullptr);
  EXPECT_EQ(rig.board->Status().busDescriptor0, 0x4052A942u);  // slow timing at close
}

// A failed close does not stop the others, and the block is freed all the same.
TEST(Channels, CloseAllGoesOnAfterAFailure) {
  HdmaRig rig;
  ASSERT_EQ(rig.Boot(), 0u);
  ASSERT_EQ(HDMAIO_RegisterBoard(1, 1, kPortA, 128, kPortB, 32, 0, 0, 0, 0), 0u);
  ASSERT_EQ(HDMAIO_OpenChannel(5, 1, 0, 0), 0u);
  // Closing the frames beneath a booted channel gives CloseAll a failure to report. It must return
  // that 5 and still free the block, which the null channel afterwards shows.
  ASSERT_EQ(HDMAIO_CloseChannel(HdmaRig::kChannel), 0u);  // mailbox still configured, frames closed
  EXPECT_EQ(HDMA_CloseAll(), 5u);
  EXPECT_EQ(HDMA_GetChannel(5), nullptr);
}

}  // namespace
