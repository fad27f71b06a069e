// The FXS/FXO hardware dialogs, the group dialogs and the H.100 line dialog:
// whole records sent per accepted change, walks over the selection at the
// moment of each action, and the H.100 links with the shared slot table.
#include <algorithm>

#include <CTH100ParamsDialog.h>
#include <CTHardParams.h>

#include "line_dialog_fixture.h"

namespace {

using HardDialogTest = LineDialogTest;
using GroupDialogTest = LineDialogTest;
using H100DialogTest = LineDialogTest;

// Moves sliders and clicks controls, then compares the displayed text, the requests sent, the
// board's record and the file's record. An accepted request updates the records, while a refused
// one leaves the board's record as it was. Refusals are injected by request code and last until
// removed, so their place within a test matters. How a refusal is shown differs by dialog: a box
// for the first one, a box for each line, or an icon in the line list.
TEST_F(HardDialogTest, FxsSlidersSendTheWholeRecordAndStoreItWhenAccepted) {
  Start();
  HWND hDialog = OpenLine(ID_FXS_HARD_PARAMS, kFxs);
  ASSERT_NE(hDialog, nullptr);
  EXPECT_EQ(SWTest::Text(hDialog, 1254), "0 dB");
  EXPECT_EQ(SWTest::Text(hDialog, 1255), "Urms=1.094В  Up=1.547В Upp=3.095В");
  // The slider counts in steps of 10 ms, so position 15 is shown, sent and stored as 150.
  Move(hDialog, 11362, 15);
  EXPECT_EQ(SWTest::Text(hDialog, 11363), "150 ms");
  std::vector<FakeRequest> sent = fake->Requests(IOCTL_SET_FXS_PARAMETERS);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].input.size(), sizeof(TFxsParameters));
  EXPECT_EQ(sent[0].Word(1), kFxs);
  EXPECT_EQ(sent[0].Word(2), 150u);
  EXPECT_EQ(sent[0].Word(3), 800u) << "the other fields come with it";
  EXPECT_EQ(File(kFxs).dwFxsOffHookMs, 150u);

  Click(hDialog, 11390);
  EXPECT_EQ(fake->Requests(IOCTL_SET_FXS_PARAMETERS).back().Word(12), 1u) << "polarity reversed";
  fake->Fail(IOCTL_SET_FXS_PARAMETERS, ERROR_ACCESS_DENIED);
  // The slider and its text keep the refused -9 while the board's record stays at 0, so the dialog
  // and the record differ from here on.
  Move(hDialog, 1253, -9);
  EXPECT_EQ(Board(kFxs).iGainIn, 0) << "a refused record leaves the line's record";
  EXPECT_EQ(SWTest::Text(hDialog, 1254), "-9 dB");
  EXPECT_EQ(boxes.size(), 1u);

  size_t count = fake->Count(IOCTL_SET_FXS_PARAMETERS);
  Click(hDialog, IDC_HARD_DEFAULTS);
  // Restoring the defaults only moves the controls. The count is taken just before the click
  // because earlier requests are still in the record.
  EXPECT_EQ(fake->Count(IOCTL_SET_FXS_PARAMETERS), count) << "the defaults send nothing";
  EXPECT_EQ(SWTest::Pos(hDialog, 1256), -7);
  EXPECT_TRUE(SWTest::IsChecked(hDialog, 11389));
  EXPECT_FALSE(SWTest::IsVisible(hDialog, IDC_HARD_APPLY));
}

TEST_F(HardDialogTest, FxoRingFilterIsSentInMilliseconds) {
  Start();
  HWND hDialog = OpenLine(ID_FXO_HARD_PARAMS, kFxom);
  // This slider's position is the time itself, with no scaling. Word 2 shows that the untouched
  // 250 travels in the same record.
  Move(hDialog, 1268, 2000);
  EXPECT_EQ(SWTest::Text(hDialog, 1269), "2000 ms");
  std::vector<FakeRequest> sent = fake->Requests(IOCTL_SET_FXO_PARAMETERS);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Word(2), 250u);
  EXPECT_EQ(sent[0].Word(11), 2000u);
  EXPECT_EQ(File(kFxom).dwRingFilterMs, 2000u);
}

TEST_F(HardDialogTest, GroupFxoTakesTheFirstSelectedLineAndSendsToEveryExchangeLine) {
  Start();
  // The value 300 is given to the first selected line alone, so the slider position shows whose
  // record the dialog loaded.
  EditBoard(kFxom, [](TLineCfg& cfg) { cfg.dwRingFilterMs = 300; });
  HWND hDialog = OpenGroup(ID_GROUP_FXO_HARD, {kFxom, kFxs, kFxo});
  ASSERT_NE(hDialog, nullptr);
  EXPECT_EQ(SWTest::Text(hDialog, 0), "Аппаратные параметры FXO(M) для группы каналов");
  EXPECT_TRUE(SWTest::IsVisible(hDialog, IDC_HARD_APPLY));
  EXPECT_EQ(SWTest::Pos(hDialog, 1268), 300);
  Move(hDialog, 1268, 400);
  std::vector<FakeRequest> sent = fake->Requests(IOCTL_SET_FXO_PARAMETERS);
  // Three lines are selected, but the FXS line between the two exchange lines is passed over.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Word(1), kFxom);
  EXPECT_EQ(sent[1].Word(1), kFxo);
  EXPECT_EQ(File(kFxo).dwRingFilterMs, 400u);
  EXPECT_EQ(Board(kFxom).dwRingFilterMs, 400u);

  // The dialog stays open while the selection changes, and Apply must go to the new line rather
  // than to those it was opened for.
  Select({kFxo2});
  Click(hDialog, IDC_HARD_APPLY);
  EXPECT_EQ(fake->Requests(IOCTL_SET_FXO_PARAMETERS).back().Word(1), kFxo2) << "the selection of the moment";

  fake->Fail(IOCTL_SET_FXO_PARAMETERS, ERROR_ACCESS_DENIED);
  Select({kFxom, kFxo});
  // Clears the earlier requests but not the fault, so a count of 1 means that the second line was
  // never asked.
  fake->ClearRequests();
  Click(hDialog, IDC_HARD_APPLY);
  EXPECT_EQ(fake->Count(IOCTL_SET_FXO_PARAMETERS), 1u) << "the first refusal ends the walk";
  ASSERT_EQ(boxes.size(), 1u);
  // A result of 0 from rfind with start position 0 means that the text begins with this prefix.
  EXPECT_EQ(boxes[0].text.rfind("CTQuillMBoard::dwSetFxoParameters. ", 0), 0u);
}

TEST_F(HardDialogTest, GroupFxsWithoutAnFxsLineDoesNotOpen) {
  Start();
  EXPECT_EQ(OpenGroup(ID_GROUP_FXS_HARD, {kFxo, kFxom}), nullptr);
  HWND hDialog = OpenGroup(ID_GROUP_FXS_HARD, {kFxo, kFxs2});
  ASSERT_NE(hDialog, nullptr);
  Click(hDialog, 11384);
  // After the line come eight fields of the record. The click changed the last one to 1, and the
  // rest go along as they were.
  EXPECT_EQ(Sent(IOCTL_SET_FXS_PARAMETERS, 8), (Words{{kFxs2, 250, 800, 100, 50, 30, 0, 0, 1}}));
  EXPECT_EQ(File(kFxs2).dwFxsVoltage, 1u);
  Click(hDialog, IDOK);
  EXPECT_TRUE(window->Saw(40071, 0));
  // Once closed, the dialog can no longer be looked up by its command.
  EXPECT_EQ(window->lpGetGroupDialog(ID_GROUP_FXS_HARD), nullptr);
}

TEST_F(GroupDialogTest, CallerIdBeforeTheRingIsSentAndStoredAs4) {
  Start();
  HWND hDialog = OpenGroup(ID_GROUP_FXO_PARAMS, {kFxom, kFxs, kFxo});
  ASSERT_NE(hDialog, nullptr);
  Click(hDialog, 11349);
  EXPECT_EQ(Sent(IOCTL_SET_AON_PARAMS, 5), (Words{{kFxom, 4, 15, 3, 3, 3}, {kFxo, 4, 15, 3, 3, 3}}));
  EXPECT_EQ(File(kFxom).dwAonMode, 4u);
  EXPECT_EQ(Board(kFxo).dwAonMode, 4u);
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1064));
  Move(hDialog, 1228, 6);
  EXPECT_EQ(Sent(IOCTL_SET_VAD_PARAMS, 1), (Words{{kFxom, 6}, {kFxo, 6}}));
  EXPECT_EQ(File(kFxo).dwVadThreshold, 6u);
}

TEST_F(GroupDialogTest, ExchangeGroupDialogsNeedALineOfTheirKinds) {
  Start();
  EXPECT_EQ(OpenGroup(ID_GROUP_FXO_PARAMS, {kFxs, kFxs2}), nullptr);
  // A plain FXO line is not enough here, although the FXO dialog accepts both kinds.
  EXPECT_EQ(OpenGroup(ID_GROUP_FXOM_PARAMS, {kFxs, kFxo}), nullptr);
}

TEST_F(GroupDialogTest, FxomDialogPassesOverOtherLinesAndWalksOncePerPolarityChange) {
  Start();
  HWND hDialog = OpenGroup(ID_GROUP_FXOM_PARAMS, {kFxom, kFxo, kFxom2});
  ASSERT_NE(hDialog, nullptr);
  Move(hDialog, 1050, 2);
  EXPECT_EQ(SWTest::Text(hDialog, 1054), "100 В");
  // The position 2 is sent and stored, not the 100 volts shown beside the slider.
  EXPECT_EQ(Sent(IOCTL_SET_PHONE_PARAMS, 2), (Words{{kFxom, 8, 2}, {kFxom2, 8, 2}}));
  EXPECT_EQ(File(kFxom2).dwRingThreshold, 2u);
  // Two clicks leave the box unchecked but produce a single walk with the value 1, and the record
  // keeps that 1.
  Click(hDialog, 11286);
  Click(hDialog, 11286);
  EXPECT_EQ(Sent(IOCTL_SET_POLARITY_REVERSAL, 1), (Words{{kFxom, 1}, {kFxom2, 1}}));
  EXPECT_FALSE(SWTest::IsChecked(hDialog, 11286));
  EXPECT_EQ(Board(kFxom).dwPolarityDetection, 1u);
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1053));
  Click(hDialog, 11241);
  EXPECT_EQ(fake->Count(IOCTL_SET_BREAK_DETECTION_PARAMS), 0u) << "the mode it has";
  // Changing to the other mode sends one request to each FXOM line and enables control 1053.
  // Clicking the mode already in force sent nothing.
  Click(hDialog, 11242);
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 1053));
  EXPECT_EQ(Sent(IOCTL_SET_BREAK_DETECTION_PARAMS, 2), (Words{{kFxom, 1, 3}, {kFxom2, 1, 3}}));
}

TEST_F(GroupDialogTest, GroupParamsEchoGoesToEverySuitableLineAndMarksRefusals) {
  Start();
  // The first selected line gets values of its own, so the position 33 must come from its record.
  // With the canceller off, control 11295 starts disabled.
  EditBoard(kFxo, [](TLineCfg& cfg) {
    cfg.dwEchoCanceller = 0;
    cfg.dwNoiseThreshold = 33;
  });
  HWND hDialog = OpenGroup(ID_GROUP_PARAMS, {kFxo, kFxs, kIsdnm});
  ASSERT_NE(hDialog, nullptr);
  EXPECT_EQ(SWTest::Pos(hDialog, 11353), 33);
  EXPECT_EQ(SWTest::Text(hDialog, 11354), "33 dB");
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 11295));
  EXPECT_EQ(SWTest::Text(hDialog, 1123), "3 сек");

  Click(hDialog, 11290);
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 11355));
  EXPECT_EQ(Sent(IOCTL_SET_ECHO_CANCELLER, 1), (Words{{kFxo, 1}, {kFxs, 1}})) << "the monitoring line is passed over";
  EXPECT_EQ(File(kFxs).dwEchoCanceller, 1u);

  // In this dialog a refusal puts icon 19 in the line's voice column instead of opening a box.
  // Both suitable lines are marked, so the walk goes on after the first refusal.
  fake->Fail(IOCTL_SET_ECHO_CANCELLER, ERROR_ACCESS_DENIED);
  Click(hDialog, 11295);
  EXPECT_EQ(Image(kFxs, COL_VOICE), 19);
  EXPECT_EQ(Image(kFxo, COL_VOICE), 19);
  EXPECT_EQ(Image(kIsdnm, COL_VOICE), -1);
  EXPECT_EQ(Board(kFxs).dwResidualEcho, 0u) << "a refused line keeps its record";
  EXPECT_TRUE(boxes.empty());
  fake->Fail(IOCTL_SET_ECHO_CANCELLER, 0);
  // The next accepted request removes the icon. It also carries the residual echo setting clicked
  // during the refusal, which is why the file ends with dwResidualEcho at 1 without another click.
  Move(hDialog, 11353, 40);
  EXPECT_EQ(Image(kFxs, COL_VOICE), -1);
  EXPECT_EQ(File(kFxo).dwNoiseThreshold, 40u);
  EXPECT_EQ(File(kFxo).dwResidualEcho, 1u);
}

// "Применить" sends both DTMF requests: a refused detector keeps its mark through the suppression
// that follows. The accu receipts reach monitoring lines too.
TEST_F(GroupDialogTest, GroupParamsApplyKeepsARefusedDetectorsMarkAndSendsAccuToEveryKind) {
  Start();
  HWND hDialog = OpenGroup(ID_GROUP_PARAMS, {kFxo, kFxs, kIsdnm});
  fake->Fail(IOCTL_SET_DTMF_DETECTOR, ERROR_ACCESS_DENIED);
  Click(hDialog, 11382);
  EXPECT_EQ(Sent(IOCTL_SET_DTMF_FILTERING, 1).size(), 2u) << "the suppression was sent";
  EXPECT_EQ(Image(kFxo, COL_DTMF), 19);
  EXPECT_EQ(Image(kFxs, COL_DTMF), 19);
  EXPECT_EQ(Image(kIsdnm, COL_DTMF), -1);
  std::vector<DWORD> accuLines;
  for (const auto& sent : Sent(IOCTL_SET_ACCU_PARAMS, 0)) accuLines.push_back(sent[0]);
  EXPECT_EQ(accuLines, (std::vector<DWORD>{kFxo, kFxs, kIsdnm}));
  fake->Fail(IOCTL_SET_DTMF_DETECTOR, 0);
  Click(hDialog, 11382);
  EXPECT_EQ(Image(kFxo, COL_DTMF), -1) << "both requests taken";
}

TEST_F(GroupDialogTest, GroupParamsAccuRefusalsShowOneBoxALine) {
  Start();
  HWND hDialog = OpenGroup(ID_GROUP_PARAMS, {kFxs, kFxo});
  Click(hDialog, 1246);
  Move(hDialog, 1121, 0);
  EXPECT_EQ(SWTest::Text(hDialog, 1123), "1 сек");
  // Each step is 3 dB below the top position: 15 gives 0 dB and 0 gives -45 dB.
  Move(hDialog, 1111, 15);
  EXPECT_EQ(SWTest::Text(hDialog, 1119), "0 dB");
  EXPECT_EQ(File(kFxo).dwAccuStartLevel, 15u);
  fake->Fail(IOCTL_SET_ACCU_PARAMS, ERROR_ACCESS_DENIED);
  Move(hDialog, 1111, 0);
  EXPECT_EQ(SWTest::Text(hDialog, 1119), "-45 dB");
  // Both lines refuse and each opens its own box, yet their records keep the accepted 15.
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(Board(kFxo).dwAccuStartLevel, 15u);
}

// Chooses the entry showing the text, as the operator picks it from the list.
void Choose(HWND hDialog, DWORD dwId, const std::string& text) {
  std::vector<std::string> items = SWTest::Items(hDialog, dwId);
  auto it = std::find(items.begin(), items.end(), text);
  // A failed ASSERT leaves only this helper, so the calling test continues with its next line.
  ASSERT_NE(it, items.end());
  SWTest::SetPos(hDialog, dwId, static_cast<int>(it - items.begin()));
  ASSERT_TRUE(SWTest::RunPosted());
}

TEST_F(H100DialogTest, LinkIsOfferedOnceStreamAndSlotAreChosen) {
  Start();
  HWND hDialog = OpenLine(ID_H100_PARAMS, kH100);
  ASSERT_NE(hDialog, nullptr);
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, IDC_H100_TX_LINK));
  EXPECT_EQ(SWTest::Items(hDialog, IDC_H100_TX_SLOT).size(), 128u);
  Choose(hDialog, IDC_H100_TX_STREAM, "3");
  // A stream alone is not enough for a link; the slot must be chosen as well.
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, IDC_H100_TX_LINK));
  Choose(hDialog, IDC_H100_TX_SLOT, "11");
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, IDC_H100_TX_LINK));

  Click(hDialog, IDC_H100_TX_LINK);
  std::vector<FakeRequest> sent = fake->Requests(IOCTL_H100_SET_LINE_PROPERTIES);
  ASSERT_EQ(sent.size(), 1u);
  // The words are the line, 1 to link, 0 for the transmit direction, then stream 3 and slot 11.
  EXPECT_EQ((std::vector<DWORD>{sent[0].Word(1), sent[0].Word(2), sent[0].Word(3), sent[0].Word(4), sent[0].Word(5)}),
            (std::vector<DWORD>{kH100, 1, 0, 3, 11}));
  EXPECT_EQ(Board(kH100).dwH100TxStream, 3u);
  EXPECT_EQ(Board(kH100).dwH100TxSlot, 11u);
  EXPECT_TRUE(SWTest::IsChecked(hDialog, IDC_H100_TX_LINK));
  // The stream list is locked while the link stands.
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, IDC_H100_TX_STREAM));
  EXPECT_TRUE(window->lpGetDriver()->lpGetH100SlotTable()->dwIsTaken(3, 11));

  Click(hDialog, IDC_H100_TX_UNLINK);
  EXPECT_EQ(fake->Requests(IOCTL_H100_SET_LINE_PROPERTIES).back().Word(2), 0u);
  EXPECT_EQ(Board(kH100).dwH100TxStream, KORVET_H100_NONE);
  EXPECT_EQ(Board(kH100).dwH100TxSlot, KORVET_H100_NONE);
  EXPECT_EQ(SWTest::Items(hDialog, IDC_H100_TX_SLOT).size(), 128u);
  Click(hDialog, IDCANCEL);
  // Unlinking had already reached the file, so Cancel does not bring the old pair back.
  EXPECT_EQ(File(kH100).dwH100TxStream, KORVET_H100_NONE);
}

TEST_F(H100DialogTest, AStreamWhoseSlotAnotherLineHoldsIsRefused) {
  Start();
  CTH100SlotTable* slots = window->lpGetDriver()->lpGetH100SlotTable();
  // Occupies stream 3, slot 10 directly in the shared table for another line, without any request
  // to the driver.
  ASSERT_EQ(slots->dwSetSlot(TRUE, fake->dwHandleOf(0), kFxo, 3, 10), 0u);
  HWND hDialog = OpenLine(ID_H100_PARAMS, kH100);
  Choose(hDialog, IDC_H100_TX_SLOT, "10");
  // The slot is chosen first, so picking the stream completes the occupied pair 3/10 and is turned
  // down. Stream 4 with the same slot is free.
  Choose(hDialog, IDC_H100_TX_STREAM, "3");
  EXPECT_EQ(SWTest::Text(hDialog, IDC_H100_TX_STREAM), "0") << "the list shows the stream it had";
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, IDC_H100_TX_LINK)) << "and no pair is offered for linking";
  Choose(hDialog, IDC_H100_TX_STREAM, "4");
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, IDC_H100_TX_LINK));

  // Receiving from the pair another line holds is allowed; the second 1 in the request marks the
  // receive direction.
  Choose(hDialog, IDC_H100_RX_STREAM, "3");
  Choose(hDialog, IDC_H100_RX_SLOT, "10");
  Click(hDialog, IDC_H100_RX_LINK);
  FakeRequest rx = fake->Requests(IOCTL_H100_SET_LINE_PROPERTIES).back();
  EXPECT_EQ((std::vector<DWORD>{rx.Word(2), rx.Word(3), rx.Word(4), rx.Word(5)}), (std::vector<DWORD>{1, 1, 3, 10}));
  EXPECT_EQ(Board(kH100).dwH100RxSlot, 10u);
}

}  // namespace
