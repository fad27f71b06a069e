// IOCTL_GET_LINE_STATUS through the main device: the blocks of a run of lines, the event
// word cleared by the read while the state word keeps the line's state, and the board
// property record.
#include <quill/ioctl_codes.h>

#include "line_fixture.h"

namespace qmx {
namespace {

// Brings lines into known states, by receipts or by writing their status records directly, and
// checks what the status and board property requests hand back. ReadStatus is the path for all
// line reads: it asks for a run of lines and returns one block for each. A read has a side effect,
// since it clears the event words of the lines it covers, so the order of receipts and reads
// within a test is part of what is tested.
class LineStatusTest : public LineTest {
 protected:
  // The output buffer is exactly as long as the run needs. The number of blocks returned follows
  // from the bytes received, not from count, so a short answer shows up as a shorter vector.
  std::vector<TLineStatus> ReadStatus(ULONG first, ULONG count) {
    const qk::UserCompletion answer =
        Request(IOCTL_GET_LINE_STATUS, LineInput(first, {count}), count * sizeof(TLineStatus));
    EXPECT_EQ(answer.status, STATUS_SUCCESS);
    EXPECT_EQ(answer.information, count * sizeof(TLineStatus));
    std::vector<TLineStatus> blocks(answer.data.size() / sizeof(TLineStatus));
    // A run of no lines succeeds with no data, and memcpy must not be given the null pointers an
    // empty vector may hold.
    if (!blocks.empty()) {
      std::memcpy(blocks.data(), answer.data.data(), blocks.size() * sizeof(TLineStatus));
    }
    return blocks;
  }
};

TEST_F(LineStatusTest, TheReadClearsTheEventWordAndKeepsTheState) {
  ASSERT_EQ(Receipt(0x01, 1, kLineFxs), STATUS_SUCCESS);  // ring
  ASSERT_EQ(Receipt(0x07, 13, kLineFxo), STATUS_SUCCESS);  // DTMF '0'
  const std::vector<TLineStatus> first = ReadStatus(0, kBoardLines);
  ASSERT_EQ(first.size(), kBoardLines);
  EXPECT_EQ(first[kLineFxs].dwEvents, LINE_STATUS_INCOMING_CALL);
  EXPECT_EQ(first[kLineFxs].dwState, LINE_STATUS_INCOMING_CALL);
  EXPECT_EQ(first[kLineFxo].dwEvents, LINE_STATUS_DTMF_DIGITS);
  EXPECT_STREQ(first[kLineFxo].szDtmfDigits, "0");

  // No receipt arrives between the two reads, so a bit still set in an event word here would mean
  // that the first read did not clear it.
  const std::vector<TLineStatus> second = ReadStatus(0, kBoardLines);
  EXPECT_EQ(second[kLineFxs].dwEvents, 0u) << "nothing happened in between";
  EXPECT_EQ(second[kLineFxs].dwState, LINE_STATUS_INCOMING_CALL);
  EXPECT_EQ(second[kLineFxo].dwState, LINE_STATUS_DTMF_DIGITS);
  EXPECT_STREQ(second[kLineFxo].szDtmfDigits, "0");

  ASSERT_EQ(Receipt(0x01, 2, kLineFxs), STATUS_SUCCESS);  // answered
  const std::vector<TLineStatus> third = ReadStatus(kLineFxs, 1);
  // The event word collects bits that changed, in either direction: the incoming call bit appears
  // because it went off, while the state word below no longer has it.
  EXPECT_EQ(third[0].dwEvents, LINE_STATUS_INCOMING_CALL | LINE_STATUS_ANSWERED | LINE_STATUS_ACTIVE)
      << "bit 3 reported clear with the answer";
  EXPECT_EQ(third[0].dwState, LINE_STATUS_ANSWERED | LINE_STATUS_ACTIVE);
}

TEST_F(LineStatusTest, ARunOfLinesReadsThoseLinesOnly) {
  Status(2).dwEventParam = 22;
  Status(4).dwEventParam = 44;
  Status(5).dwEvents = LINE_STATUS_FLASH;
  const std::vector<TLineStatus> blocks = ReadStatus(2, 3);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].dwEventParam, 22u);
  EXPECT_EQ(blocks[2].dwEventParam, 44u);
  EXPECT_EQ(Status(5).dwEvents, LINE_STATUS_FLASH) << "a line outside the run keeps its events";
  EXPECT_TRUE(ReadStatus(kBoardLines - 1, 0).empty());
}

TEST_F(LineStatusTest, TheBoardPropertiesDescribeTheOpenBoard) {
  TBoard& board = Board();
  board.dwBoardType = BOARD_TYPE_QUILLMX;
  // The two ports and the counts below all differ, so two fields swapped in the answer would be
  // noticed.
  board.dwPortBase[0] = 0xE000;
  board.dwPortBase[1] = 0xE400;
  board.dwIrq = 11;
  board.DeviceNumber = 4711;
  board.dwReceiptWord[0] = 3;
  board.dwReceiptWord[1] = 24;
  board.dwIsdnmLines = 1;
  const qk::UserCompletion answer = Request(IOCTL_GET_BOARD_PROPERTIES, Bytes(kLineSlot), sizeof(TBoardProperties));
  ASSERT_EQ(answer.status, STATUS_SUCCESS);
  ASSERT_EQ(answer.data.size(), sizeof(TBoardProperties));
  TBoardProperties props;
  std::memcpy(&props, answer.data.data(), sizeof(props));
  EXPECT_EQ(props.dwBusType, 2u);
  EXPECT_EQ(props.dwBoardType, BOARD_TYPE_QUILLMX);
  EXPECT_EQ(props.dwPort2, 0xE400u);
  EXPECT_EQ(props.dwPort1, 0xE000u);
  EXPECT_EQ(props.dwIrq, 11u);
  EXPECT_EQ(props.dwDeviceNumber, 4711u);
  EXPECT_EQ(props.dwH100Present, 0u);
  EXPECT_EQ(props.dwH100Master, 0u);
  EXPECT_EQ(props.dwLineCount, kBoardLines);
  EXPECT_EQ(props.bLineKind[kLineE1], LINE_KIND_E1TS);
  EXPECT_EQ(props.bLineKind[kLineH100], LINE_KIND_H100);
  // The entry after the last line has to read as zero, so a reader can tell unused entries from
  // lines.
  EXPECT_EQ(props.bLineKind[kBoardLines], 0);
  // The two server counts come from the receipt words 0 and 1 set above.
  EXPECT_EQ(props.dwConfServerCount, 3u);
  EXPECT_EQ(props.dwSummServerCount, 24u);
  EXPECT_EQ(props.dwIsdnmLineCount, 1u);
  EXPECT_EQ(props.dwReserved48, 0u);
  EXPECT_EQ(props.dwReserved52, 0u);
}

}  // namespace
}  // namespace qmx
