// CTQuillMBoard: opening, the messages its failures record, the records it
// sends and the line tests.
#include <KorvetIds.h>

#include <quill/line_records.h>

#include <cstring>
#include <filesystem>

#include "korvet_fixture.h"

namespace {

// Opens a driver over the configuration set by Configure({0, 1}) but leaves it unstarted. Tests
// then either build their own CTQuillMBoard on that driver and open it themselves, or call Start()
// and use the boards the driver holds.
class BoardTest : public KorvetTest {
 protected:
  void SetUp() override {
    KorvetTest::SetUp();
    Configure({0, 1});
    driver = MakeDriver();
    ASSERT_EQ(driver->dwOpen(), 0u);
  }
  // Starts the driver and hands back its board 1. The check is an EXPECT because a fatal gtest
  // assertion needs a function returning void, so a failed start is recorded and the caller still
  // gets a pointer.
  CTQuillMBoard* Start() {
    WCHAR caption[256] = u"";
    EXPECT_EQ(driver->dwStart(caption), 0u);
    return driver->lpGetBoard(1);
  }
  std::unique_ptr<CTDriver> driver;
};

TEST_F(BoardTest, FailuresRecordTheirMessages) {
  struct Case {
    const char* name;
    // True for calls made on an open board; false where dwOpen itself is the call that has to
    // fail.
    bool blOpenFirst;
    DWORD dwFailingCode;  // 0: the image file is missing
    std::function<DWORD(CTQuillMBoard&)> call;
    DWORD dwMessageId;
  };
  auto open = [](CTQuillMBoard& b) { return b.dwOpen(0, 0xD000); };
  const Case cases[] = {
      {"image", false, 0, open, IDS_IMAGE_OPEN_FAILED},
      {"open", false, IOCTL_OPEN_BOARD, open, IDS_BOARD_OPEN_FAILED},
      {"e1 hardware", false, IOCTL_GET_E1_HARDWARE_INFO, open, IDS_DEVICE_IO_FAILED},
      {"interrupt", true, IOCTL_START_INTERRUPT, [](CTQuillMBoard& b) { return b.dwStart(); }, IDS_IRQ_BUSY},
      {"tms load", true, IOCTL_GET_TMS_LOAD, [](CTQuillMBoard& b) { return b.dwGetTmsLoad(); }, IDS_DEVICE_IO_FAILED},
      {"hook", true, IOCTL_SET_HOOK, [](CTQuillMBoard& b) { return b.dwSetHook(0, 1); }, IDS_DEVICE_IO_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new board for each case keeps the open state and message of one case out of the next.
    CTQuillMBoard board(driver.get(), 0);
    if (c.blOpenFirst) {
      ASSERT_EQ(board.dwOpen(0, 0xD000), 0u);
    }
    // Drops the requests of earlier cases and of the opening just above, so the count of
    // IOCTL_OPEN_BOARD below covers the tested call alone.
    fake->ClearRequests();
    if (c.dwFailingCode) {
      // Set only after the preparatory dwOpen, which has to succeed. The code 0 further down takes
      // the failure away again for the next case.
      fake->Fail(c.dwFailingCode, ERROR_GEN_FAILURE);
    } else {
      std::filesystem::rename(image, dir / "moved.img");
    }
    EXPECT_NE(c.call(board), 0u);
    EXPECT_EQ(board.dwGetLastMessageId(), c.dwMessageId);
    EXPECT_EQ(board.dwGetLastMessageId(), 0u);  // reading it resets it
    if (c.dwFailingCode) {
      fake->Fail(c.dwFailingCode, 0);
    } else {
      EXPECT_EQ(fake->Count(IOCTL_OPEN_BOARD), 0u);  // nothing is sent without the image
      std::filesystem::rename(dir / "moved.img", image);
    }
    // Here the device was already opened when the hardware query failed, so dwOpen has to close it
    // again before it returns its error.
    if (c.dwFailingCode == IOCTL_GET_E1_HARDWARE_INFO) {
      EXPECT_FALSE(fake->blIsOpen(0));
    }
  }
}

// The options are saved in the record of board 0 before the opening, and are then looked for in
// the one request the fake received.
TEST_F(BoardTest, OpenSendsTheImageAndTheOptionsOfTheBoardRecord) {
  auto record = std::make_unique<TBoardCfg>();
  ASSERT_EQ(dwGetBoardConfigData(record.get(), 0), 0u);
  record->dwNoH100 = 1;
  record->dwSdramTest = 1;
  record->dwShowH100Lines = 1;
  ASSERT_EQ(dwPutBoardConfigData(record.get(), 0), 0u);
  CTQuillMBoard board(driver.get(), 0);
  ASSERT_EQ(board.dwOpen(BOARD_TYPE_QUILLMX, 0xD000), 0u);
  auto opens = fake->Requests(IOCTL_OPEN_BOARD);
  ASSERT_EQ(opens.size(), 1u);
  TOpenBoardParams64 params;
  ASSERT_EQ(opens[0].input.size(), sizeof(params));
  std::memcpy(&params, opens[0].input.data(), sizeof(params));
  EXPECT_EQ(params.dwBasePort, 0xD000u);
  EXPECT_EQ(params.dwImageSize, 4096u);
  // The sense is inverted on the way: dwNoH100 = 1 in the record arrives as dwH100Enable = 0.
  EXPECT_EQ(params.dwH100Enable, 0u);
  EXPECT_EQ(params.dwSdramTest, 1u);
  EXPECT_EQ(params.dwH100Lines, 1u);
  EXPECT_EQ(board.dwGetBoardHandle(), fake->dwHandleOf(0));
  EXPECT_EQ(board.dwGetLineCount(), 8u);
  EXPECT_EQ(board.dwGetLineKind(4), DWORD(LINE_KIND_FXS));
  EXPECT_EQ(board.dwGetLineKind(8), 65535u);  // beyond the line count
  EXPECT_EQ(board.dwClose(), 0u);
  EXPECT_FALSE(board.blIsOpen());
}

TEST_F(BoardTest, BoardWithoutLinesOpensWithAnEmptyStatusArray) {
  fake->boards[0].kinds.clear();
  CTQuillMBoard board(driver.get(), 0);
  ASSERT_EQ(board.dwOpen(0, 0xD000), 0u);
  EXPECT_EQ(board.dwGetLineCount(), 0u);
  EXPECT_FALSE(board.blIsLineActive(0));
  EXPECT_FALSE(board.blIsVoiceReady(0));
}

// Texts of 200 characters are cut to their field, with room kept for the terminator, and must not
// spill into the fields behind.
TEST_F(BoardTest, DialRecordsKeepTheirFieldsWhateverTheTexts) {
  Start();
  CTQuillMBoard* mx = driver->lpGetBoard(0);
  CTQuillMBoard* e1 = driver->lpGetBoard(1);
  std::u16string longDigits(200, u'7');
  std::u16string longOriginator(200, u'5');
  fake->ClearRequests();
  ASSERT_EQ(mx->dwDial(0, longDigits.c_str(), longOriginator.c_str(), TRUE), 0u);
  ASSERT_EQ(e1->dwDial(3, longDigits.c_str(), longOriginator.c_str(), FALSE), 0u);
  ASSERT_EQ(e1->dwE1ToneGenerator(3, longDigits.c_str()), 0u);
  EXPECT_EQ(e1->dwDial(3, u"123", FALSE), 0u);  // the plain form does nothing on a time slot
  EXPECT_EQ(mx->dwE1Dial(0, u"1", u"2", 0), 0u);  // and the E1 form nothing on another line
  auto dials = fake->Requests(IOCTL_DIAL);
  ASSERT_EQ(dials.size(), 2u);

  ASSERT_EQ(dials[0].input.size(), DIAL_PARAMS_SHORT_SIZE);
  // Zeroed first because the short form fills only DIAL_PARAMS_SHORT_SIZE bytes of it.
  TDialParams dial = {};
  std::memcpy(&dial, dials[0].input.data(), dials[0].input.size());
  EXPECT_EQ(dial.dwBoardHandle, fake->dwHandleOf(0));
  EXPECT_EQ(dial.cMode, 'T');
  // This record takes 126 digits while the E1 record below takes 127; the originator is cut to 35
  // in both.
  EXPECT_EQ(std::string(dial.szDigits), std::string(126, '7'));
  EXPECT_EQ(std::string(dial.szOriginator), std::string(35, '5'));

  ASSERT_EQ(dials[1].input.size(), sizeof(TE1DialParams));
  TE1DialParams e1dial;
  std::memcpy(&e1dial, dials[1].input.data(), sizeof(e1dial));
  EXPECT_EQ(e1dial.dwBoardHandle, fake->dwHandleOf(1));
  EXPECT_EQ(std::string(e1dial.szCalledNumber), std::string(127, '7'));
  EXPECT_EQ(std::string(e1dial.szCallingNumber), std::string(35, '5'));
  EXPECT_EQ(e1dial.dwCategory, 0u);

  auto tones = fake->Requests(IOCTL_E1_TONE_GENERATOR);
  ASSERT_EQ(tones.size(), 1u);
  TE1ToneGeneratorParams tone;
  std::memcpy(&tone, tones[0].input.data(), sizeof(tone));
  // Despite its name the first dwUnused word carries a value, which has to be 80.
  EXPECT_EQ(tone.dwUnused[0], 80u);
  EXPECT_EQ(std::string(tone.szDigits), std::string(15, '7'));

  // The originator form needs a global number.
  CTQuillMBoard unmapped(driver.get(), 7);
  fake->ClearRequests();
  // The refusal shows as the result 1 together with an empty request list, so the call stopped
  // before reaching the device.
  EXPECT_EQ(unmapped.dwDial(0, u"1", u"2", TRUE), 1u);
  EXPECT_EQ(fake->Requests().size(), 0u);
}

}  // namespace
