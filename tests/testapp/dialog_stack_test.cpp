// The line and group setting dialogs on the machine: what the driver takes or refuses by
// line kind reaches the operator and the line records as it is.
#include <CTConfig.h>
#include <CTDriver.h>
#include <CTQuillMBoard.h>
#include <KorvetIds.h>

#include <memory>

#include "stack_fixture.h"

namespace {

class KorvetDialogs : public KorvetStack {
 protected:
  void SetUp() override {
    KorvetStack::SetUp();
    if (HasFatalFailure()) return;
    ConfigureDefaultMachine();
    auto board = std::make_unique<TBoardCfg>();
    ASSERT_EQ(dwGetBoardConfigData(board.get(), 1), 0u);
    board->dwShowH100Lines = 1;
    ASSERT_EQ(dwPutBoardConfigData(board.get(), 1), 0u);
    Open(nullptr);
    ASSERT_TRUE(window->lpGetDriver()->blIsRunning()) << StartFailure();
    window->lpGetDriver()->StopPollThread();
  }
  void TearDown() override {
    if (window) CloseWindow();
    KorvetStack::TearDown();
  }
  TLineCfg File(DWORD dwLine) {
    auto cfg = std::make_unique<TLineCfg>();
    CTConfig config;
    EXPECT_EQ(config.dwGetConfigData(cfg.get(), CFG_SECTION_LINE, dwLine), 0u);
    return *cfg;
  }
  // The DSP load of the board: an attached ICOS resource adds to it.
  ULONG TmsLoad(CTQuillMBoard* board) {
    EXPECT_EQ(board->dwGetTmsLoad(), 0u);
    TTmsLoadInfo info = {};
    board->GetTmsLoad(&info);
    ULONG sum = 0;
    for (ULONG i = 0; i < info.dwTmsCount && i < 13; ++i) sum += info.dwTmsLoad[i];
    return sum;
  }
};

// Each row: a dialog on a line of a kind, one change, and whether the driver takes it. A refused
// change shows its box and stays out of Korvet.cfg; a taken one is saved when the dialog closes.
TEST_F(KorvetDialogs, WhatTheDriverRefusesByKindIsShownAndNotSaved) {
  struct Case {
    const char* what;
    DWORD command;
    BYTE kind;
    DWORD board;
    DWORD control;
    int pos;  // -1: a click
    DWORD TLineCfg::*field;
    DWORD value;
    bool taken;
  } cases[] = {
      {"AON on H.100", ID_AON_PARAMS, LINE_KIND_H100, 1, 1089, 13, &TLineCfg::dwAonDuration, 13, false},
      {"phone thresholds on FXO", ID_PHONE_PARAMS, LINE_KIND_FXO, 0, 1043, 13, &TLineCfg::dwOffHookThreshold, 13, false},
      {"break detection on FXO", ID_PHONE_PARAMS, LINE_KIND_FXO, 0, 11242, -1, &TLineCfg::dwBreakMode, 1, true},
      {"accu on ISDNM", ID_ACCU_PARAMS, LINE_KIND_ISDNM, 1, 1246, -1, &TLineCfg::dwAccuOn, 1, true},
      {"VAD on FXO", ID_VV_PARAMS, LINE_KIND_FXO, 0, 1228, 9, &TLineCfg::dwVadThreshold, 9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DWORD line = FirstLine(c.board, c.kind);
    const DWORD before = File(line).*c.field;
    ASSERT_NE(before, c.value);
    HWND hDialog = OpenLine(c.command, line);
    ASSERT_NE(hDialog, nullptr);
    boxes.clear();
    if (c.pos < 0) {
      SWTest::Click(hDialog, c.control);
    } else {
      SWTest::SetPos(hDialog, c.control, c.pos);
    }
    ASSERT_TRUE(SWTest::RunPosted());
    EXPECT_EQ(boxes.empty(), c.taken);
    SWTest::Click(hDialog, IDOK);
    ASSERT_TRUE(SWTest::RunPosted());
    EXPECT_EQ(File(line).*c.field, c.taken ? c.value : before);
  }
}

// The driver refuses VAD on ISDNM lines: the dialog does not offer it there.
TEST_F(KorvetDialogs, TheVadThresholdIsNotOfferedOnAnIsdnmLine) {
  HWND hDialog = OpenLine(ID_VV_PARAMS, FirstLine(1, LINE_KIND_ISDNM));
  ASSERT_NE(hDialog, nullptr);
  EXPECT_FALSE(SWTest::IsEnabled(hDialog, 1228));
  EXPECT_TRUE(SWTest::IsEnabled(hDialog, 1150)) << "VOX is taken there";
}

// Caller ID before the ring needs an ICOS resource on the line: the group dialog asks the driver
// for it as the line's own AON dialog does, and gets the same answer (here the QuillMX's DSPs have
// no room for it, and both are refused).
TEST_F(KorvetDialogs, GroupCallerIdBeforeTheRingIsAskedAsTheLinesOwnDialogAsksIt) {
  const DWORD line = FirstLine(0, LINE_KIND_FXO);
  DWORD local = 0;
  CTQuillMBoard* board = window->lpGetDriver()->lpGetBoardByLine(line, &local);
  const ULONG idle = TmsLoad(board);
  HWND hLine = OpenLine(ID_AON_PARAMS, line);
  ASSERT_NE(hLine, nullptr);
  boxes.clear();
  SWTest::Click(hLine, 11349);
  ASSERT_TRUE(SWTest::RunPosted());
  const bool lineRefused = !boxes.empty();
  const ULONG lineLoad = TmsLoad(board);
  SWTest::Click(hLine, 1057);  // off again: the resource goes
  SWTest::Click(hLine, IDOK);
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_EQ(TmsLoad(board), idle);
  const DWORD before = File(line).dwAonMode;

  HWND hGroup = OpenGroup(ID_GROUP_FXO_PARAMS, {line});
  ASSERT_NE(hGroup, nullptr);
  boxes.clear();
  SWTest::Click(hGroup, 11349);
  ASSERT_TRUE(SWTest::RunPosted());
  EXPECT_EQ(!boxes.empty(), lineRefused);
  EXPECT_EQ(TmsLoad(board), lineLoad);
  EXPECT_EQ(File(line).dwAonMode, lineRefused ? before : 4u);
}

// Two H.100 lines stored with one transmit pair: the bus gives it to the first, the second's is
// forgotten (65535) and saved so, and the start goes on.
TEST_F(KorvetStack, AnH100TransmitPairTheBusRefusesIsForgottenAndTheStartGoesOn) {
  ConfigureDefaultMachine();
  auto board = std::make_unique<TBoardCfg>();
  ASSERT_EQ(dwGetBoardConfigData(board.get(), 1), 0u);
  board->dwShowH100Lines = 1;
  ASSERT_EQ(dwPutBoardConfigData(board.get(), 1), 0u);
  Open(nullptr);
  const DWORD first = FirstLine(1, LINE_KIND_H100);
  ASSERT_EQ(window->lpGetDriver()->dwGetLineKind(first + 1), LINE_KIND_H100);
  CloseWindow();
  window.reset();
  auto line = std::make_unique<TLineCfg>();
  for (DWORD l : {first, first + 1}) {
    CTConfig config;
    ASSERT_EQ(config.dwGetConfigData(line.get(), CFG_SECTION_LINE, l), 0u);
    line->dwH100TxStream = 3;
    line->dwH100TxSlot = 4;
    ASSERT_EQ(dwPutLineConfigData(line.get(), l), 0u);
  }

  Open(nullptr);
  EXPECT_TRUE(window->lpGetDriver()->blIsRunning()) << StartFailure();
  EXPECT_TRUE(modals.empty());
  for (DWORD l : {first, first + 1}) {
    CTConfig config;
    ASSERT_EQ(config.dwGetConfigData(line.get(), CFG_SECTION_LINE, l), 0u);
    EXPECT_EQ(line->dwH100TxStream, l == first ? 3u : KORVET_H100_NONE) << l;
    EXPECT_EQ(line->dwH100TxSlot, l == first ? 4u : KORVET_H100_NONE) << l;
  }
  CloseWindow();
}

}  // namespace
