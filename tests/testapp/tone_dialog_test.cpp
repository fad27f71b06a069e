// The tone generator dialogs: what reaches the board's generators, how the
// line's voice state drives the controls and what the line records keep.
#include "connect_dialog_fixture.h"

namespace {

// Drives the tone dialogs by control id, through clicks and slider moves, against a fake driver,
// and compares what was sent, how the controls look and what the line records hold. Each test
// calls Start first, makes lines active where it needs voice on them, and then opens the dialog
// for one line or for a group. Fail makes one request refuse until it is called again with 0, and
// ClearRequests keeps earlier requests out of the next comparison.
constexpr DWORD kExchangeIds[8] = {1248, 1015, 1019, 1020, 1023, 1024, 1027, 1028};

TEST_F(ConnectDialogTest, TheToneAndTheExchangeTonesOfALineReplaceEachOther) {
  Start();
  State(kFxo, LINE_STATUS_ACTIVE, LINE_STATUS_ACTIVE);
  HWND hDialog = OpenLine(ID_PBX_TONE, kFxo);
  ASSERT_NE(hDialog, nullptr);
  EXPECT_EQ(SWTest::Text(hDialog, 0), "Частота генерации тона в линию 1");
  // The slider counts steps of 10 Hz from 300 Hz, so position 0 is 300 and position 310 is 300 +
  // 3100 = 3400.
  Move(hDialog, 1213, 0);
  EXPECT_EQ(SWTest::Text(hDialog, 1201), "300 Гц");
  Move(hDialog, 1213, 310);
  EXPECT_EQ(SWTest::Text(hDialog, 1201), "3400 Гц");
  Click(hDialog, 1247);
  EXPECT_EQ(Sent(IOCTL_GEN_TONE, 1), (Words{{kFxo, 3400}}));
  for (DWORD id : kExchangeIds) EXPECT_FALSE(SWTest::IsEnabled(hDialog, id));
  Click(hDialog, 1247);
  // Frequency 0 is the request that stops the tone.
  EXPECT_EQ(Sent(IOCTL_GEN_TONE, 1).back(), (std::vector<DWORD>{kFxo, 0}));
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 1019));
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1020)) << "the other exchange tones are not for analogue lines";

  fake->Fail(IOCTL_GEN_TONE, ERROR_INVALID_PARAMETER);
  Click(hDialog, 1247);
  EXPECT_TRUE(SWTest::IsChecked(hDialog, 1247)) << "a refused tone leaves its box pressed";
  // No tone started, so the exchange boxes stay free even though the tone box is pressed.
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 1015));
  fake->Fail(IOCTL_GEN_TONE, 0);
  fake->ClearRequests();
  Click(hDialog, 11237);  // 460 Hz
  Click(hDialog, 1015);   // BackRing
  EXPECT_EQ(Sent(IOCTL_GEN_TONE, 1), (Words{{kFxo, 0}})) << "the tone stops first";
  // Tone 0 goes out before tone 2, and the record keeps the 2.
  EXPECT_EQ(Sent(IOCTL_GEN_PBX_TONE, 2), (Words{{kFxo, 0, 1}, {kFxo, 2, 1}}));
  EXPECT_FALSE(SWTest::IsChecked(hDialog, 1247));
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1247));
  EXPECT_TRUE(SWTest::IsChecked(hDialog, 1015));
  EXPECT_EQ(Board(kFxo).dwPbxTone, 2u);
  Click(hDialog, 1015);
  EXPECT_EQ(Sent(IOCTL_GEN_PBX_TONE, 2).back(), (std::vector<DWORD>{kFxo, 0, 0}));
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 1247));

  fake->Fail(IOCTL_SET_TONE_LEVEL, ERROR_INVALID_PARAMETER);
  const DWORD before = Board(kFxo).dwToneLevel;
  // The position has to differ from the current level, or nothing would change and no request
  // would be refused.
  Move(hDialog, 1216, before == 3 ? 4 : 3);
  // One box for each of the two refusals in this test, the tone's and this one.
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(Board(kFxo).dwToneLevel, before) << "a refused level is not kept";

  Click(hDialog, 1248);
  State(kFxo, 0, 0);
  EXPECT_TRUE(SWTest::IsChecked(hDialog, 1248));
  // The dialog notices the new line state later, so the box is still checked right after State and
  // the test has to wait.
  EXPECT_TRUE(Until([&] { return !SWTest::IsEnabled(hDialog, 1213); }));
  EXPECT_FALSE(SWTest::IsChecked(hDialog, 1248)) << "the boxes come up when the line goes on hook";
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1248));
}

TEST_F(ConnectDialogTest, ARefusedExchangeToneLeavesTheBoxesAsTheyWere) {
  Start();
  HWND hDialog = OpenLine(ID_PBX_TONE, kH100);
  Click(hDialog, 1247);
  Click(hDialog, 1247);
  ASSERT_TRUE(SWTest::IsEnabled(hDialog, 1028)) << "an H.100 line has all eight";
  fake->Fail(IOCTL_GEN_PBX_TONE, ERROR_INVALID_PARAMETER);
  Click(hDialog, 1028);
  ASSERT_EQ(boxes.size(), 1u);
  // rfind from position 0 tests only that the text begins with the method's name.
  EXPECT_EQ(boxes[0].text.rfind("CTQuillMBoard::dwGenPBXTone.", 0), 0u) << boxes[0].text;
  for (DWORD id : kExchangeIds) EXPECT_FALSE(SWTest::IsChecked(hDialog, id));
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 1247));
  EXPECT_EQ(Board(kH100).dwPbxTone, 0u);
}

TEST_F(ConnectDialogTest, AGroupGeneratorReachesTheLinesThatCarryVoice) {
  Start();
  State(kFxo, LINE_STATUS_ACTIVE, LINE_STATUS_ACTIVE);
  State(kFxs, LINE_STATUS_ACTIVE, LINE_STATUS_ACTIVE);
  EditBoard(kFxo, [](TLineCfg& c) { c.dwPbxTone = 1; });  // a dial tone was running
  HWND hDialog = OpenGroup(ID_GROUP_GENERATOR, {kFxo, kFxs, kFxom, kIsdnm});
  ASSERT_NE(hDialog, nullptr);
  EXPECT_TRUE(SWTest::IsChecked(hDialog, 11236)) << "the tone's code is no frequency select";
  Click(hDialog, 11382);
  EXPECT_EQ(Sent(IOCTL_GEN_TONE, 1), (Words{{kFxo, 0}, {kFxs, 0}})) << "a fresh dialog stops the tones";
  EXPECT_EQ(Sent(IOCTL_GEN_PBX_TONE, 2), (Words{{kFxo, 0, 0}, {kFxs, 0, 0}}));
  fake->ClearRequests();

  Move(hDialog, 1213, 10);
  Click(hDialog, 11297);
  EXPECT_EQ(Sent(IOCTL_GEN_TONE, 1), (Words{{kFxo, 400}, {kFxs, 400}}));
  EXPECT_FALSE(SWTest::IsChecked(hDialog, 11297));
  Click(hDialog, 11304);
  EXPECT_EQ(Sent(IOCTL_GEN_PBX_TONE, 2), (Words{{kFxo, 2, 0}, {kFxs, 2, 0}}));
  EXPECT_EQ(Board(kFxom).dwToneFrequency, 10u);

  Move(hDialog, 1216, 7);
  Move(hDialog, 1218, 7);
  EXPECT_EQ(Sent(IOCTL_SET_PBX_TONE_LEVEL, 1).size(), 4u) << "the exchange level goes even at the tone level's value";
  EXPECT_EQ(File(kIsdnm).dwPbxToneLevel, 7u);
  EXPECT_EQ(SWTest::Text(hDialog, 1212), "-24 dB");
}

}  // namespace
