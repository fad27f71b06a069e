// The line and group connect dialogs opened from the main window: what they
// send to the board, how the line's state drives their controls and what
// reaches the line records.
#include "connect_dialog_fixture.h"

#include <quill/line_records.h>

namespace {

// These are the twelve controls a locked line must disable. The lock button 1149 is not among
// them, since it has to stay usable to unlock the line again.
constexpr DWORD kCallKeys[] = {1140, 1135, 1144, 1083, 11227, 1142, 1101, 1130, 1128, 1132, 1134, 1138};

TEST_F(ConnectDialogTest, ALockedLineDisablesTheCallControlsUntilItIsUnlocked) {
  Start();
  HWND hDialog = OpenLine(ID_CONNECT, kFxom);
  ASSERT_NE(hDialog, nullptr);
  EXPECT_EQ(SWTest::Text(hDialog, 0), "Установка соединения. Линия 0");
  Click(hDialog, 1149);
  EXPECT_EQ(Sent(IOCTL_LOCK_LINE, 1), (Words{{kFxom, 1}}));
  EXPECT_EQ(Board(kFxom).dwLock, 1u);
  for (DWORD id : kCallKeys) EXPECT_FALSE(SWTest::IsEnabled(hDialog, id)) << id;
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 1149));
  Click(hDialog, 1149);
  EXPECT_EQ(Board(kFxom).dwLock, 0u);
  // Only eight of the twelve keys are expected back. 1135, 1144, 1128 and 1132 are left out, so
  // this test says nothing about their state on an unlocked line.
  for (DWORD id : {1140u, 1083u, 11227u, 1142u, 1101u, 1130u, 1134u, 1138u}) {
    EXPECT_TRUE(SWTest::IsEnabled(hDialog, id)) << id;
  }

  fake->Fail(IOCTL_LOCK_LINE, ERROR_ACCESS_DENIED);
  Click(hDialog, 1149);
  ASSERT_EQ(boxes.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // message must name the failing method first, and the wording after it stays free.
  EXPECT_EQ(boxes[0].text.rfind("CTQuillMBoard::dwLock.", 0), 0u) << boxes[0].text;
  EXPECT_EQ(Board(kFxom).dwLock, 0u) << "a refused lock leaves the record";
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 1140));
}

TEST_F(ConnectDialogTest, AnAnalogueDialWaitsForTheLinesDialDone) {
  Start();
  HWND hDialog = OpenLine(ID_CONNECT, kFxo);
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1135)) << "no dial on hook";
  Click(hDialog, 1140);
  EXPECT_EQ(Sent(IOCTL_SET_HOOK, 1), (Words{{kFxo, 1}}));
  State(kFxo, LINE_STATUS_ACTIVE, LINE_STATUS_ACTIVE);
  // The dial key follows the state the line reports, so the test runs until that state has arrived
  // instead of reading the control straight after the click.
  ASSERT_TRUE(Until([&] { return SWTest::IsEnabled(hDialog, 1135); }));
  EXPECT_TRUE(SWTest::IsChecked(hDialog, 1140));

  // The two leading spaces are there to be trimmed. Key 1101 appends 1 and key 1132 appends #, so
  // the edit holds "  121#" before the dial, and both the edit and the request must end up with
  // "121#".
  SWTest::TypeText(hDialog, 1083, "  12");
  Click(hDialog, 1101);
  Click(hDialog, 1132);
  Click(hDialog, 1097);
  Click(hDialog, 1135);
  EXPECT_EQ(SWTest::Text(hDialog, 1083), "121#") << "the number is trimmed before it is dialled";
  auto dials = fake->Requests(IOCTL_DIAL);
  ASSERT_EQ(dials.size(), 1u);
  const auto* params = reinterpret_cast<const TDialParams*>(dials[0].input.data());
  EXPECT_EQ(params->cMode, 'T');
  EXPECT_STREQ(params->szDigits, "121#");
  // The key stays disabled while the number is being dialled, which prevents a second dial.
  // DIAL_DONE arrives with ACTIVE still set, so the line is still off hook and the key can come
  // back.
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1135));
  State(kFxo, LINE_STATUS_DIAL_DONE, LINE_STATUS_ACTIVE | LINE_STATUS_DIAL_DONE);
  EXPECT_TRUE(Until([&] { return SWTest::IsEnabled(hDialog, 1135); }));

  State(kFxo, 0, 0);
  EXPECT_TRUE(Until([&] { return !SWTest::IsChecked(hDialog, 1140); })) << "the line went on hook";
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1135));
}

TEST_F(ConnectDialogTest, AnFxsRingCarriesTheCallerIdOfItsMethod) {
  Start();
  HWND hDialog = OpenLine(ID_CONNECT, kFxs);
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1140));
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1101));
  Click(hDialog, 11309);  // MDMF
  SWTest::TypeText(hDialog, 1152, "123456789012345");
  // The typed text has 15 digits. The cut to the first 10 is read only after the queued messages
  // have run.
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_EQ(SWTest::Text(hDialog, 1152), "1234567890") << "MDMF carries 10 digits";
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 11310)) << "a number leaves no reason to give";
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 11312));
  Click(hDialog, 11314);
  Click(hDialog, 1144);
  auto rings = fake->Requests(IOCTL_RING);
  ASSERT_EQ(rings.size(), 1u);
  // The size must match before the cast below, otherwise the fields would be read from a shorter
  // request of another layout.
  ASSERT_EQ(rings[0].input.size(), sizeof(TCallerIdRingParams));
  const auto* ring = reinterpret_cast<const TCallerIdRingParams*>(rings[0].input.data());
  EXPECT_EQ(ring->dwBoardHandle, fake->dwHandleOf(0));
  EXPECT_EQ(ring->dwLine, kFxs);
  EXPECT_EQ(ring->dwCadence, 1u);
  EXPECT_EQ(ring->dwMethod, CALLER_ID_MDMF);
  EXPECT_STREQ(ring->szCallerNumber, "1234567890");
  EXPECT_EQ(ring->dwNoNameReason, 2u) << "hidden name";
  // The string is built from exactly eight characters and needs no terminator. The value depends
  // on the clock, so only the digits are checked.
  for (char c : std::string(ring->szDateTime, 8)) EXPECT_TRUE(c >= '0' && c <= '9');
  // The same button works as a switch: the first click started the ring, this one sends 0 to stop
  // it.
  Click(hDialog, 1144);
  EXPECT_EQ(Sent(IOCTL_RING, 1).back(), (std::vector<DWORD>{kFxs, 0}));

  Click(hDialog, 11313);  // no caller ID takes no number
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1152));
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1157));
  Click(hDialog, 1144);
  // Without caller ID the request ends after the line and the 1, and no caller structure follows.
  EXPECT_EQ(Sent(IOCTL_RING, 1).back(), (std::vector<DWORD>{kFxs, 1}));
}

TEST_F(ConnectDialogTest, AnE1CallIsOfferedAnsweredAndReleasedWithItsCause) {
  Start();
  // The call arrives before the dialog exists, so the dialog has to take over the line's present
  // state when it opens instead of waiting for a change.
  State(kE1, LINE_STATUS_INCOMING_CALL, LINE_STATUS_INCOMING_CALL);
  HWND hDialog = OpenLine(ID_CONNECT, kE1);
  EXPECT_TRUE(SWTest::IsChecked(hDialog, 1144)) << "the offered call shows as a ring";
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 11226));
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 1260));
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1156)) << "CPC only with SS7";
  Click(hDialog, 1140);
  EXPECT_EQ(fake->Count(IOCTL_E1_ANSWER), 1u);
  // An offered E1 call is taken with its own answer request. The hook request used for analogue
  // lines must not go out as well.
  EXPECT_EQ(fake->Count(IOCTL_SET_HOOK), 0u);

  Click(hDialog, 11277);  // Call clear
  Click(hDialog, 11226);
  // The cause selected by 11277 travels as the last word, 16, of the request that releases the
  // call.
  EXPECT_EQ(Sent(IOCTL_SET_HOOK, 2), (Words{{0, 0, 16}}));
  Click(hDialog, 1260);
  auto restarts = fake->Requests(IOCTL_E1_RESTART);
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0].Word(0), E1_RESTART_TIME_SLOT);
  EXPECT_EQ(restarts[0].Word(4), 0u);
  EXPECT_FALSE(SWTest::IsChecked(hDialog, 1260)) << "the restart button comes back up";
}

class ConnectSs7Test : public ConnectDialogTest {
 protected:
  // The signalling is set in the constructor, so it is in place before the test body calls Start.
  ConnectSs7Test() { signalling = E1_SIGNALLING_SS7; }
};

TEST_F(ConnectSs7Test, TheCallingCategoryStaysBelow255AndGoesWithTheE1Dial) {
  Start();
  HWND hDialog = OpenLine(ID_CONNECT, kE1b);
  ASSERT_TRUE(SWTest::IsEnabled(hDialog, 1156));
  SWTest::TypeText(hDialog, 1156, "300");
  ASSERT_TRUE(SWTest::RunPosted());
  // A category out of range is replaced by 10, not cut down to the limit. The same 10 must reach
  // the line record once the dialog is closed with OK.
  EXPECT_EQ(SWTest::Text(hDialog, 1156), "10");
  SWTest::TypeText(hDialog, 1083, "5551234 ");
  SWTest::TypeText(hDialog, 1152, "777");
  Click(hDialog, 1135);
  auto dials = fake->Requests(IOCTL_DIAL);
  ASSERT_EQ(dials.size(), 1u);
  // An E1 dial carries both numbers in a structure of its own, unlike the mode and digits of an
  // analogue dial. The space typed after the called number must be gone.
  const auto* params = reinterpret_cast<const TE1DialParams*>(dials[0].input.data());
  EXPECT_STREQ(params->szCalledNumber, "5551234");
  EXPECT_STREQ(params->szCallingNumber, "777");
  Click(hDialog, IDOK);
  EXPECT_EQ(File(kE1b).dwCpc, 10u);
}

class ConnectR15Test : public ConnectDialogTest {
 protected:
  ConnectR15Test() { signalling = E1_SIGNALLING_R15; }
};

TEST_F(ConnectR15Test, AnR15OriginatorKeepsSevenDigitsTypedOrKeyed) {
  Start();
  HWND hDialog = OpenLine(ID_CONNECT, kE1);
  SWTest::TypeText(hDialog, 1152, "123456789");
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_EQ(SWTest::Text(hDialog, 1152), "1234567");
  SWTest::TypeText(hDialog, 1152, "123456");
  // After 1170 the keypad writes to the originator edit instead of the dial number. Six digits
  // leave room for one more: 1101 makes it "1234561", the key 1105 is dropped, and the dial number
  // stays empty.
  Click(hDialog, 1170);
  Click(hDialog, 1101);
  Click(hDialog, 1105);
  EXPECT_EQ(SWTest::Text(hDialog, 1152), "1234561");
  EXPECT_EQ(SWTest::Text(hDialog, 1083), "");
}

TEST_F(ConnectDialogTest, ClosingEndsALineBreakAndKeepsTheDiallingSettings) {
  Start();
  HWND hDialog = OpenLine(ID_CONNECT, kFxom);
  Click(hDialog, 1142);
  EXPECT_EQ(Sent(IOCTL_SET_CONNECT_MODE, 1), (Words{{kFxom, 1}}));
  Click(hDialog, 11227);
  EXPECT_EQ(Sent(IOCTL_FLASH, 1), (Words{{kFxom, 4}}));
  Click(hDialog, 1151);
  EXPECT_EQ(Sent(IOCTL_SET_POLARITY_REVERSAL, 1), (Words{{kFxom, 1}, {kFxom, 2}}));
  Click(hDialog, 1097);
  Move(hDialog, 11242, 5);
  // The slider position and the level shown differ: position 5 reads as -30 dB, while the request
  // and the record both carry the plain 5.
  EXPECT_EQ(SWTest::Text(hDialog, 11243), "Уровень DTMF набора (-30 dB)");
  EXPECT_EQ(Sent(IOCTL_SET_DTMF_DIAL_LEVEL, 1), (Words{{kFxom, 5}}));
  SWTest::TypeText(hDialog, 1083, "0W77");
  Click(hDialog, IDOK);
  // The list holds the requests sent since the start. The second entry is the one closing adds,
  // and without it the line would stay in the mode set by 1142.
  EXPECT_EQ(Sent(IOCTL_SET_CONNECT_MODE, 1), (Words{{kFxom, 1}, {kFxom, 0}}));
  EXPECT_TRUE(window->Saw(40026, kFxom));
  TLineCfg cfg = File(kFxom);
  EXPECT_EQ(std::u16string(cfg.wszDialNumber), u"0W77");
  EXPECT_EQ(cfg.dwPolarityDetection, 1u);
  EXPECT_EQ(cfg.dwDtmfDialLevel, 5u);
  EXPECT_EQ(cfg.dwKeypadTarget, 1u);
}

TEST_F(ConnectDialogTest, TwoDialogsFollowOnlyTheirOwnLine) {
  Start();
  HWND hFirst = OpenLine(ID_CONNECT, kFxo);
  HWND hSecond = OpenLine(ID_CONNECT, kFxo2);
  State(kFxo2, LINE_STATUS_ACTIVE, LINE_STATUS_ACTIVE);
  // Waiting for the second dialog comes first. Once it has reacted, the state has been handed out,
  // and the unchanged first dialog proves something.
  ASSERT_TRUE(Until([&] { return SWTest::IsChecked(hSecond, 1140); }));
  EXPECT_FALSE(SWTest::IsChecked(hFirst, 1140));
}

TEST_F(ConnectDialogTest, TheKeypadWritesIntoTheFocusedEditAndOpensWhereItWasLeft) {
  Start();
  HWND hDialog = OpenLine(ID_CONNECT, kE1);
  ASSERT_NE(hDialog, nullptr);
  SWTest::Focus(hDialog, 1152);
  EXPECT_TRUE(SWTest::IsChecked(hDialog, 1170));
  EXPECT_FALSE(SWTest::IsChecked(hDialog, 1163));
  Click(hDialog, 1101);
  SWTest::Focus(hDialog, 1083);
  EXPECT_TRUE(SWTest::IsChecked(hDialog, 1163));
  Click(hDialog, 1105);
  EXPECT_EQ(SWTest::Text(hDialog, 1152), "1");
  EXPECT_EQ(SWTest::Text(hDialog, 1083), "2");
  SWTest::Focus(hDialog, 1152);
  Click(hDialog, IDOK);
  EXPECT_EQ(File(kE1).dwKeypadTarget, 0u);

  hDialog = OpenLine(ID_CONNECT, kE1);
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_TRUE(SWTest::IsChecked(hDialog, 1170)) << "the focus comes up in the originator edit";
  Click(hDialog, 1109);
  EXPECT_EQ(SWTest::Text(hDialog, 1152), "13");
}

}  // namespace
