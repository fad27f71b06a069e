// The record dialogs of one line, opened from the main window on the fake
// driver: what they enable, what they send and what reaches the line record.
#include <CTRecordDialogs.h>

#include "line_dialog_fixture.h"

namespace {

// Works the record, AGC and group dialogs by control id and follows each choice to where it lands:
// the request sent to the driver, the record the board holds (Board), the saved record (File) and
// the dialog's own controls. A single line's dialog changes the board's record at once, and the
// tests look at the saved one after OK. The group dialog and the main window's commands are
// expected to save without it. The ids listed here are the coder buttons, which must all be locked
// while a line is armed.
constexpr DWORD kCoderIds[] = {1045, 1048, 1049, 1052, 1055, 1058, 1060, 1062, 1066};

TEST_F(LineDialogTest, TheRecordDialogHidesTheOscillogramBesideFxomAndClearsIt) {
  Start();
  // Gives an FXS line a flag that only FXOM lines take. Opening the dialog must clear it on the
  // board before anything is clicked; the saved record is looked at after OK.
  EditBoard(kFxs, [](TLineCfg& c) { c.dwOscillogram = 1; });
  HWND hDialog = OpenLine(ID_RECORD_PARAMS, kFxs);
  ASSERT_NE(hDialog, nullptr);
  EXPECT_EQ(SWTest::Text(hDialog, 0), "Запись. Линия 2");
  EXPECT_FALSE(SWTest::IsVisible(hDialog, 1046));
  EXPECT_EQ(Board(kFxs).dwOscillogram, 0u);
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 1044));
  Click(hDialog, IDOK);
  EXPECT_TRUE(window->Saw(40024, kFxs));
  EXPECT_EQ(File(kFxs).dwOscillogram, 0u);

  hDialog = OpenLine(ID_RECORD_PARAMS, kFxom);
  EXPECT_TRUE(SWTest::IsVisible(hDialog, 1046));
}

// An idle line is not voice ready: the record mode is armed on the board first; the voice
// line's start then fails here, where the fake driver has no voice devices.
TEST_F(LineDialogTest, ArmingAnIdleLineSendsTheRecordModeAndTakesTheFileName) {
  Start();
  HWND hDialog = OpenLine(ID_RECORD_PARAMS, kFxo);
  Click(hDialog, 1052);  // PCM, coder 3
  SWTest::TypeText(hDialog, 1067, "calls.wav");
  Click(hDialog, 1044);
  EXPECT_EQ(Sent(IOCTL_SET_RECORD_MODE, 1), (Words{{kFxo, 4}}));
  const TLineCfg board = Board(kFxo);
  EXPECT_EQ(board.dwRecordEnable, 1u);
  EXPECT_EQ(board.dwRecordCoder, 3u);
  EXPECT_EQ(std::u16string(board.wszRecordFile), u"calls.wav");
  EXPECT_EQ(Image(static_cast<int>(kFxo), COL_RECORDED), 19) << "the voice line could not start";
  for (DWORD id : kCoderIds) EXPECT_FALSE(SWTest::IsEnabled(hDialog, id)) << id;
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1067));
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1046));
  EXPECT_TRUE(boxes.empty());

  fake->Fail(IOCTL_SET_RECORD_MODE, ERROR_ACCESS_DENIED);
  Click(hDialog, 1044);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "CTQuillMBoard::dwSetRecordMode. Ошибка вызова DeviceIoControl. Системный код ошибки 5.");
  EXPECT_FALSE(SWTest::IsChecked(hDialog, 1044)) << "the field keeps the operator's value";
  EXPECT_EQ(Board(kFxo).dwRecordEnable, 1u) << "the record keeps what the board took";
}

// A setting the board refuses stays out of the line's record and out of Korvet.cfg; the control
// keeps the operator's value.
TEST_F(LineDialogTest, ARefusedSettingIsNeitherStoredNorSaved) {
  struct Case {
    DWORD command, line, code, control;
    int pos;  // -1: a click
    DWORD TLineCfg::*field;
  } cases[] = {
      {ID_RECORD_PARAMS, kFxo, IOCTL_SET_RECORD_MODE, 1044, -1, &TLineCfg::dwRecordEnable},
      {ID_RECORD_PARAMS, kFxs, IOCTL_SET_GAIN_PARAMS, 1095, 13, &TLineCfg::dwRecordGain},
      {ID_ACCU_PARAMS, kFxs, IOCTL_SET_ACCU_PARAMS, 1111, 11, &TLineCfg::dwAccuStartLevel},
      {ID_AON_PARAMS, kFxo, IOCTL_SET_AON_PARAMS, 1089, 13, &TLineCfg::dwAonDuration},
      {ID_PHONE_PARAMS, kFxom, IOCTL_SET_PHONE_PARAMS, 1043, 13, &TLineCfg::dwOffHookThreshold},
      {ID_PHONE_PARAMS, kFxom, IOCTL_SET_BREAK_DETECTION_PARAMS, 1053, 13, &TLineCfg::dwBreakThreshold},
      {ID_AGC_PARAMS, kFxs, IOCTL_SET_AGC_REC_PARAMS, 1131, 13, &TLineCfg::dwRecAgcTime},
      {ID_CONFERENCE, kFxs2, IOCTL_SET_NOISE_CANCELER_PARAMS, 11210, 13, &TLineCfg::dwRecAgcThreshold},
  };
  Start();
  // The track bars of these settings are enabled.
  EditBoard(kFxs, [](TLineCfg& cfg) { cfg.dwAccuOn = 1; cfg.dwRecAgcOn = 1; });
  EditBoard(kFxom, [](TLineCfg& cfg) { cfg.dwBreakMode = 1; });
  for (const Case& c : cases) {
    const DWORD before = File(c.line).*c.field;
    ASSERT_NE(before, static_cast<DWORD>(c.pos == -1 ? 1 : c.pos)) << c.code;
    fake->Fail(c.code, ERROR_ACCESS_DENIED);
    HWND hDialog = OpenLine(c.command, c.line);
    ASSERT_NE(hDialog, nullptr) << c.command;
    if (c.pos == -1) {
      Click(hDialog, c.control);
    } else {
      Move(hDialog, c.control, c.pos);
    }
    EXPECT_FALSE(fake->Requests(c.code).empty()) << c.code;
    EXPECT_FALSE(boxes.empty()) << c.code << ": the refusal is shown";
    EXPECT_EQ(Board(c.line).*c.field, before) << c.code;
    Click(hDialog, IDOK);
    EXPECT_EQ(File(c.line).*c.field, before) << c.code;
    fake->Fail(c.code, 0);
    boxes.clear();
  }
}

TEST_F(LineDialogTest, WithTheOscillogramOnTheCoderFileAndLanesAreLocked) {
  Start();
  HWND hDialog = OpenLine(ID_RECORD_PARAMS, kFxom);
  // The lane's first value is read, not assumed. The click on 11288 must flip it, and must come
  // before 1046, which locks that box.
  const DWORD us = Board(kFxom).dwLaneUs;
  Click(hDialog, 11288);
  Click(hDialog, 1046);
  EXPECT_EQ(Board(kFxom).dwOscillogram, 1u);
  EXPECT_EQ(Board(kFxom).dwRecordEnable, 1u);
  EXPECT_EQ(Board(kFxom).dwLaneUs, us ? 0u : 1u);
  for (DWORD id : {1044u, 1067u, 11285u, 11288u, 1045u, 1066u}) EXPECT_FALSE(SWTest::IsEnabled(hDialog, id)) << id;
  // The oscillogram's own box has to stay usable, as it is what ends the recording and unlocks the
  // rest.
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 1046));
  Click(hDialog, 1046);
  EXPECT_EQ(Board(kFxom).dwRecordEnable, 0u);
  for (DWORD id : {1044u, 1067u, 11285u, 1045u}) EXPECT_TRUE(SWTest::IsEnabled(hDialog, id)) << id;
}

TEST_F(LineDialogTest, RecordGainAndAgcLabelsAndRequests) {
  Start();
  HWND hRecord = OpenLine(ID_RECORD_PARAMS, kFxs);
  Move(hRecord, 1095, 15);
  EXPECT_EQ(SWTest::Text(hRecord, 1103), "42 dB");
  Move(hRecord, 1095, 0);
  EXPECT_EQ(SWTest::Text(hRecord, 1103), "-27 dB");
  // The driver gets the slider positions, 15 and 0; the decibels exist only in the labels.
  EXPECT_EQ(Sent(IOCTL_SET_GAIN_PARAMS, 1), (Words{{kFxs, 15}, {kFxs, 0}}));

  HWND hAgc = OpenLine(ID_AGC_PARAMS, kFxs);
  ASSERT_NE(hAgc, nullptr);
  EXPECT_FALSE(SWTest::IsEnabled(hAgc, 1127)) << "the default record has the AGC off";
  Click(hAgc, 1125);
  EXPECT_TRUE(SWTest::IsEnabled(hAgc, 1153));
  Move(hAgc, 1136, 0);
  EXPECT_EQ(SWTest::Text(hAgc, 1153), "-84 dB");
  Move(hAgc, 1136, 15);
  EXPECT_EQ(SWTest::Text(hAgc, 1153), "6 dB");
  Move(hAgc, 1127, 15);
  EXPECT_EQ(SWTest::Text(hAgc, 1129), "45 dB");
  Move(hAgc, 1131, 12);
  EXPECT_EQ(SWTest::Text(hAgc, 1133), "1.5 сек");
  const Words sent = Sent(IOCTL_SET_AGC_REC_PARAMS, 5);
  ASSERT_FALSE(sent.empty());
  // Each move sends the whole AGC record, so the last request holds the positions of all three
  // sliders although only 1131 was moved last.
  EXPECT_EQ(sent.back(), (std::vector<DWORD>{kFxs, 15, 12, 15, 0, 0})) << "on: the range is sent";
  Click(hAgc, IDOK);
  EXPECT_EQ(File(kFxs).dwRecAgcTime, 12u);
}

}  // namespace

namespace {

// Adds the active state, without which the group dialog starts no voice recording on a line.
class GroupRecordTest : public LineDialogTest {
 protected:
  // The line active in its status block, as the poll reads it.
  void Activate(DWORD dwLine) {
    // Goes to board 0 with the number unchanged, so it suits lines of that board only. The caller
    // stops the poll thread first, or the thread could read the block before the poll below does.
    fake->Event(0, dwLine, LINE_STATUS_ACTIVE, LINE_STATUS_ACTIVE);
    window->lpGetDriver()->lpGetBoard(0)->dwPoll();
    ASSERT_TRUE(SWTest::RunPosted());
  }
};

TEST_F(GroupRecordTest, VoiceRecordingSkipsRunningOscillogramsAndIdleLines) {
  Start();
  window->lpGetDriver()->StopPollThread();
  Activate(kFxs);
  EditBoard(kFxs, [](TLineCfg& c) { c.wszRecordFile[0] = 0; });
  // Sets up an oscillogram already running on the FXOM line, which the voice buttons 11339 and
  // 11340 must pass over.
  EditBoard(kFxom, [](TLineCfg& c) { c.dwOscillogram = 1; c.dwRecordEnable = 1; });
  HWND hDialog = OpenGroup(ID_GROUP_RECORD, {kFxom, kFxo, kFxs, kH100});
  ASSERT_NE(hDialog, nullptr);
  EXPECT_EQ(SWTest::Text(hDialog, 0), "Параметры записи для группы каналов");

  Click(hDialog, 11339);
  EXPECT_EQ(Board(kFxs).dwRecordEnable, 1u);
  EXPECT_EQ(std::u16string(Board(kFxs).wszRecordFile), u"2.wav") << "an empty name is stored with the extension";
  EXPECT_EQ(File(kFxs).dwRecordEnable, 1u);
  EXPECT_EQ(Board(kFxo).dwRecordEnable, 0u) << "an idle line does not start";
  EXPECT_EQ(Board(kH100).dwRecordEnable, 0u);
  Click(hDialog, 11340);
  EXPECT_EQ(Board(kFxs).dwRecordEnable, 0u);
  EXPECT_EQ(Board(kFxom).dwRecordEnable, 1u) << "the oscillogram's line is left alone";
  EXPECT_EQ(Board(kFxom).dwOscillogram, 1u);

  // Stopping comes before starting, so that the flag seen after 11341 is a new one. kFxom takes it
  // although this test never made it active; the need for an active line is one of voice
  // recording.
  Click(hDialog, 11342);
  EXPECT_EQ(Board(kFxom).dwOscillogram, 0u);
  EXPECT_EQ(Board(kFxom).dwRecordEnable, 0u);
  Click(hDialog, 11341);
  EXPECT_EQ(Board(kFxom).dwOscillogram, 1u);
  EXPECT_EQ(Board(kFxs).dwOscillogram, 0u) << "only FXOM lines take the oscillogram";
  EXPECT_EQ(File(kFxom).dwOscillogram, 1u);
}

// The first selected line is no FXOM line, so the dialog's flags are not those of the FXOM line.
TEST_F(GroupRecordTest, EachRecordingKindsActionsLeaveTheOtherKindRunning) {
  Start();
  window->lpGetDriver()->StopPollThread();
  EditBoard(kFxom2, [](TLineCfg& c) { c.dwRecordEnable = 1; c.dwOscillogram = 0; });
  HWND hDialog = OpenGroup(ID_GROUP_RECORD, {kFxs, kFxom2});
  ASSERT_NE(hDialog, nullptr);
  Click(hDialog, 11341);
  EXPECT_EQ(Board(kFxom2).dwOscillogram, 0u) << "a voice recording is not marked as an oscillogram";
  Click(hDialog, 11342);
  EXPECT_EQ(Board(kFxom2).dwRecordEnable, 1u) << "the oscillogram stop leaves the voice recording";
  EXPECT_EQ(File(kFxom2).dwRecordEnable, 1u);

  EditBoard(kFxom2, [](TLineCfg& c) { c.dwRecordEnable = 1; c.dwOscillogram = 1; });
  for (DWORD id : {11339u, 11340u}) {
    Click(hDialog, id);
    EXPECT_EQ(Board(kFxom2).dwOscillogram, 1u) << id;
    EXPECT_EQ(Board(kFxom2).dwRecordEnable, 1u) << id << ": the oscillogram runs on";
  }
  EXPECT_EQ(File(kFxom2).dwOscillogram, 1u);
}

TEST_F(GroupRecordTest, AFailedRequestShowsOnceAndThePassGoesOn) {
  Start();
  HWND hDialog = OpenGroup(ID_GROUP_RECORD, {kFxo, kFxs, kFxo2});
  fake->Fail(IOCTL_SET_GAIN_PARAMS, ERROR_ACCESS_DENIED);
  Move(hDialog, 1095, 15);
  EXPECT_EQ(SWTest::Text(hDialog, 1103), "42 dB");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "CTQuillMBoard::dwSetGainParams. Ошибка вызова DeviceIoControl. Системный код ошибки 5.");
  // All three lines were asked although each request failed. One box stands for the whole pass,
  // and every line still saves the new gain.
  EXPECT_EQ(Sent(IOCTL_SET_GAIN_PARAMS, 1).size(), 3u);
  for (DWORD line : {kFxo, kFxs, kFxo2}) EXPECT_EQ(File(line).dwRecordGain, 15u) << line;
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1155)) << "the VOX group follows its check box";
  Click(hDialog, 1150);
  Move(hDialog, 1155, 7);
  EXPECT_EQ(SWTest::Text(hDialog, 1164), "1.0 сек");
  // The last request belongs to the last line of the group: the VOX on, that line's own level and
  // the new time position 7.
  EXPECT_EQ(Sent(IOCTL_SET_VOX_PARAMS, 3).back(), (std::vector<DWORD>{kFxo2, 1, Board(kFxo2).dwVoxLevel, 7}));
}

}  // namespace

namespace {

// The main window's record commands on the selection: names, flags and saved records.
TEST_F(LineDialogTest, TheRecordCommandsNameTheFileAndSaveTheFlags) {
  Start();
  // Two spaces count as an empty name. The command stores the bare number "2", where the group
  // dialog stores "2.wav".
  EditBoard(kFxs, [](TLineCfg& c) { CopyPath(c.wszRecordFile, u"  "); });
  Select({kFxs, kFxom});
  // The name is saved even though the idle line does not start, so the two checks below go
  // together.
  window->dwOnCommand(ID_START_RECORD, 0);
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_EQ(std::u16string(File(kFxs).wszRecordFile), u"2") << "an empty name becomes the line's number";
  EXPECT_EQ(File(kFxs).dwRecordEnable, 0u) << "an idle line does not start";

  window->dwOnCommand(ID_START_OSCILLOGRAM, 0);
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_EQ(File(kFxom).dwOscillogram, 1u);
  EXPECT_EQ(File(kFxom).dwRecordEnable, 1u);
  EXPECT_EQ(File(kFxs).dwOscillogram, 0u) << "FXOM lines only";
  window->dwOnCommand(ID_STOP_OSCILLOGRAM, 0);
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_EQ(File(kFxom).dwOscillogram, 0u);
  EXPECT_EQ(File(kFxom).dwRecordEnable, 0u);
}

}  // namespace
