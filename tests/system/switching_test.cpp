// Line switching, conferences and the H.100 bus through the whole stack: requests go through
// the Win32 layer to the driver module, and the simulated DSPs of two QuillMX boards on one
// H.100 bus keep the links, conference members, bus slots and clock modes they are told.
#include <windows.h>

#include <ntstatus.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <qboard/board.h>
#include <qboard/e1_trunks.h>
#include <qboard/line_scenario.h>
#include <qboard/switch_firmware.h>
#include <qboard/voice_firmware.h>
#include <quill/e1_records.h>
#include <quill/h100_records.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>
#include <quill/line_records.h>
#include <quill/switching_records.h>
#include <quill/voice_formats.h>

#include "board_driver.h"
#include "quillhost/testhost.h"
#include "voice_device.h"

namespace {

using system_test::Driver;

constexpr uint32_t kInterfaces = 4;
constexpr ULONG kMulaw = 2;

// Two QuillMX boards with one phone and three exchange lines each, both on the H.100 bus.
qboard::MachineDesc TwoBoardsOnTheBus() {
  qboard::MachineDesc m;
  for (uint32_t i = 0; i < 2; ++i) {
    qboard::BoardDesc b;
    b.model = qboard::BoardModel::QuillMX;
    b.attics = {{qboard::AtticKind::FXS, 1}, {qboard::AtticKind::FXO, 3}};
    // The boards get different factory numbers, 0x00171001 and 0x00171002.
    b.factoryNumber = 0x00171001 + i;
    b.h100 = true;
    b.h100Lines = kInterfaces;
    m.boards.push_back(b);
  }
  qboard::NormaliseMachine(m);
  return m;
}

// What the driver answered when a board was opened, with its line numbers sorted by kind.
// OpenBoard fills it, and the numbers are good only for that open; once the board is closed the
// handle in it is stale, which the tests that call Close have to respect.
struct OpenedBoard {
  TOpenBoardResult result{};
  std::vector<ULONG> fxo;
  std::vector<ULONG> h100;  // with dwH100Lines: the bus interfaces as lines, the board's last
  ULONG handle() const { return result.dwBoardHandle; }
  // Pool interfaces are numbered straight after the board's own lines: with a line count of 4,
  // Interface(0) is 4 and Interface(3) is 7. When the interfaces are opened as lines the count
  // already includes them, so those tests use the h100 list instead.
  ULONG Interface(uint32_t index) const { return result.dwLineCount + index; }
};

// Opens both boards through one driver handle before each test. Requests go out through the
// helpers below and give back only their status; the effect is then read from the simulated DSP
// with Switch(), so a test checks both the driver's answer and what reached the board.
class Switching : public quillhost::HostTest {
 protected:
  Switching() : HostTest({.driver = {.modulePath = QUILLMX_MODULE}, .machine = TwoBoardsOnTheBus()}) {}

  // An ASSERT in a called function leaves only that function, so the fatal flag is tested after
  // the base set-up and after each board. Without this the set-up would go on with no driver or
  // with an empty board result.
  void SetUp() override {
    HostTest::SetUp();
    if (HasFatalFailure()) return;
    driver_ = std::make_unique<Driver>();
    ASSERT_TRUE(driver_->ok());
    for (size_t i = 0; i < 2; ++i) {
      OpenBoard(i, OpenParams(i));
      if (HasFatalFailure()) return;
    }
    // The interrupt is started once, after both boards are open, and the two ticks let the
    // commands queued by the opening reach the DSPs before a test looks at them.
    ASSERT_EQ(driver_->StartInterrupt(), STATUS_SUCCESS);
    Ticks(2);
  }
  void TearDown() override {
    // The driver object goes first, while the host that serves its requests still stands.
    driver_.reset();
    HostTest::TearDown();
  }

  // Hook for derived fixtures. The zeroed default leaves the clock choice to the driver and keeps
  // the bus interfaces in its pool. OpenBoard sets dwH100Enable on its own copy afterwards, so an
  // override need not.
  virtual TOpenBoardParams OpenParams(size_t) { return {}; }

  // Opens one board with the firmware image that belongs to its model and sorts the returned lines
  // by kind. On failure the load trace is printed, and the lists keep whatever they held before.
  void OpenBoard(size_t index, TOpenBoardParams params) {
    qboard::Board& board = Board(index);
    params.dwH100Enable = 1;
    OpenedBoard& opened = boards_[index];
    ASSERT_EQ(driver_->Open(static_cast<ULONG>(board.Placement().portBase),
                           system_test::ReadImage(system_test::ImageNameFor(board.Desc().model)), &opened.result,
                           params),
              STATUS_SUCCESS)
        << driver_->Debug().dwLoadTrace;
    // Both lists are emptied first, so that opening the same index again would not append to the
    // numbers of the earlier open.
    opened.fxo.clear();
    for (ULONG l = 0; l < opened.result.dwLineCount; ++l) {
      if (opened.result.bLineKind[l] == LINE_KIND_FXO) opened.fxo.push_back(l);
    }
    ASSERT_EQ(opened.fxo.size(), 3u);
    // Stays empty unless the board was opened with dwH100Lines, because otherwise the interfaces
    // are not among the counted lines.
    opened.h100.clear();
    for (ULONG l = 0; l < opened.result.dwLineCount; ++l) {
      if (opened.result.bLineKind[l] == LINE_KIND_H100) opened.h100.push_back(l);
    }
  }

  qboard::Board& Board(size_t index) { return host_.host().boards()->GetBoard(index); }
  void Ticks(int count) { system_test::RunTicks(host_, count); }

  // Sends a fixed-size record as the whole input and expects no output; only the status comes
  // back.
  template <class TRecord>
  NTSTATUS Send(DWORD code, const TRecord& record) {
    return driver_->Control(code, &record, sizeof record, nullptr, 0).status;
  }
  // The input length follows the number of values, so {1} sends the record with one value and an
  // empty list would send none. The values must fit into dwValue.
  NTSTATUS LineRequest(const OpenedBoard& board, ULONG line, DWORD code, std::vector<ULONG> values) {
    TLineParams params{};
    params.dwBoardHandle = board.handle();
    params.dwLine = line;
    for (size_t i = 0; i < values.size(); ++i) params.dwValue[i] = values[i];
    return driver_->Control(code, &params, LINE_PARAMS_SIZE(static_cast<ULONG>(values.size())), nullptr, 0).status;
  }
  // The status record starts zeroed, so a request that writes nothing reads as a line with no
  // state bits set.
  ULONG LineState(const OpenedBoard& board, ULONG line) {
    TLineParams params{};
    params.dwBoardHandle = board.handle();
    params.dwLine = line;
    params.dwValue[0] = 1;
    TLineStatus status{};
    driver_->Control(IOCTL_GET_LINE_STATUS, &params, LINE_PARAMS_SIZE(1), &status, sizeof status);
    return status.dwState;
  }
  // Seizes the exchange line and waits until its call is active.
  void Seize(const OpenedBoard& board, ULONG line) {
    ASSERT_EQ(LineRequest(board, line, IOCTL_SET_HOOK, {1}), STATUS_SUCCESS);
    // The state is read before each tick, so a line that is already active costs no time. After
    // 100 ticks the loop simply ends, and the assertion behind it reports the line that never
    // became active.
    for (int tick = 0; tick < 100 && (LineState(board, line) & LINE_STATUS_ACTIVE) == 0; ++tick) Ticks(1);
    ASSERT_NE(LineState(board, line) & LINE_STATUS_ACTIVE, 0u);
  }
  // The simulated DSP's switch state of a board, once the queued commands have reached it.
  qboard::SwitchFirmware Switch(size_t index) {
    // Requests only queue their DSP commands, hence the ticks before the state is read. The result
    // is a copy: later requests do not show in it, and a test has to call again to see them.
    Ticks(2);
    qboard::SwitchFirmware state;
    Board(index).WithFirmware([&](qboard::Firmware& fw) { state = fw.Model<qboard::SwitchFirmware>(); });
    return state;
  }

  // The board's one allocated voice resource.
  std::optional<uint32_t> VoiceResource(size_t index) {
    // Walks the resources until the first null one and keeps the last allocated one, so the answer
    // is unambiguous only while a single resource is in use. It runs no ticks, unlike Switch();
    // the caller must have let the allocation reach the DSP, which Seize does on the way.
    std::optional<uint32_t> found;
    Board(index).WithFirmware([&](qboard::Firmware& fw) {
      const qboard::VoiceFirmware& voice = fw.Model<qboard::VoiceFirmware>();
      for (uint32_t r = 0; voice.Resource(r) != nullptr; ++r) {
        if (voice.Resource(r)->allocated) found = r;
      }
    });
    return found;
  }
  // Makes or ends the feed from src to dst on one board. Option 1 also moves the recording source
  // of dst.
  NTSTATUS LinkLines(const OpenedBoard& board, ULONG on, ULONG src, ULONG dst, ULONG option = 0) {
    return Send(IOCTL_LINK_LINES, TLinkLinesParams{board.handle(), on, src, dst, option});
  }
  // The record names the destination first and the source second, the reverse of this helper's
  // arguments. Both lines are given with their own board handle, so they may lie on different
  // boards.
  NTSTATUS Commute(const OpenedBoard& src, ULONG srcLine, const OpenedBoard& dst, ULONG dstLine, ULONG on) {
    return Send(IOCTL_SET_COMMUTATION, TCommutationParams{dst.handle(), dstLine, src.handle(), srcLine, on, 0});
  }
  TBoardProperties Properties(const OpenedBoard& board) {
    TLineParams params{};
    params.dwBoardHandle = board.handle();
    TBoardProperties props{};
    driver_->Control(IOCTL_GET_BOARD_PROPERTIES, &params, LINE_PARAMS_SIZE(0), &props, sizeof props);
    return props;
  }
  ULONG TotalTmsLoad(const OpenedBoard& board) {
    const ULONG handle = board.handle();
    TTmsLoadInfo info{};
    driver_->Control(IOCTL_GET_TMS_LOAD, &handle, sizeof handle, &info, sizeof info);
    ULONG sum = 0;
    // Adds up at most 13 loads, even if the returned count is larger. Callers compare two sums,
    // one taken before and one after a request, and do not rely on the absolute value.
    for (ULONG i = 0; i < info.dwTmsCount && i < 13; ++i) sum += info.dwTmsLoad[i];
    return sum;
  }
  // Puts an ordinary line on a bus time slot through an interface line from the pool. With receive
  // 1 the line hears the slot, with 0 it sends on it; connect 0 ends that one direction.
  NTSTATUS H100Commute(const OpenedBoard& board, ULONG line, ULONG connect, ULONG receive, ULONG stream, ULONG slot) {
    TH100CommutationParams params{};
    params = {board.handle(), line, connect, receive, stream, slot, 0, {}};
    return Send(IOCTL_H100_SET_COMMUTATION, params);
  }
  // Takes the same arguments as H100Commute, but the line must itself be an H.100 line, so no
  // interface is drawn from the pool.
  NTSTATUS H100LineProperties(const OpenedBoard& board, ULONG line, ULONG connect, ULONG receive, ULONG stream,
                              ULONG slot) {
    TH100LineProperties props{};
    props = {board.handle(), line, connect, receive, stream, slot, {}};
    return Send(IOCTL_H100_SET_LINE_PROPERTIES, props);
  }
  NTSTATUS Conference(const OpenedBoard& board, ULONG line, ULONG conference, ULONG operation) {
    return Send(IOCTL_SET_CONFERENCE, TConferenceParams{board.handle(), line, conference, operation});
  }

  std::unique_ptr<Driver> driver_;
  OpenedBoard boards_[2];
};

// A line has one feeder at a time. Naming the current feeder again is accepted, another feeder is
// refused as busy, and an unlink must name the feeder that is really there. The two unlink errors
// differ: a wrong source is an invalid parameter, no link at all is an illegal function.
TEST_F(Switching, LinesOfOneBoardLinkAndUnlinkOnTheSwitch) {
  const OpenedBoard& b = boards_[0];
  const ULONG a = b.fxo[0], d = b.fxo[1], c = b.fxo[2];
  EXPECT_EQ(LinkLines(b, 1, a, d), STATUS_ILLEGAL_FUNCTION);  // neither line is in a call
  Seize(b, a);
  Seize(b, d);
  Seize(b, c);
  // The next request differs only in the option and succeeds, so the refusal here is due to the
  // value 16 and not to the state of the lines.
  EXPECT_EQ(LinkLines(b, 1, a, d, 16), STATUS_INVALID_PARAMETER);
  ASSERT_EQ(LinkLines(b, 1, a, d), STATUS_SUCCESS);
  EXPECT_EQ(Switch(0).SourceOf(d), a);
  EXPECT_EQ(LinkLines(b, 1, a, d), STATUS_SUCCESS);   // the same feeder again
  EXPECT_EQ(LinkLines(b, 1, c, d), STATUS_DEVICE_BUSY);
  EXPECT_EQ(LinkLines(b, 0, c, d), STATUS_INVALID_PARAMETER);
  ASSERT_EQ(LinkLines(b, 0, a, d), STATUS_SUCCESS);
  EXPECT_FALSE(Switch(0).SourceOf(d));
  EXPECT_EQ(LinkLines(b, 0, a, d), STATUS_ILLEGAL_FUNCTION);
}

// Line a is a source twice and a destination once (a to c, a to d, d to a), so one hang-up has to
// clear links in both roles, while c and d stay in their calls.
TEST_F(Switching, HangingUpTakesTheLinesLinksAway) {
  const OpenedBoard& b = boards_[0];
  const ULONG a = b.fxo[0], d = b.fxo[1];
  Seize(b, a);
  Seize(b, d);
  const ULONG c = b.fxo[2];
  Seize(b, c);
  ASSERT_EQ(LinkLines(b, 1, a, c), STATUS_SUCCESS);  // a feeds two lines
  ASSERT_EQ(LinkLines(b, 1, a, d), STATUS_SUCCESS);
  ASSERT_EQ(LinkLines(b, 1, d, a), STATUS_SUCCESS);
  ASSERT_EQ(LineRequest(b, a, IOCTL_SET_HOOK, {0}), STATUS_SUCCESS);
  const qboard::SwitchFirmware sw = Switch(0);
  EXPECT_FALSE(sw.SourceOf(a));
  EXPECT_FALSE(sw.SourceOf(d));
  EXPECT_FALSE(sw.SourceOf(c));
  // With a back in a call, the refused unlink can only mean that no link is left, and the new link
  // that follows needs both calls.
  Seize(b, a);
  EXPECT_EQ(LinkLines(b, 0, a, d), STATUS_ILLEGAL_FUNCTION);  // the driver forgot the link too
  EXPECT_EQ(LinkLines(b, 1, a, d), STATUS_SUCCESS);
}

// Follows the source of one recording through a link and its end: it is the plain line before, the
// marked line while the link stands, and the plain line again afterwards.
TEST_F(Switching, WithTheRecordOptionALinkedLineRecordsItsIcosOutput) {
  const OpenedBoard& b = boards_[0];
  const ULONG a = b.fxo[0], d = b.fxo[1], c = b.fxo[2];
  ASSERT_EQ(LineRequest(b, d, IOCTL_SET_RECORD_MODE, {kMulaw}), STATUS_SUCCESS);
  Seize(b, a);
  Seize(b, d);
  Seize(b, c);
  const std::optional<uint32_t> resource = VoiceResource(0);
  ASSERT_TRUE(resource);
  // The switch knows a voice resource as a destination by its number with 0x8000 set, so resource
  // 3 is looked up as 0x8003.
  const uint32_t voice = *resource | 0x8000;
  EXPECT_EQ(Switch(0).SourceOf(voice), d);
  ASSERT_EQ(LinkLines(b, 1, a, d, 1), STATUS_SUCCESS);
  EXPECT_EQ(Switch(0).SourceOf(voice), d | 0x4000);
  ASSERT_EQ(LinkLines(b, 0, a, d), STATUS_SUCCESS);
  EXPECT_EQ(Switch(0).SourceOf(voice), d);
  // A simplex link leaves the recording source alone.
  ASSERT_EQ(Send(IOCTL_SET_SIMPLEX_LINK, TSimplexLinkParams{b.handle(), 1, c, d, 0}), STATUS_SUCCESS);
  const qboard::SwitchFirmware sw = Switch(0);
  EXPECT_EQ(sw.SourceOf(d), c);
  EXPECT_EQ(sw.SourceOf(voice), d);
}

TEST_F(Switching, ARefusedLinkLeavesTheRecordOptionAsItWasAndNoLineFeedsItself) {
  const OpenedBoard& b = boards_[0];
  const ULONG a = b.fxo[0], d = b.fxo[1], c = b.fxo[2];
  ASSERT_EQ(LineRequest(b, d, IOCTL_SET_RECORD_MODE, {kMulaw}), STATUS_SUCCESS);
  Seize(b, a);
  Seize(b, d);
  Seize(b, c);
  ASSERT_EQ(LinkLines(b, 1, a, d, 0), STATUS_SUCCESS);
  EXPECT_EQ(LinkLines(b, 1, c, d, 1), STATUS_DEVICE_BUSY);
  EXPECT_EQ(Commute(b, c, b, d, 1), STATUS_DEVICE_BUSY);
  EXPECT_EQ(LinkLines(b, 1, d, d, 1), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Commute(b, c, b, c, 1), STATUS_INVALID_PARAMETER);
  constexpr ULONG kGsm = 1;
  ASSERT_EQ(LineRequest(b, d, IOCTL_SET_RECORD_MODE, {kGsm}), STATUS_SUCCESS);  // the recording source again
  const std::optional<uint32_t> resource = VoiceResource(0);
  ASSERT_TRUE(resource);
  const qboard::SwitchFirmware sw = Switch(0);
  EXPECT_EQ(sw.SourceOf(*resource | 0x8000), d) << "the option of the refused links was not kept";
  EXPECT_EQ(sw.SourceOf(d), a);
  EXPECT_EQ(sw.SourceOf(c), std::nullopt);
}

// Runs with no line seized, which is where this request differs from LinkLines. The rules for a
// second feeder, a wrong source and a missing link are the same.
TEST_F(Switching, SimplexLinkSetsAndClearsTheOneWayLink) {
  const OpenedBoard& b = boards_[0];
  const ULONG a = b.fxo[0], d = b.fxo[1], c = b.fxo[2];
  const auto simplex = [&](ULONG on, ULONG src, ULONG dst) {
    return Send(IOCTL_SET_SIMPLEX_LINK, TSimplexLinkParams{b.handle(), on, src, dst, 0});
  };
  EXPECT_EQ(simplex(0, a, d), STATUS_ILLEGAL_FUNCTION);
  ASSERT_EQ(simplex(1, a, d), STATUS_SUCCESS);  // no call needed
  EXPECT_EQ(Switch(0).SourceOf(d), a);
  EXPECT_EQ(simplex(1, c, d), STATUS_DEVICE_BUSY);
  EXPECT_EQ(simplex(0, c, d), STATUS_INVALID_PARAMETER);
  ASSERT_EQ(simplex(0, a, d), STATUS_SUCCESS);
  EXPECT_FALSE(Switch(0).SourceOf(d));
}

// The path is line a, interface 0 of the source board, the bus, interface 0 of the other board,
// line d. Each hop is checked on the DSP that owns it, and after the unlink each must be gone, or
// interface lines would leak from the pools.
TEST_F(Switching, LinesOfTwoBoardsLinkOverTheBus) {
  const OpenedBoard& src = boards_[0];
  const OpenedBoard& dst = boards_[1];
  const ULONG a = src.fxo[0], d = dst.fxo[0];
  Seize(src, a);
  Seize(dst, d);
  ASSERT_EQ(Commute(src, a, dst, d, 1), STATUS_SUCCESS);
  qboard::SwitchFirmware sending = Switch(0), receiving = Switch(1);
  // The source's interface line takes its signal and sends it on (source handle, bus index).
  EXPECT_EQ(sending.SourceOf(src.Interface(0)), a);
  EXPECT_EQ(sending.H100Interface(0).send, (qboard::H100SlotLink{src.handle(), 0}));
  EXPECT_EQ(receiving.H100Interface(0).receive, (qboard::H100SlotLink{src.handle(), 0}));
  EXPECT_EQ(receiving.SourceOf(d), dst.Interface(0));
  // Line d already has a feeder here, yet the answer concerns the missing call of the new source:
  // the call state is judged before the occupied destination. Once that line is seized, the same
  // request gets the busy answer.
  EXPECT_EQ(Commute(src, src.fxo[1], dst, d, 1), STATUS_ILLEGAL_FUNCTION);  // that line is not in a call
  Seize(src, src.fxo[1]);
  EXPECT_EQ(Commute(src, src.fxo[1], dst, d, 1), STATUS_DEVICE_BUSY);
  EXPECT_EQ(Commute(src, src.fxo[1], dst, d, 0), STATUS_INVALID_PARAMETER);

  ASSERT_EQ(Commute(src, a, dst, d, 0), STATUS_SUCCESS);
  sending = Switch(0);
  receiving = Switch(1);
  EXPECT_FALSE(sending.SourceOf(src.Interface(0)));
  EXPECT_FALSE(receiving.SourceOf(d));
  EXPECT_EQ(sending.ActiveH100Interfaces(), 0u);
  EXPECT_EQ(receiving.ActiveH100Interfaces(), 0u);
  // Both interface lines went back to their pools: the next link takes bus index 0 again.
  ASSERT_EQ(Commute(src, src.fxo[1], dst, d, 1), STATUS_SUCCESS);
  EXPECT_EQ(Switch(1).H100Interface(0).receive, (qboard::H100SlotLink{src.handle(), 0}));
}

// Only the source hangs up; the destination keeps its call on the other board. The driver must
// still clear the far side, since nobody sends that board a request of its own.
TEST_F(Switching, HangingUpTheSourceEndsALinkToAnotherBoard) {
  const OpenedBoard& src = boards_[0];
  const OpenedBoard& dst = boards_[1];
  Seize(src, src.fxo[0]);
  Seize(dst, dst.fxo[0]);
  ASSERT_EQ(Commute(src, src.fxo[0], dst, dst.fxo[0], 1), STATUS_SUCCESS);
  ASSERT_EQ(LineRequest(src, src.fxo[0], IOCTL_SET_HOOK, {0}), STATUS_SUCCESS);
  EXPECT_FALSE(Switch(1).SourceOf(dst.fxo[0]));
  EXPECT_EQ(Switch(0).ActiveH100Interfaces(), 0u);
  EXPECT_EQ(Switch(1).ActiveH100Interfaces(), 0u);
}

// Requests that link lines across the two boards in both directions, conference requests
// on both, and a phone of the second board that hangs up while it feeds a line of the
// first (the DPC's hang-up reaches the lower board) run at once.
TEST_F(Switching, LinksConferencesAndHangUpsOnTwoBoardsAtOnceLeaveNothingOnTheBus) {
  const OpenedBoard& a = boards_[0];
  const OpenedBoard& b = boards_[1];
  ULONG phone = 0;
  while (phone < b.result.dwLineCount && b.result.bLineKind[phone] != LINE_KIND_FXS) ++phone;
  ASSERT_LT(phone, b.result.dwLineCount);
  for (const OpenedBoard* board : {&a, &b}) {
    for (ULONG line : board->fxo) Seize(*board, line);
  }
  std::atomic<bool> stop{false};
  std::thread commuter([&] {
    while (!stop) {
      Commute(b, b.fxo[1], a, a.fxo[1], 1);
      Commute(a, a.fxo[0], b, b.fxo[0], 1);
      Commute(b, b.fxo[1], a, a.fxo[1], 0);
      Commute(a, a.fxo[0], b, b.fxo[0], 0);
    }
  });
  std::thread conferencer([&] {
    while (!stop) {
      Conference(a, a.fxo[1], 7, CONFERENCE_ADD);
      Conference(b, b.fxo[0], 7, CONFERENCE_ADD);
      Conference(b, b.fxo[2], 7, CONFERENCE_ADD);
      Conference(a, a.fxo[1], 7, CONFERENCE_REMOVE);
      Conference(b, b.fxo[2], 7, CONFERENCE_REMOVE_ALL);
    }
  });
  const auto until = [&](bool active) {
    for (int tick = 0; tick < 100 && ((LineState(b, phone) & LINE_STATUS_ACTIVE) != 0) != active; ++tick) Ticks(1);
  };
  for (int round = 0; round < 20; ++round) {
    qboard::AnswerLine(Board(1), phone);
    until(true);
    Commute(b, phone, a, a.fxo[2], 1);
    Ticks(1);
    qboard::HangUpLine(Board(1), phone);
    until(false);
  }
  stop = true;
  commuter.join();
  conferencer.join();

  Conference(b, b.fxo[0], 7, CONFERENCE_REMOVE_ALL);
  for (const OpenedBoard* board : {&a, &b}) {
    for (ULONG line : board->fxo) EXPECT_EQ(LineRequest(*board, line, IOCTL_SET_HOOK, {0}), STATUS_SUCCESS);
  }
  EXPECT_EQ(Switch(0).ActiveH100Interfaces(), 0u);
  EXPECT_EQ(Switch(1).ActiveH100Interfaces(), 0u);
}

// Members are lines in a call, each at most once, and a member cannot be linked as well. The
// board's conference stays open while one member is left and closes with the last, whether that
// one is removed by request or hangs up.
TEST_F(Switching, ConferenceMembersOfOneBoardShareItsBoardConference) {
  const OpenedBoard& b = boards_[0];
  Seize(b, b.fxo[0]);
  Seize(b, b.fxo[1]);
  EXPECT_EQ(Conference(b, b.fxo[0], 120, CONFERENCE_ADD), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Conference(b, b.fxo[0], 8, CONFERENCE_ADD), STATUS_INVALID_PARAMETER);  // the board has 8 servers
  EXPECT_EQ(Conference(b, b.fxo[2], 1, CONFERENCE_ADD), STATUS_ILLEGAL_FUNCTION);   // not in a call
  ASSERT_EQ(Conference(b, b.fxo[0], 1, CONFERENCE_ADD), STATUS_SUCCESS);
  ASSERT_EQ(Conference(b, b.fxo[1], 1, CONFERENCE_ADD), STATUS_SUCCESS);
  EXPECT_EQ(Conference(b, b.fxo[1], 1, CONFERENCE_ADD), STATUS_DEVICE_BUSY);
  EXPECT_EQ(LinkLines(b, 1, b.fxo[0], b.fxo[1]), STATUS_DEVICE_BUSY);
  qboard::SwitchFirmware sw = Switch(0);
  EXPECT_EQ(sw.ConferenceMembers(1), (std::set<uint32_t>{b.fxo[0], b.fxo[1]}));
  EXPECT_EQ(sw.ActiveH100Interfaces(), 0u);  // one board: no pair

  ASSERT_EQ(Conference(b, b.fxo[0], 1, CONFERENCE_REMOVE), STATUS_SUCCESS);
  EXPECT_EQ(Conference(b, b.fxo[0], 1, CONFERENCE_REMOVE), STATUS_INVALID_PARAMETER);
  // One member is still in, so the DSP must not have been told to close the conference yet.
  EXPECT_TRUE(Switch(0).ClosedConferences().empty());
  ASSERT_EQ(LineRequest(b, b.fxo[1], IOCTL_SET_HOOK, {0}), STATUS_SUCCESS);  // hang-up takes the last one out
  sw = Switch(0);
  EXPECT_TRUE(sw.ConferenceMembers(1).empty());
  EXPECT_EQ(sw.ClosedConferences(), std::vector<uint32_t>{1});
  EXPECT_EQ(Conference(b, b.fxo[0], 1, CONFERENCE_REMOVE_ALL), STATUS_INVALID_PARAMETER);  // no longer in use
}

TEST_F(Switching, ALineInAConferenceNeitherRecordsNorPlaysNorChangesItsIcosResource) {
  const OpenedBoard& b = boards_[0];
  const ULONG line = b.fxo[0];
  Seize(b, line);
  ASSERT_EQ(Conference(b, line, 2, CONFERENCE_ADD), STATUS_SUCCESS);
  system_test::VoiceDevice device(b.handle(), line);
  ASSERT_TRUE(device.ok()) << device.error();
  const ULONG load = TotalTmsLoad(b);
  const std::vector<uint8_t> data(320, 0x55);
  const auto deviceIo = [&](bool write) {
    system_test::VoiceDevice::Io io;
    if (write) {
      device.StartWrite(&io, 0, kMulaw, data);
    } else {
      device.StartRead(&io, 8 + 320);
    }
    system_test::VoiceDevice::Wait(&io);
    return io.status();
  };
  const struct {
    const char* name;
    std::function<NTSTATUS()> request;
  } cases[] = {
      {"voice device read", [&] { return deviceIo(false); }},
      {"get voice data",
       [&] {
         TLineParams params{b.handle(), line, {}};
         uint8_t out[400];
         return driver_->Control(IOCTL_GET_VOICE_DATA, &params, LINE_PARAMS_SIZE(0), out, sizeof out).status;
       }},
      {"put voice data",
       [&] {
         const TPutVoiceDataParams64 params{b.handle(), line, kMulaw, reinterpret_cast<ULONG64>(data.data()),
                                            ULONG(data.size())};
         return Send(IOCTL_PUT_VOICE_DATA, params);
       }},
      {"put voice data ex",
       [&] {
         std::vector<uint8_t> in(sizeof(TPutVoiceDataExHeader) + data.size());
         const TPutVoiceDataExHeader header{b.handle(), line, kMulaw, ULONG(data.size())};
         std::memcpy(in.data(), &header, sizeof header);
         std::memcpy(in.data() + sizeof header, data.data(), data.size());
         return driver_->Control(IOCTL_PUT_VOICE_DATA_EX, in.data(), DWORD(in.size()), nullptr, 0).status;
       }},
      {"voice device write", [&] { return deviceIo(true); }},
      {"record mode", [&] { return LineRequest(b, line, IOCTL_SET_RECORD_MODE, {kMulaw}); }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.request(), STATUS_ILLEGAL_FUNCTION) << c.name;
  for (ULONG on : {0u, 1u}) {
    const TEchoCancellerParams echo{b.handle(), line, on, 0, 0, 0, 0};
    EXPECT_EQ(driver_->Control(IOCTL_SET_ECHO_CANCELLER, &echo, 16, nullptr, 0).status, STATUS_SUCCESS);
  }
  EXPECT_EQ(TotalTmsLoad(b), load) << "no voice resource, and the ICOS resource stays as it was";
  EXPECT_FALSE(VoiceResource(0));
}

// While one board has members its conference needs no bus. The first member from the other board
// brings a pair of interface lines, one on each board, and the pair lasts until one of the boards
// has no member left.
TEST_F(Switching, AConferenceAcrossBoardsJoinsThemWithOnePair) {
  const OpenedBoard& a = boards_[0];
  const OpenedBoard& b = boards_[1];
  Seize(a, a.fxo[0]);
  Seize(a, a.fxo[1]);
  Seize(b, b.fxo[0]);
  ASSERT_EQ(Conference(a, a.fxo[0], 3, CONFERENCE_ADD), STATUS_SUCCESS);
  ASSERT_EQ(Conference(b, b.fxo[0], 3, CONFERENCE_ADD), STATUS_SUCCESS);
  ASSERT_EQ(Conference(a, a.fxo[1], 3, CONFERENCE_ADD), STATUS_SUCCESS);  // the pair exists: no second one
  qboard::SwitchFirmware swA = Switch(0), swB = Switch(1);
  // Each board's interface line is in its board conference, sends the board's mix on
  // (its handle, its bus index) and receives the other board's.
  EXPECT_EQ(swA.ConferenceMembers(3), (std::set<uint32_t>{a.fxo[0], a.fxo[1], a.Interface(0)}));
  EXPECT_EQ(swB.ConferenceMembers(3), (std::set<uint32_t>{b.fxo[0], b.Interface(0)}));
  EXPECT_EQ(swA.ActiveH100Interfaces(), 1u);
  EXPECT_EQ(swB.ActiveH100Interfaces(), 1u);
  EXPECT_EQ(swA.H100Interface(0).send, (qboard::H100SlotLink{a.handle(), 0}));
  EXPECT_EQ(swA.H100Interface(0).receive, (qboard::H100SlotLink{b.handle(), 0}));
  EXPECT_EQ(swB.H100Interface(0).send, (qboard::H100SlotLink{b.handle(), 0}));
  EXPECT_EQ(swB.H100Interface(0).receive, (qboard::H100SlotLink{a.handle(), 0}));

  // The last member of board B leaves: the pair goes and B's board conference closes.
  ASSERT_EQ(Conference(b, b.fxo[0], 3, CONFERENCE_REMOVE), STATUS_SUCCESS);
  swA = Switch(0);
  swB = Switch(1);
  EXPECT_EQ(swA.ConferenceMembers(3), (std::set<uint32_t>{a.fxo[0], a.fxo[1]}));
  EXPECT_TRUE(swB.ConferenceMembers(3).empty());
  EXPECT_EQ(swA.ActiveH100Interfaces(), 0u);
  EXPECT_EQ(swB.ActiveH100Interfaces(), 0u);
  // Board A keeps its conference open because two of its own lines are still in it.
  EXPECT_TRUE(swA.ClosedConferences().empty());

  ASSERT_EQ(Conference(b, b.fxo[0], 3, CONFERENCE_ADD), STATUS_SUCCESS);
  // Asked through a line of board B, yet it also empties board A: the conference number is common
  // to both boards.
  ASSERT_EQ(Conference(b, b.fxo[0], 3, CONFERENCE_REMOVE_ALL), STATUS_SUCCESS);
  swA = Switch(0);
  swB = Switch(1);
  EXPECT_TRUE(swA.ConferenceMembers(3).empty());
  EXPECT_TRUE(swB.ConferenceMembers(3).empty());
  EXPECT_EQ(swA.ActiveH100Interfaces() + swB.ActiveH100Interfaces(), 0u);
  EXPECT_EQ(swA.ClosedConferences().size() + swB.ClosedConferences().size(), 1u);
}

// Joining can fail after the line has passed its own checks, because the pair needs a free
// interface on each board. The failure must leave nothing behind: no member on A, no interface
// taken on B, and B's own conference untouched.
TEST_F(Switching, AMemberWhoseBoardCannotJoinThePairLeavesAgain) {
  const OpenedBoard& a = boards_[0];
  const OpenedBoard& b = boards_[1];
  Seize(a, a.fxo[0]);
  Seize(b, b.fxo[0]);
  // Board A's four interface lines all send lines of A on the bus.
  for (ULONG line = 0; line < kInterfaces; ++line) {
    // Each sending line takes one interface, so four lines use up the pool. The slot number equals
    // the line number, which is why the disconnect below can give the same value for both.
    ASSERT_EQ(H100Commute(a, line, 1, 0, 9, line), STATUS_SUCCESS);
  }
  ASSERT_EQ(Conference(b, b.fxo[0], 4, CONFERENCE_ADD), STATUS_SUCCESS);
  EXPECT_EQ(Conference(a, a.fxo[0], 4, CONFERENCE_ADD), STATUS_NO_MORE_ENTRIES);
  const qboard::SwitchFirmware swA = Switch(0), swB = Switch(1);
  EXPECT_TRUE(swA.ConferenceMembers(4).empty());
  EXPECT_EQ(swB.ConferenceMembers(4), (std::set<uint32_t>{b.fxo[0]}));
  EXPECT_EQ(swB.ActiveH100Interfaces(), 0u);
  // The line is free to join again once an interface line is back in the pool.
  ASSERT_EQ(H100Commute(a, a.fxo[2], 0, 0, 9, a.fxo[2]), STATUS_SUCCESS);
  // The refused attempt did not leave the line marked as a member, or this would be answered as
  // busy.
  EXPECT_EQ(Conference(a, a.fxo[0], 4, CONFERENCE_ADD), STATUS_SUCCESS);
}

// Board A goes while its line is still a member. Its partner must lose the interface line but keep
// its member, and the conference has to remain usable for another line of B alone.
TEST_F(Switching, ClosingABoardFreesItsPartnersSideOfThePair) {
  const OpenedBoard& a = boards_[0];
  const OpenedBoard& b = boards_[1];
  Seize(a, a.fxo[0]);
  Seize(b, b.fxo[0]);
  Seize(b, b.fxo[1]);
  ASSERT_EQ(Conference(a, a.fxo[0], 5, CONFERENCE_ADD), STATUS_SUCCESS);
  ASSERT_EQ(Conference(b, b.fxo[0], 5, CONFERENCE_ADD), STATUS_SUCCESS);
  ASSERT_EQ(driver_->Close(a.handle()), STATUS_SUCCESS);
  qboard::SwitchFirmware swB = Switch(1);
  EXPECT_EQ(swB.ConferenceMembers(5), (std::set<uint32_t>{b.fxo[0]}));
  EXPECT_EQ(swB.ActiveH100Interfaces(), 0u);
  ASSERT_EQ(Conference(b, b.fxo[1], 5, CONFERENCE_ADD), STATUS_SUCCESS);
  EXPECT_EQ(Switch(1).ConferenceMembers(5), (std::set<uint32_t>{b.fxo[0], b.fxo[1]}));
}

// Whole clock mode words as the simulated DSP receives them. In the two-board tests kClockOwn goes
// with dwH100Master 1 and kClockSlave with 0.
constexpr uint32_t kClockSlave = 0x8F0A0000;
constexpr uint32_t kClockOwn = 0x8F8B0000;

// With the clock left to the driver, only the first board opened is master. Closing it moves the
// role to the other board with no further request, and both the DSP word and the reported property
// have to follow.
TEST_F(Switching, TheInterruptOwnerDrivesTheBusClockAndTheNextOneTakesOver) {
  EXPECT_EQ(Switch(0).ClockModeWord(), kClockOwn);
  EXPECT_EQ(Switch(1).ClockModeWord(), kClockSlave);
  EXPECT_EQ(Properties(boards_[0]).dwH100Master, 1u);
  EXPECT_EQ(Properties(boards_[1]).dwH100Master, 0u);
  ASSERT_EQ(driver_->Close(boards_[0].handle()), STATUS_SUCCESS);
  EXPECT_EQ(Switch(1).ClockModeWord(), kClockOwn);
  EXPECT_EQ(Properties(boards_[1]).dwH100Master, 1u);
}

// Uses board 1, which starts as the slave, so that the first request really changes its mode; the
// second takes clock and terminator back.
TEST_F(Switching, BoardModeRequestSetsClockAndTerminator) {
  const OpenedBoard& b = boards_[1];
  ASSERT_EQ(Send(IOCTL_H100_SET_BOARD_MODE, TH100BoardModeParams{b.handle(), 1, 1, {}}), STATUS_SUCCESS);
  qboard::SwitchFirmware sw = Switch(1);
  EXPECT_EQ(sw.ClockModeWord(), kClockOwn);
  EXPECT_EQ(sw.Terminator(), true);
  EXPECT_EQ(Properties(b).dwH100Master, 1u);
  ASSERT_EQ(Send(IOCTL_H100_SET_BOARD_MODE, TH100BoardModeParams{b.handle(), 0, 0, {}}), STATUS_SUCCESS);
  sw = Switch(1);
  EXPECT_EQ(sw.ClockModeWord(), kClockSlave);
  EXPECT_EQ(sw.Terminator(), false);
  EXPECT_EQ(Properties(b).dwH100Master, 0u);
}

// Receiving and sending are separate links of one line, but they share a single interface. It
// returns to the pool only after both have ended, and each disconnect must name the stream and
// slot it was connected with.
TEST_F(Switching, ALineReceivesAndSendsOnBusTimeSlotsThroughOneInterfaceLine) {
  const OpenedBoard& b = boards_[0];
  const ULONG line = b.fxo[0];
  ASSERT_EQ(H100Commute(b, line, 1, 1, 5, 7), STATUS_SUCCESS);  // no call needed on an exchange line
  EXPECT_EQ(H100Commute(b, line, 1, 1, 6, 8), STATUS_DEVICE_BUSY);
  // Line already holds a receive link, which blocked the request above; the sending direction is
  // still free, so this one is accepted.
  ASSERT_EQ(H100Commute(b, line, 1, 0, 6, 9), STATUS_SUCCESS);
  qboard::SwitchFirmware sw = Switch(0);
  EXPECT_EQ(sw.H100Interface(0).receive, (qboard::H100SlotLink{5, 7}));
  EXPECT_EQ(sw.H100Interface(0).send, (qboard::H100SlotLink{6, 9}));
  EXPECT_EQ(sw.SourceOf(line), b.Interface(0));
  EXPECT_EQ(sw.SourceOf(b.Interface(0)), line);

  // The link is on stream 5, slot 7. Slot 8 does not match, and the link must survive the refusal
  // for the next request to succeed.
  EXPECT_EQ(H100Commute(b, line, 0, 1, 5, 8), STATUS_INVALID_PARAMETER);
  ASSERT_EQ(H100Commute(b, line, 0, 1, 5, 7), STATUS_SUCCESS);
  sw = Switch(0);
  EXPECT_FALSE(sw.H100Interface(0).receive);
  EXPECT_FALSE(sw.SourceOf(line));
  EXPECT_EQ(sw.H100Interface(0).send, (qboard::H100SlotLink{6, 9}));
  ASSERT_EQ(H100Commute(b, line, 0, 0, 6, 9), STATUS_SUCCESS);
  EXPECT_EQ(Switch(0).ActiveH100Interfaces(), 0u);
  EXPECT_EQ(H100Commute(b, line, 0, 0, 6, 9), STATUS_ILLEGAL_FUNCTION);
}

TEST_F(Switching, ACommutationOutsideTheBusOrASecondSendIsRefusedAndLinksNothing) {
  const OpenedBoard& b = boards_[0];
  const ULONG line = b.fxo[0];
  const struct {
    ULONG receive, stream, slot;
  } outside[] = {{1, 32, 0}, {1, 0, 128}, {0, 255, 1}, {0, 3, 0x87}};
  for (const auto& c : outside) {
    EXPECT_EQ(H100Commute(b, line, 1, c.receive, c.stream, c.slot), STATUS_INVALID_PARAMETER)
        << c.receive << " " << c.stream << " " << c.slot;
  }
  EXPECT_EQ(Switch(0).ActiveH100Interfaces(), 0u);
  ASSERT_EQ(H100Commute(b, line, 1, 0, 31, 127), STATUS_SUCCESS);  // the last slot of the bus
  EXPECT_EQ(H100Commute(b, line, 1, 0, 6, 10), STATUS_DEVICE_BUSY);
  const qboard::SwitchFirmware sw = Switch(0);
  EXPECT_EQ(sw.H100Interface(0).send, (qboard::H100SlotLink{31, 127}));
  EXPECT_EQ(sw.ActiveH100Interfaces(), 1u);
  ASSERT_EQ(H100Commute(b, line, 0, 0, 31, 127), STATUS_SUCCESS);
  EXPECT_EQ(Switch(0).ActiveH100Interfaces(), 0u) << "the one send goes with its disconnect";
}

// Boards whose clock mode the caller gives, and whose bus interfaces are lines.
class SwitchingH100Lines : public Switching {
 protected:
  // A nonzero dwH100Mode keeps the board out of the driver's clock election, and dwH100Lines turns
  // its pool interfaces into lines that programs address themselves.
  TOpenBoardParams OpenParams(size_t) override {
    TOpenBoardParams params{};
    params.dwH100Mode = 1;
    params.dwH100Lines = 1;
    return params;
  }
  // The bus index of an H.100 line (the interfaces are the board's last lines).
  uint32_t Index(const OpenedBoard& b, ULONG line) { return line + kInterfaces - b.result.dwLineCount; }
};

// An empty word means that no clock command has reached the DSP at all, which is different from
// having been told to be a slave.
TEST_F(SwitchingH100Lines, WithNoBoardLeftToTheDriverNoClockIsElected) {
  EXPECT_FALSE(Switch(0).ClockModeWord());
  EXPECT_FALSE(Switch(1).ClockModeWord());
  EXPECT_EQ(Properties(boards_[0]).dwH100Master, 0u);
}

// A time slot has one sender but may have several receivers, the sender itself among them.
// Requests here act on the H.100 line directly, and only lines of that kind are accepted.
TEST_F(SwitchingH100Lines, H100LinesTakeBusSlotsDirectly) {
  const OpenedBoard& b = boards_[0];
  ASSERT_EQ(b.h100.size(), kInterfaces);
  const ULONG h0 = b.h100[0], h1 = b.h100[1];
  EXPECT_EQ(H100LineProperties(b, b.fxo[0], 1, 0, 3, 4), STATUS_ILLEGAL_FUNCTION);
  // Streams run from 0 to 31 and slots from 0 to 127, so 32 here and 128 below are each the first
  // value out of range.
  EXPECT_EQ(H100LineProperties(b, h0, 1, 0, 32, 4), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(H100LineProperties(b, h0, 1, 0, 3, 128), STATUS_INVALID_PARAMETER);
  // Stream 32 is out of range here too, but a disconnect is answered by the missing link and not
  // by the range.
  EXPECT_EQ(H100LineProperties(b, h0, 0, 0, 32, 4), STATUS_ILLEGAL_FUNCTION);  // nothing to disconnect
  ASSERT_EQ(H100LineProperties(b, h0, 1, 0, 3, 4), STATUS_SUCCESS);
  EXPECT_EQ(H100LineProperties(b, h0, 1, 0, 3, 5), STATUS_ILLEGAL_FUNCTION);  // already sending
  // h1 is idle, so what is busy is the slot: h0 already sends on stream 3, slot 4. Receiving from
  // that same slot is allowed straight after.
  EXPECT_EQ(H100LineProperties(b, h1, 1, 0, 3, 4), STATUS_DEVICE_BUSY);
  ASSERT_EQ(H100LineProperties(b, h1, 1, 1, 3, 4), STATUS_SUCCESS);
  ASSERT_EQ(H100LineProperties(b, h0, 1, 1, 3, 4), STATUS_SUCCESS);
  qboard::SwitchFirmware sw = Switch(0);
  EXPECT_EQ(sw.H100Interface(Index(b, h0)).send, (qboard::H100SlotLink{3, 4}));
  EXPECT_EQ(sw.H100Interface(Index(b, h0)).receive, (qboard::H100SlotLink{3, 4}));
  EXPECT_EQ(sw.H100Interface(Index(b, h1)).receive, (qboard::H100SlotLink{3, 4}));
  // The link is on stream 3, slot 4, yet zeros are accepted: this disconnect goes by line and
  // direction alone, unlike H100Commute, which insists on the matching slot.
  ASSERT_EQ(H100LineProperties(b, h0, 0, 0, 0, 0), STATUS_SUCCESS);
  EXPECT_FALSE(Switch(0).H100Interface(Index(b, h0)).send);
  EXPECT_EQ(H100LineProperties(b, h1, 1, 0, 3, 4), STATUS_SUCCESS);  // the slot is free again
  // A board with H.100 lines links no line through its interface pool.
  EXPECT_EQ(H100Commute(b, b.fxo[0], 1, 1, 5, 7), STATUS_ILLEGAL_FUNCTION);
}

// The DSP load serves as the measure of whether the resource is attached: it must rise with level
// mode 1 and return to exactly the earlier sum with 0, so nothing stays allocated.
TEST_F(SwitchingH100Lines, InterfaceParametersAttachAndDetachTheIcosResource) {
  const OpenedBoard& b = boards_[0];
  const ULONG h0 = b.h100[0];
  const auto params = [&](ULONG line, ULONG mask, ULONG level) {
    return Send(IOCTL_H100_SET_INT_PARAMS, TH100IntParams{b.handle(), line, mask, 0, 0, 0, level, {}});
  };
  // A mask that selects no parameter is refused, even though a level is given.
  EXPECT_EQ(params(h0, 0, 1), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(params(b.fxo[0], H100_INT_LEVEL_MODE, 1), STATUS_ILLEGAL_FUNCTION);
  const ULONG idle = TotalTmsLoad(b);
  ASSERT_EQ(params(h0, H100_INT_LEVEL_MODE, 1), STATUS_SUCCESS);
  EXPECT_GT(TotalTmsLoad(b), idle);
  ASSERT_EQ(params(h0, H100_INT_LEVEL_MODE, 0), STATUS_SUCCESS);
  EXPECT_EQ(TotalTmsLoad(b), idle);
}

// The machine's QuillNX alone on the bus: its E1 trunks can give the bus clock.
class E1Board : public quillhost::HostTest {
 protected:
  E1Board() : HostTest({.driver = {.modulePath = QUILLMX_MODULE}, .machine = qboard::DefaultMachine()}) {}

  void SetUp() override {
    HostTest::SetUp();
    if (HasFatalFailure()) return;
    driver_ = std::make_unique<Driver>();
    qboard::Board& board = host_.host().boards()->GetBoard(kNxBoard);
    // The clock mode is left at zero, so the driver picks the clock itself; with one open board,
    // that board becomes master.
    TOpenBoardParams params{};
    params.dwH100Enable = 1;
    ASSERT_EQ(driver_->Open(static_cast<ULONG>(board.Placement().portBase),
                           system_test::ReadImage(system_test::ImageNameFor(board.Desc().model)), &opened_, params),
              STATUS_SUCCESS);
    ASSERT_EQ(driver_->StartInterrupt(), STATUS_SUCCESS);
  }
  void TearDown() override {
    driver_.reset();
    HostTest::TearDown();
  }
  // The value comes before the trunk, as in the record: 1 makes the trunk give the clock, 0 takes
  // that back.
  NTSTATUS VoiceSynchro(ULONG value, ULONG trunk) {
    const TE1VoiceSynchroParams params{opened_.dwBoardHandle, value, 0, trunk};
    return driver_->Control(IOCTL_SET_E1_VOICE_SYNCHRO, &params, sizeof params, nullptr, 0).status;
  }
  qboard::SwitchFirmware Switch() {
    system_test::RunTicks(host_, 2);
    qboard::SwitchFirmware state;
    host_.host().boards()->GetBoard(kNxBoard).WithFirmware(
        [&](qboard::Firmware& fw) { state = fw.Model<qboard::SwitchFirmware>(); });
    return state;
  }
  // Ticks until the time slot's state word has all of `set`.
  bool Until(ULONG line, ULONG set) {
    for (int tick = 0; tick < 200; ++tick) {
      system_test::RunTicks(host_, 1);
      const TLineParams params{opened_.dwBoardHandle, line, {1}};
      TLineStatus status{};
      driver_->Control(IOCTL_GET_LINE_STATUS, &params, LINE_PARAMS_SIZE(1), &status, sizeof status);
      // Comparing with set, not with zero, demands all the bits: a slot that shows the incoming
      // call but is not ready yet keeps the loop going. A time-out is returned as false, for the
      // caller to assert on.
      if ((status.dwState & set) == set) return true;
    }
    return false;
  }
  // Empty while the DSP has been given no clock mode, so callers test it before they look at its
  // bits.
  std::optional<uint32_t> ClockModeWord() {
    system_test::RunTicks(host_, 2);
    std::optional<uint32_t> word;
    host_.host().boards()->GetBoard(kNxBoard).WithFirmware(
        [&](qboard::Firmware& fw) { word = fw.Model<qboard::SwitchFirmware>().ClockModeWord(); });
    return word;
  }

  static constexpr size_t kNxBoard = 1;
  std::unique_ptr<Driver> driver_;
  TOpenBoardResult opened_{};
};

// The master word has three forms here: clocked from E1 with no trunk named, the same with the
// trunk in it, and the board's own clock once the trunk is released.
TEST_F(E1Board, TheTrunkThatGivesTheClockIsNamedInTheMasterWord) {
  EXPECT_EQ(ClockModeWord(), 0x8F000000u);  // master clocked from E1, no trunk named yet
  ASSERT_EQ(VoiceSynchro(1, 1), STATUS_SUCCESS);
  const std::optional<uint32_t> word = ClockModeWord();
  ASSERT_TRUE(word);
  // The mask leaves out bits 16 to 23, the byte that names the trunk; the rest must be as it was
  // before the request.
  EXPECT_EQ(*word & 0xFF00FFFF, 0x8F000000u);
  // Only the upper half of that byte is compared. For trunk 1 it is 0x80 | 0x10 = 0x90, so
  // 0x8F900000 would pass; the lower half may hold anything.
  EXPECT_EQ((*word >> 16) & 0xF0, 0x80u | 1u << 4);  // E1 line 1 of the module
  // Releasing the trunk does not lead back to the first word: the board now runs on its own clock.
  ASSERT_EQ(VoiceSynchro(0, 1), STATUS_SUCCESS);
  EXPECT_EQ(ClockModeWord(), kClockOwn);
}

// Unlike an exchange line, an E1 time slot needs a call before it may use the bus, and the end of
// the call must remove its links in both directions.
TEST_F(E1Board, ATimeSlotsBusLinksGoWithItsCall) {
  ULONG slot = 0;
  while (slot < opened_.dwLineCount && opened_.bLineKind[slot] != LINE_KIND_E1TS) ++slot;
  // Stops here if the board has no E1 time slot, before the search result is used as a line
  // number.
  ASSERT_LT(slot, opened_.dwLineCount);
  TH100CommutationParams params{opened_.dwBoardHandle, slot, 1, 1, 5, 7, 0, {}};
  EXPECT_EQ(driver_->Control(IOCTL_H100_SET_COMMUTATION, &params, sizeof params, nullptr, 0).status,
            STATUS_ILLEGAL_FUNCTION);  // no call on the slot
  ASSERT_TRUE(qboard::RingE1Line(host_.host().boards()->GetBoard(kNxBoard), slot, "1").ok);
  ASSERT_TRUE(Until(slot, LINE_STATUS_INCOMING_CALL | LINE_STATUS_TIME_SLOT_READY));
  ASSERT_EQ(driver_->Control(IOCTL_H100_SET_COMMUTATION, &params, sizeof params, nullptr, 0).status, STATUS_SUCCESS);
  // The same record is sent again with the direction turned to sending and another stream; slot 7
  // stays, so the expected send link is stream 6, slot 7.
  params.dwDirection = 0;
  params.dwStream = 6;
  ASSERT_EQ(driver_->Control(IOCTL_H100_SET_COMMUTATION, &params, sizeof params, nullptr, 0).status, STATUS_SUCCESS);
  qboard::SwitchFirmware sw = Switch();
  EXPECT_EQ(sw.H100Interface(0).receive, (qboard::H100SlotLink{5, 7}));
  EXPECT_EQ(sw.H100Interface(0).send, (qboard::H100SlotLink{6, 7}));
  // The call is ended on the simulated line and not by a request, so the driver has to notice the
  // release and drop the links by itself. The interfaces are counted only after the release shows
  // in the line state.
  ASSERT_TRUE(qboard::HangUpE1Line(host_.host().boards()->GetBoard(kNxBoard), slot).ok);
  ASSERT_TRUE(Until(slot, LINE_STATUS_RELEASE));
  EXPECT_EQ(Switch().ActiveH100Interfaces(), 0u);
}

}  // namespace
