// The main window with board 0 holding lines of every analogue kind, an H.100
// and an ISDNM line: opens the setting dialogs as the operator does and reads
// what reaches the board and the line records.
#pragma once

#include <CTConfig.h>
#include <CTDriver.h>
#include <CTQuillMBoard.h>

#include <quill/h100_records.h>
#include <quill/line_records.h>

#include "window_fixture.h"


// Board 0's lines, globally numbered from 0.
constexpr DWORD kFxom = 0;
constexpr DWORD kFxo = 1;
constexpr DWORD kFxs = 2;
constexpr DWORD kH100 = 3;
constexpr DWORD kFxom2 = 4;
constexpr DWORD kFxo2 = 5;
constexpr DWORD kFxs2 = 6;
constexpr DWORD kIsdnm = 7;

class LineDialogTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    fake->boards.resize(1);
    fake->boards[0].kinds = {LINE_KIND_FXOM, LINE_KIND_FXO,  LINE_KIND_FXS,   LINE_KIND_H100,
                             LINE_KIND_FXOM, LINE_KIND_FXO,  LINE_KIND_FXS,   LINE_KIND_ISDNM};
    Configure({0});
  }
  void Start() {
    Open();
    fake->ClearRequests();
  }
  void Click(HWND hDialog, DWORD dwId) {
    SWTest::Click(hDialog, dwId);
    ASSERT_TRUE(SWTest::RunPosted());
  }
  void Move(HWND hDialog, DWORD dwId, int pos) {
    SWTest::SetPos(hDialog, dwId, pos);
    ASSERT_TRUE(SWTest::RunPosted());
  }
  // The board's copy of a line record, and the one in Korvet.cfg.
  TLineCfg Board(DWORD dwLine) {
    auto cfg = std::make_unique<TLineCfg>();
    window->lpGetDriver()->lpGetBoard(0)->GetLineConfig(dwLine, cfg.get());
    return *cfg;
  }
  TLineCfg File(DWORD dwLine) {
    auto cfg = std::make_unique<TLineCfg>();
    CTConfig config;
    EXPECT_EQ(config.dwGetConfigData(cfg.get(), CFG_SECTION_LINE, dwLine), 0u);
    return *cfg;
  }
  void EditBoard(DWORD dwLine, const std::function<void(TLineCfg&)>& edit) {
    TLineCfg cfg = Board(dwLine);
    edit(cfg);
    window->lpGetDriver()->lpGetBoard(0)->SetLineConfig(dwLine, &cfg);
  }
  // The values after board and line of each request of the code.
  std::vector<std::vector<DWORD>> Sent(DWORD dwCode, size_t nValues) {
    std::vector<std::vector<DWORD>> sent;
    for (const FakeRequest& r : fake->Requests(dwCode)) {
      std::vector<DWORD> words{r.Word(1)};
      for (size_t i = 0; i < nValues; ++i) words.push_back(r.Word(2 + i));
      sent.push_back(words);
    }
    return sent;
  }
  using Words = std::vector<std::vector<DWORD>>;
};
