/*
 * Pins down the bus accesses of the HDMAIO calls that write, read, compare, fill and check blocks
 * through a board's frames. FrameRig puts recording regions behind three channels; a case makes
 * one call, and the width, offset, value and order of its accesses are compared with the region's
 * log. The log matters because a port or data register can react to each access, while the final
 * contents of plain memory would not show how they got there. Further tests cover the logged
 * argument failures and the direct calls, which take an address in place of a channel.
 */
#include <cstring>
#include <map>

#include "hdma_rig.h"

namespace {

// A region that keeps bytes and records every access: (width, offset, value, write).
struct Access {
  unsigned width;
  uint64_t offset;
  uint64_t value;
  bool write;
  bool operator==(const Access&) const = default;
};
// Makes a failed comparison of logs readable, for example W4@256=4030201. std::dec undoes the hex
// for whatever is printed next.
std::ostream& operator<<(std::ostream& o, const Access& a) {
  return o << (a.write ? "W" : "R") << a.width << "@" << a.offset << "=" << std::hex << a.value << std::dec;
}

class RecordingRegion : public qk::BusRegion {
 public:
  uint64_t Read(uint64_t offset, unsigned width) override {
    uint64_t v = 0;
    // Puts the byte at the lowest address into the lowest bits. Bytes not written before read as
    // 0, because the map creates them on access, and the cases that compare with zeros rely on
    // that.
    for (unsigned i = 0; i < width; ++i) v |= uint64_t(bytes[offset + i]) << (8 * i);
    // A scripted value replaces the stored one, one entry for each read; once the script is used
    // up, reads fall back to the bytes.
    if (fifo && !script.empty()) {
      v = script.front();
      script.erase(script.begin());
    }
    log.push_back({width, offset, v, false});
    return v;
  }
  void Write(uint64_t offset, unsigned width, uint64_t value) override {
    for (unsigned i = 0; i < width; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
    log.push_back({width, offset, value, true});
  }
  // A map holds just the bytes touched, so regions of several megabytes need no backing buffer.
  std::map<uint64_t, uint8_t> bytes;
  std::vector<Access> log;
  bool fifo = false;  // reads answer from the script, as a data register does
  std::vector<uint64_t> script;
};

// Channel 0 over three recording frames: frame 0 a port frame (16 bytes), frame 1 a memory
// window (4 MB, so that the 8-byte path applies) and frame 2 memory (8 MB); channel 1 over
// a port frame and a fixed-address frame.
struct FrameRig {
  static constexpr uint64_t kPort = 0xA000, kPort2 = 0xA100, kHostPort = 0xA180;
  static constexpr uint64_t kWindow = 0xD0000000, kRegs = 0xD0800000, kFixedPlx = 0xD1000000, kFixed = 0xD1001000;

  // The regions go on the bus, the memory ones are mapped, and the mapped addresses replace the
  // physical ones before a channel is opened. plx sits behind two addresses, the port kPort2 for
  // channel 2 and the memory kFixedPlx for channel 1, so both channels log to it. Channel 2 has
  // port frames alone and needs no mapping.
  FrameRig() {
    EXPECT_TRUE(qk::BusMapRegion(qk::BusSpace::Port, kPort, 16, &port));
    EXPECT_TRUE(qk::BusMapRegion(qk::BusSpace::Memory, kWindow, 0x400000, &window));
    EXPECT_TRUE(qk::BusMapRegion(qk::BusSpace::Memory, kRegs, 0x800000, &regs));
    EXPECT_TRUE(qk::BusMapRegion(qk::BusSpace::Port, kPort2, 128, &plx));
    EXPECT_TRUE(qk::BusMapRegion(qk::BusSpace::Port, kHostPort, 32, &hostPort));
    EXPECT_TRUE(qk::BusMapRegion(qk::BusSpace::Memory, kFixedPlx, 128, &plx));
    EXPECT_TRUE(qk::BusMapRegion(qk::BusSpace::Memory, kFixed, 32, &fixed));
    window0 = Map(kWindow, 0x400000);
    regs0 = Map(kRegs, 0x800000);
    fixedPlx0 = Map(kFixedPlx, 128);
    fixed0 = Map(kFixed, 32);
    EXPECT_EQ(HDMAIO_RegisterBoard(0, 4, kPort, 16, 0, 0, kWindow, 0x400000, kRegs, 0x800000), 0u);
    EXPECT_EQ(HDMAIO_ManualChangeMemAddress(0, kWindow, uint64_t(window0)), 0u);
    EXPECT_EQ(HDMAIO_ManualChangeMemAddress(0, kRegs, uint64_t(regs0)), 0u);
    EXPECT_EQ(HDMAIO_OpenChannel(0, 0, 0, 0), 0u);
    EXPECT_EQ(HDMAIO_RegisterBoard(1, 7, 0, 0, 0, 0, kFixedPlx, 128, kFixed, 32), 0u);
    EXPECT_EQ(HDMAIO_ManualChangeMemAddress(1, kFixedPlx, uint64_t(fixedPlx0)), 0u);
    EXPECT_EQ(HDMAIO_ManualChangeMemAddress(1, kFixed, uint64_t(fixed0)), 0u);
    EXPECT_EQ(HDMAIO_OpenChannel(1, 1, 0, 0), 0u);
    EXPECT_EQ(HDMAIO_RegisterBoard(2, 1, kPort2, 128, kHostPort, 32, 0, 0, 0, 0), 0u);
    EXPECT_EQ(HDMAIO_OpenChannel(2, 2, 0, 0), 0u);
  }
  ~FrameRig() {
    // The library goes first, while the windows its channels use are still mapped.
    library.reset();
    MmUnmapIoSpace(window0, 0x400000);
    MmUnmapIoSpace(regs0, 0x800000);
    MmUnmapIoSpace(fixedPlx0, 128);
    MmUnmapIoSpace(fixed0, 32);
    for (auto [space, base] : {std::pair{qk::BusSpace::Port, kPort}, {qk::BusSpace::Memory, kWindow},
                               {qk::BusSpace::Memory, kRegs}, {qk::BusSpace::Port, kPort2},
                               {qk::BusSpace::Port, kHostPort}, {qk::BusSpace::Memory, kFixedPlx},
                               {qk::BusSpace::Memory, kFixed}}) {
      qk::BusUnmapRegion(space, base);
    }
  }
  static void* Map(uint64_t address, size_t n) {
    PHYSICAL_ADDRESS p;
    p.QuadPart = LONGLONG(address);
    return MmMapIoSpace(p, n, MmNonCached);
  }

  // Exists before the constructor's body registers the boards, and is held by pointer so that the
  // destructor can end it early.
  std::unique_ptr<HdmaLibrary> library = std::make_unique<HdmaLibrary>();
  RecordingRegion port, window, regs, plx, hostPort, fixed;
  void *window0, *regs0, *fixedPlx0, *fixed0;
};

enum class Op { Out, In, Cmp, Set, Xor };

// One case of the matrix: operation x frame x element size x size, and the exact
// accesses it makes.
struct FrameCase {
  const char* name;
  Op op;
  // FrameRig opens 0, 1 and 2; the table uses 9 and 16 for the failures.
  uint32_t channel;
  // 3 selects a mode whose access width depends on the frame: 2 bytes in PortInPairTail, 4 bytes
  // in the fixed-address cases.
  uint32_t elem;
  uint32_t ioSpace;
  uint32_t offset;
  uint32_t size;
  uint32_t value;            // Set, Xor
  std::vector<uint8_t> data;  // Out, Cmp: the buffer; In: the expected result
  // A script that is not empty also turns on fifo for the region.
  std::vector<uint64_t> script;  // what the region answers (port and fixed frames)
  std::vector<Access> accesses;
  uint32_t result;
  uint32_t u32Result;  // Cmp, Xor
};

// Picks the region whose log must show the case's accesses. On channel 0, compare, fill and check
// go to the window whatever ioSpace says; on channel 1, compare goes to the fixed region likewise.
// Cases with channel 9 or 16 fall through to a channel 0 region, whose log has to stay empty.
RecordingRegion& RegionOf(FrameRig& r, const FrameCase& c) {
  if (c.channel == 2) return c.ioSpace == 0 ? r.plx : r.hostPort;
  if (c.channel == 1) return c.ioSpace == 0 || c.op == Op::Cmp ? (c.op == Op::Cmp ? r.fixed : r.plx) : r.fixed;
  if (c.op == Op::Out || c.op == Op::In) return c.ioSpace == 0 ? r.port : c.ioSpace == 1 ? r.window : r.regs;
  return r.window;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

// Memory writes stop at the asked size: 12 bytes on frame 1 move as 8 + 4, and 7 bytes as 4 + 1 +
// 1 + 1. A port moves a whole last element: 6 bytes take two dwords, the second 0x0605.
// PortByteCmpSums reads 1, 0, 0 against 1, 2, 3 and gives 0 + 2 + 3 = 5, while
// PortWordCheckStopsAtFirstDifference gives 1 and leaves the third word unread. In
// FixedPairCheckTailAddsOne 2 bytes remain for the second dword, so 0x00FF0010 matches 0x10 by its
// low half.
const FrameCase kCases[] = {
    // Ports: every element at the one port; a tail is one whole element.
    {"PortOutDwordsTail", Op::Out, 0, 4, 0, 4, 6, 0, Bytes({1, 2, 3, 4, 5, 6}), {},
     {{4, 4, 0x04030201, true}, {4, 4, 0x0605, true}}, 0, 0},
    {"PortInPairTail", Op::In, 0, 3, 0, 0, 3, 0, Bytes({0x11, 0x22, 0x33}), {0x2211, 0x4433},
     {{2, 0, 0x2211, false}, {2, 2, 0x4433, false}}, 0, 0},
    {"PortOutWords", Op::Out, 0, 2, 0, 2, 4, 0, Bytes({1, 2, 3, 4}), {}, {{2, 2, 0x0201, true}, {2, 2, 0x0403, true}},
     0, 0},
    {"PortInBytes", Op::In, 0, 1, 0, 1, 2, 0, Bytes({7, 8}), {7, 8}, {{1, 1, 7, false}, {1, 1, 8, false}}, 0, 0},
    {"PortOffsetBeyondFrameAccepted", Op::Out, 0, 1, 0, 100, 1, 0, Bytes({9}), {}, {}, 0, 0},
    // The memory window: ascending addresses; dwords on frame 1 move as 8 bytes.
    {"MemoryOutEightBytePathTail", Op::Out, 0, 4, 1, 0x100, 12, 0, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), {},
     {{8, 0x100, 0x0807060504030201, true}, {4, 0x108, 0x0C0B0A09, true}}, 0, 0},
    {"MemoryOutEightBytePathSevenByteTail", Op::Out, 0, 4, 1, 0x3FFFF8, 7, 0, Bytes({1, 2, 3, 4, 5, 6, 7}), {},
     {{4, 0x3FFFF8, 0x04030201, true}, {1, 0x3FFFFC, 5, true}, {1, 0x3FFFFD, 6, true}, {1, 0x3FFFFE, 7, true}},
     0, 0},
    {"MemoryOutDwordsOnFrame2", Op::Out, 0, 4, 2, 0x400000, 8, 0, Bytes({1, 2, 3, 4, 5, 6, 7, 8}), {},
     {{4, 0x400000, 0x04030201, true}, {4, 0x400004, 0x08070605, true}}, 0, 0},
    {"MemoryOutPairs", Op::Out, 0, 3, 1, 0x10, 4, 0, Bytes({1, 2, 3, 4}), {},
     {{2, 0x10, 0x0201, true}, {2, 0x12, 0x0403, true}}, 0, 0},
    {"MemorySetDuplicatesTheValue", Op::Set, 0, 4, 1, 0x20, 8, 0xCAFEF00D, {}, {},
     {{8, 0x20, 0xCAFEF00DCAFEF00D, true}}, 0, 0},
    {"MemorySetTail", Op::Set, 0, 2, 1, 0x30, 3, 0x1234, {}, {}, {{2, 0x30, 0x1234, true}, {1, 0x32, 0x34, true}}, 0,
     0},
    {"CmpOnIoSpace0StillUsesFrame1", Op::Cmp, 0, 4, 0, 0x40, 8, 0, Bytes({0, 0, 0, 0, 0, 0, 0, 0}), {},
     {{8, 0x40, 0, false}}, 0, 0},
    {"MemoryCmpMismatch", Op::Cmp, 0, 1, 1, 0x50, 2, 0, Bytes({0, 1}), {}, {{1, 0x50, 0, false}, {1, 0x51, 0, false}},
     54, 1},
    {"MemoryXorFirstDifference", Op::Xor, 0, 2, 1, 0x60, 4, 0x0000, {}, {}, {{2, 0x60, 0, false}, {2, 0x62, 0, false}},
     0, 0},
    {"MemoryOversizeRefused", Op::Out, 0, 4, 2, 0x7FFFFC, 8, 0, Bytes({1, 2, 3, 4, 5, 6, 7, 8}), {}, {}, 38, 0},
    {"MemoryOffsetWrapRefused", Op::In, 0, 4, 1, 0xFFFFFFF0, 0x20, 0, {}, {}, {}, 22, 0},
    // Fixed-address memory: every element at the one address.
    {"FixedOutDwords", Op::Out, 1, 4, 1, 8, 8, 0, Bytes({1, 2, 3, 4, 5, 6, 7, 8}), {},
     {{4, 8, 0x04030201, true}, {4, 8, 0x08070605, true}}, 0, 0},
    {"FixedCmpReadsEachElement", Op::Cmp, 1, 4, 1, 8, 8, 0, Bytes({1, 0, 0, 0, 2, 0, 0, 0}), {1, 2},
     {{4, 8, 1, false}, {4, 8, 2, false}}, 0, 0},
    {"FixedPairCheckSumsWholeWords", Op::Xor, 1, 3, 1, 12, 8, 0x10, {}, {0x11, 0x12},
     {{4, 12, 0x11, false}, {4, 12, 0x12, false}}, 76, 0x01 + 0x02},
    {"FixedPairCheckTailAddsOne", Op::Xor, 1, 3, 1, 12, 6, 0x10, {}, {0x10, 0x00FF0010},
     {{4, 12, 0x10, false}, {4, 12, 0x00FF0010, false}}, 0, 0},
    {"FixedPairCheckTailDiffers", Op::Xor, 1, 3, 1, 12, 6, 0x10, {}, {0x10, 0x11},
     {{4, 12, 0x10, false}, {4, 12, 0x11, false}}, 76, 1},
    // Port frames of a PLX board: byte compares and checks sum their differences.
    {"PortByteCmpSums", Op::Cmp, 2, 1, 1, 8, 3, 0, Bytes({1, 2, 3}), {1, 0, 0},
     {{1, 8, 1, false}, {1, 8, 0, false}, {1, 8, 0, false}}, 54, 2 + 3},
    {"PortByteCheckUsesTheLowByte", Op::Xor, 2, 1, 1, 8, 2, 0x1FF, {}, {0xFF, 0xFF},
     {{1, 8, 0xFF, false}, {1, 8, 0xFF, false}}, 0, 0},
    {"PortWordCheckStopsAtFirstDifference", Op::Xor, 2, 2, 1, 8, 6, 0x1234, {}, {0x1234, 0x1111, 0x1234},
     {{2, 8, 0x1234, false}, {2, 8, 0x1111, false}}, 76, 1},
    {"PortSetTail", Op::Set, 2, 4, 1, 12, 6, 0xAABBCCDD, {}, {}, {{4, 12, 0xAABBCCDD, true}, {4, 12, 0xCCDD, true}}, 0,
     0},
    {"SizeZeroMovesNothing", Op::Cmp, 2, 4, 1, 12, 0, 0, {}, {}, {}, 0, 0},
    // Argument checks.
    {"BadIoSpace", Op::Out, 2, 4, 3, 0, 4, 0, Bytes({1, 2, 3, 4}), {}, {}, 38, 0},
    {"BadElemSize", Op::In, 2, 5, 0, 0, 4, 0, {}, {}, {}, 22, 0},
    {"BadElemSizeSet", Op::Set, 2, 0, 1, 0, 4, 0, {}, {}, {}, 70, 0},
    {"BadChannel", Op::Xor, 16, 4, 1, 0, 4, 0, {}, {}, {}, 99, 0},
    {"ClosedChannel", Op::Cmp, 9, 4, 1, 0, 4, 0, Bytes({1, 2, 3, 4}), {}, {}, 5, 0},
};

class FrameMatrix : public testing::TestWithParam<FrameCase> {};

TEST_P(FrameMatrix, MakesExactlyItsAccesses) {
  const FrameCase& c = GetParam();
  FrameRig rig;
  RecordingRegion& region = RegionOf(rig, c);
  region.fifo = !c.script.empty();
  region.script = c.script;
  std::vector<uint8_t> buffer(c.size + 8, 0xEE);  // guard bytes after the asked size
  // For In, data is the expected result and stays out of the buffer.
  if (!c.data.empty() && c.op != Op::In) std::memcpy(buffer.data(), c.data.data(), c.data.size());
  uint32_t result = 0;
  switch (c.op) {
    case Op::Out: result = HDMAIO_Out(c.channel, c.elem, c.ioSpace, c.offset, c.size, buffer.data()); break;
    case Op::In: result = HDMAIO_In(c.channel, c.elem, c.ioSpace, c.offset, c.size, buffer.data()); break;
    case Op::Cmp: result = HDMAIO_Cmp(c.channel, c.elem, c.ioSpace, c.offset, c.size, buffer.data()); break;
    case Op::Set: result = HDMAIO_Set(c.channel, c.elem, c.ioSpace, c.offset, c.size, c.value); break;
    case Op::Xor: result = HDMAIO_Xor(c.channel, c.elem, c.ioSpace, c.offset, c.size, c.value); break;
  }
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(region.log, c.accesses);
  if (c.op == Op::In && !c.result) {
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.size), c.data);
    // The byte after the asked size must be untouched even where a port read delivered more, as
    // 0x4433 does for one remaining byte.
    EXPECT_EQ(buffer[c.size], 0xEE);
  }
  // Channel 16 is out of range and channel 9 is not open, so neither has a result to look at.
  if ((c.op == Op::Cmp || c.op == Op::Xor) && c.channel < 16 && HDMA_GetChannel(c.channel)->Board.u32DeviceType) {
    EXPECT_EQ(HDMA_GetChannel(c.channel)->u32Result, c.u32Result);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameMatrix, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameIo, ArgumentFailuresAreLogged) {
  FrameRig rig;
  uint8_t b[8] = {};
  EXPECT_EQ(HDMAIO_Out(16, 4, 0, 0, 4, b), 99u);
  EXPECT_TRUE(Logged("HDMAIO> HDMAIO_Out Channel=16 must be less 16"));
  EXPECT_EQ(HDMAIO_In(9, 4, 0, 0, 4, b), 5u);
  EXPECT_TRUE(Logged("HDMAIO> HDMAIO_In Channel=9 is not opened"));
  // Space 7 is given, yet the message names space 1, since a fill on channel 0 goes to frame 1.
  // The offset 0x400000 is the first one past that 4 MB window.
  EXPECT_EQ(HDMAIO_Set(0, 4, 7, 0x400000, 8, 0), 70u);
  EXPECT_TRUE(Logged("HDMAIO> Channel=0.Oversize IOSpace 1 for HDMAIO_Set"));
  // 77 reports the bad argument; a difference found in the data makes HDMAIO_Xor return 76.
  EXPECT_EQ(HDMAIO_Xor(0, 6, 1, 0, 8, 0), 77u);
  EXPECT_TRUE(Logged("HDMAIO> Channel=0.Invalid ElemSize 6 for HDMAIO_Xor"));
  EXPECT_EQ(HDMAIO_Out(0, 4, 3, 0, 8, b), 38u);
  EXPECT_TRUE(Logged("HDMAIO> Channel=0.Invalid IOSpace 3 for HDMAIO_Out"));
}

TEST(FrameIo, DirectCalls) {
  FrameRig rig;
  const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  // Direct calls take the mapped address for memory and the port number for ports. Six bytes with
  // element size 3 move here as one dword and two single bytes.
  HDMAIO_DirectOut(HDMA_DIRECT_MEMORY, 3, uint64_t(rig.window0) + 0x200, 6, data);
  EXPECT_EQ(rig.window.log, (std::vector<Access>{{4, 0x200, 0x04030201, true}, {1, 0x204, 5, true}, {1, 0x205, 6, true}}));
  EXPECT_EQ(HDMAIO_DirectCmp(HDMA_DIRECT_MEMORY, 4, uint64_t(rig.window0) + 0x200, 6, data), 0u);
  uint8_t in[6] = {};
  HDMAIO_DirectIn(HDMA_DIRECT_PORT, 2, FrameRig::kPort + 4, 4, in);
  EXPECT_EQ(rig.port.log.size(), 2u);
  HDMAIO_DirectSet(HDMA_DIRECT_FIXED, 4, uint64_t(rig.fixed0) + 4, 8, 0x5A5A5A5A);
  EXPECT_EQ(rig.fixed.log, (std::vector<Access>{{4, 4, 0x5A5A5A5A, true}, {4, 4, 0x5A5A5A5A, true}}));
  // Both fills hit offset 4, so both reads find the value there.
  EXPECT_EQ(HDMAIO_DirectXor(HDMA_DIRECT_FIXED, 4, uint64_t(rig.fixed0) + 4, 8, 0x5A5A5A5A), 0u);
  EXPECT_EQ(HDMAIO_DirectXor(3, 4, 0, 8, 0), HDMA_DIRECT_UNSUPPORTED);
  EXPECT_EQ(HDMAIO_DirectCmp(HDMA_DIRECT_PORT, 5, 0, 8, data), HDMA_DIRECT_UNSUPPORTED);
  // An element size of 0 must move nothing, which shows in a log that has not grown.
  const size_t before = rig.port.log.size();
  HDMAIO_DirectOut(HDMA_DIRECT_PORT, 0, FrameRig::kPort, 4, data);
  EXPECT_EQ(rig.port.log.size(), before);
}

}  // namespace
