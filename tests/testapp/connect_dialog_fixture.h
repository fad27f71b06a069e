// The line dialog fixture with a second board of E1 time slots (global lines
// 8 on) and helpers that let the board's poll and the dialogs' refresh run.
#pragma once

#include <chrono>
#include <thread>

#include "line_dialog_fixture.h"

constexpr DWORD kE1 = 8;   // first time slot of board 1
constexpr DWORD kE1b = 9;

class ConnectDialogTest : public LineDialogTest {
 protected:
  void SetUp() override {
    LineDialogTest::SetUp();
    FakeBoardSpec nx;
    nx.dwType = BOARD_TYPE_QUILLNX;
    nx.dwPort1 = 0xE000;
    nx.kinds.assign(30, LINE_KIND_E1TS);
    nx.dwSignalling = signalling;
    nx.e1 = {1, {E1_ATTIC_KIND_ONE_TRUNK, 0}, {1, 0}};
    nx.dwConfServers = 8;
    fake->boards[0].dwConfServers = 4;
    fake->boards.push_back(nx);
    Configure({0, 1});
  }
  // Sets a line's state word and runs a poll of its board.
  void State(DWORD dwGlobal, DWORD dwEvents, DWORD dwState) {
    DWORD board = dwGlobal >= kE1 ? 1 : 0;
    fake->Event(board, dwGlobal - (board ? kE1 : 0), dwEvents, dwState);
    window->lpGetDriver()->lpGetBoard(board)->dwPoll();
  }
  // Runs the GUI thread until the condition holds or 3 s have gone.
  bool Until(const std::function<bool()>& condition) {
    for (int i = 0; i < 60; ++i) {
      SWTest::RunPosted();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
  }
  DWORD signalling = E1_SIGNALLING_EDSS1;
};
