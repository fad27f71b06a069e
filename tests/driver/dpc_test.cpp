// The interrupt and the DPC on simulated boards: the interrupt's start, stop and hand-over,
// the framing and failure rules of the stream exchange as one table over injected packets,
// and a failing board that neither wedges itself nor keeps the other boards from their pass.
#include <cstring>

#include <qboard/board.h>
#include <quill/hpi_header.h>
#include <quill/ioctl_codes.h>

#include "board_fixture.h"
#include "board_interrupt.h"
#include "dpc.h"

namespace qmx {
namespace {

// Drives simulated boards tick by tick and checks what the interrupt and the DPC leave in the main
// extension. Packets are encoded from a PacketSpec, joined by Concat and planted by InjectRx in a
// board's receive buffer, where the next tick parses them. The result is read from the error
// state, the load trace and the lines' event bits, of which bit 31 marks a failed line. Exchange
// counts come from the simulated firmware, so they show that a pass really reached the board.
constexpr ULONG kFailedBit = 1u << 31;

// The size goes into the header as given and may disagree with the bytes laid down, which is how
// the malformed packets are made.
struct PacketSpec {
  uint16_t size;
  uint8_t packetClass;
  uint8_t subClass = 0;
  uint32_t address = 0x00530000;
  std::vector<uint8_t> payload = {};  // bytes after the header (padding up to size added)
};

std::vector<uint8_t> Encode(const PacketSpec& p) {
  // The bytes laid down cover at least the header and payload, rounded up to a multiple of 4. A
  // size of 1030 takes 1032 bytes; a size of 0 with 4 payload bytes still takes 16.
  const size_t stride = (std::max<size_t>(p.size, HPI_HEADER_SIZE + p.payload.size()) + 3) & ~size_t{3};
  std::vector<uint8_t> bytes(stride, 0);
  THPIHdr header{p.size, p.packetClass, p.subClass, p.address, dwHpiAddress2(p.address)};
  std::memcpy(bytes.data(), &header, sizeof(header));
  if (!p.payload.empty()) {
    std::memcpy(bytes.data() + sizeof(header), p.payload.data(), std::min(p.payload.size(), bytes.size() - sizeof(header)));
  }
  return bytes;
}

class DpcTest : public BoardTest {
 protected:
  // The default machine, board 0 open and the interrupt connected through it.
  void OpenAndStart(size_t boards = 1) {
    StartMachine(qboard::DefaultMachine());
    // The boards come first, because StartInterrupt refuses to run with none open.
    for (size_t i = 0; i < boards; ++i) OpenOkBoard(i);
    ASSERT_EQ(StartInterrupt(), STATUS_SUCCESS);
    // Proves a clean baseline, so an error seen later belongs to the test's own fault.
    Ticks(3);
    ASSERT_EQ(LastError(), 0u);
  }
  TBoard& Board(ULONG slot = 0) { return MainExt()->Boards[slot]; }
  uint64_t Exchanges(size_t board) { return machine_->GetBoard(board).Status().firmware.exchanges; }

  // Puts a block of packets where the last exchange leaves the DSP's answer: the next pass
  // takes it first.
  void InjectRx(ULONG slot, const std::vector<uint8_t>& packets, uint32_t received = 0) {
    TBoard& board = Board(slot);
    ASSERT_LE(packets.size() + 4, board.dwIoRxBufferSize);
    // The block starts with a 4-byte length that does not count itself, while the number of bytes
    // received does. Two 16-byte packets give a length of 32, 36 bytes received and a read offset
    // of 4, just past the length. A nonzero received value overrides the 36 to imitate a block cut
    // short.
    const uint32_t total = static_cast<uint32_t>(packets.size());
    std::memcpy(board.lpbIoRxBuffer, &total, 4);
    std::memcpy(board.lpbIoRxBuffer + 4, packets.data(), packets.size());
    board.dwIoBufferReadedInBytes = received != 0 ? received : total + 4;
    board.dwIoRxReadOffset = 4;
  }
};

TEST_F(DpcTest, TheInterruptStartsOnceThroughARunningBoardAndTicks) {
  StartMachine(qboard::DefaultMachine());
  EXPECT_EQ(StartInterrupt(), STATUS_ILLEGAL_FUNCTION) << "no board open";
  OpenOkBoard(0);
  EXPECT_EQ(StartInterrupt(), STATUS_SUCCESS);
  EXPECT_EQ(StartInterrupt(), STATUS_SUCCESS) << "connected already";
  EXPECT_EQ(dwGetInterruptOwnerSlot(MainExt()), 0u);
  const uint64_t before = Exchanges(0);
  Ticks(10);
  EXPECT_GE(DebugData().dwIrqCount, 10u);
  EXPECT_GE(Exchanges(0), before + 10);
  // Stopping succeeds without disconnecting, since the tick is still needed while the caller is
  // attached to the owner board.
  EXPECT_EQ(StopInterrupt(), STATUS_SUCCESS);
  EXPECT_TRUE(MainExt()->bInterruptConnected) << "the caller is still attached to the owner board";
}

TEST_F(DpcTest, TheInterruptMovesToTheNextBoardWhenItsOwnerCloses) {
  OpenAndStart(2);
  EXPECT_EQ(dwGetInterruptOwnerSlot(MainExt()), 0u);
  EXPECT_EQ(CloseBoardRequest(0), STATUS_SUCCESS);
  EXPECT_TRUE(MainExt()->bInterruptConnected);
  EXPECT_EQ(dwGetInterruptOwnerSlot(MainExt()), 1u);
  const ULONG ticks = DebugData().dwIrqCount;
  const uint64_t exchanges = Exchanges(1);
  Ticks(5);
  // The bound lets the handover cost one of the five ticks, but the second board must still make
  // five exchanges.
  EXPECT_GE(DebugData().dwIrqCount, ticks + 4) << "the second board now drives the tick";
  EXPECT_GE(Exchanges(1), exchanges + 5);
  EXPECT_EQ(CloseBoardRequest(1), STATUS_SUCCESS);
  EXPECT_FALSE(MainExt()->bInterruptConnected) << "the last board's close leaves it disconnected";
  // With no owner the slot is QUILLMX_MAX_BOARDS, so a caller has to compare before using it as an
  // index.
  EXPECT_EQ(dwGetInterruptOwnerSlot(MainExt()), QUILLMX_MAX_BOARDS);
}

struct FramingCase {
  const char* name;
  std::vector<PacketSpec> packets;
  NTSTATUS status;     // the pass's status: the device error state after the tick
  ULONG loadTrace;     // dwLoadTrace after it (kKeep: not set)
};
// Planted in dwLoadTrace before a case runs; finding it again means the pass wrote no trace.
constexpr ULONG kKeep = 0xFFFFFFFF;

std::vector<uint8_t> Concat(const std::vector<PacketSpec>& packets) {
  std::vector<uint8_t> out;
  for (const PacketSpec& p : packets) {
    const std::vector<uint8_t> bytes = Encode(p);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

TEST_F(DpcTest, FramingAndFailureRulesOfTheDspsPackets) {
  OpenAndStart();
  // Packets of a class without an owner, or scope data that cannot be used, are skipped without
  // failing the pass. A size of 0, below the header or above 1024 fails it, even behind a good
  // packet as in the "size 0" row. An assertion and a halt both fail it, but of these two only the
  // halt writes a load trace.
  const std::vector<FramingCase> cases = {
      {"line receipt", {{16, HPI_CLASS_LINE}}, STATUS_SUCCESS, kKeep},
      {"class without an owner", {{16, 0x55}}, STATUS_SUCCESS, kKeep},
      {"trace", {{20, HPI_CLASS_BOARD_STATE, 0, 0x00100000}}, STATUS_SUCCESS, kKeep},
      {"running trace mark", {{20, HPI_CLASS_BOARD_STATE, 0, 0x00B10000}}, STATUS_SUCCESS, kKeep},
      {"other board-state packet", {{16, HPI_CLASS_BOARD_STATE, 1}}, STATUS_SUCCESS, kKeep},
      {"scope data beyond its packet", {{20, HPI_CLASS_OSCILLOSCOPE, 0, 0x00530000, {0, 0, 50, 0}}}, STATUS_SUCCESS,
       kKeep},
      {"scope data for no line", {{20, HPI_CLASS_OSCILLOSCOPE, 0, 0x0053FFFF}}, STATUS_SUCCESS, kKeep},
      {"size 0", {{16, HPI_CLASS_LINE}, {0, HPI_CLASS_LINE}}, STATUS_IO_DEVICE_ERROR, LOAD_TRACE_PACKET_TOO_LONG},
      {"size below the header", {{8, HPI_CLASS_LINE}}, STATUS_IO_DEVICE_ERROR, LOAD_TRACE_PACKET_TOO_LONG},
      {"size above 1024", {{1030, HPI_CLASS_LINE}}, STATUS_IO_DEVICE_ERROR, LOAD_TRACE_PACKET_OVER_1024},
      {"assertion", {{16, HPI_CLASS_BOARD_STATE, 0x60}}, STATUS_IO_DEVICE_ERROR, kKeep},
      {"halt", {{16, HPI_CLASS_BOARD_STATE, HPI_SUBCLASS_BOARD_HALTED}}, STATUS_IO_DEVICE_ERROR,
       LOAD_TRACE_BOARD_ASSERTION},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    MainExt()->dwLoadTrace = kKeep;
    // The event bits are cleared for each case, or a failed mark from an earlier row would show up
    // in a later one.
    for (ULONG line = 0; line < Board().dwMaxLines; ++line) Board().Lines[line].Status.dwEvents = 0;
    InjectRx(0, Concat(c.packets));
    Ticks(1);
    EXPECT_EQ(LastError(), static_cast<ULONG>(c.status));
    EXPECT_EQ(MainExt()->dwLoadTrace, c.loadTrace);
    EXPECT_EQ((Board().Lines[0].Status.dwEvents & kFailedBit) != 0, !NT_SUCCESS(c.status)) << "lines marked failed";
    const uint64_t exchanges = Exchanges(0);
    // The two ticks run on real answers from the board, so one bad block must not leave it failed.
    Ticks(2);
    EXPECT_EQ(LastError(), 0u) << "a good pass clears the error state";
    EXPECT_GE(Exchanges(0), exchanges + 2) << "the board goes on exchanging";
  }
}

TEST_F(DpcTest, APacketRunningPastTheBlockDropsTheRestOfIt) {
  OpenAndStart();
  std::vector<uint8_t> block = Concat({{16, HPI_CLASS_LINE}, {64, HPI_CLASS_LINE}});
  // The second packet starts at offset 4 + 16 = 20 and claims 64 bytes, but with 40 received only
  // 20 are left.
  InjectRx(0, block, static_cast<uint32_t>(4 + 16 + 20));  // the second packet's Size passes the bytes received
  Ticks(1);
  EXPECT_EQ(LastError(), static_cast<ULONG>(STATUS_IO_DEVICE_ERROR));
  EXPECT_EQ(MainExt()->dwLoadTrace, LOAD_TRACE_PACKET_TOO_LONG);
  // The read offset is moved to the end, so the next pass does not parse the same broken packet
  // again.
  EXPECT_EQ(Board().dwIoRxReadOffset, Board().dwIoBufferReadedInBytes);
  Ticks(1);
  EXPECT_EQ(LastError(), 0u);
}

TEST_F(DpcTest, The2048thPacketEndsThePassAndTheRestWaitsForTheNext) {
  OpenAndStart();
  // Class 0x55 has no owner, so the packets are consumed without side effects and the limit alone
  // ends the pass.
  std::vector<PacketSpec> packets(2100, PacketSpec{12, 0x55});
  InjectRx(0, Concat(packets));
  Ticks(1);
  EXPECT_EQ(LastError(), static_cast<ULONG>(STATUS_TOO_MANY_COMMANDS));
  EXPECT_EQ(MainExt()->dwLoadTrace, LOAD_TRACE_TOO_MANY_PACKETS);
  // The offset is 4 + 24576 = 24580, which leaves 52 packets, or 624 bytes, for the next tick.
  // Unlike a framing error, reaching the limit discards nothing.
  EXPECT_EQ(Board().dwIoRxReadOffset, 4u + 2048u * 12u) << "the packets after the 2048th stay";
  Ticks(1);
  EXPECT_EQ(LastError(), 0u);
}

TEST_F(DpcTest, ABadCommandRingPacketIsDroppedWithItsRingAndTheRingIndexTraced) {
  OpenAndStart();
  const std::vector<uint8_t> bad = Encode({0, HPI_CLASS_LINE, 0, 0x00530000, {1, 2, 3, 4}});
  // Written straight into the ring, so the bad size of 0 is first met when the DPC collects
  // packets to send.
  ASSERT_NE(_dwWriteMemBlock(&Board().mbIoctlTmsQueue, bad.data(), static_cast<ULONG>(bad.size()), 1), 0u);
  Ticks(1);
  EXPECT_EQ(LastError(), static_cast<ULONG>(STATUS_IO_DEVICE_ERROR));
  EXPECT_EQ(MainExt()->dwLoadTrace, 1u) << "the 'Ioctl' ring";
  // The whole ring is emptied, because a size of 0 gives no way to find where the next packet
  // starts.
  EXPECT_EQ(dwGetMemBlockUsed(&Board().mbIoctlTmsQueue), 0u);
  EXPECT_EQ(MainExt()->dwDebug, static_cast<ULONG>(DEBUG_CODE_TX_FILL_FAILED));
  Ticks(2);
  EXPECT_EQ(LastError(), 0u);
}

TEST_F(DpcTest, ADspBlockOfABadLengthIsDroppedAndTheBoardGoesOn) {
  OpenAndStart();
  machine_->GetBoard(0).Inject([](qboard::BoardFaults& f) {
    f.firmware.corruptNextBlock = true;
    f.firmware.corruptBlockLength = 0x00100000;  // beyond the host's receive buffer
  });
  Ticks(2);
  // The debug code is the lasting sign of the failure here: a good pass clears the error state,
  // which may already be 0 after the second tick.
  EXPECT_EQ(MainExt()->dwDebug, static_cast<ULONG>(DEBUG_CODE_HPI_EXCHANGE_FAILED));
  const uint64_t exchanges = Exchanges(0);
  Ticks(3);
  EXPECT_EQ(LastError(), 0u);
  EXPECT_GE(Exchanges(0), exchanges + 3);
}

TEST_F(DpcTest, AFailingBoardDoesNotKeepTheNextFromItsPass) {
  OpenAndStart(2);
  for (int i = 0; i < 5; ++i) {
    const uint64_t exchanges = Exchanges(1);
    // Planted again in each round, since a failing pass drops the block and the board would
    // recover on the next tick.
    InjectRx(0, Concat({{1030, HPI_CLASS_LINE}}));
    Ticks(1);
    // The error must stay visible although board 1 completes a good pass in the same tick.
    EXPECT_EQ(LastError(), static_cast<ULONG>(STATUS_IO_DEVICE_ERROR));
    EXPECT_GE(Exchanges(1), exchanges + 1) << "tick " << i;
  }
}

// A polarity-reversal receipt for the board's first exchange or phone line.
std::vector<uint8_t> PolarityReceipt(const TBoard& board, ULONG* lpLine) {
  ULONG line = 0;
  while (line < board.dwMaxLines && board.Lines[line].bKind != LINE_KIND_FXS && board.Lines[line].bKind != LINE_KIND_FXO &&
         board.Lines[line].bKind != LINE_KIND_ISDNM) {
    ++line;
  }
  *lpLine = line;
  const uint8_t resource = static_cast<uint8_t>(line);
  return Encode({16, HPI_CLASS_LINE, 0, 0x00530000, {resource, 0, 0x0A, 0x01}});
}

TEST_F(DpcTest, ReceiptsFlowAgainOnEveryBoardTheTickAfterABadPass) {
  OpenAndStart(2);
  InjectRx(0, Concat({{1030, HPI_CLASS_LINE}}));
  Ticks(1);
  ASSERT_EQ(LastError(), static_cast<ULONG>(STATUS_IO_DEVICE_ERROR));
  for (int tick = 0; tick < 3; ++tick) {
    SCOPED_TRACE(tick);
    ULONG lines[2] = {};
    for (ULONG slot = 0; slot < 2; ++slot) {
      const std::vector<uint8_t> receipt = PolarityReceipt(Board(slot), &lines[slot]);
      ASSERT_LT(lines[slot], Board(slot).dwMaxLines);
      Board(slot).Lines[lines[slot]].Status.dwState = 0;
      Board(slot).Lines[lines[slot]].Status.dwEvents = 0;
      InjectRx(slot, receipt);
    }
    Ticks(1);
    EXPECT_EQ(LastError(), 0u);
    for (ULONG slot = 0; slot < 2; ++slot) {
      const TLineStatus& status = Board(slot).Lines[lines[slot]].Status;
      EXPECT_EQ(status.dwState, LINE_STATUS_POLARITY_REVERSAL) << "board " << slot;
      EXPECT_EQ(status.dwEvents & kFailedBit, 0u) << "board " << slot;
    }
  }
}

TEST_F(DpcTest, ABoardFailureReportedInAPassRefusesTheRestOfThatPassOnly) {
  OpenAndStart();
  ULONG line = 0;
  std::vector<uint8_t> block = Encode({16, HPI_CLASS_LINE, 0, 0x00530000, {0, 0, 0x0F, 0x09}});
  const std::vector<uint8_t> receipt = PolarityReceipt(Board(), &line);
  block.insert(block.end(), receipt.begin(), receipt.end());
  Board().Lines[line].Status.dwState = 0;
  InjectRx(0, block);
  Ticks(1);
  EXPECT_EQ(LastError(), static_cast<ULONG>(STATUS_IO_DEVICE_ERROR)) << "the receipt after the failure ends the pass";
  EXPECT_EQ(Board().Lines[line].Status.dwState & LINE_STATUS_POLARITY_REVERSAL, 0u);
  InjectRx(0, Encode({16, HPI_CLASS_LINE, 0, 0x00530000, {0, 0, 0x0F, 0x09}}));
  Ticks(1);
  EXPECT_EQ(LastError(), 0xFF02u) << "a failure reported by the last packet stays for the tick";
  InjectRx(0, receipt);
  Ticks(1);
  EXPECT_EQ(LastError(), 0u);
  EXPECT_NE(Board().Lines[line].Status.dwState & LINE_STATUS_POLARITY_REVERSAL, 0u);
}

TEST_F(DpcTest, AnInterruptThatWillNotClearIsTurnedOffNotStormed) {
  OpenAndStart();
  machine_->GetBoard(0).Inject([](qboard::BoardFaults& f) { f.stuckPciInterrupt = true; });
  Ticks(3);
  // The fault keeps the interrupt asserted, so the driver has to give up on it and record that, or
  // the handler would be entered without end.
  EXPECT_TRUE(MainExt()->bInterruptStuck);
  EXPECT_EQ(LastError(), static_cast<ULONG>(STATUS_IO_DEVICE_ERROR));
  EXPECT_TRUE(Reports().empty());
}

TEST_F(DpcTest, AfterAStuckInterruptClosingAndOpeningTheBoardRunsTheClockAgain) {
  OpenAndStart();
  machine_->GetBoard(0).Inject([](qboard::BoardFaults& f) { f.stuckPciInterrupt = true; });
  Ticks(3);
  ASSERT_TRUE(MainExt()->bInterruptStuck);
  const ULONG ticks = DebugData().dwIrqCount;
  Ticks(3);
  EXPECT_EQ(DebugData().dwIrqCount, ticks) << "the clock stands";
  EXPECT_EQ(StartInterrupt(), STATUS_IO_DEVICE_ERROR) << "requests are refused while it stands";
  machine_->GetBoard(0).Inject([](qboard::BoardFaults& f) { f.stuckPciInterrupt = false; });
  ASSERT_EQ(CloseBoardRequest(0), STATUS_SUCCESS);
  EXPECT_EQ(LastError(), 0u) << "the last board's close clears the error state";
  OpenOkBoard(0);
  ASSERT_EQ(StartInterrupt(), STATUS_SUCCESS);
  const uint64_t exchanges = Exchanges(0);
  Ticks(3);
  EXPECT_FALSE(MainExt()->bInterruptStuck);
  EXPECT_GE(Exchanges(0), exchanges + 3);
  EXPECT_EQ(LastError(), 0u);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(DpcTest, SupervisionConnectsAnFxoLineAfter200Ticks) {
  OpenAndStart();
  ULONG fxo = 0;
  while (fxo < Board().dwMaxLines && Board().Lines[fxo].bKind != LINE_KIND_FXO) ++fxo;
  ASSERT_LT(fxo, Board().dwMaxLines);
  TLine& line = Board().Lines[fxo];
  // The stamp starts the 200-tick wait: set at count 13, it runs out at 213. As 0 means that no
  // wait is running, the count must be above 0 here, which the ticks in OpenAndStart ensure.
  line.dwStateStamp = MainExt()->dwIrqCount;
  line.Status.dwState = LINE_STATUS_INCOMING_CALL;
  line.Status.dwEvents = 0;
  // One tick short of the limit, nothing may have changed yet.
  Ticks(199);
  EXPECT_NE(line.dwStateStamp, 0u);
  EXPECT_EQ(line.Status.dwEvents, 0u);
  Ticks(1);
  EXPECT_EQ(line.dwStateStamp, 0u);
  EXPECT_EQ(line.Status.dwState & (LINE_STATUS_ACTIVE | LINE_STATUS_CONNECTED | LINE_STATUS_UNDETERMINED),
            LINE_STATUS_ACTIVE | LINE_STATUS_CONNECTED | LINE_STATUS_UNDETERMINED);
  EXPECT_EQ(line.Status.dwState & LINE_STATUS_INCOMING_CALL, 0u);
  // The bit is gone from the state but set in the events, which report that it changed and not its
  // new value.
  EXPECT_NE(line.Status.dwEvents & LINE_STATUS_INCOMING_CALL, 0u) << "reported clear";
}

}  // namespace
}  // namespace qmx
