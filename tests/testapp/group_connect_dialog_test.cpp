// The group connect dialog: it reloads its settings from the selection, spreads
// them over the selected lines and hooks, dials and rings each line by its kind.
#include "connect_dialog_fixture.h"

#include <quill/e1_records.h>

namespace {

// Drives the group dialog by control number and checks the outcome in the requests the fake driver
// recorded, the board's line records and those in the configuration file. Faults and line states
// are set before the click they should affect. Request counts add up within a test.
TEST_F(ConnectDialogTest, AGroupDialogWithoutSelectionDoesNothing) {
  Start();
  HWND hDialog = OpenGroup(ID_GROUP_CONNECT, {});
  ASSERT_NE(hDialog, nullptr);
  EXPECT_EQ(SWTest::Text(hDialog, 0), "Установка соединения для группы каналов");
  EXPECT_EQ(SWTest::Text(hDialog, 11243), "-3 dB (14)");
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1135));
  for (DWORD id : {11276u, 1143u, 11278u, 11280u, 11382u}) Click(hDialog, id);
  for (DWORD code : {IOCTL_SET_HOOK, IOCTL_E1_ANSWER, IOCTL_RING, IOCTL_DIAL, IOCTL_SET_DTMF_DIAL_LEVEL}) {
    EXPECT_EQ(fake->Count(code), 0u) << code;
  }
  Click(hDialog, IDOK);
  EXPECT_TRUE(window->Saw(40047, 0));
}

TEST_F(ConnectDialogTest, TheGroupTakesTheFirstNumberAndDialsEachLineByItsKind) {
  Start();
  EditBoard(kFxo2, [](TLineCfg& cfg) {
    std::u16string number = u"2345";
    std::copy(number.begin(), number.end(), cfg.wszDialNumber);
    cfg.dwDtmfDialLevel = 15;
  });
  for (DWORD line : {kFxo, kFxo2, kFxs}) State(line, LINE_STATUS_ACTIVE, LINE_STATUS_ACTIVE);
  HWND hDialog = OpenGroup(ID_GROUP_CONNECT, {kFxo, kFxo2, kFxs});
  EXPECT_EQ(SWTest::Text(hDialog, 1083), "2345");
  EXPECT_EQ(std::u16string(Board(kFxo).wszDialNumber), u"") << "opening the dialog changes no line";
  EXPECT_EQ(std::u16string(File(kFxs).wszDialNumber), u"");
  SWTest::TypeText(hDialog, 1083, "2346");
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_EQ(std::u16string(Board(kFxo).wszDialNumber), u"2346") << "the operator's number is spread";
  EXPECT_EQ(std::u16string(File(kFxs).wszDialNumber), u"2346");
  Click(hDialog, 1092);
  EXPECT_EQ(Board(kFxo).dwToneDial, 0u);
  EXPECT_EQ(Board(kFxs).dwToneDial, File(kFxs).dwToneDial) << "an FXS line keeps its dial mode";
  Click(hDialog, 1135);
  auto dials = fake->Requests(IOCTL_DIAL);
  ASSERT_EQ(dials.size(), 2u) << "FXS lines dial only in tone mode";
  EXPECT_EQ(dials[0].Word(1), kFxo);
  EXPECT_EQ(reinterpret_cast<const TDialParams*>(dials[1].input.data())->cMode, 'P');
  Click(hDialog, 1097);
  Click(hDialog, 1135);
  EXPECT_EQ(fake->Count(IOCTL_DIAL), 5u);

  fake->Fail(IOCTL_SET_DTMF_DIAL_LEVEL, ERROR_ACCESS_DENIED);
  Move(hDialog, 11242, 3);
  EXPECT_EQ(boxes.size(), 1u) << "one box a pass";
  EXPECT_EQ(fake->Count(IOCTL_SET_DTMF_DIAL_LEVEL), 3u);
  EXPECT_EQ(File(kFxs).dwDtmfDialLevel, 3u);
}

TEST_F(ConnectDialogTest, OfferedE1CallsAreRejectedAndAnsweredAndDialledWithTheCpcOfAnFxsLine) {
  Start();
  EditBoard(kFxs, [](TLineCfg& cfg) { cfg.dwCpc = 9; });
  State(kE1, LINE_STATUS_INCOMING_CALL, LINE_STATUS_INCOMING_CALL);
  State(kE1b, LINE_STATUS_INCOMING_CALL, LINE_STATUS_INCOMING_CALL);
  HWND hDialog = OpenGroup(ID_GROUP_CONNECT, {kFxs, kE1, kE1b});
  Click(hDialog, 1143);
  // Each pair is the line's number on its own board and the hook value, here 0 for both offered
  // calls.
  EXPECT_EQ(Sent(IOCTL_SET_HOOK, 1), (Words{{0, 0}, {1, 0}}));
  EXPECT_FALSE(SWTest::IsChecked(hDialog, 1143));
  Click(hDialog, 11276);
  EXPECT_EQ(fake->Count(IOCTL_E1_ANSWER), 2u);

  // Only kE1 gets a dial tone, so one dial is expected although two E1 lines are selected.
  State(kE1, LINE_STATUS_ACTIVE, LINE_STATUS_ACTIVE | LINE_STATUS_DIAL_TONE);
  SWTest::TypeText(hDialog, 1083, "100 ");
  Click(hDialog, 1135);
  auto dials = fake->Requests(IOCTL_DIAL);
  ASSERT_EQ(dials.size(), 1u);
  const auto* params = reinterpret_cast<const TE1DialParams*>(dials[0].input.data());
  EXPECT_EQ(params->dwLine, 0u);
  // The trailing space typed into the field is not sent.
  EXPECT_STREQ(params->szCalledNumber, "100");
  // The category comes from the selected FXS line's dwCpc, though the call goes out on the E1
  // line.
  EXPECT_EQ(params->dwCategory, 9u);
}

TEST_F(ConnectDialogTest, OpeningTheGroupDialogChangesOnlyWhatItsReloadShowsAnew) {
  Start();
  EditBoard(kFxs, [](TLineCfg& cfg) { cfg.dwCallerIdMethod = 2; });
  EditBoard(kFxs2, [](TLineCfg& cfg) { cfg.dwCallerIdMethod = 1; });
  HWND hDialog = OpenGroup(ID_GROUP_CONNECT, {kFxs, kFxs2});
  EXPECT_TRUE(SWTest::IsChecked(hDialog, 11309));
  EXPECT_EQ(Board(kFxs2).dwCallerIdMethod, 1u) << "no text changed, nothing is spread";
  Click(hDialog, 11308);
  // kFxs2 already had 1, so the change of kFxs from 2 to 1 shows that the click was applied.
  EXPECT_EQ(Board(kFxs).dwCallerIdMethod, 1u);
  EXPECT_EQ(File(kFxs2).dwCallerIdMethod, 1u);
}

TEST_F(ConnectDialogTest, FocusingAnEditReloadsTheGroupFromTheSelectionMadeMeanwhile) {
  Start();
  EditBoard(kFxo2, [](TLineCfg& cfg) {
    std::u16string number = u"777";
    std::copy(number.begin(), number.end(), cfg.wszDialNumber);
  });
  HWND hDialog = OpenGroup(ID_GROUP_CONNECT, {kFxo});
  EXPECT_EQ(SWTest::Text(hDialog, 1083), "");
  Select({kFxo2});
  SWTest::Focus(hDialog, 1152);
  EXPECT_EQ(SWTest::Text(hDialog, 1083), "777");
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 1135));
}

}  // namespace
