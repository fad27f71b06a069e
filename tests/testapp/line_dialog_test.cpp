// The line setting dialogs opened from the main window as the operator opens
// them: what each sends to the board, what the labels show, and what reaches
// the line records and Korvet.cfg.
#include <CTDetectorDialogs.h>

#include "line_dialog_fixture.h"

namespace {

// The command is sent twice for kFxs2 to show that the second finds the open dialog, then for kFxs
// to show that a dialog is looked up by command and line together. Closing one line's dialog must
// leave the other line's open.
TEST_F(LineDialogTest, ALineDialogIsTitledWithItsLineAndSavesTheRecordWhenItCloses) {
  Start();
  HWND hDialog = OpenLine(ID_ACCU_PARAMS, kFxs2);
  ASSERT_NE(hDialog, nullptr);
  EXPECT_EQ(SWTest::Text(hDialog, 0), "Настройка акустопуска. Линия 6");
  SWDialog* first = window->lpGetLineDialog(ID_ACCU_PARAMS, kFxs2);
  // The command names no line: it acts on the current one, still kFxs2 here, so this step has to
  // come before kFxs is opened.
  window->PostMessage(WM_COMMAND, ID_ACCU_PARAMS, 0);
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_EQ(window->lpGetLineDialog(ID_ACCU_PARAMS, kFxs2), first) << "one dialog of a kind a line";
  ASSERT_NE(OpenLine(ID_ACCU_PARAMS, kFxs), nullptr) << "another line has its own";

  Click(hDialog, 1246);
  Move(hDialog, 1111, 9);
  // The slider stands at 9 while the file still holds 8, the level of the default record.
  EXPECT_EQ(File(kFxs2).dwAccuStartLevel, 8u) << "the file is written when the dialog closes";
  Click(hDialog, IDOK);
  EXPECT_TRUE(window->Saw(40017, kFxs2));
  EXPECT_EQ(window->lpGetLineDialog(ID_ACCU_PARAMS, kFxs2), nullptr);
  EXPECT_EQ(File(kFxs2).dwAccuOn, 1u);
  EXPECT_EQ(File(kFxs2).dwAccuStartLevel, 9u);
  EXPECT_NE(window->lpGetLineDialog(ID_ACCU_PARAMS, kFxs), nullptr);
}

// Both dialogs are open before either changes anything, so each began with a record lacking the
// other's change. The AON dialog closes last: if it wrote back a whole copy taken at opening,
// dwAccuOn would return to 0.
TEST_F(LineDialogTest, TwoDialogsOfOneLineKeepEachOthersChanges) {
  Start();
  HWND hAccu = OpenLine(ID_ACCU_PARAMS, kFxo);
  HWND hAon = OpenLine(ID_AON_PARAMS, kFxo);
  Click(hAccu, 1246);
  Click(hAon, 1061);
  Click(hAccu, IDOK);
  Click(hAon, IDOK);
  EXPECT_EQ(File(kFxo).dwAccuOn, 1u);
  EXPECT_EQ(File(kFxo).dwAonMode, 2u);
}

TEST_F(LineDialogTest, AccuLabelsAndRequests) {
  Start();
  HWND hDialog = OpenLine(ID_ACCU_PARAMS, kFxs);
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1111)) << "the default record has the receipts off";
  Click(hDialog, 1246);
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 1123));
  Move(hDialog, 1111, 0);
  Move(hDialog, 1121, 15);
  EXPECT_EQ(SWTest::Text(hDialog, 1119), "-45 dB");
  EXPECT_EQ(SWTest::Text(hDialog, 1123), "16 сек");
  Move(hDialog, 1111, 15);
  EXPECT_EQ(SWTest::Text(hDialog, 1119), "0 dB");
  // Four actions give four requests, each with the full set of values. Switching on sends the
  // defaults 8 and 2, then 1111 sets the third word to 0, 1121 the fourth to 15, and 1111 the
  // third to 15. The words are raw positions; only the labels convert them, 15 becoming 0 dB or 16
  // seconds.
  EXPECT_EQ(Sent(IOCTL_SET_ACCU_PARAMS, 3), (Words{{kFxs, 1, 8, 2}, {kFxs, 1, 0, 2}, {kFxs, 1, 0, 15}, {kFxs, 1, 15, 15}}));

  fake->Fail(IOCTL_SET_ACCU_PARAMS, ERROR_ACCESS_DENIED);
  Move(hDialog, 1121, 3);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "CTQuillMBoard::dwSetAccuParams. Ошибка вызова DeviceIoControl. Системный код ошибки 5.");
  EXPECT_NE(window->lpGetLineDialog(ID_ACCU_PARAMS, kFxs), nullptr) << "a refusal leaves the dialog open";
}

TEST_F(LineDialogTest, VoxLevelIsStoredOnlyWhenTheBoardAcceptsIt) {
  Start();
  // The record is edited before the dialog opens, because the labels checked next are filled from
  // it at opening.
  EditBoard(kFxo, [](TLineCfg& cfg) {
    cfg.dwVoxOn = 1;
    cfg.dwVoxLevel = 3;
    cfg.dwDtmfSensitivity = 13;
  });
  HWND hDialog = OpenLine(ID_VV_PARAMS, kFxo);
  EXPECT_EQ(SWTest::Text(hDialog, 1225), "-36 dB");
  EXPECT_EQ(SWTest::Text(hDialog, 1160), "9 dB");
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 1230)) << "the driver takes the sensitivity on analogue lines";

  fake->Fail(IOCTL_SET_VOX_PARAMS, ERROR_INVALID_PARAMETER);
  // The label follows the slider whatever the board answers, 4 steps of 3 dB making 12 dB, but the
  // record keeps 3 because the request was refused.
  Move(hDialog, 1158, 4);
  EXPECT_EQ(SWTest::Text(hDialog, 1160), "12 dB");
  EXPECT_EQ(Board(kFxo).dwVoxLevel, 3u);
  EXPECT_EQ(boxes.size(), 1u);
  // Zero lifts the refusal, so position 5 is accepted and stored.
  fake->Fail(IOCTL_SET_VOX_PARAMS, 0);
  Move(hDialog, 1158, 5);
  EXPECT_EQ(Board(kFxo).dwVoxLevel, 5u);
  // The refused request with 4 is listed beside the accepted one with 5: the fake records requests
  // whatever their outcome.
  EXPECT_EQ(Sent(IOCTL_SET_VOX_PARAMS, 3), (Words{{kFxo, 1, 4, 2}, {kFxo, 1, 5, 2}}));

  Click(hDialog, 11247);
  EXPECT_EQ(Sent(IOCTL_SET_DTMF_DETECTOR_MODE, 1), (Words{{kFxo, 1}}));
  EXPECT_EQ(Board(kFxo).dwDtmfDetectorMode, 1u);
  Move(hDialog, 1230, 2);
  EXPECT_EQ(Sent(IOCTL_SET_DTMF_SENSIBILITY, 1), (Words{{kFxo, 2}}));
  EXPECT_EQ(SWTest::Text(hDialog, 1225), "-6 dB");
}

TEST_F(LineDialogTest, DetectorDialogsExistOnlyForTheirLineKinds) {
  Start();
  EXPECT_EQ(OpenLine(ID_PHONE_PARAMS, kFxs), nullptr);
  EXPECT_EQ(OpenLine(ID_AON_PARAMS, kFxs), nullptr);
  EXPECT_NE(OpenLine(ID_AON_PARAMS, kH100), nullptr);
  EXPECT_NE(OpenLine(ID_PHONE_PARAMS, kFxom), nullptr);
  // A null window has two causes in this test: no dialog for the line kind, or one that has closed
  // itself by the time OpenLine looks for it.
  EXPECT_EQ(OpenLine(ID_FXS_HARD_PARAMS, kFxo), nullptr) << "the FXS dialog closes at once on another kind";
  EXPECT_NE(OpenLine(ID_FXS_HARD_PARAMS, kFxs), nullptr);
}

TEST_F(LineDialogTest, PhoneThresholdsAndBreakDetection) {
  Start();
  HWND hDialog = OpenLine(ID_PHONE_PARAMS, kFxom);
  Move(hDialog, 1043, 15);
  Move(hDialog, 1050, 3);
  EXPECT_EQ(SWTest::Text(hDialog, 1046), "56 V");
  EXPECT_EQ(SWTest::Text(hDialog, 1054), "130 V");
  // Each slider's request also carries the other's position, so the last one holds both 15 and 3.
  EXPECT_EQ(Sent(IOCTL_SET_PHONE_PARAMS, 2).back(), (std::vector<DWORD>{kFxom, 15, 3}));
  Click(hDialog, 11241);
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1053));
  // 11243 selects break mode 2, which uses slider 1053; the choice made by 11241 does not, so the
  // slider is disabled in between.
  Click(hDialog, 11243);
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 1053));
  Move(hDialog, 1053, 7);
  EXPECT_EQ(Sent(IOCTL_SET_BREAK_DETECTION_PARAMS, 2).back(), (std::vector<DWORD>{kFxom, 2, 7}));
  EXPECT_EQ(Board(kFxom).dwBreakMode, 2u);
}

TEST_F(LineDialogTest, AonLabelsModesAndDefaults) {
  Start();
  HWND hDialog = OpenLine(ID_AON_PARAMS, kFxo);
  Click(hDialog, 1061);
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 1064));
  Move(hDialog, 1064, 15);
  Move(hDialog, 1072, 0);
  Move(hDialog, 1089, 0);
  EXPECT_EQ(SWTest::Text(hDialog, 1069), "704 млВ");
  EXPECT_EQ(SWTest::Text(hDialog, 1075), "50 млс");
  EXPECT_EQ(SWTest::Text(hDialog, 1099), "0 млс");
  Click(hDialog, 11348);
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1064));
  // Slider 1064 is disabled in mode 3, yet its 15 is still sent, followed by the two zeros and the
  // untouched delay of 3.
  EXPECT_EQ(Sent(IOCTL_SET_AON_PARAMS, 5).back(), (std::vector<DWORD>{kFxo, 3, 15, 0, 0, 3}));

  // Counted before the click, so that an equal count afterwards proves no new request. The
  // defaults button changes the controls and the record alone, taking the mode from 3 back to 0.
  size_t sent = fake->Count(IOCTL_SET_AON_PARAMS);
  Click(hDialog, 11398);
  EXPECT_EQ(fake->Count(IOCTL_SET_AON_PARAMS), sent) << "the defaults send nothing";
  EXPECT_TRUE(SWTest::IsChecked(hDialog, 1057));
  EXPECT_EQ(SWTest::Pos(hDialog, 1064), 15);
  EXPECT_EQ(SWTest::Pos(hDialog, 1107), 3);
  EXPECT_EQ(Board(kFxo).dwAonMode, 0u);
  EXPECT_EQ(Board(kFxo).dwAonDelay, 3u);
}

TEST_F(LineDialogTest, ChannelEchoCancellerOffSendsLevelModeAndEchoAndDisablesNoise) {
  Start();
  EditBoard(kFxs, [](TLineCfg& cfg) {
    cfg.dwEchoCanceller = 1;
    cfg.dwNoiseThreshold = 40;
    cfg.dwNoiseVolume = -12;
  });
  HWND hDialog = OpenLine(ID_CHANNEL_PARAMS, kFxs);
  EXPECT_EQ(SWTest::Text(hDialog, 11356), "-12 dB");
  EXPECT_EQ(SWTest::Pos(hDialog, 11353), 40);
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 11396)) << "the exchange-tone detector is for H.100 lines";
  Move(hDialog, 11355, -96);
  EXPECT_EQ(SWTest::Text(hDialog, 11356), "-96 dB");
  Click(hDialog, 11290);
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 11355));
  EXPECT_EQ(Sent(IOCTL_SET_LEVEL_MODE, 1).back(), (std::vector<DWORD>{kFxs, 0}));
  std::vector<FakeRequest> echo = fake->Requests(IOCTL_SET_ECHO_CANCELLER);
  ASSERT_EQ(echo.size(), 2u);
  EXPECT_EQ(echo[1].input.size(), sizeof(TEchoCancellerParams));
  EXPECT_EQ(echo[1].Word(2), 0u);
  EXPECT_EQ(static_cast<LONG>(echo[1].Word(5)), -96);
  EXPECT_EQ(File(kFxs).dwEchoCanceller, 0u) << "each accepted change is written at once";
  EXPECT_EQ(File(kFxs).dwNoiseVolume, -96);

  fake->Fail(IOCTL_SET_DTMF_FILTERING, ERROR_INVALID_PARAMETER);
  Click(hDialog, 11302);
  EXPECT_EQ(Board(kFxs).dwDtmfFiltering, 0u) << "a refused change leaves the record";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind("'_SetDtmfCancelMode'.CTQuillMBoard::dwSetDTMFFiltering. ", 0), 0u);

  // The level mode refused, the canceller taken: its settings are recorded, its switch is not.
  fake->Fail(IOCTL_SET_LEVEL_MODE, ERROR_INVALID_PARAMETER);
  Click(hDialog, 11290);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text.rfind("'_dwSetEcParams'.CTQuillMBoard::dwSetLevelMode. ", 0), 0u);
  Move(hDialog, 11353, 50);
  EXPECT_EQ(File(kFxs).dwNoiseThreshold, 50u);
  EXPECT_EQ(File(kFxs).dwEchoCanceller, 0u);
}

// A global line that no board holds: its set-up window closes as it is created.
TEST_F(LineDialogTest, ALineWithoutABoardGetsNoSetupWindow) {
  Start();
  EXPECT_EQ(CTAccuParams::lpCreate(window.get(), 900, window->lpGetDriver()), nullptr);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(LineDialogTest, ChannelExchangeToneDetectorOfAnH100Line) {
  Start();
  HWND hDialog = OpenLine(ID_CHANNEL_PARAMS, kH100);
  Click(hDialog, 11396);
  std::vector<FakeRequest> sent = fake->Requests(IOCTL_H100_SET_INT_PARAMS);
  // Exactly one request also shows that opening the dialog sends none of this kind by itself.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Word(1), kH100);
  EXPECT_EQ(sent[0].Word(2), H100_INT_TONE_DETECTOR);
  EXPECT_EQ(sent[0].Word(5), 1u);
  EXPECT_EQ(File(kH100).dwH100IntValue, 1u);
}

}  // namespace

namespace {

class ManyLinesTest : public WindowTest {};

TEST_F(ManyLinesTest, LinesBeyond512HaveDialogsOfTheirOwn) {
  FakeBoardSpec board;
  board.kinds.assign(256, LINE_KIND_FXS);
  fake->boards = {board, board, board};
  // The boards are copies of one specification, so each gets a port of its own: 0xD000, 0xD100 and
  // 0xD200.
  for (DWORD i = 0; i < 3; ++i) fake->boards[i].dwPort1 = 0xD000 + 0x100 * i;
  Configure({0, 1, 2});
  Open();
  ASSERT_EQ(window->lpGetDriver()->dwGetLineCount(), 768u);
  // With 256 lines a board, 511 is the last line of the second board, 700 lies inside the third
  // and 767 is the last of all 768.
  for (DWORD line : {511u, 700u, 767u}) {
    window->lpGetListView()->SelectItem(static_cast<int>(line), TRUE);
    // The selection takes effect through the message queue. Without this run the dialog command
    // could still act on the previous line.
    ASSERT_TRUE(SWTest::RunPosted());
    window->PostMessage(WM_COMMAND, ID_ACCU_PARAMS, 0);
    ASSERT_TRUE(SWTest::RunPosted());
    SWDialog* dialog = window->lpGetLineDialog(ID_ACCU_PARAMS, line);
    ASSERT_NE(dialog, nullptr) << line;
    // Closed through its window and not with IDOK: the 40017 notice and the removal of the entry
    // must happen on this path too.
    SWTest::Close(dialog->hGetWnd());
    ASSERT_TRUE(SWTest::RunPosted());
    EXPECT_TRUE(window->Saw(40017, line));
    EXPECT_EQ(window->lpGetLineDialog(ID_ACCU_PARAMS, line), nullptr);
  }
}

}  // namespace
