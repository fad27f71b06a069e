// The switching and conference dialogs: which lines they offer, what they
// send and how the link table, the conference table and the lines list follow.
#include "connect_dialog_fixture.h"

#include <quill/switching_records.h>

namespace {

// Controls by id: 1249 lists the sources, 11285 makes the switching duplex, 1251 switches and 1252
// undoes it. The dialog is opened three times, since each opening shows the line states and links
// as they stand then.
TEST_F(ConnectDialogTest, ALineOnHookOffersNoSourceAndASwitchedPairIsUndoneBothWays) {
  Start();
  HWND hDialog = OpenLine(ID_SWITCHING, kFxo);
  ASSERT_NE(hDialog, nullptr);
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1249)) << "the line is on hook";
  Click(hDialog, IDCANCEL);
  EXPECT_TRUE(window->Saw(ID_SWITCHING_CLOSED, kFxo));

  // All three lines are made active first, so that kFxs is left out of the list for its conference
  // alone and not for being on hook.
  for (DWORD line : {kFxo, kFxs, kFxo2}) State(line, LINE_STATUS_ACTIVE, LINE_STATUS_ACTIVE);
  window->lpGetDriver()->SetLineConference(kFxs, 2, 1);
  hDialog = OpenLine(ID_SWITCHING, kFxo);
  EXPECT_EQ(SWTest::Items(hDialog, 1249), (std::vector<std::string>{"3", "5"}))
      << "on-hook lines, the ISDNM line and lines in a conference are not offered; H.100 is";
  Click(hDialog, 11285);
  // Position 1 is the second item, "5", which is kFxo2; the duplex box has to be set before 1251
  // is clicked, or there would be no second request.
  SWTest::SetPos(hDialog, 1249, 1);
  ASSERT_TRUE(SWTest::RunPosted());
  Click(hDialog, 1251);
  auto sent = fake->Requests(IOCTL_SET_COMMUTATION);
  ASSERT_EQ(sent.size(), 2u);
  // Word 1 is the line that listens and word 3 its source, so the duplex pair is two requests with
  // these lines exchanged.
  EXPECT_EQ(sent[0].Word(1), kFxo);
  EXPECT_EQ(sent[0].Word(3), kFxo2);
  EXPECT_EQ(sent[0].Word(4), 1u);
  EXPECT_EQ(sent[1].Word(1), kFxo2) << "the reverse direction";
  CTLinkTable* links = window->lpGetDriver()->lpGetLinkTable();
  EXPECT_EQ(links->dwGetSource(kFxo), kFxo2);
  EXPECT_EQ(links->dwGetSource(kFxo2), kFxo);
  EXPECT_EQ(Cell(kFxo, COL_SWITCHING), "SmplxSrc 5");
  EXPECT_EQ(Cell(kFxo2, COL_SWITCHING), "SmplxSrc 1");
  Click(hDialog, IDCANCEL);

  hDialog = OpenLine(ID_SWITCHING, kFxo);
  // A switched line is offered its present source alone, "5", until the link is undone.
  EXPECT_EQ(SWTest::Items(hDialog, 1249), (std::vector<std::string>{"5"}));
  EXPECT_TRUE(SWTest::IsChecked(hDialog, 1251));
  EXPECT_TRUE(SWTest::IsChecked(hDialog, 11285)) << "a duplex pair is shown as one";
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 1252));
  // Without this the two requests of the switching would be counted too, giving 4 in place of 2.
  fake->ClearRequests();
  Click(hDialog, 1252);
  EXPECT_EQ(fake->Count(IOCTL_SET_COMMUTATION), 2u);
  EXPECT_EQ(links->dwGetSource(kFxo), KORVET_NONE);
  EXPECT_EQ(links->dwGetSource(kFxo2), KORVET_NONE);
  EXPECT_EQ(Cell(kFxo2, COL_SWITCHING), "");
  EXPECT_EQ(SWTest::Items(hDialog, 1249), (std::vector<std::string>{"3", "5"})) << "the list is offered again";
}

// No line is made active here: the line's own dwDirectSwitch, set before the dialog opens, is what
// enables the source list.
TEST_F(ConnectDialogTest, DirectSwitchingOffersTheBoardsLinesAndUsesTheSimplexLink) {
  Start();
  EditBoard(kFxom, [](TLineCfg& cfg) { cfg.dwDirectSwitch = 1; });
  HWND hDialog = OpenLine(ID_SWITCHING, kFxom);
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 1249)) << "direct switching needs no call";
  EXPECT_TRUE(SWTest::IsChecked(hDialog, 11359));
  EXPECT_EQ(SWTest::Items(hDialog, 1249).size(), 7u) << "the other lines of the board";
  Click(hDialog, 1251);
  auto sent = fake->Requests(IOCTL_SET_SIMPLEX_LINK);
  ASSERT_EQ(sent.size(), 1u) << "one way";
  // The order differs from IOCTL_SET_COMMUTATION: the source (word 2) comes before the line that
  // listens (word 3).
  EXPECT_EQ(sent[0].Word(1), 1u);
  EXPECT_EQ(sent[0].Word(2), kFxo) << "the first line of the list is the source";
  EXPECT_EQ(sent[0].Word(3), kFxom);
}

TEST_F(ConnectDialogTest, ASwitchedLineJoinsNoConference) {
  Start();
  // The link goes straight into the table with no request sent, so the dialog has to learn of it
  // from there.
  window->lpGetDriver()->lpGetLinkTable()->SetSource(kFxo2, kFxo);
  HWND hDialog = OpenLine(ID_CONFERENCE, kFxo);
  ASSERT_NE(hDialog, nullptr);
  for (DWORD id : {11190u, 11188u, 11189u}) EXPECT_FALSE(SWTest::IsEnabled(hDialog, id));
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, IDCANCEL));
}

// A refused join comes first, then a good one on the same open dialog, to show that the failure
// left no state behind. 11190 selects the conference, 11188 joins and 11189 leaves.
TEST_F(ConnectDialogTest, ALineJoinsAndLeavesItsConference) {
  Start();
  HWND hDialog = OpenLine(ID_CONFERENCE, kFxs);
  EXPECT_EQ(SWTest::Items(hDialog, 11190), (std::vector<std::string>{"0", "1", "2", "3"}));
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 11189));
  SWTest::SetPos(hDialog, 11190, 2);
  ASSERT_TRUE(SWTest::RunPosted());
  fake->Fail(IOCTL_SET_CONFERENCE, ERROR_INVALID_PARAMETER);
  Click(hDialog, 11188);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(SWTest::IsChecked(hDialog, 11188));
  EXPECT_EQ(window->lpGetDriver()->dwGetLineConference(kFxs), KORVET_NONE);
  // Code 0 ends the forced failure, so the same click now succeeds.
  fake->Fail(IOCTL_SET_CONFERENCE, 0);
  Click(hDialog, 11188);
  // The words are line, conference and 1 to join or 0 to leave; the last request is taken because
  // the refused attempt came earlier.
  EXPECT_EQ(Sent(IOCTL_SET_CONFERENCE, 2).back(), (std::vector<DWORD>{kFxs, 2, 1}));
  EXPECT_EQ(window->lpGetDriver()->dwGetLineConference(kFxs), 2u);
  EXPECT_EQ(Cell(kFxs, COL_SWITCHING), "Conf 2");
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 11190));
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 11189));
  Move(hDialog, 11211, 3);
  EXPECT_EQ(SWTest::Text(hDialog, 11213), "-66 dB");
  // Position 3 of the slider is sent as the plain number 3 and kept as 3 in the line's
  // configuration; "-66 dB" is just its display.
  EXPECT_EQ(Sent(IOCTL_SET_NOISE_CANCELER_PARAMS, 2).back()[1], 3u);
  EXPECT_EQ(Board(kFxs).dwRecAgcThreshold, 3u);
  Click(hDialog, 11189);
  EXPECT_EQ(Sent(IOCTL_SET_CONFERENCE, 2).back(), (std::vector<DWORD>{kFxs, 2, 0}));
  EXPECT_EQ(Cell(kFxs, COL_SWITCHING), "");
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 11188));
}

TEST_F(ConnectDialogTest, AGroupJoinsTheConferencesOfItsLargestBoardAndSkipsUnfitLines) {
  Start();
  // kFxs is left on hook on purpose, which gives the group one line to skip for each of the three
  // reasons.
  for (DWORD line : {kFxo, kFxo2, kE1}) State(line, LINE_STATUS_ACTIVE, LINE_STATUS_ACTIVE);
  window->lpGetDriver()->SetLineConference(kFxo2, 1, 1);
  HWND hDialog = OpenGroup(ID_GROUP_CONFERENCE, {kFxo, kFxs, kFxo2, kE1});
  ASSERT_NE(hDialog, nullptr);
  EXPECT_EQ(SWTest::Items(hDialog, 11190).size(), 8u);
  // Conference 6 exists in this list of eight but not in the four that kFxs is offered by itself.
  SWTest::SetPos(hDialog, 11190, 6);
  ASSERT_TRUE(SWTest::RunPosted());
  Click(hDialog, 11281);
  EXPECT_EQ(Sent(IOCTL_SET_CONFERENCE, 2), (Words{{kFxo, 6, 1}}))
      << "on hook, already in a conference and an E1 slot without voice are skipped";
  EXPECT_EQ(Cell(kFxo, COL_SWITCHING), "Conf 6");
  fake->ClearRequests();
  Click(hDialog, 11283);
  // Leaving goes by the conference each line is in, not by the selected one: kFxo2 leaves 1
  // although 6 is selected and this dialog never joined it.
  EXPECT_EQ(Sent(IOCTL_SET_CONFERENCE, 2), (Words{{kFxo, 6, 0}, {kFxo2, 1, 0}}));
  EXPECT_EQ(window->lpGetDriver()->dwGetLineConference(kFxo2), KORVET_NONE);
  EXPECT_EQ(Cell(kFxo2, COL_SWITCHING), "");
}

TEST_F(ConnectDialogTest, AMouseClickThatBringsTheGroupConferenceDialogBackFillsItForTheNewSelection) {
  Start();
  HWND hDialog = OpenGroup(ID_GROUP_CONFERENCE, {kFxo});
  ASSERT_NE(hDialog, nullptr);
  EXPECT_EQ(SWTest::Items(hDialog, 11190).size(), 4u);
  Select({kFxo, kE1});
  SWTest::Focus(window->hGetWnd(), 0);
  SWTest::Focus(hDialog, 11190);
  EXPECT_EQ(SWTest::Items(hDialog, 11190).size(), 4u) << "activated from the keyboard";
  SWTest::Focus(window->hGetWnd(), 0);
  SWTest::MouseClick(hDialog, 0);
  EXPECT_EQ(SWTest::Items(hDialog, 11190).size(), 8u);
}

}  // namespace
