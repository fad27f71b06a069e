// The class-10 packets of a board as the DPC hands them to E1 call control: what a message
// that is short, broken or from an unknown trunk does, the bounds of the numbers the network
// sends, the call reference counter; and a 32-bit program's raw write.
#include <sys/mman.h>
#include <unistd.h>

#include <quill/e1_records.h>
#include <quill/hpi_header.h>
#include <quill/ioctl_codes.h>

#include "board_checks.h"
#include "command_queue.h"
#include "e1_call_control.h"
#include "e1_ccp.h"
#include "line_fixture.h"
#include "line_receipt_handlers.h"

namespace qmx {
namespace {

using Bytes = std::vector<uint8_t>;

// The first address belongs to the trunk itself, the second to its one time slot. Line
// sub-protocol messages are sent from the first and call control messages from the second.
constexpr ULONG kTrunkResource = 0x420000;
constexpr ULONG kSlotResource = 0x530004;

// Sets up the smallest E1 board: one trunk with one channel, whose time slot leads to kLineE1. A
// test builds a payload with Message, passes it through Deliver, and then looks at the line, the
// error state or the answers in the ring.
class E1DispatchTest : public LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    TBoard& board = Board();
    board.dwE1ChannelCount = 1;
    board.dwE1AtticCount = 1;
    board.E1Attics[0].dwTrunkCount = 1;
    TE1Line& trunk = board.E1Attics[0].Lines[0];
    trunk = TE1Line{};
    trunk.dwResourceWord = trunk.dwControlAddress = kTrunkResource;
    trunk.dwFirstLine = kLineE1;
    trunk.dwEndLine = kLineE1 + 1;
    board.dwE1TsCount = 1;
    board.E1TsInfo[0] = TE1TsInfo{kLineE1, kSlotResource, 0, 0};
    Line(kLineE1).dwOwnRealLine = 0;
    Line(kLineE1).dwAddressID = 0;
  }

  // One class-10 packet from the resource, as the DPC hands it over.
  NTSTATUS Deliver(ULONG resource, const Bytes& payload, ULONG bytes = 0) {
    // The header's Size always covers the whole packet, while a nonzero bytes replaces only the
    // length given to the dispatcher. Zero means the full packet.
    Bytes packet(HPI_HEADER_SIZE + payload.size());
    THPIHdr header{};
    header.Size = static_cast<USHORT>(packet.size());
    header.bClass = HPI_CLASS_E1;
    header.dwAddress = dwHpiAddress(resource, kLineSlot);
    header.dwAddress2 = dwHpiAddress2(header.dwAddress);
    std::memcpy(packet.data(), &header, sizeof header);
    std::memcpy(packet.data() + HPI_HEADER_SIZE, payload.data(), payload.size());
    TBoardSpinLock lock;
    // The dispatcher is called with the board's lock held and inside the DPC context, and the two
    // are left in the reverse order.
    AcquireBoardSpinLock(MainExt(), kLineSlot, &lock);
    EnterDpcContext(MainExt());
    const NTSTATUS status =
        dwDispatchE1Packet(MainExt(), kLineSlot, packet.data(), bytes != 0 ? bytes : ULONG(packet.size()));
    LeaveDpcContext(MainExt());
    ReleaseBoardSpinLock(MainExt(), kLineSlot, &lock);
    return status;
  }
  // {length, sub-protocol, 0, 0, CRN, 0, type} and the items.
  static Bytes Message(UCHAR type, USHORT crn, const Bytes& items = {}, UCHAR sub = E1_SUBPROTOCOL_CCP) {
    // The first byte counts the eight-byte head and the items, so items may take at most 247 bytes
    // before it wraps. The CRN goes low byte first: 0x55 becomes 0x55, 0.
    Bytes payload{UCHAR(8 + items.size()), sub, 0, 0, UCHAR(crn), UCHAR(crn >> 8), 0, type};
    payload.insert(payload.end(), items.begin(), items.end());
    return payload;
  }
  static Bytes Number(UCHAR type, size_t digits, char digit) {
    // The item's length covers its three leading bytes too: 200 digits give {203, type, 200} and
    // then the digits.
    Bytes item{UCHAR(digits + 3), type, UCHAR(digits)};
    item.insert(item.end(), digits, UCHAR(digit));
    return item;
  }
  // The CCP messages waiting in the 'Dpc' ring.
  std::vector<Words> Answers() { return TakeDpc(); }
  // Word 1 holds bytes 4 to 7 of the message in little-endian order, so the CRN is its low half
  // and the type its top byte.
  static UCHAR TypeOf(const Words& w) { return UCHAR(w[1] >> 24); }
  static ULONG CrnOf(const Words& w) { return w[1] & 0xFFFF; }
};

TEST_F(E1DispatchTest, BrokenMessagesAreDroppedWithoutTouchingTheLine) {
  const TLineStatus before = Status(kLineE1);
  struct Case {
    const char* why;
    Bytes payload;
    ULONG bytes;
  };
  for (const Case& c : {
           Case{"shorter than its head", {8, 1, 0, 0}, HPI_HEADER_SIZE + 4},
           Case{"length byte below the head", {4, 1, 0, 0, 0, 0, 0, E1_CCP_SETUP}, 0},
           Case{"item length below 2", Message(E1_CCP_SETUP, 0, {1, 1, 0, 0}), 0},
           Case{"item beyond the message", Message(E1_CCP_SETUP, 0, {40, 1, 38, '1'}), 0},
           Case{"empty number", Message(E1_CCP_SETUP, 0, {2, 1}), 0},
       }) {
    // Each case starts from call state 0, so that a state left by an earlier one cannot be why the
    // SETUP has no effect.
    Line(kLineE1).dwE1CallState = 0;
    EXPECT_EQ(Deliver(kSlotResource, c.payload, c.bytes), STATUS_SUCCESS) << c.why;
    EXPECT_EQ(Status(kLineE1).szDialDigits[0], '\0') << c.why;
  }
  // A broken message counts as handled, not as a board failure. Had it set the error state, later
  // good packets would be refused as well.
  EXPECT_EQ(MainExt()->dwDeviceErrorState, 0u);
  EXPECT_EQ(before.szCallingNumber[0], '\0');
}

TEST_F(E1DispatchTest, TheNetworksNumbersAreBoundedByTheirFields) {
  // With 200 digits the message is 8 + 203 = 211 bytes, which still fits its length byte. The
  // driver keeps 127 of these digits, and 30 of the 50 in the next message.
  ASSERT_EQ(Deliver(kSlotResource, Message(E1_CCP_SETUP, 0, Number(_E1_INFO_DEST_NUM, 200, '7'))), STATUS_SUCCESS);
  ASSERT_EQ(Deliver(kSlotResource, Message(E1_CCP_INFORMATION, 0, Number(_E1_INFO_ORIG_NUM, 50, '8'))),
            STATUS_SUCCESS);
  const TLineStatus& s = Status(kLineE1);
  EXPECT_EQ(strnlen(s.szDialDigits, sizeof s.szDialDigits), 127u);
  EXPECT_EQ(strnlen(s.szCallingNumber, sizeof s.szCallingNumber), 30u);
  EXPECT_EQ(Line(kLineE1).dwE1CallState, 1u) << "alerted at once";
}

TEST_F(E1DispatchTest, UnknownTrunksAndSubProtocolsSetTheDeviceErrorState) {
  EXPECT_EQ(Deliver(0x420005, Message(0x02, 0, {}, E1_SUBPROTOCOL_LINE)), STATUS_IO_DEVICE_ERROR);
  EXPECT_EQ(MainExt()->dwDebug, 1930u);
  EXPECT_EQ(MainExt()->dwDeviceErrorState, BOARD_FAILURE_ERROR_STATE);
  EXPECT_EQ(Deliver(kTrunkResource, Message(0x02, 0, {}, E1_SUBPROTOCOL_LINE)), STATUS_IO_DEVICE_ERROR)
      << "refused for the rest of the pass";
  Board().dwPassErrorState = 0;
  MainExt()->dwDeviceErrorState = 0;
  EXPECT_EQ(Deliver(kTrunkResource, Message(0x02, 0, {}, 7)), STATUS_IO_DEVICE_ERROR);
  EXPECT_EQ(MainExt()->dwDebug, 993u);
  EXPECT_EQ(MainExt()->dwPack, 7u);
}

TEST_F(E1DispatchTest, ASetupForAnActiveLineIsReleasedWithCause17) {
  Status(kLineE1).dwState |= LINE_STATUS_ACTIVE;
  ASSERT_EQ(Deliver(kSlotResource, Message(E1_CCP_SETUP, 0x55)), STATUS_SUCCESS);
  const std::vector<Words> answers = Answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(TypeOf(answers[0]), E1_CCP_RELEASE);
  EXPECT_EQ(CrnOf(answers[0]), 0x55u);
  // The word is the item {4, 3, 17, 0} read as little-endian: length 4, type 3, cause 17. The
  // release carries the CRN of the refused SETUP.
  EXPECT_EQ(answers[0][2], 4u | 3u << 8 | 17u << 16);
}

TEST_F(E1DispatchTest, AnOnHookWhileReleasingSendsNothing) {
  Line(kLineE1).dwE1CallState = E1_STATE_RELEASING;
  Line(kLineE1).dwAddressID = kSlotResource;
  Line(kLineE1).dwCrn = 9;
  ASSERT_EQ(Send(IOCTL_SET_HOOK, LineInput(kLineE1, {0})), STATUS_SUCCESS);
  // Other commands may go out for the hook change. Only the sub-protocol in the second byte of the
  // first word is checked.
  for (const Words& w : TakeIoctl()) {
    EXPECT_NE(w[0] >> 8 & 0xFF, ULONG(E1_SUBPROTOCOL_CCP)) << "a CCP message went out";
  }
  EXPECT_EQ(Line(kLineE1).dwE1CallState, ULONG(E1_STATE_RELEASING));
}

// A slot whose call has no interface address has no RELEASE COMPLETE to wait for: its on
// hook leaves it idle. One still waiting for it is freed by the trunk's restart acknowledgement.
TEST_F(E1DispatchTest, NoSlotStaysReleasingWithoutACallToRelease) {
  Line(kLineE1).dwE1CallState = E1_STATE_CONNECTED;
  Line(kLineE1).dwAddressID = 0;
  Line(kLineE1).dwCrn = 0;
  ASSERT_EQ(Send(IOCTL_SET_HOOK, LineInput(kLineE1, {0})), STATUS_SUCCESS);
  EXPECT_EQ(Line(kLineE1).dwE1CallState, ULONG(E1_STATE_IDLE));

  Line(kLineE1).dwE1CallState = E1_STATE_RELEASING;
  Line(kLineE1).dwAddressID = kSlotResource;
  Line(kLineE1).dwCrn = 9;
  ASSERT_EQ(Deliver(kTrunkResource, Message(E1_CCP_RESTART_ACK, 0, {3, 24, 1})), STATUS_SUCCESS);
  EXPECT_EQ(Line(kLineE1).dwE1CallState, ULONG(E1_STATE_RELEASING)) << "a failed restart frees nothing";
  ASSERT_EQ(Deliver(kTrunkResource, Message(E1_CCP_RESTART_ACK, 0)), STATUS_SUCCESS);
  EXPECT_EQ(Line(kLineE1).dwE1CallState, ULONG(E1_STATE_IDLE));
  EXPECT_EQ(Line(kLineE1).dwCrn, 0u);
  EXPECT_EQ(Line(kLineE1).dwAddressID, 0u);
  EXPECT_NE(Status(kLineE1).dwState & LINE_STATUS_RELEASE, 0u);
}

// A 32-bit program's raw write: the u32 address and length after {handle, u32}; its message
// goes out as a class-10 packet to the time slot the number names.
TEST_F(E1DispatchTest, ARawWriteFromA32BitProgramReachesTheTransmitRing) {
  ASSERT_EQ(Send(IOCTL_SET_E1_RAW_MODE, LineInput(1, {})), STATUS_SUCCESS) << "{handle, on}";
  // The 32-bit parameters have room for only a 32-bit address. MAP_32BIT keeps the mapping in the
  // low 2 GiB, so the cast below loses nothing.
  void* low = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  ASSERT_NE(low, MAP_FAILED);
  const Bytes message = {8, PROTO_E1_CCP, 0, 0, 5, 0, 0, E1_CCP_CONNECT};
  std::memcpy(low, message.data(), message.size());
  // Attached directly, because NewProcess makes 64-bit clients. TearDown does not know of this
  // one, so the test closes its file and detaches it itself.
  qk::UserProcess* process32 = qk::UserAttachProcess(getpid(), getuid(), 32);
  qk::UserFile* main32 = OpenOk(u"\\\\.\\QUILLMX", process32);
  const TWriteE1RawParams32 params{kLineSlot, 0, ULONG(reinterpret_cast<uintptr_t>(low)), ULONG(message.size())};
  const auto* p = reinterpret_cast<const uint8_t*>(&params);
  EXPECT_EQ(Control(main32, IOCTL_WRITE_E1_RAW, Bytes(p, p + sizeof params), 8).status, STATUS_SUCCESS);
  Close(main32);
  qk::UserDetachProcess(process32);
  munmap(low, 4096);

  UCHAR packet[64];
  BOOLEAN bad = FALSE;
  // The packet is taken straight from the raw transmit ring. Its size shows that the eight message
  // bytes were queued behind one header with nothing added.
  ASSERT_EQ(dwTakeQueuedPacket(&Board().mbE1RawTx, packet, sizeof packet, &bad), HPI_HEADER_SIZE + 8);
  THPIHdr header;
  std::memcpy(&header, packet, sizeof header);
  EXPECT_EQ(header.bClass, HPI_CLASS_E1);
  EXPECT_EQ(header.dwAddress, dwHpiAddress(kSlotResource, kLineSlot));
  EXPECT_EQ(Bytes(packet + HPI_HEADER_SIZE, packet + HPI_HEADER_SIZE + 8), message);
  EXPECT_EQ(Send(IOCTL_SET_E1_RAW_MODE, LineInput(0, {})), STATUS_SUCCESS);
}

// From 65533 the counter gives 65534 and then starts again at 1, so neither 65535 nor 0 is handed
// out.
TEST_F(E1DispatchTest, CallReferencesRunFrom1To65534) {
  Board().dwE1Crn = 65533;
  EXPECT_EQ(dwTakeE1Crn(MainExt(), kLineSlot), 65534u);
  EXPECT_EQ(dwTakeE1Crn(MainExt(), kLineSlot), 1u);
}

}  // namespace
}  // namespace qmx
