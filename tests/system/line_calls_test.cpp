// Calls on the analogue lines of the machine's QuillMX through the whole stack: requests go
// through the Win32 layer to the driver module, the simulated board's far ends play the
// other party, and the line status blocks come back through IOCTL_GET_LINE_STATUS.
#include <windows.h>

#include <ntstatus.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <qboard/board.h>
#include <qboard/caller_id.h>
#include <qboard/line_scenario.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>
#include <quill/line_records.h>

#include "board_driver.h"
#include "opened_board_test.h"

namespace {

constexpr int kTickLimit = 1000;  // 10 s of virtual time for any one step

// A fixed-size field may be filled to its last byte with no terminator, so the length is bounded
// by the field's size.
std::string Text(const CHAR* field, size_t size) { return std::string(field, strnlen(field, size)); }
// A macro because sizeof needs the array member itself; passed to a function, the field would
// decay to a pointer and lose its size.
#define FIELD(status, name) Text((status).name, sizeof((status).name))

class LineCalls : public system_test::OpenedBoardTest {
 protected:
  void SetUp() override {
    OpenedBoardTest::SetUp();
    if (HasFatalFailure()) return;
    fxo_ = FirstLineOf(LINE_KIND_FXO);
    fxs_ = FirstLineOf(LINE_KIND_FXS);
    ASSERT_LT(fxo_, opened_.dwLineCount);
    ASSERT_LT(fxs_, opened_.dwLineCount);
  }

  // Ticks and reads the line until `bits` are all in its state word; the events the reads
  // cleared on the way are gathered in `events`.
  TLineStatus Until(ULONG line, ULONG bits, ULONG* events = nullptr) {
    // Starts from zero on each call and overwrites the caller's word, so the events checked after
    // a call are those of that wait alone.
    ULONG seen = 0;
    TLineStatus status{};
    for (int tick = 0; tick < kTickLimit; ++tick) {
      Ticks(1);
      status = ReadStatus(line);
      // Each status read clears the events it returns, so they have to be collected here or they
      // would be lost to the caller.
      seen |= status.dwEvents;
      if ((status.dwState & bits) == bits) break;
    }
    EXPECT_EQ(status.dwState & bits, bits) << std::hex << "state 0x" << status.dwState << " events 0x" << seen;
    if (events != nullptr) *events = seen;
    return status;
  }

  ULONG fxo_ = 0;
  ULONG fxs_ = 0;
};

TEST_F(LineCalls, AnOutgoingCallOnAnFxoLineGoesFromDialToneToTheAnswer) {
  // Value 1 seizes the line and 0 at the end of the test releases it; dialling comes only after
  // the dial tone has been seen.
  ASSERT_EQ(LineRequest(IOCTL_SET_HOOK, fxo_, {1}), STATUS_SUCCESS);
  ULONG events = 0;
  Until(fxo_, LINE_STATUS_DIAL_TONE, &events);
  EXPECT_NE(events & LINE_STATUS_DIAL_TONE, 0u);

  TDialParams dial{};
  dial.dwBoardHandle = opened_.dwBoardHandle;
  dial.dwLine = fxo_;
  dial.cMode = 'T';
  std::strcpy(dial.szDigits, "1234");
  // The request is sent with the short form's length, not the size of the whole structure.
  ASSERT_EQ(driver_->Control(IOCTL_DIAL, &dial, DIAL_PARAMS_SHORT_SIZE, nullptr, 0).status, STATUS_SUCCESS);
  Until(fxo_, LINE_STATUS_RING_BACK, &events);
  EXPECT_NE(events & LINE_STATUS_DIAL_DONE, 0u);
  // The digits are checked at the board's far end, which shows that they really went out on the
  // line and were not merely reported as done.
  EXPECT_EQ(qboard::ViewLine(Board(), fxo_)->dialled, "1234");

  ASSERT_TRUE(qboard::AnswerLine(Board(), fxo_).ok);
  // The called party's voice ends the ring-back on the seized line.
  const TLineStatus answered = Until(fxo_, LINE_STATUS_REPORT_4 | LINE_STATUS_CONNECTED, &events);
  EXPECT_NE(events & LINE_STATUS_REPORT_4, 0u);
  EXPECT_EQ(answered.dwState & LINE_STATUS_RING_BACK, 0u);
  EXPECT_EQ(qboard::ViewLine(Board(), fxo_)->state, "connected");

  ASSERT_EQ(LineRequest(IOCTL_SET_HOOK, fxo_, {0}), STATUS_SUCCESS);
  // The release takes effect at the far end only after some virtual time; 100 ticks allow it one
  // second.
  Ticks(100);
  EXPECT_EQ(qboard::ViewLine(Board(), fxo_)->state, "idle");
}

TEST_F(LineCalls, AnIncomingCallOnAnFxoLineBringsTheCallersNumberAndName) {
  ASSERT_EQ(LineRequest(IOCTL_SET_AON_PARAMS, fxo_, {3, 0, 0, 0, 0}), STATUS_SUCCESS);  // FSK caller ID
  Ticks(5);
  qboard::CallerIdInfo caller;
  caller.format = qboard::CallerIdFormat::Mdmf;
  caller.number = "4951234567";
  caller.name = "IVANOV";
  caller.dateTime = "03141530";
  ASSERT_TRUE(qboard::RingLine(Board(), fxo_, caller).ok);

  ULONG events = 0;
  const TLineStatus status = Until(fxo_, LINE_STATUS_INCOMING_CALL | LINE_STATUS_CALLER_ID, &events);
  EXPECT_NE(events & LINE_STATUS_INCOMING_CALL, 0u);
  EXPECT_NE(events & LINE_STATUS_CALLER_ID, 0u);
  EXPECT_EQ(FIELD(status, szCallerNumber), "4951234567");
  EXPECT_EQ(FIELD(status, szCallerName), "03141530") << "date and time";
  EXPECT_EQ(FIELD(status, szCallingNumber), "IVANOV") << "the name";
}

TEST_F(LineCalls, APhoneOnAnFxsLineRingsWithCallerIdAnswersAndDials) {
  TCallerIdRingParams ring{};
  ring.dwBoardHandle = opened_.dwBoardHandle;
  ring.dwLine = fxs_;
  ring.dwCadence = 1;
  ring.dwMethod = CALLER_ID_MDMF;
  // The copy takes the size of the field, not that of the text, so the literal must be at least as
  // long as the field.
  std::memcpy(ring.szDateTime, "03141530", sizeof ring.szDateTime);
  std::strcpy(ring.szCallerNumber, "5551234");
  std::strcpy(ring.szCallerName, "PETROV");
  ASSERT_EQ(driver_->Control(IOCTL_RING, &ring, sizeof ring, nullptr, 0).status, STATUS_SUCCESS);

  // The phone's display belongs to the simulated far end and is not in the line status block, so
  // Until() cannot wait for it.
  for (int tick = 0; tick < kTickLimit; ++tick) {
    Ticks(1);
    if (qboard::ViewLine(Board(), fxs_)->display.valid) break;
  }
  const qboard::LineView view = *qboard::ViewLine(Board(), fxs_);
  ASSERT_TRUE(view.display.valid) << "the phone shows the caller";
  EXPECT_EQ(view.display.type, qboard::kMdmfType);
  EXPECT_EQ(view.display.number, "5551234");
  EXPECT_EQ(view.display.name, "PETROV");
  EXPECT_EQ(view.display.dateTime, "03141530");

  ASSERT_TRUE(qboard::AnswerLine(Board(), fxs_).ok);
  Until(fxs_, LINE_STATUS_ANSWERED);
  EXPECT_FALSE(qboard::ViewLine(Board(), fxs_)->ringing);

  ASSERT_TRUE(qboard::SendLineDigits(Board(), fxs_, "12#").ok);
  ULONG events = 0;
  TLineStatus status = Until(fxs_, LINE_STATUS_DTMF_DIGITS, &events);
  // The digits bit is already set by the first digit, so reading goes on until all three are
  // there. The text grows from read to read: unlike the events, it is not cleared by reading.
  for (int tick = 0; tick < kTickLimit && FIELD(status, szDtmfDigits).size() < 3; ++tick) {
    Ticks(1);
    status = ReadStatus(fxs_);
  }
  EXPECT_EQ(FIELD(status, szDtmfDigits), "12#");
  // This field holds the latest digit alone, here the last of the three.
  EXPECT_EQ(status.cDtmfDigit, '#');
}

TEST_F(LineCalls, TheStatusReadClearsTheEventsAndKeepsTheState) {
  ASSERT_TRUE(qboard::RingLine(Board(), fxo_, {}).ok);
  ULONG events = 0;
  Until(fxo_, LINE_STATUS_INCOMING_CALL, &events);
  EXPECT_NE(events & LINE_STATUS_INCOMING_CALL, 0u);

  // No tick runs between these reads, so any difference between them comes from the reading itself
  // and not from the line.
  const TLineStatus again = ReadStatus(fxo_);
  EXPECT_EQ(again.dwEvents & LINE_STATUS_INCOMING_CALL, 0u) << "the first read took the event";
  EXPECT_NE(again.dwState & LINE_STATUS_INCOMING_CALL, 0u) << "the line still rings";
  const TLineStatus third = ReadStatus(fxo_);
  EXPECT_EQ(third.dwEvents, 0u) << "nothing happened between two reads";
  EXPECT_EQ(third.dwState, again.dwState);
}

}  // namespace
