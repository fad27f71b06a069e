// The start sends the stored line records by line kind, the E1 line records of each trunk
// and the ISDNM parameter file; a line back in service gets its record again.
#include <CTConfig.h>
#include <CTDriver.h>
#include <CTQuillMBoard.h>

#include <fstream>
#include <sstream>

#include "window_fixture.h"

namespace {

// Starts the window on fake boards and reads the log of requests back: which codes went out, in
// what order and with which words. A test stores its line and board records first, since the start
// sends what it finds stored, and then calls Open. In a line's request, word 0 is the board's
// handle and word 1 the line's number on that board. StartFailure is added to the checks that the
// driver runs, so a start that stops early names the method and error that stopped it.
constexpr DWORD kFxo = 0;  // board 0's lines, globally numbered from 0
constexpr DWORD kFxs = 4;

class SetupTest : public WindowTest {
 protected:
  // The codes sent for one line of a board, in order.
  std::vector<DWORD> LineCodes(DWORD dwBoard, DWORD dwLine) {
    std::vector<DWORD> codes;
    for (const FakeRequest& r : fake->Requests()) {
      // Each board numbers its lines from 0, so the handle has to match as well as the line.
      if (IsLineCode(r.dwCode) && r.Word(0) == fake->dwHandleOf(dwBoard) && r.Word(1) == dwLine) codes.push_back(r.dwCode);
    }
    return codes;
  }
  // Works by exclusion: a code not named here counts as a line's. A new request for a whole board
  // or for the poll has to be added, or it will appear in the sequences wherever its word 1 equals
  // a line number. Status reads must stay out because the poll thread may send them at any moment.
  static bool IsLineCode(DWORD dwCode) {
    return dwCode != IOCTL_GET_LINE_STATUS && dwCode != IOCTL_GET_TMS_LOAD && dwCode != IOCTL_GET_BOARD_PROPERTIES &&
           dwCode != IOCTL_GET_E1_HARDWARE_INFO && dwCode != IOCTL_CLOSE_BOARD && !IsE1Code(dwCode);
  }
  // Kept apart from the line codes because word 1 need not be a line here: in the voice synchro
  // request it is the source.
  static bool IsE1Code(DWORD dwCode) {
    for (DWORD c : {IOCTL_SET_E1_VOICE_SYNCHRO, IOCTL_SET_E1_SYNCHRO_TYPE, IOCTL_SET_E1_LINEAR_CODE,
                    IOCTL_SET_E1_MONITOR_MODE, IOCTL_SET_E1_PROPERTIES, IOCTL_SET_EDSS1_PARAMS, IOCTL_SET_SS7_PARAMS}) {
      if (dwCode == c) return true;
    }
    return false;
  }
  // Takes the requests of all boards in the order sent, without looking at the handle.
  std::vector<DWORD> E1Codes() {
    std::vector<DWORD> codes;
    for (const FakeRequest& r : fake->Requests()) {
      if (IsE1Code(r.dwCode)) codes.push_back(r.dwCode);
    }
    return codes;
  }
  // Starts from the defaults and not from the stored record, so a second call for the same line
  // would drop the first one's changes. The number is global.
  void EditLine(DWORD dwGlobalLine, const std::function<void(TLineCfg&)>& edit) {
    auto cfg = std::make_unique<TLineCfg>();
    FillDefaults(cfg.get(), CFG_SECTION_LINE, dwGlobalLine);
    edit(*cfg);
    ASSERT_EQ(dwPutLineConfigData(cfg.get(), dwGlobalLine), 0u);
  }
  // Reads the stored record first, unlike EditLine, so several edits of one board add up.
  void EditBoard(DWORD dwBoard, const std::function<void(TBoardCfg&)>& edit) {
    auto cfg = std::make_unique<TBoardCfg>();
    ASSERT_EQ(dwGetBoardConfigData(cfg.get(), dwBoard), 0u);
    edit(*cfg);
    ASSERT_EQ(dwPutBoardConfigData(cfg.get(), dwBoard), 0u);
  }
  std::string StartFailure() {
    TDriverFailure failure = {};
    window->lpGetDriver()->GetLastFailure(&failure);
    std::string method;
    // Narrows each character by itself, which is enough for method names in ASCII.
    for (const WCHAR* p = failure.wszMethod; *p; ++p) method += static_cast<char>(*p);
    return method + " " + std::to_string(failure.dwError);
  }
};

TEST_F(SetupTest, EachLineKindGetsItsRequestsInOrder) {
  FakeBoardSpec kinds;
  kinds.dwPort2 = 0xC000;
  kinds.kinds = {LINE_KIND_FXOM, LINE_KIND_ACCU, LINE_KIND_E1MON, LINE_KIND_ISDNM, LINE_KIND_H100};
  fake->boards.push_back(kinds);
  Configure({0, 1, 2});
  // Polarity detection adds two requests to the FXO line, and the lock below adds IOCTL_LOCK_LINE
  // as the last one of the FXS line.
  EditLine(kFxo, [](TLineCfg& c) { c.dwPolarityDetection = 1; });
  EditLine(kFxs, [](TLineCfg& c) { c.dwLock = 2; });
  Open();
  ASSERT_TRUE(window->lpGetDriver()->blIsRunning()) << StartFailure();

  // The runs that several kinds share. An E1 time slot takes them without the VAD request, while
  // the two monitoring kinds get only the level mode and the pair in "both".
  const std::vector<DWORD> voice = {IOCTL_SET_GAIN_MODE, IOCTL_SET_TONE_LEVEL, IOCTL_SET_GAIN_PARAMS,
                                    IOCTL_SET_VOX_PARAMS, IOCTL_SET_DTMF_DETECTOR, IOCTL_SET_DTMF_FILTERING};
  const std::vector<DWORD> playback = {IOCTL_SET_VOLUME_PARAMS, IOCTL_SET_AGC_PLAY_PARAMS, IOCTL_SET_ECHO_CANCELLER};
  const std::vector<DWORD> both = {IOCTL_SET_ACCU_PARAMS, IOCTL_SET_AGC_REC_PARAMS};
  auto join = [](std::initializer_list<std::vector<DWORD>> parts) {
    std::vector<DWORD> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const std::vector<DWORD> exchange = {IOCTL_SET_AON_PARAMS, IOCTL_SET_BREAK_DETECTION_PARAMS,
                                       IOCTL_SET_DTMF_DETECTOR_MODE};
  struct Case {
    const char* name;
    DWORD board, line;
    std::vector<DWORD> codes;
  };
  const Case cases[] = {
      {"FXO with polarity detection", 0, 0,
       join({{IOCTL_SET_LEVEL_MODE, IOCTL_SET_FXO_PARAMETERS, IOCTL_SET_DTMF_DIAL_LEVEL, IOCTL_SET_PBX_TONE_LEVEL},
             exchange, {IOCTL_SET_POLARITY_REVERSAL, IOCTL_SET_POLARITY_REVERSAL}, voice, {IOCTL_SET_VAD_PARAMS},
             both, playback})},
      {"FXS, locked", 0, 4,
       join({{IOCTL_SET_LEVEL_MODE, IOCTL_SET_FXS_PARAMETERS, IOCTL_SET_DTMF_DIAL_LEVEL, IOCTL_SET_PBX_TONE_LEVEL},
             voice, {IOCTL_SET_VAD_PARAMS}, both, playback, {IOCTL_LOCK_LINE}})},
      {"E1 time slot", 1, 0, join({{IOCTL_SET_LEVEL_MODE}, voice, both, playback})},
      {"FXOM", 2, 0,
       join({{IOCTL_SET_LEVEL_MODE, IOCTL_SET_FXO_PARAMETERS, IOCTL_SET_PHONE_PARAMS, IOCTL_SET_DTMF_DIAL_LEVEL,
              IOCTL_SET_PBX_TONE_LEVEL},
             exchange, voice, {IOCTL_SET_VAD_PARAMS}, both, playback})},
      {"ACCU", 2, 1, join({{IOCTL_SET_LEVEL_MODE, IOCTL_SET_PBX_TONE_LEVEL}, voice, {IOCTL_SET_VAD_PARAMS}, both, playback})},
      {"E1 monitor", 2, 2, join({{IOCTL_SET_LEVEL_MODE}, both})},
      {"ISDNM", 2, 3, join({{IOCTL_SET_LEVEL_MODE}, both})},
      {"H.100", 2, 4, join({both, {IOCTL_SET_ECHO_CANCELLER, IOCTL_SET_DTMF_DETECTOR, IOCTL_H100_SET_INT_PARAMS}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole sequences are compared, so a missing, extra or moved request fails the case.
    EXPECT_EQ(LineCodes(c.board, c.line), c.codes);
  }
  EXPECT_TRUE(modals.empty());
}

TEST_F(SetupTest, RecordsCarryTheLinesStoredValues) {
  Configure({0, 1});
  EditLine(kFxs, [](TLineCfg& c) {
    c.dwFxsOffHookMs = 333;
    c.iGainOut = -7;
    c.dwPulseDialVoltage = 1;
  });
  EditLine(kFxo, [](TLineCfg& c) {
    c.dwRecAgcOn = 0;
    c.dwRecAgcRange = 9;
    c.dwRecAgcTime = 4;
    c.dwRingFilterMs = 250;
  });
  Open();
  ASSERT_TRUE(window->lpGetDriver()->blIsRunning()) << StartFailure();
  // Looks on board 0 only and returns the first match. ADD_FAILURE does not end the test, so an
  // empty request is returned to let the other checks run.
  auto first = [&](DWORD dwCode, DWORD dwLine) {
    for (const FakeRequest& r : fake->Requests(dwCode)) {
      if (r.Word(1) == dwLine && r.Word(0) == fake->dwHandleOf(0)) return r;
    }
    ADD_FAILURE() << "no request " << std::hex << dwCode;
    return FakeRequest{};
  };
  const FakeRequest fxs = first(IOCTL_SET_FXS_PARAMETERS, kFxs);
  EXPECT_EQ(fxs.input.size(), sizeof(TFxsParameters));
  EXPECT_EQ(fxs.Word(2), 333u);
  // Words are unsigned; the cast brings the negative gain back.
  EXPECT_EQ(static_cast<LONG>(fxs.Word(8)), -7);
  EXPECT_EQ(fxs.Word(14), 1u);
  EXPECT_EQ(first(IOCTL_SET_FXO_PARAMETERS, kFxo).Word(11), 250u);
  const FakeRequest agc = first(IOCTL_SET_AGC_REC_PARAMS, kFxo);
  // The stored range is 9, but with dwRecAgcOn at 0 a 0 is sent in its place. The time of 4 goes
  // out all the same.
  EXPECT_EQ(agc.Word(2), 0u) << "the range goes only with the control on";
  EXPECT_EQ(agc.Word(3), 4u);
  EXPECT_EQ(first(IOCTL_SET_LEVEL_MODE, kFxo).Word(2), 1u);
}

TEST_F(SetupTest, AFailedRequestStopsTheStartUnlessTheInterruptIsNotReady) {
  Configure({0, 1});
  // These two requests may answer "not ready" without ending the start; another error, as the VOX
  // request gets below, ends it.
  fake->Fail(IOCTL_SET_DTMF_DETECTOR, ERROR_NOT_READY);
  fake->Fail(IOCTL_SET_ECHO_CANCELLER, ERROR_NOT_READY);
  Open();
  EXPECT_TRUE(window->lpGetDriver()->blIsRunning()) << StartFailure();
  CloseWindow();

  // The two earlier failures are still set. The VOX request goes out before either of them in a
  // line's sequence, so it is the one that ends the start.
  fake->Fail(IOCTL_SET_VOX_PARAMS, ERROR_INVALID_PARAMETER);
  Open();
  CTDriver* driver = window->lpGetDriver();
  EXPECT_FALSE(driver->blIsRunning());
  EXPECT_EQ(StartFailure(), "CTQuillMBoard::dwSetVoxParams 87");
  EXPECT_EQ(modals, std::vector<DWORD>{IDD_BOARD_ERROR});
  // A failed start leaves nothing behind: both boards are closed again and the interrupt is not
  // running.
  EXPECT_FALSE(fake->blIsOpen(0));
  EXPECT_FALSE(fake->blIsOpen(1));
  EXPECT_FALSE(fake->blInterruptStarted());
}

TEST_F(SetupTest, EachTrunkGetsItsE1LineRecord) {
  FakeBoardSpec& nx = fake->boards[1];
  // Two mezzanines, the first with two trunks and the second with one trunk that only monitors.
  nx.e1 = {2, {E1_ATTIC_KIND_TWO_TRUNKS, E1_ATTIC_KIND_MONITOR}, {2, 1}};
  Configure({0, 1});
  EditBoard(1, [](TBoardCfg& b) {
    b.dwSynchroAttic = 5;  // no such mezzanine: mezzanine 0, line 0
    b.dwSynchroLine = 1;
    b.dwSynchroSource = 1;
    b.E1Line[1].dwCallingType = 5;
    b.E1Line[1].dwMonitorMode = 3;
    b.E1Line[1].dwT302 = 21;
  });
  Open();
  ASSERT_TRUE(window->lpGetDriver()->blIsRunning()) << StartFailure();
  // Every trunk gets these three. The properties and EDSS1 requests follow only on the first
  // mezzanine's trunks, which makes 1 + 2 * 5 + 3 = 14 requests.
  const std::vector<DWORD> trunk = {IOCTL_SET_E1_SYNCHRO_TYPE, IOCTL_SET_E1_LINEAR_CODE, IOCTL_SET_E1_MONITOR_MODE};
  std::vector<DWORD> expected = {IOCTL_SET_E1_VOICE_SYNCHRO};
  for (int i = 0; i < 2; ++i) {
    expected.insert(expected.end(), trunk.begin(), trunk.end());
    expected.insert(expected.end(), {IOCTL_SET_E1_PROPERTIES, IOCTL_SET_EDSS1_PARAMS});
  }
  expected.insert(expected.end(), trunk.begin(), trunk.end());  // the monitoring mezzanine
  EXPECT_EQ(E1Codes(), expected);

  const FakeRequest synchro = fake->Requests(IOCTL_SET_E1_VOICE_SYNCHRO).at(0);
  EXPECT_EQ(synchro.Word(1), 1u);  // the source comes first
  EXPECT_EQ(synchro.Word(2), 0u);
  EXPECT_EQ(synchro.Word(3), 0u);
  // Index 1 is the second trunk, the one edited above, since the trunks are served in order.
  const FakeRequest properties = fake->Requests(IOCTL_SET_E1_PROPERTIES).at(1);
  EXPECT_EQ(properties.Word(2), 1u);  // mezzanine 0, line 1
  // A dwMonitorMode of 3 turns both kinds of monitoring on, each in its own word.
  EXPECT_EQ(properties.Word(4), 1u);  // Q.931 monitoring
  EXPECT_EQ(properties.Word(5), 1u);  // Q.921 monitoring
  const FakeRequest edss1 = fake->Requests(IOCTL_SET_EDSS1_PARAMS).at(1);
  EXPECT_EQ(edss1.Word(4), 6u) << "a calling number type of 5 goes as 6";
  EXPECT_EQ(edss1.Word(8), 21u);
}

TEST_F(SetupTest, TheIsdnmParameterFileGoesCommandByCommandAndIsLogged) {
  // Gives board 1 a line of the kind these commands are for.
  fake->boards[1].kinds.push_back(LINE_KIND_ISDNM);
  const std::filesystem::path params = dir / "isdnm.cfg";
  // The line after the semicolon is a comment. The first command has three numbers and so a size
  // of 3 * 4 = 12 bytes; the second has one and a size of 4.
  std::ofstream(params) << "; two lines\n0x30010018 4096 7\n0x00020005\n";
  Configure({0, 1});
  EditBoard(1, [&](TBoardCfg& b) { CopyPath(b.szIsdnmFile, params.u16string().c_str()); });
  Open();
  ASSERT_TRUE(window->lpGetDriver()->blIsRunning()) << StartFailure();
  const std::vector<FakeRequest> sent = fake->Requests(IOCTL_ISDNM_COMMAND);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].input.size(), sizeof(TIsdnmCommand));
  EXPECT_EQ(sent[0].Word(0), fake->dwHandleOf(1));
  EXPECT_EQ(sent[0].Word(1), 12u);
  // The first number after the command code, 4096, which the log shows as 0x00001000.
  EXPECT_EQ(sent[0].Word(3), 4096u);
  EXPECT_EQ(sent[1].Word(1), 4u);
  std::stringstream log;
  // The log lies beside the parameter file under its name with ".log" added. It counts commands
  // and not file lines, so the first is 1 despite the comment above it, and numbers left out
  // appear as zeros.
  log << std::ifstream(dir / "isdnm.cfg.log").rdbuf();
  EXPECT_EQ(log.str(),
            "1:(command_size = 12)\t0x30010018\t0x00001000\t0x00000007\n"
            "2:(command_size = 4)\t0x00020005\t0x00000000\t0x00000000\n");
}

TEST_F(SetupTest, AParameterFileTheParserRefusesStopsTheStartWithItsBox) {
  fake->boards[1].kinds.push_back(LINE_KIND_ISDNM);
  const std::filesystem::path params = dir / "isdnm.cfg";
  std::ofstream(params) << "not a command\n";
  Configure({0, 1});
  EditBoard(1, [&](TBoardCfg& b) { CopyPath(b.szIsdnmFile, params.u16string().c_str()); });
  Open();
  EXPECT_FALSE(window->lpGetDriver()->blIsRunning());
  // The start reports 87, while the box shows the parser's own code, D. The two come from
  // different places and need not agree.
  EXPECT_EQ(StartFailure(), "CTQuillMBoard::dwSetISDNMParameters 87");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "ERROR");
  EXPECT_EQ(boxes[0].text, "TalvikConfig.dll parce error. Error system code=D");
  EXPECT_EQ(fake->Count(IOCTL_ISDNM_COMMAND), 0u);
  // The log is written for a refused file too.
  EXPECT_TRUE(std::filesystem::exists(dir / "isdnm.cfg.log"));
  EXPECT_FALSE(fake->blIsOpen(1));
}

TEST_F(SetupTest, ALineBackInServiceGetsItsRecordAgain) {
  Configure({0, 1});
  Open();
  CTDriver* driver = window->lpGetDriver();
  ASSERT_TRUE(driver->blIsRunning()) << StartFailure();
  driver->StopPollThread();
  // The line must be seen out of service first, as the record is sent again on the change back.
  fake->Event(1, 3, LINE_STATUS_OUT_OF_SERVICE, LINE_STATUS_OUT_OF_SERVICE);
  driver->lpGetBoard(1)->dwPoll();
  ASSERT_TRUE(SWTest::RunPosted());
  // Drops the requests of the start, so what remains was caused by the return alone.
  fake->ClearRequests();
  fake->Event(1, 3, LINE_STATUS_OUT_OF_SERVICE, 0);
  driver->lpGetBoard(1)->dwPoll();
  ASSERT_TRUE(SWTest::RunPosted());
  // Only the first request is checked; it is the one that opens an E1 time slot's sequence at the
  // start.
  EXPECT_EQ(LineCodes(1, 3).front(), DWORD(IOCTL_SET_LEVEL_MODE));
  EXPECT_EQ(LineCodes(1, 2), std::vector<DWORD>{}) << "only the line back in service";
}

}  // namespace
