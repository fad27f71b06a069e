// The E1 requests of the machine's boards through the whole stack: the Win32 layer, the
// driver module and the simulated boards of the default machine, whose E1 firmware keeps
// every message the driver sends to its trunks.
#include <windows.h>

#include <ntstatus.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <qboard/board.h>
#include <qboard/e1_trunks.h>
#include <quill/e1_records.h>
#include <quill/enums.h>
#include <quill/ioctl_codes.h>

#include "board_driver.h"
#include "opened_board_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The board without E1, for the requests that need such a board.
constexpr size_t kMxBoard = 0;
constexpr size_t kNxBoard = 1;

// Reads four bytes, low byte first: {0x44, 0x33, 0x22, 0x11} gives 0x11223344. The top byte is
// widened to unsigned before the shift so that it cannot run into an int's sign bit. The payload
// must reach to at + 3.
uint32_t WordAt(const Bytes& payload, size_t at) {
  return payload[at] | payload[at + 1] << 8 | payload[at + 2] << 16 | uint32_t(payload[at + 3]) << 24;
}

// Opens no board by itself, since the tests differ in boards, firmware images and opening
// parameters. Tests compare what the driver sent with what the simulated trunks kept.
class E1Requests : public system_test::DriverHostTest {
 protected:
  qboard::Board& Board(size_t index) { return host_.host().boards()->GetBoard(index); }
  // Without an image the board gets the one for its model. A failed open prints the driver's load
  // trace.
  ULONG OpenBoard(size_t index, const char* image = nullptr) {
    qboard::Board& board = Board(index);
    TOpenBoardResult opened{};
    EXPECT_EQ(driver_->Open(static_cast<ULONG>(board.Placement().portBase),
                            system_test::ReadImage(image ? image : system_test::ImageNameFor(board.Desc().model)),
                            &opened),
              STATUS_SUCCESS)
        << driver_->Debug().dwLoadTrace;
    return opened.dwBoardHandle;
  }
  // Opens the QuillNX with the image, connects the interrupt and lets the opening messages through.
  void OpenNx(const char* image = nullptr) {
    // Set before anything else, since LineParams and Edss1 put this handle into their records.
    nx_ = OpenBoard(kNxBoard, image);
    ASSERT_EQ(driver_->StartInterrupt(), STATUS_SUCCESS);
    // The opening messages stay in the board's record, so a test that counts its own messages
    // calls TrunkMessages once beforehand to drop them.
    Ticks(3);
  }
  void Ticks(int count) { system_test::RunTicks(host_, count); }

  NTSTATUS Request(DWORD code, const void* in, DWORD length) {
    return driver_->Control(code, in, length, nullptr, 0).status;
  }
  NTSTATUS LineParams(DWORD code, ULONG attic, ULONG trunk, ULONG value) {
    // One record of four values serves several trunk requests; what the last one means depends on
    // the code.
    const TE1LineParams params{nx_, attic, trunk, value};
    return Request(code, &params, sizeof params);
  }

  // The messages of the trunk (over all E1 modules) to its control address since the last
  // call, after the ticks that send them.
  std::vector<qboard::E1Message> TrunkMessages(int trunk) {
    // Requests only queue their messages, so the board has to run before the record is read.
    Ticks(2);
    std::vector<qboard::E1Message> messages;
    for (const qboard::E1Message& m : qboard::E1Received(Board(kNxBoard))) {
      // A line below 0 marks the trunk's control address; messages for single lines are left out.
      if (m.trunk == trunk && m.line < 0) messages.push_back(m);
    }
    // Empties the record of the whole board, so what the other trunk received up to now goes too.
    qboard::ClearE1Received(Board(kNxBoard));
    return messages;
  }

  // A valid set that differs from the opening values, so the first request with it sends a
  // message. Tests change single fields to make it invalid.
  TEdss1Params Edss1() const {
    TEdss1Params params{};
    params.dwBoardHandle = nx_;
    params.dwDChannelMode = 1;
    params.dwCallingType = 2;
    params.dwScreening = 3;
    params.dwPresentation = 1;
    params.dwCalledType = 4;
    params.dwT302 = 20;
    return params;
  }

  ULONG nx_ = 0;
};

// Read while the board opens, before the interrupt is connected.
TEST_F(E1Requests, TheHardwareInfoDescribesTheAtticsOrIsEmptyWithoutE1) {
  const ULONG mx = OpenBoard(kMxBoard);
  const ULONG nx = OpenBoard(kNxBoard);

  TE1HardwareInfo info{};
  system_test::Reply reply = driver_->Control(IOCTL_GET_E1_HARDWARE_INFO, &nx, sizeof nx, &info, sizeof info);
  ASSERT_EQ(reply.status, STATUS_SUCCESS);
  ASSERT_EQ(reply.bytes, sizeof info);
  EXPECT_EQ(info.dwAtticCount, 1u);
  EXPECT_EQ(info.dwAtticKind[0], ULONG(E1_ATTIC_KIND_TWO_TRUNKS));
  EXPECT_EQ(info.dwE1LineCount[0], 2u);

  // The record still holds the QuillNX's answer here, so the byte count is what tells that the
  // board has no E1.
  reply = driver_->Control(IOCTL_GET_E1_HARDWARE_INFO, &mx, sizeof mx, &info, sizeof info);
  EXPECT_EQ(reply.status, STATUS_SUCCESS);
  EXPECT_EQ(reply.bytes, 0u) << "a board without E1 answers no bytes";

  // A handle that neither of the two opens gave.
  const ULONG closed = 15;
  reply = driver_->Control(IOCTL_GET_E1_HARDWARE_INFO, &closed, sizeof closed, &info, sizeof info);
  EXPECT_NE(reply.status, STATUS_SUCCESS);
}

TEST_F(E1Requests, OpeningAnEdss1BoardNamesTheSignallingAndEnablesEveryTrunk) {
  nx_ = OpenBoard(kNxBoard);
  ASSERT_EQ(driver_->StartInterrupt(), STATUS_SUCCESS);
  Ticks(2);
  // Filtered by hand for both trunks, because TrunkMessages would clear the record after the first
  // one.
  const std::vector<qboard::E1Message> all = qboard::E1Received(Board(kNxBoard));
  for (int trunk = 0; trunk < 2; ++trunk) {
    std::vector<qboard::E1Message> sent;
    for (const qboard::E1Message& m : all) {
      if (m.trunk == trunk && m.line < 0) sent.push_back(m);
    }
    ASSERT_EQ(sent.size(), 3u) << "trunk " << trunk;
    // The signalling goes first: the trunks come up only once they know it.
    EXPECT_EQ(sent[0].type, 11);
    EXPECT_EQ(WordAt(sent[0].payload, 8), 1u) << "EDSS1";
    EXPECT_EQ(sent[1].payload, (Bytes{16, 2, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0})) << "enable, mask 1";
    EXPECT_EQ(sent[2].payload, (Bytes{16, 2, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0})) << "byte 3, mask 8";
  }
  // The trunks came up once they knew their signalling.
  Ticks(3);
  TE1Status status{};
  const TE1StatusParams params{nx_, 0};
  const system_test::Reply reply =
      driver_->Control(IOCTL_GET_E1_STATUS, &params, sizeof params, &status, sizeof status);
  ASSERT_EQ(reply.status, STATUS_SUCCESS);
  EXPECT_EQ(reply.bytes, sizeof status);
  // Sync is checked on trunk 0 and the D channel on trunk 1, so each trunk is looked at once.
  EXPECT_EQ(status.dwSyncState[0], E1_SYNC_OK);
  EXPECT_EQ(status.dwDChannelState[1], E1_D_CHANNEL_UP);
  EXPECT_EQ(status.dwFlags & (E1_STATUS_SYNC_CHANGED | E1_STATUS_DCHANNEL_CHANGED),
            E1_STATUS_SYNC_CHANGED | E1_STATUS_DCHANNEL_CHANGED);
  // A second read straight after the first, with no ticks between them that could raise a flag
  // again.
  TE1Status again{};
  driver_->Control(IOCTL_GET_E1_STATUS, &params, sizeof params, &again, sizeof again);
  EXPECT_EQ(again.dwFlags, 0u) << "the read clears the flags";
}

TEST_F(E1Requests, TrunkRequestsSendTheirConfigurationBytes) {
  OpenNx();
  // Drops the opening messages, so that the indexes below count from the first request.
  TrunkMessages(1);
  ASSERT_EQ(LineParams(IOCTL_SET_E1_SYNCHRO_TYPE, 0, 1, 1), STATUS_SUCCESS);
  ASSERT_EQ(LineParams(IOCTL_SET_E1_LINEAR_CODE, 0, 1, 0), STATUS_SUCCESS);
  ASSERT_EQ(LineParams(IOCTL_SET_EDSS1_MODE, 0, 1, 0), STATUS_SUCCESS);
  ASSERT_EQ(LineParams(IOCTL_SET_E1_MONITOR_MODE, 0, 1, 1), STATUS_SUCCESS);
  ASSERT_EQ(LineParams(IOCTL_SET_E1_MONITOR_MODE, 0, 1, 2), STATUS_SUCCESS);
  ASSERT_EQ(LineParams(IOCTL_SET_E1_LINE_OPTION, 0, 1, 1), STATUS_SUCCESS);
  const std::vector<qboard::E1Message> sent = TrunkMessages(1);
  ASSERT_EQ(sent.size(), 5u) << "the line option sends nothing";
  // Bit n of the mask belongs to payload byte 8 + n: mask 4 is bit 2, so the type stands at byte
  // 10. A request for 1 goes out as 2.
  EXPECT_EQ(sent[0].payload, (Bytes{16, 2, 0, 0, 0, 0, 0, 1, 1, 0, 2, 0, 0, 0, 0, 0})) << "synchro type 2, mask 4";
  // Byte 10 is 0 again: a message carries the field its mask names, not the values sent earlier.
  EXPECT_EQ(sent[1].payload, (Bytes{16, 2, 0, 0, 0, 0, 0, 1, 1, 2, 0, 0, 0, 0, 0, 0})) << "linear code 0 as 2";
  // The request gave no T302; the driver adds 15 at byte 13.
  EXPECT_EQ(sent[2].payload, (Bytes{16, 2, 0, 0, 0, 0, 0, 8, 2, 0, 0, 0, 0, 15, 0, 0})) << "D channel 0 as 2, T302 15";
  // The two monitor modes cross over on the wire: 1 is sent as 2, and 2 as 1.
  EXPECT_EQ(sent[3].payload, (Bytes{12, 5, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0})) << "mode 1: Q.921";
  EXPECT_EQ(sent[4].payload, (Bytes{12, 5, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0})) << "mode 2: Q.931";
  EXPECT_TRUE(TrunkMessages(0).empty()) << "the other trunk heard nothing";

  // Full length with zeros after the handle, so the refusal comes from the board's signalling and
  // not from a short record.
  const ULONG ss7[17] = {nx_};
  EXPECT_EQ(Request(IOCTL_SET_SS7_PARAMS, ss7, sizeof ss7), STATUS_ILLEGAL_FUNCTION) << "not an SS7 board";
}

TEST_F(E1Requests, BadTrunkRequestsAreRefusedAndSendNothing) {
  OpenNx();
  TrunkMessages(0);
  struct Case {
    DWORD code;
    ULONG attic, trunk, value;
    NTSTATUS status;
  };
  // Each case has one value just past its range, such as trunk 2 on a module with trunks 0 and 1,
  // or attic 1 on a board that has only attic 0.
  for (const Case& c : {Case{IOCTL_SET_E1_SYNCHRO_TYPE, 0, 0, 2, STATUS_INVALID_PARAMETER},
                        Case{IOCTL_SET_E1_LINEAR_CODE, 0, 2, 0, STATUS_INVALID_PARAMETER},
                        Case{IOCTL_SET_EDSS1_MODE, 1, 0, 0, STATUS_INVALID_PARAMETER},
                        Case{IOCTL_SET_E1_MONITOR_MODE, 0, 0, 4, STATUS_INVALID_PARAMETER},
                        Case{IOCTL_SET_E1_VOICE_SYNCHRO, 0, 0, 2, STATUS_INVALID_PARAMETER}}) {
    EXPECT_EQ(LineParams(c.code, c.attic, c.trunk, c.value), c.status) << std::hex << c.code;
  }
  TEdss1Params params = Edss1();
  // The plus turns each lambda into a plain function pointer; without it the list would hold four
  // different types and would not compile. Each one spoils a single field of a fresh copy, so no
  // case hides another.
  for (auto bend : {+[](TEdss1Params& p) { p.dwT302 = 0; }, +[](TEdss1Params& p) { p.dwT302 = 60; },
                    +[](TEdss1Params& p) { p.dwCallingType = 5; }, +[](TEdss1Params& p) { p.dwScreening = 4; }}) {
    TEdss1Params bad = params;
    bend(bad);
    EXPECT_EQ(Request(IOCTL_SET_EDSS1_PARAMS, &bad, sizeof bad), STATUS_INVALID_PARAMETER);
  }
  // The values are valid here, so only the short length can be the cause.
  EXPECT_EQ(Request(IOCTL_SET_EDSS1_PARAMS, &params, 63), STATUS_BUFFER_TOO_SMALL);
  EXPECT_TRUE(TrunkMessages(0).empty());

  // A board without E1 refuses with another status than a board that has E1 but gets a bad value.
  const ULONG mx = OpenBoard(kMxBoard);
  const TE1LineParams noE1{mx, 0, 0, 0};
  EXPECT_EQ(Request(IOCTL_SET_E1_SYNCHRO_TYPE, &noE1, sizeof noE1), STATUS_ILLEGAL_FUNCTION);
  const TE1StatusParams status{nx_, 1};
  TE1Status out{};
  EXPECT_EQ(driver_->Control(IOCTL_GET_E1_STATUS, &status, sizeof status, &out, sizeof out).status,
            STATUS_INVALID_PARAMETER)
      << "the board has one E1 module";
}

TEST_F(E1Requests, Edss1ParametersAreSentOnlyWhenTheyChange) {
  OpenNx();
  TrunkMessages(0);
  const TEdss1Params params = Edss1();
  ASSERT_EQ(Request(IOCTL_SET_EDSS1_PARAMS, &params, sizeof params), STATUS_SUCCESS);
  // Succeeds like the first one, but the driver finds nothing changed and sends no message.
  ASSERT_EQ(Request(IOCTL_SET_EDSS1_PARAMS, &params, sizeof params), STATUS_SUCCESS);
  const std::vector<qboard::E1Message> sent = TrunkMessages(0);
  ASSERT_EQ(sent.size(), 1u);
  // Bytes 8 to 13 are the fields of Edss1 in order: D channel mode 1, calling type 2, screening 3,
  // presentation 1, called type 4, T302 20.
  EXPECT_EQ(sent[0].payload, (Bytes{16, 2, 0, 0, 0, 0, 0, 8, 1, 2, 3, 1, 4, 20, 0, 0}));
}

TEST_F(E1Requests, PropertiesSendTheMonitoringAndThreePropertyMessages) {
  OpenNx();
  TrunkMessages(0);
  TE1Properties props{};
  props.dwBoardHandle = nx_;
  props.dwQ921Monitoring = 1;
  props.dwLineLength = 7;  // capped at 2
  // Four different bytes, so the third message shows their order: 0x44 comes first, at byte 10.
  props.dwTimeSlotMask = 0x11223344;
  props.dwTraceMask = 0x55;
  ASSERT_EQ(Request(IOCTL_SET_E1_PROPERTIES, &props, sizeof props), STATUS_SUCCESS);
  const std::vector<qboard::E1Message> sent = TrunkMessages(0);
  ASSERT_EQ(sent.size(), 4u);
  // The same message that monitor mode 1 sends on its own.
  EXPECT_EQ(sent[0].payload, (Bytes{12, 5, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0}));
  // The line length stands at byte 10 as 2, although 7 was asked for.
  EXPECT_EQ(sent[1].payload, (Bytes{14, 2, 0, 0, 0, 0, 0, 13, 6, 1, 2, 0, 0, 0}));
  EXPECT_EQ(sent[2].payload, (Bytes{18, 2, 0, 0, 0, 0, 0, 18, 10, 16, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0}));
  EXPECT_EQ(sent[3].payload, (Bytes{14, 6, 0, 0, 0, 0, 0, 1, 6, 1, 0x55, 0, 0, 0}));
}

// While the board takes nothing (no tick), the command ring fills: the request it cannot take
// fails with 0x80000011 and keeps nothing of what it would have stored.
TEST_F(E1Requests, ARequestTheFullCommandRingCannotTakeFailsAndKeepsNothing) {
  OpenNx();
  TrunkMessages(0);
  NTSTATUS status = STATUS_SUCCESS;
  for (int queued = 0; queued < 20000 && status == STATUS_SUCCESS; ++queued) {
    status = LineParams(IOCTL_SET_E1_MONITOR_MODE, 0, 0, 1);
  }
  ASSERT_EQ(status, STATUS_DEVICE_BUSY);
  EXPECT_EQ(LineParams(IOCTL_SET_EDSS1_MODE, 0, 0, 0), STATUS_DEVICE_BUSY);
  EXPECT_EQ(LineParams(IOCTL_SET_E1_SYNCHRO_TYPE, 0, 0, 1), STATUS_DEVICE_BUSY);
  const TEdss1Params changed = Edss1();
  EXPECT_EQ(Request(IOCTL_SET_EDSS1_PARAMS, &changed, sizeof changed), STATUS_DEVICE_BUSY);
  const TE1VoiceSynchroParams synchro{nx_, 1, 0, 0};
  EXPECT_EQ(Request(IOCTL_SET_E1_VOICE_SYNCHRO, &synchro, sizeof synchro), STATUS_DEVICE_BUSY);
  Ticks(40);
  for (const qboard::E1Message& m : TrunkMessages(0)) {
    ASSERT_EQ(m.payload, (Bytes{12, 5, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0})) << "only the monitoring messages went";
  }
  // Trunk 0 still holds its EDSS1 defaults: a request naming them changes nothing and sends nothing.
  TEdss1Params defaults{};
  defaults.dwBoardHandle = nx_;
  defaults.dwDChannelMode = 1;
  defaults.dwT302 = 15;
  ASSERT_EQ(Request(IOCTL_SET_EDSS1_PARAMS, &defaults, sizeof defaults), STATUS_SUCCESS);
  EXPECT_TRUE(TrunkMessages(0).empty());
  ASSERT_EQ(LineParams(IOCTL_SET_E1_MONITOR_MODE, 0, 0, 2), STATUS_SUCCESS) << "the ring has room again";
}

TEST_F(E1Requests, TheVoiceSynchroNamesTheClockSource) {
  OpenNx();
  TrunkMessages(1);
  const TE1VoiceSynchroParams params{nx_, 1, 0, 1};
  ASSERT_EQ(Request(IOCTL_SET_E1_VOICE_SYNCHRO, &params, sizeof params), STATUS_SUCCESS);
  const std::vector<qboard::E1Message> sent = TrunkMessages(1);
  ASSERT_EQ(sent.size(), 1u);
  // The clock source is at byte 12, whose mask bit would be 16. It is sent one higher than asked:
  // 1 becomes 2 here, and 0 becomes 1 in the next test.
  EXPECT_EQ(sent[0].payload, (Bytes{16, 2, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 2, 0, 0, 0}));
}

TEST_F(E1Requests, TheClockMasterStaysMasterWhenItsE1ClockSourceChanges) {
  qboard::Board& board = Board(kNxBoard);
  TOpenBoardParams params{};
  // OpenBoard takes no opening parameters, so this test opens the board itself to switch H.100 on.
  params.dwH100Enable = 1;
  TOpenBoardResult opened{};
  ASSERT_EQ(driver_->Open(static_cast<ULONG>(board.Placement().portBase),
                          system_test::ReadImage(system_test::ImageNameFor(board.Desc().model)), &opened, params),
            STATUS_SUCCESS);
  nx_ = opened.dwBoardHandle;
  ASSERT_EQ(driver_->StartInterrupt(), STATUS_SUCCESS);
  const TE1VoiceSynchroParams synchro{nx_, 0, 0, 0};
  ASSERT_EQ(Request(IOCTL_SET_E1_VOICE_SYNCHRO, &synchro, sizeof synchro), STATUS_SUCCESS);
  TBoardProperties props{};
  // Read after the request, to show that the new clock source did not take the master role away.
  ASSERT_EQ(driver_->Control(IOCTL_GET_BOARD_PROPERTIES, &nx_, sizeof nx_, &props, sizeof props).status,
            STATUS_SUCCESS);
  EXPECT_EQ(props.dwH100Present, 1u);
  EXPECT_EQ(props.dwH100Master, 1u);
  const std::vector<qboard::E1Message> sent = TrunkMessages(0);
  ASSERT_FALSE(sent.empty());
  // The opening messages were not dropped here, so the request's own message is the last one.
  EXPECT_EQ(WordAt(sent.back().payload, 12), 1u) << "its own clock";
}

TEST_F(E1Requests, AnSs7BoardGetsItsDefaultsAndOnlyChangedFields) {
  OpenNx("QuillNX_SS7.bin");
  Ticks(2);
  std::vector<qboard::E1Message> sent;
  for (const qboard::E1Message& m : qboard::E1Received(Board(kNxBoard))) {
    if (m.trunk == 0 && m.line < 0) sent.push_back(m);
  }
  // The three opening messages that an EDSS1 board gets too, then one with the SS7 parameters.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(WordAt(sent[0].payload, 8), 2u) << "SS7";
  // 8 bytes of header, 4 of mask and 14 fields of 4 bytes make 68. Field n stands at 12 + 4n, so
  // OPC, field 0, is at 12 and field 9 at 48.
  ASSERT_EQ(sent[3].payload.size(), 68u);
  EXPECT_EQ(sent[3].type, 9);
  // The 14 low bits: at opening every field counts as changed.
  EXPECT_EQ(WordAt(sent[3].payload, 8), 0x3FFFu);
  EXPECT_EQ(WordAt(sent[3].payload, 12), 1u) << "OPC";
  EXPECT_EQ(WordAt(sent[3].payload, 48), 1040u) << "BackwardInd";
  qboard::ClearE1Received(Board(kNxBoard));

  // The values the board got at opening, so the two fields changed below are the only differences.
  TSs7Params params{nx_, 0, 0, 1, 2, 2, 0, 0, 0, 10, 3, 96, 1040, 1, 0, 0, 0};
  params.dwDpc = 77;
  params.dwTmr = 9;
  ASSERT_EQ(Request(IOCTL_SET_SS7_PARAMS, &params, sizeof params), STATUS_SUCCESS);
  ASSERT_EQ(Request(IOCTL_SET_SS7_PARAMS, &params, sizeof params), STATUS_SUCCESS);
  sent = TrunkMessages(0);
  ASSERT_EQ(sent.size(), 1u) << "the same fields again send nothing";
  // Bit 1 is the DPC and bit 7 the Tmr. The DPC therefore stands at 12 + 4 * 1 = 16.
  EXPECT_EQ(WordAt(sent[0].payload, 8), (1u << 1) | (1u << 7));
  EXPECT_EQ(WordAt(sent[0].payload, 16), 77u);

  // 2 to the power of 14, one more than a 14-bit point code can hold.
  params.dwOpc = 16384;
  EXPECT_EQ(Request(IOCTL_SET_SS7_PARAMS, &params, sizeof params), STATUS_INVALID_PARAMETER);
  // A valid EDSS1 record, refused because this board runs SS7.
  const TEdss1Params edss1 = Edss1();
  EXPECT_EQ(Request(IOCTL_SET_EDSS1_PARAMS, &edss1, sizeof edss1), STATUS_ILLEGAL_FUNCTION);
}

}  // namespace
