// Calls on the E1 time slots of the machine's QuillNX through the whole stack: hook, dial and
// the E1 requests go through the Win32 layer to the driver module, the simulated board's
// far-end switch answers as the network does, and the line status blocks come back through
// IOCTL_GET_LINE_STATUS.
#include <windows.h>

#include <ntstatus.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <qboard/board.h>
#include <qboard/e1_trunks.h>
#include <quill/e1_records.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>

#include "board_driver.h"
#include "opened_board_test.h"

namespace {

constexpr size_t kNxBoard = 1;
// The most ticks Until spends on one wait; it reads the line once per tick, so a state that never
// comes fails the test instead of hanging it.
constexpr int kTickLimit = 200;

// Stops at the field's end when no NUL comes earlier, so a full field gives its whole length and
// nothing beyond it is read.
std::string Text(const CHAR* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Drives one opened QuillNX from both ends: the requests go through the driver, while the qboard
// calls act on and look at the simulated far end. A test calls Open first, because Handle() and
// line_ have no usable value before it. Time moves only when a helper or the test runs ticks, so
// requests with no tick between them reach the driver before the board moves on.
class E1Calls : public system_test::DriverHostTest {
 protected:
  // Opens the QuillNX, connects the interrupt and waits for the trunks to come up.
  void Open(const char* image = "QuillNX_EDSS1.bin") {
    qboard::Board& board = Board();
    ASSERT_EQ(driver_->Open(static_cast<ULONG>(board.Placement().portBase), system_test::ReadImage(image), &opened_),
              STATUS_SUCCESS)
        << driver_->Debug().dwLoadTrace;
    ASSERT_EQ(driver_->StartInterrupt(), STATUS_SUCCESS);
    while (line_ < opened_.dwLineCount && opened_.bLineKind[line_] != LINE_KIND_E1TS) ++line_;
    ASSERT_LT(line_, opened_.dwLineCount);
    // With nothing asked to be set, this waits just for the out-of-service bit to clear.
    Until(line_, 0, LINE_STATUS_OUT_OF_SERVICE);
    // Drops what the far end got during start-up, so a test's first look at the messages finds its
    // own traffic.
    qboard::ClearE1Received(board);
  }

  qboard::Board& Board() { return host_.host().boards()->GetBoard(kNxBoard); }
  void Ticks(int count) { system_test::RunTicks(host_, count); }
  ULONG Handle() const { return opened_.dwBoardHandle; }

  NTSTATUS Request(DWORD code, const void* in, DWORD length) {
    return driver_->Control(code, in, length, nullptr, 0).status;
  }
  // Hook 1 is off hook and 0 is on hook; the size covers the one value word in use.
  NTSTATUS Hook(ULONG line, ULONG hook) {
    const TLineParams params{Handle(), line, {hook}};
    return Request(IOCTL_SET_HOOK, &params, LINE_PARAMS_SIZE(1));
  }
  NTSTATUS OnLine(DWORD code, ULONG line) {
    const ULONG in[2] = {Handle(), line};
    return Request(code, in, sizeof in);
  }
  // The copies are cut at the field size and add no NUL. A shorter number is ended by the zeroed
  // record, while one that fills its field goes out unterminated, which the number checks below
  // rely on.
  NTSTATUS Dial(ULONG line, const std::string& called, const std::string& calling = {}, DWORD length = 256) {
    TE1DialParams dial{};
    dial.dwBoardHandle = Handle();
    dial.dwLine = line;
    std::memcpy(dial.szCalledNumber, called.data(), std::min(called.size(), sizeof dial.szCalledNumber));
    std::memcpy(dial.szCallingNumber, calling.data(), std::min(calling.size(), sizeof dial.szCallingNumber));
    return Request(IOCTL_DIAL, &dial, length);
  }

  // A read takes the line's pending events with it, so an event fetched here will not show up in a
  // later Until.
  TLineStatus Read(ULONG line) {
    const TLineParams params{Handle(), line, {1}};
    TLineStatus status{};
    EXPECT_EQ(driver_->Control(IOCTL_GET_LINE_STATUS, &params, LINE_PARAMS_SIZE(1), &status, sizeof status).status,
              STATUS_SUCCESS);
    return status;
  }
  // Ticks and reads the line until `set` are all set and `clear` all clear in its state word;
  // the events the reads cleared on the way are gathered in events_.
  TLineStatus Until(ULONG line, ULONG set, ULONG clear = 0) {
    // Events of an earlier wait are dropped, so events_ speaks for the latest Until alone.
    events_ = 0;
    TLineStatus status{};
    for (int tick = 0; tick < kTickLimit; ++tick) {
      // The tick comes before the read, so even a condition that already holds costs one tick.
      Ticks(1);
      status = Read(line);
      events_ |= status.dwEvents;
      if ((status.dwState & set) == set && (status.dwState & clear) == 0) return status;
    }
    // A timeout is recorded without ending the test; the caller goes on with the last status read.
    ADD_FAILURE() << std::hex << "state 0x" << status.dwState << " events 0x" << events_;
    return status;
  }
  // The change flags are cleared by the read: the restart test sees trunk 1's done bit in one read
  // and no longer in the next. Tests therefore call this once and drop the result to start from
  // clean flags.
  TE1Status E1Status(ULONG attic = 0) {
    const TE1StatusParams params{Handle(), attic};
    TE1Status status{};
    EXPECT_EQ(driver_->Control(IOCTL_GET_E1_STATUS, &params, sizeof params, &status, sizeof status).status,
              STATUS_SUCCESS);
    return status;
  }
  // The CCP messages the far end got since the last call, after the ticks that bring them.
  std::vector<qboard::E1Message> Received() {
    // The messages are copied before the far end's list is cleared, so each is handed out once. A
    // caller that wants none of the earlier ones calls this and ignores the result.
    Ticks(4);
    std::vector<qboard::E1Message> messages = qboard::E1Received(Board());
    qboard::ClearE1Received(Board());
    return messages;
  }
  // Takes the time slot as the far end numbers it, which for an incoming call can differ from the
  // line on which the driver offers it.
  std::string FarState(ULONG line) { return qboard::ViewE1Line(Board(), line)->state; }

  TOpenBoardResult opened_{};
  ULONG line_ = 0;  // the first time slot of trunk 0
  ULONG events_ = 0;
};

// Walks an outgoing call from dial tone to release, checking the driver's status bits against the
// far end's view at each stage.
TEST_F(E1Calls, AnOutgoingCallIsSetUpRingsBackIsAnsweredAndReleased) {
  Open();
  ASSERT_EQ(Hook(line_, 1), STATUS_SUCCESS);
  EXPECT_NE(Read(line_).dwState & LINE_STATUS_DIAL_TONE, 0u);
  ASSERT_EQ(Dial(line_, "12", "4957"), STATUS_SUCCESS);
  // The first digits must have opened the call before more are dialled, so that "34" joins "12"
  // and the far end ends up with "1234".
  Until(line_, LINE_STATUS_DIAL_DONE | LINE_STATUS_OUTGOING_TIME_SLOT);
  ASSERT_EQ(Dial(line_, "34"), STATUS_SUCCESS) << "overlap digits go as INFORMATION";
  const TLineStatus ringing = Until(line_, LINE_STATUS_RING_BACK, LINE_STATUS_DIAL_TONE);
  EXPECT_EQ(ringing.dwTimeSlot, 1u) << "the time-slot item of the acknowledgement";
  // A copy taken while the call exists; its crn is compared with the release below, after the far
  // end has gone idle.
  const qboard::E1LineView far = *qboard::ViewE1Line(Board(), line_);
  EXPECT_EQ(far.state, "ringing back");
  EXPECT_EQ(far.called, "1234");
  EXPECT_EQ(far.calling, "4957");

  ASSERT_TRUE(qboard::AnswerE1Line(Board(), line_).ok);
  const TLineStatus connected = Until(line_, LINE_STATUS_VOICE_READY | LINE_STATUS_REPORT_4, LINE_STATUS_RING_BACK);
  EXPECT_NE(connected.dwState & LINE_STATUS_ACTIVE, 0u);

  // Clears the call's set-up messages so that sent[0] can be the release.
  qboard::ClearE1Received(Board());
  ASSERT_EQ(Hook(line_, 0), STATUS_SUCCESS);
  Until(line_, LINE_STATUS_RELEASE);
  const std::vector<qboard::E1Message> sent = Received();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0].type, qboard::kE1Release);
  EXPECT_EQ(sent[0].crn, far.crn);
  // Item values are words with the low byte first, so {16, 0} is cause 16.
  EXPECT_EQ(sent[0].Item(qboard::kE1ItemCause), (std::vector<uint8_t>{16, 0})) << "the default cause";
  EXPECT_EQ(FarState(line_), "idle");
  ASSERT_EQ(Dial(line_, "5"), STATUS_SUCCESS) << "an idle line goes off hook again by dialling";
}

// No tick runs between dialling and hanging up, so the call has no acknowledgement yet when the
// hook goes down. The six ticks then let set-up, acknowledgement and release pass, and the far end
// records cause 47 instead of the 16 of an ordinary hang-up.
TEST_F(E1Calls, ACallHungUpBeforeTheNetworkTookItIsReleasedWhenItsAcknowledgementComes) {
  Open();
  ASSERT_EQ(Dial(line_, "123"), STATUS_SUCCESS);
  ASSERT_EQ(Hook(line_, 0), STATUS_SUCCESS) << "before the SETUP went out";
  Ticks(6);
  const qboard::E1LineView far = *qboard::ViewE1Line(Board(), line_);
  EXPECT_EQ(far.state, "idle");
  EXPECT_EQ(far.lastCause, 47u);
  EXPECT_EQ(Read(line_).dwState & LINE_STATUS_ACTIVE, 0u);
  ASSERT_EQ(Dial(line_, "4"), STATUS_SUCCESS) << "the line is free for the next call";
}

TEST_F(E1Calls, TheNetworksReleaseOfABusyNumberShowsBusyWithItsCause) {
  Open();
  ASSERT_TRUE(qboard::SetE1LineBusy(Board(), line_).ok);
  ASSERT_EQ(Hook(line_, 1), STATUS_SUCCESS);
  ASSERT_EQ(Dial(line_, "100"), STATUS_SUCCESS);
  const TLineStatus released = Until(line_, LINE_STATUS_BUSY | LINE_STATUS_RELEASE);
  EXPECT_EQ(released.bReleaseCause, 17);
  EXPECT_EQ(released.dwState & LINE_STATUS_VOICE_READY, 0u);
  // The network's release ends the call but not the off-hook state, so a new dial is refused until
  // the hook goes down and a few ticks have passed.
  EXPECT_EQ(Dial(line_, "1"), STATUS_DEVICE_BUSY) << "released but still off hook";
  ASSERT_EQ(Hook(line_, 0), STATUS_SUCCESS);
  Ticks(3);
  EXPECT_EQ(Dial(line_, "1"), STATUS_SUCCESS);
}

TEST_F(E1Calls, AnIncomingCallIsAlertedAtOnceAnsweredAndReleasedByTheFarEnd) {
  Open();
  // The call comes on the third time slot but is offered on the first line. From here on driver
  // requests and status use line_, and far-end calls use line_ + 2.
  ASSERT_TRUE(qboard::RingE1Line(Board(), line_ + 2, "5550", "4951234").ok);
  // The first idle slot of the trunk takes the call, whichever time slot it came on.
  const TLineStatus offered = Until(line_, LINE_STATUS_INCOMING_CALL | LINE_STATUS_TIME_SLOT_READY);
  EXPECT_EQ(Text(offered.szCallingNumber, sizeof offered.szCallingNumber), "4951234");
  EXPECT_EQ(Text(offered.szDialDigits, sizeof offered.szDialDigits), "5550");
  // Caller ID is an event, not a lasting state bit, and a read inside Until may already have taken
  // it; hence the gathered events_.
  EXPECT_NE(events_ & LINE_STATUS_CALLER_ID, 0u);
  Ticks(2);
  EXPECT_EQ(FarState(line_ + 2), "alerted");
  // Shows that the driver alerted by itself: no alerting request was made before this one.
  EXPECT_EQ(OnLine(IOCTL_E1_ALERTING, line_), STATUS_ILLEGAL_FUNCTION) << "alerted already";

  ASSERT_EQ(OnLine(IOCTL_E1_ANSWER, line_), STATUS_SUCCESS);
  const TLineStatus answered = Until(line_, LINE_STATUS_CONNECTED | LINE_STATUS_VOICE_READY, LINE_STATUS_INCOMING_CALL);
  EXPECT_NE(answered.dwState & LINE_STATUS_ACTIVE, 0u);
  Ticks(2);
  EXPECT_EQ(FarState(line_ + 2), "connected");
  EXPECT_EQ(OnLine(IOCTL_E1_ANSWER, line_), STATUS_ILLEGAL_FUNCTION) << "answered already";

  // Cause 31 is used nowhere else here, so finding it in the status proves that it came from this
  // hang-up. The busy bit is expected with it, as with cause 17.
  ASSERT_TRUE(qboard::HangUpE1Line(Board(), line_ + 2, 31).ok);
  const TLineStatus released = Until(line_, LINE_STATUS_RELEASE | LINE_STATUS_BUSY, LINE_STATUS_VOICE_READY);
  EXPECT_EQ(released.bReleaseCause, 31);
  Ticks(2);
  EXPECT_EQ(FarState(line_ + 2), "idle") << "the driver completed the release";
}

// While the board takes nothing (no tick) the command ring fills; an answer or an on hook
// it cannot take fails with 0x80000011 and the call stays as it was, to be answered or
// released once the ring has room.
TEST_F(E1Calls, CallRequestsTheFullCommandRingCannotTakeLeaveTheCallAsItWas) {
  Open();
  ASSERT_TRUE(qboard::RingE1Line(Board(), line_, "5550").ok);
  Until(line_, LINE_STATUS_INCOMING_CALL | LINE_STATUS_TIME_SLOT_READY);
  Ticks(2);
  ASSERT_EQ(FarState(line_), "alerted");
  const auto fill = [&] {
    const TE1LineParams monitor{Handle(), 0, 0, 1};
    NTSTATUS status = STATUS_SUCCESS;
    for (int queued = 0; queued < 20000 && status == STATUS_SUCCESS; ++queued) {
      status = Request(IOCTL_SET_E1_MONITOR_MODE, &monitor, sizeof monitor);
    }
    ASSERT_EQ(status, STATUS_DEVICE_BUSY);
  };
  fill();
  EXPECT_EQ(OnLine(IOCTL_E1_ANSWER, line_), STATUS_DEVICE_BUSY);
  EXPECT_EQ(Hook(line_, 1), STATUS_DEVICE_BUSY);
  const TLineStatus waiting = Read(line_);
  EXPECT_NE(waiting.dwState & LINE_STATUS_INCOMING_CALL, 0u);
  EXPECT_EQ(waiting.dwState & LINE_STATUS_CONNECTED, 0u);
  Ticks(40);
  EXPECT_EQ(FarState(line_), "alerted");
  ASSERT_EQ(OnLine(IOCTL_E1_ANSWER, line_), STATUS_SUCCESS);
  Until(line_, LINE_STATUS_CONNECTED | LINE_STATUS_VOICE_READY, LINE_STATUS_INCOMING_CALL);
  Ticks(2);
  EXPECT_EQ(FarState(line_), "connected");

  fill();
  EXPECT_EQ(Hook(line_, 0), STATUS_DEVICE_BUSY);
  Ticks(40);
  EXPECT_EQ(FarState(line_), "connected") << "no RELEASE went";
  ASSERT_EQ(Hook(line_, 0), STATUS_SUCCESS);
  Ticks(4);
  EXPECT_EQ(FarState(line_), "idle");
  ASSERT_EQ(Dial(line_, "1"), STATUS_SUCCESS) << "the release completed and the slot is free";
}

TEST_F(E1Calls, ManualAlertingWaitsForTheAlertingRequest) {
  Open();
  TE1ChannelParams channel{};
  channel.dwBoardHandle = Handle();
  channel.dwLine = line_;
  // The record is complete but for its mask, and a mask that selects nothing is refused; bit 0
  // goes with dwAlerting.
  EXPECT_EQ(Request(IOCTL_SET_E1_CHANNEL_PARAMS, &channel, sizeof channel), STATUS_INVALID_PARAMETER) << "mask 0";
  channel.dwMask = 1;
  channel.dwAlerting = 1;
  ASSERT_EQ(Request(IOCTL_SET_E1_CHANNEL_PARAMS, &channel, sizeof channel), STATUS_SUCCESS);

  ASSERT_TRUE(qboard::RingE1Line(Board(), line_, "77").ok);
  Until(line_, LINE_STATUS_INCOMING_CALL | LINE_STATUS_TIME_SLOT_READY);
  // The same two ticks bring the automatic alert in the incoming call test, so a far end still at
  // "offered" shows that the driver is holding it back.
  Ticks(2);
  EXPECT_EQ(FarState(line_), "offered");
  ASSERT_EQ(OnLine(IOCTL_E1_ALERTING, line_), STATUS_SUCCESS);
  Ticks(2);
  EXPECT_EQ(FarState(line_), "alerted");
  ASSERT_EQ(Hook(line_, 1), STATUS_SUCCESS) << "off hook answers";
  Ticks(2);
  EXPECT_EQ(FarState(line_), "connected");
}

// The call is offered without its time slot being ready, unlike in the two tests before. An
// alerting request does not help, since it needs manual alerting set for the slot, but answering
// works straight from the offered state.
TEST_F(E1Calls, WithTheLineOptionACallWaitsForTheCcpToAskForAlerting) {
  Open();
  const TE1LineParams option{Handle(), 0, 0, 1};
  ASSERT_EQ(Request(IOCTL_SET_E1_LINE_OPTION, &option, sizeof option), STATUS_SUCCESS);
  ASSERT_TRUE(qboard::RingE1Line(Board(), line_, "9").ok);
  Until(line_, LINE_STATUS_INCOMING_CALL);
  Ticks(2);
  EXPECT_EQ(FarState(line_), "offered");
  EXPECT_EQ(Read(line_).dwState & LINE_STATUS_TIME_SLOT_READY, 0u);
  EXPECT_EQ(OnLine(IOCTL_E1_ALERTING, line_), STATUS_ILLEGAL_FUNCTION) << "no manual alerting on this slot";
  ASSERT_EQ(OnLine(IOCTL_E1_ANSWER, line_), STATUS_SUCCESS) << "an offered call may be answered";
  Ticks(2);
  EXPECT_EQ(FarState(line_), "connected");
}

TEST_F(E1Calls, ACallNoLineCanTakeIsAcknowledgedAndReleasedUnderAFreshCrn) {
  Open();
  TE1Properties props{};
  props.dwBoardHandle = Handle();
  props.dwVoiceWithoutConnection = 1;  // no slot of trunk 0 takes part in call control
  ASSERT_EQ(Request(IOCTL_SET_E1_PROPERTIES, &props, sizeof props), STATUS_SUCCESS);
  EXPECT_EQ(Hook(line_, 1), STATUS_ILLEGAL_FUNCTION);
  // Discards messages left by the changes above, so that the next batch belongs to the incoming
  // call.
  Received();

  ASSERT_TRUE(qboard::RingE1Line(Board(), line_ + 1, "12").ok);
  std::vector<qboard::E1Message> answer;
  for (const qboard::E1Message& m : Received()) {
    // Keeps the messages for the ringing slot; those for the trunk itself carry line -1 and drop
    // out here.
    if (m.line == int(line_ + 1)) answer.push_back(m);
  }
  // Exactly two messages: an alert or an answer on this slot would break the count.
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0].type, qboard::kE1SetUpAck);
  EXPECT_EQ(answer[1].type, qboard::kE1Release);
  EXPECT_NE(answer[0].crn, 0u);
  // The release must name the call by the crn that the acknowledgement introduced, or the far end
  // could not match the two.
  EXPECT_EQ(answer[1].crn, answer[0].crn);
  EXPECT_EQ(answer[1].Item(qboard::kE1ItemCause), (std::vector<uint8_t>{47, 0}));
  EXPECT_EQ(FarState(line_ + 1), "idle");
}

TEST_F(E1Calls, NumbersAreCheckedWithinTheirFields) {
  Open("QuillNX_SS7.bin");
  // One digit over the limit: 63 digits and a NUL are accepted below.
  EXPECT_EQ(Dial(line_, std::string(64, '1')), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Dial(line_, "12x"), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Dial(line_, std::string(128, '1')), STATUS_INVALID_PARAMETER) << "no NUL in the called number's field";
  // A calling number filling its field runs into the category: refused, not read on.
  EXPECT_EQ(Dial(line_ + 1, "1", std::string(36, '2')), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Dial(line_ + 2, "1", std::string(32, '2')), STATUS_INVALID_PARAMETER);
  // Refused numbers leave no trace at the far end, even after the ticks that would have carried a
  // set-up there.
  EXPECT_TRUE(Received().empty());

  // Built by hand because Dial has no category; both numbers have their greatest accepted length,
  // 63 and 31 digits.
  TE1DialParams dial{};
  dial.dwBoardHandle = Handle();
  dial.dwLine = line_ + 3;
  std::memset(dial.szCalledNumber, '9', 63);
  std::memset(dial.szCallingNumber, '8', 31);
  dial.dwCategory = 10;
  ASSERT_EQ(Request(IOCTL_DIAL, &dial, sizeof dial), STATUS_SUCCESS);
  const std::vector<qboard::E1Message> sent = Received();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, qboard::kE1Setup);
  EXPECT_EQ(sent[0].line, -1) << "a new call goes to the trunk";
  // Each item adds two bytes to its value: 64 + 2 for the called number with its NUL, 32 + 2 for
  // the calling number and 2 + 2 for the category. With the 8 other bytes that makes 112.
  EXPECT_EQ(sent[0].payload.size(), 8u + 66u + 34u + 4u);
  EXPECT_EQ(sent[0].Item(33), (std::vector<uint8_t>{10, 0})) << "the SS7 category";
  EXPECT_EQ(sent[0].Item(qboard::kE1ItemCalled)->size(), 64u);
}

// The flags are compared whole, not masked, so a bit set for the wrong trunk or a leftover from
// the earlier restart fails the test.
TEST_F(E1Calls, RestartsSetTheirOwnTrunksDoneOrFailedBit) {
  Open();
  E1Status();
  TE1RestartParams restart{};
  restart.dwMode = E1_RESTART_TRUNK;
  restart.dwBoardHandle = Handle();
  restart.dwE1Line = 1;
  ASSERT_EQ(Request(IOCTL_E1_RESTART, &restart, sizeof restart), STATUS_SUCCESS);
  Ticks(3);
  EXPECT_EQ(E1Status().dwFlags, E1_STATUS_RESTART_DONE_TRUNK1);

  ASSERT_TRUE(qboard::SetE1RestartFails(Board(), 0).ok);
  restart.dwE1Line = 0;
  ASSERT_EQ(Request(IOCTL_E1_RESTART, &restart, sizeof restart), STATUS_SUCCESS);
  Ticks(3);
  EXPECT_EQ(E1Status().dwFlags, E1_STATUS_RESTART_FAILED_TRUNK0);

  restart.dwMode = E1_RESTART_TIME_SLOT;
  restart.dwLine = line_;
  // A valid request in the wrong state gives STATUS_ILLEGAL_FUNCTION, while an unknown mode gives
  // STATUS_INVALID_PARAMETER.
  EXPECT_EQ(Request(IOCTL_E1_RESTART, &restart, sizeof restart), STATUS_ILLEGAL_FUNCTION) << "no call on the slot";
  restart.dwMode = 2;
  EXPECT_EQ(Request(IOCTL_E1_RESTART, &restart, sizeof restart), STATUS_INVALID_PARAMETER);
}

TEST_F(E1Calls, TheToneGeneratorDialsOnlyOnAConnectedSlot) {
  Open();
  TE1ToneGeneratorParams tone{};
  tone.dwBoardHandle = Handle();
  tone.dwLine = line_;
  std::strcpy(tone.szDigits, "12#");
  // This same record is accepted once the line is answered, so the refusal is due to the missing
  // call and not to the contents.
  EXPECT_EQ(Request(IOCTL_E1_TONE_GENERATOR, &tone, sizeof tone), STATUS_ILLEGAL_FUNCTION) << "no call";

  ASSERT_TRUE(qboard::RingE1Line(Board(), line_, "1").ok);
  Until(line_, LINE_STATUS_INCOMING_CALL);
  ASSERT_EQ(Hook(line_, 1), STATUS_SUCCESS);
  // No tick has run since the hook went up, so the driver goes by its own state of the slot and
  // does not wait for the far end.
  EXPECT_EQ(Request(IOCTL_E1_TONE_GENERATOR, &tone, sizeof tone), STATUS_SUCCESS);
  struct Case {
    const char* why;
    void (*bend)(TE1ToneGeneratorParams&);
  };
  for (const Case& c : {Case{"third word", [](TE1ToneGeneratorParams& t) { t.dwZero = 1; }},
                        Case{"no NUL", [](TE1ToneGeneratorParams& t) { std::memset(t.szDigits, '1', 16); }},
                        Case{"not a key", [](TE1ToneGeneratorParams& t) { std::strcpy(t.szDigits, "1e"); }}}) {
    // Every case bends a fresh copy of the accepted record in one place, which ties the refusal to
    // that change.
    TE1ToneGeneratorParams bad = tone;
    c.bend(bad);
    EXPECT_EQ(Request(IOCTL_E1_TONE_GENERATOR, &bad, sizeof bad), STATUS_INVALID_PARAMETER) << c.why;
  }
  std::memset(tone.szDigits, '5', 15);
  tone.szDigits[15] = '\0';
  EXPECT_EQ(Request(IOCTL_E1_TONE_GENERATOR, &tone, sizeof tone), STATUS_SUCCESS) << "15 digits";
}

TEST_F(E1Calls, ATrunkThatLosesSynchronisationTakesItsSlotsOutOfService) {
  Open();
  // Clears the flags raised while the trunks came up, so the exact comparison below sees just the
  // loss on trunk 0.
  E1Status();
  ASSERT_TRUE(qboard::SetE1TrunkSync(Board(), 0, false).ok);
  Until(line_, LINE_STATUS_OUT_OF_SERVICE);
  TE1Status status = E1Status();
  EXPECT_EQ(status.dwSyncState[0], E1_SYNC_LOST);
  EXPECT_EQ(status.dwSyncState[1], E1_SYNC_OK);
  EXPECT_EQ(status.dwFlags, E1_STATUS_SYNC_CHANGED);
  ASSERT_TRUE(qboard::SetE1TrunkSync(Board(), 0, true).ok);
  Until(line_, 0, LINE_STATUS_OUT_OF_SERVICE);

  ASSERT_TRUE(qboard::SetE1DChannel(Board(), 1, false).ok);
  Ticks(3);
  status = E1Status();
  EXPECT_EQ(status.dwDChannelState[1], E1_D_CHANNEL_DOWN);
  // Masked, unlike the check above: trunk 0 regained synchronisation since the last read, so its
  // change may be flagged too.
  EXPECT_EQ(status.dwFlags & E1_STATUS_DCHANNEL_CHANGED, E1_STATUS_DCHANNEL_CHANGED);
}

}  // namespace
