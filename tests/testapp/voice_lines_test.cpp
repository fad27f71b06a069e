// The board's voice lines: one a line while open, at most 256, and the
// pass-throughs on lines that cannot play.
#include <CTVoiceLine.h>

#include "korvet_fixture.h"

namespace {

// Puts one board with 300 lines behind the fake driver and opens the driver, so that each test can
// open its own board object on it. The fake's lines and the configuration are set before the
// driver is made. The tests then compare lines inside the table of 256 with lines beyond it,
// before, during and after the board is open.
class VoiceLinesTest : public KorvetTest {
 protected:
  void SetUp() override {
    KorvetTest::SetUp();
    fake->boards.resize(1);
    fake->boards[0].kinds.assign(300, LINE_KIND_FXO);  // more than the tables hold
    Configure({0});
    driver = MakeDriver();
    ASSERT_EQ(driver->dwOpen(), 0u);
  }
  std::unique_ptr<CTDriver> driver;
};

TEST_F(VoiceLinesTest, AnOpenBoardHasOneVoiceLineALineUpTo256) {
  CTQuillMBoard board(driver.get(), 0);
  EXPECT_EQ(board.lpGetVoiceResource(0), nullptr) << "none before the open";
  ASSERT_EQ(board.dwOpen(0, 0xD000), 0u);
  EXPECT_EQ(board.dwGetLineCount(), 256u);
  // The first and the last index that have a voice line; 256 is the first without one.
  for (DWORD line : {0u, 255u}) {
    ASSERT_NE(board.lpGetVoiceResource(line), nullptr) << line;
    EXPECT_EQ(board.lpGetVoiceResource(line)->dwGetLine(), line);
  }
  EXPECT_EQ(board.lpGetVoiceResource(256), nullptr);
  ASSERT_EQ(board.dwClose(), 0u);
  EXPECT_EQ(board.lpGetVoiceResource(0), nullptr) << "gone with the board";
}

TEST_F(VoiceLinesTest, PlaybackNeedsAPlayFileAndAVoiceReadyLine) {
  CTQuillMBoard board(driver.get(), 0);
  ASSERT_EQ(board.dwOpen(0, 0xD000), 0u);
  TLineCfg config = {};
  board.GetLineConfig(3, &config);
  config.wszPlayFile[0] = 0;
  board.SetLineConfig(3, &config);
  EXPECT_EQ(board.dwStartPlayback(3), 0u) << "no file: nothing to do";
  CopyPath(config.wszPlayFile, u"any.wav");
  board.SetLineConfig(3, &config);
  EXPECT_EQ(board.dwStartPlayback(3), 1u) << "an idle line is not voice ready";
  // A line without a voice line answers 0, the same as having nothing to play, while a line that
  // is not ready answers 1.
  EXPECT_EQ(board.dwStartPlayback(300), 0u) << "beyond the voice lines";
  EXPECT_EQ(board.dwIsPlaying(3), 0u);
  board.StopPlayback(3);
  board.StopRecord(3);
  EXPECT_EQ(board.dwGetPlaybackPosition(300), 0u);
}

}  // namespace
