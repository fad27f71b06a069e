// Korvet.cfg: creation, round trips, repair rules and damaged files.
#include <CTText.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

#include "config_fixture.h"

namespace {

using ConfigTest = ConfigFolder;

// A read that finds no file still succeeds in part: it reports ERROR_FILE_NOT_FOUND, fills the
// caller's record with defaults and leaves a complete new file behind.
TEST_F(ConfigTest, MissingFileIsCreatedAtFullSizeWithDefaults) {
  CTConfig config;
  auto line = std::make_unique<TLineCfg>();
  EXPECT_EQ(config.dwGetConfigData(line.get(), CFG_SECTION_LINE, 7), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(config.dwGetLastMessageId(), DWORD(IDS_CFG_OPEN_DEFAULTS));
  EXPECT_EQ(std::u16string(config.pwszGetFileName()), (dir / "Korvet.cfg").u16string());
  EXPECT_EQ(line->dwFxsFlashMs, 100u);
  EXPECT_EQ(std::u16string(line->wszRecordFile), u"7.wav");
  EXPECT_EQ(line->dwH100TxSlot, KORVET_H100_NONE);
  ASSERT_EQ(std::filesystem::file_size(file), KORVET_CFG_FILE_SIZE);
  // No half-finished file may remain under the .new name.
  EXPECT_FALSE(std::filesystem::exists(dir / "Korvet.cfg.new"));

  // Every record of the new file reads back as its defaults without a repair.
  auto again = std::make_unique<TLineCfg>();
  EXPECT_EQ(config.dwGetConfigData(again.get(), CFG_SECTION_LINE, 1023), 0u);
  EXPECT_EQ(std::u16string(again->wszRecordFile), u"1023.wav");
  auto board = std::make_unique<TBoardCfg>();
  EXPECT_EQ(dwGetBoardConfigData(board.get(), 15), 0u);
  EXPECT_EQ(std::u16string(board->szLoaderFile), u"qmxEDSS1T.BIN");
  EXPECT_EQ(board->E1Line[3].dwT302, 15u);
  EXPECT_EQ(board->E1Line[3].dwTimeSlotMask, 0x3FFFFFFFu);
  TWindowCfg window{};
  EXPECT_EQ(config.dwGetConfigData(&window, CFG_SECTION_WINDOW, 0), 0u);
  EXPECT_EQ(window.dwWidth, 800);
  EXPECT_EQ(window.dwHeight, 600);
}

TEST_F(ConfigTest, EachRecordRoundTrips) {
  MakeDefaultFile();
  CTConfig config;
  TWindowCfg window{1024, 700};
  TColumnsCfg columns{};
  columns.dwColumnWidth[16] = 333;
  TDriverCfg driver{};
  driver.dwMasterBoard = 3;
  driver.dwAutoStart = 1;
  auto board = std::make_unique<TBoardCfg>();
  // Defaults are needed here because a zeroed record would not survive the read: an empty loader
  // path, for one, counts as damage and is replaced.
  FillDefaults(board.get(), CFG_SECTION_BOARD, 4);
  board->dwUsed = 1;
  CopyPath(board->szIsdnmFile, u"/opt/quill/isdnm.imp");
  board->E1Line[2].dwDpc = 16383;
  auto line = std::make_unique<TLineCfg>();
  FillDefaults(line.get(), CFG_SECTION_LINE, 1000);
  // The lowest value the check lets pass; -97 would be repaired on reading and the byte comparison
  // would fail.
  line->dwNoiseVolume = -96;
  CopyPath(line->wszPlayFile, u"запись.wav");
  struct Case {
    DWORD section, index, size;
    void* record;
  };
  const Case cases[] = {
      {CFG_SECTION_WINDOW, 0, sizeof window, &window},        {CFG_SECTION_COLUMNS, 0, sizeof columns, &columns},
      {CFG_SECTION_DRIVER, 0, sizeof driver, &driver},        {CFG_SECTION_BOARD, 4, sizeof(TBoardCfg), board.get()},
      {CFG_SECTION_LINE, 1000, sizeof(TLineCfg), line.get()},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(config.dwPutConfigData(c.record, c.section, c.index), 0u) << c.section;
    std::vector<BYTE> back(c.size);
    ASSERT_EQ(config.dwGetConfigData(back.data(), c.section, c.index), 0u) << c.section;
    EXPECT_EQ(std::memcmp(back.data(), c.record, c.size), 0) << c.section;
  }
  // Neighbouring records are untouched.
  auto other = std::make_unique<TLineCfg>();
  ASSERT_EQ(config.dwGetConfigData(other.get(), CFG_SECTION_LINE, 999), 0u);
  EXPECT_EQ(std::u16string(other->wszRecordFile), u"999.wav");
  EXPECT_EQ(std::filesystem::file_size(file), KORVET_CFG_FILE_SIZE);
}

// One damaged record and its expected repair. The damage is applied to a record of defaults, and
// repaired is the number dwCheckData must return, one for each field it replaced.
template <typename Record>
struct RepairCase {
  const char* name;
  std::function<void(Record&)> damage;
  std::function<void(const Record&)> check;
  DWORD repaired;
};

// Every case starts from fresh defaults, so the count covers only its own damage. The index
// matters too, because the default and repaired recording names of a line are made from it.
template <typename Record>
void RunRepairs(DWORD section, DWORD index, const std::vector<RepairCase<Record>>& cases) {
  CTConfig config;
  for (const auto& c : cases) {
    auto record = std::make_unique<Record>();
    FillDefaults(record.get(), section, index);
    c.damage(*record);
    EXPECT_EQ(config.dwCheckData(record.get(), section, index), c.repaired) << c.name;
    c.check(*record);
  }
}

// Fills n characters and writes no terminator. Given the whole array it leaves an unterminated
// text; given less, the caller sets the zero itself, as the long path cases do with 200 and 150
// characters.
void Unterminated(WCHAR* text, size_t n) {
  for (size_t i = 0; i < n; ++i) text[i] = u'x';
}

// Cases sit on both sides of a limit where they can: noise volume passes at -96 and 96 but -97
// becomes -45, and input gain passes at 6 but 7 becomes 0. A change to a limit in dwCheckData has
// to be matched here.
TEST_F(ConfigTest, RepairRules) {
  using L = TLineCfg;
  // Index 12 is what makes 12.wav the repaired recording name in the cases below.
  RunRepairs<L>(CFG_SECTION_LINE, 12,
                {
                    {"defaults pass", [](L&) {}, [](const L&) {}, 0},
                    {"gain and mode", [](L& l) { l.dwRecordGain = 20, l.dwGainMode = 3; },
                     [](const L& l) { EXPECT_EQ(l.dwRecordGain, 5u); EXPECT_EQ(l.dwGainMode, 0u); }, 2},
                    {"noise volume ends", [](L& l) { l.dwNoiseVolume = -96, l.iGainIn = -9, l.iGainOut = 1; },
                     [](const L&) {}, 0},
                    {"noise volume high", [](L& l) { l.dwNoiseVolume = 96, l.iGainIn = 6; }, [](const L&) {}, 0},
                    {"noise volume low", [](L& l) { l.dwNoiseVolume = -97; },
                     [](const L& l) { EXPECT_EQ(l.dwNoiseVolume, -45); }, 1},
                    {"gain in", [](L& l) { l.iGainIn = 7; }, [](const L& l) { EXPECT_EQ(l.iGainIn, 0); }, 1},
                    {"lanes all off", [](L& l) { l.dwLaneUs = 0; }, [](const L& l) { EXPECT_EQ(l.dwLaneUs, 1u); }, 1},
                    {"h100 none passes", [](L& l) { l.dwH100RxStream = 31, l.dwH100RxSlot = 127; }, [](const L&) {}, 0},
                    {"h100 out of range", [](L& l) { l.dwH100TxStream = 32, l.dwH100TxSlot = 128; },
                     [](const L& l) { EXPECT_EQ(l.dwH100TxStream, 65535u); EXPECT_EQ(l.dwH100TxSlot, 65535u); }, 2},
                    {"flash range", [](L& l) { l.dwFxsFlashMs = 59; }, [](const L& l) { EXPECT_EQ(l.dwFxsFlashMs, 100u); },
                     1},
                    {"dtmf times", [](L& l) { l.dwDtmfMs = 39, l.dwDtmfPauseMs = 29; },
                     [](const L& l) { EXPECT_EQ(l.dwDtmfMs, 80u); EXPECT_EQ(l.dwDtmfPauseMs, 250u); }, 2},
                    {"repair values differ from defaults",
                     [](L& l) { l.dwCpc = 256, l.dwNoiseThreshold = 97, l.dwNoiseType = 3; },
                     [](const L& l) {
                       // A repair does not always restore the default, so these three values are
                       // spelled out rather than compared with a record from FillDefaults.
                       EXPECT_EQ(l.dwCpc, 10u); EXPECT_EQ(l.dwNoiseThreshold, 9u); EXPECT_EQ(l.dwNoiseType, 1u);
                     },
                     3},
                    {"empty record file", [](L& l) { l.wszRecordFile[0] = 0; },
                     [](const L& l) { EXPECT_EQ(std::u16string(l.wszRecordFile), u"12.wav"); }, 1},
                    {"unterminated texts",
                     [](L& l) {
                       Unterminated(l.wszDialNumber, 128), Unterminated(l.wszUserName, 16);
                       Unterminated(l.wszPlayFile, 256), Unterminated(l.wszRecordFile, 256);
                     },
                     [](const L& l) {
                       // Three of the texts are emptied, but the recording name may not be empty
                       // and falls back to the one made from the index. That makes four repairs.
                       EXPECT_EQ(l.wszDialNumber[0], 0); EXPECT_EQ(l.wszUserName[0], 0); EXPECT_EQ(l.wszPlayFile[0], 0);
                       EXPECT_EQ(std::u16string(l.wszRecordFile), u"12.wav");
                     },
                     4},
                    {"long play path kept",
                     [](L& l) { Unterminated(l.wszPlayFile, 200), l.wszPlayFile[200] = 0; },
                     [](const L& l) { EXPECT_EQ(std::u16string(l.wszPlayFile).size(), 200u); }, 0},
                });
  using B = TBoardCfg;
  RunRepairs<B>(CFG_SECTION_BOARD, 0,
                {
                    {"defaults pass", [](B&) {}, [](const B&) {}, 0},
                    {"empty loader", [](B& b) { b.szLoaderFile[0] = 0; },
                     [](const B& b) { EXPECT_EQ(std::u16string(b.szLoaderFile), u"qmxEDSS1T.BIN"); }, 1},
                    {"unterminated paths", [](B& b) { Unterminated(b.szLoaderFile, 256), Unterminated(b.szIsdnmFile, 256); },
                     [](const B& b) { EXPECT_EQ(b.szIsdnmFile[0], 0); }, 2},
                    {"long loader path kept", [](B& b) { Unterminated(b.szLoaderFile, 150), b.szLoaderFile[150] = 0; },
                     [](const B&) {}, 0},
                    {"synchro and e1", [](B& b) { b.dwSynchroSource = 2, b.E1Line[1].dwT302 = 60, b.E1Line[2].dwTimeSlotMask = 0; },
                     [](const B& b) {
                       EXPECT_EQ(b.dwSynchroSource, 0u); EXPECT_EQ(b.E1Line[1].dwT302, 15u);
                       EXPECT_EQ(b.E1Line[2].dwTimeSlotMask, 0x3FFFFFFFu);
                     },
                     3},
                    {"t302 59 and line length", [](B& b) { b.E1Line[0].dwT302 = 59, b.E1Line[0].dwLineLength = 3; },
                     [](const B& b) { EXPECT_EQ(b.E1Line[0].dwT302, 59u); EXPECT_EQ(b.E1Line[0].dwLineLength, 2u); }, 1},
                });
  using W = TWindowCfg;
  // A bad window size is repaired to 600 by 400, not to the default 800 by 600. Width and height
  // are judged separately, so -5 by 300 counts as one repair.
  RunRepairs<W>(CFG_SECTION_WINDOW, 0,
                {
                    {"zero size", [](W& w) { w = {0, 0}; },
                     [](const W& w) { EXPECT_EQ(w.dwWidth, 600); EXPECT_EQ(w.dwHeight, 400); }, 2},
                    {"largest size", [](W& w) { w = {2000, 1200}; }, [](const W&) {}, 0},
                    {"negative size", [](W& w) { w = {-5, 300}; }, [](const W& w) { EXPECT_EQ(w.dwWidth, 600); }, 1},
                });
  using D = TDriverCfg;
  // Boards run from 0 to 15, so 16 is the first bad master and falls back to 0.
  RunRepairs<D>(CFG_SECTION_DRIVER, 0,
                {{"master 16", [](D& d) { d.dwMasterBoard = 16; }, [](const D& d) { EXPECT_EQ(d.dwMasterBoard, 0u); }, 1}});
  using C = TColumnsCfg;
  // Column widths are not checked at all, so even the largest DWORD passes unchanged.
  RunRepairs<C>(CFG_SECTION_COLUMNS, 0, {{"no rules", [](C& c) { c.dwColumnWidth[0] = 0xFFFFFFFF; }, [](const C&) {}, 0}});
}

TEST_F(ConfigTest, RepairedRecordIsWrittenBackAndReadCleanlyNextTime) {
  MakeDefaultFile();
  CTConfig config;
  auto line = std::make_unique<TLineCfg>();
  FillDefaults(line.get(), CFG_SECTION_LINE, 5);
  line->dwRecordGain = 20;
  line->dwGainMode = 3;
  // The put accepts values that are out of range; they are checked when the record is read.
  ASSERT_EQ(dwPutLineConfigData(line.get(), 5), 0u);
  // ERROR_BAD_FORMAT here still comes with a usable record: the gain of 20 has become 5.
  EXPECT_EQ(config.dwGetConfigData(line.get(), CFG_SECTION_LINE, 5), DWORD(ERROR_BAD_FORMAT));
  EXPECT_EQ(config.dwGetLastMessageId(), DWORD(IDS_CFG_REPAIRED));
  EXPECT_EQ(line->dwRecordGain, 5u);
  // Reads cleanly only because the previous read saved its repairs to the file.
  EXPECT_EQ(config.dwGetConfigData(line.get(), CFG_SECTION_LINE, 5), 0u);
}

// The indexes are the first ones past the end: boards stop at 15, lines at 1023 and the window
// section has a single record. Section 5 is refused as a whole.
TEST_F(ConfigTest, PlacesOutsideTheFileAreRefused) {
  MakeDefaultFile();
  auto line = std::make_unique<TLineCfg>();
  const std::pair<DWORD, DWORD> places[] = {{CFG_SECTION_BOARD, 16}, {CFG_SECTION_LINE, 1024}, {5, 0}, {CFG_SECTION_WINDOW, 1}};
  for (auto [section, index] : places) {
    CTConfig config;
    EXPECT_EQ(config.dwGetConfigData(line.get(), section, index), DWORD(ERROR_INVALID_DATA));
    EXPECT_EQ(config.dwGetLastMessageId(), DWORD(IDS_CFG_OPEN_DEFAULTS));
    // A separate object for the write, so it does not depend on what the refused read left behind.
    CTConfig writer;
    EXPECT_EQ(writer.dwPutConfigData(line.get(), section, index), DWORD(ERROR_INVALID_DATA));
  }
  // An accepted write beyond the last record could have made the file longer.
  EXPECT_EQ(std::filesystem::file_size(file), KORVET_CFG_FILE_SIZE);
}

// Reads the whole file in binary mode, so the bytes compare exactly with what was written.
std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Any size but the exact one marks the file as damaged, even a single byte off. The read then
// moves it aside, creates a new default file in its place and returns defaults with
// ERROR_BAD_FORMAT.
TEST_F(ConfigTest, FileOfTheWrongSizeIsKeptAsideNotLost) {
  struct Case {
    const char* name;
    size_t size;
  };
  const Case cases[] = {{"one byte short", KORVET_CFG_FILE_SIZE - 1}, {"one byte long", KORVET_CFG_FILE_SIZE + 1},
                        {"empty", 0}, {"other version", 4096}};
  int kept = 0;
  for (const Case& c : cases) {
    std::string damaged(c.size, '\x5A');
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the read. From the second round on it overwrites the good file made by the round before.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
    CTConfig config;
    TDriverCfg driver{};
    // A value that is not the default, so the 0 expected below proves that the record was filled
    // in.
    driver.dwAutoStart = 7;
    EXPECT_EQ(config.dwGetConfigData(&driver, CFG_SECTION_DRIVER, 0), DWORD(ERROR_BAD_FORMAT)) << c.name;
    EXPECT_EQ(config.dwGetLastMessageId(), DWORD(IDS_CFG_OPEN_DEFAULTS)) << c.name;
    EXPECT_EQ(driver.dwAutoStart, 0u) << c.name;
    EXPECT_EQ(std::filesystem::file_size(file), KORVET_CFG_FILE_SIZE) << c.name;
    // The increment happens before either name is chosen: the first round expects
    // Korvet.cfg.damaged, the second Korvet.cfg.damaged.2 and the last Korvet.cfg.damaged.4.
    std::filesystem::path aside = dir / (++kept == 1 ? "Korvet.cfg.damaged" : "Korvet.cfg.damaged." + std::to_string(kept));
    EXPECT_EQ(std::u16string(config.pwszGetKeptFileName()), aside.u16string()) << c.name;
    EXPECT_EQ(Contents(aside), damaged) << c.name;
  }
}

TEST_F(ConfigTest, FileThatCannotBeOpenedIsLeftAlone) {
  std::filesystem::create_directory(file);  // something that is not a readable file
  CTConfig config;
  TWindowCfg window{1, 1};
  DWORD result = config.dwGetConfigData(&window, CFG_SECTION_WINDOW, 0);
  EXPECT_NE(result, 0u);
  // Must differ from the missing file result, because that is the case in which a new file is
  // created.
  EXPECT_NE(result, DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(config.dwGetLastMessageId(), DWORD(IDS_CFG_OPEN_DEFAULTS));
  EXPECT_EQ(window.dwWidth, 800);
  EXPECT_TRUE(std::filesystem::is_directory(file));
  // The directory made above is the only entry, so nothing was moved aside and no new file was
  // begun.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

// A failed put reports its own message and leaves the record alone, unlike a failed get, which
// overwrites it with defaults.
TEST_F(ConfigTest, FailedWritesKeepTheCallersRecord) {
  CTConfig config;
  TDriverCfg driver{};
  driver.dwMasterBoard = 2;
  EXPECT_EQ(config.dwPutConfigData(&driver, CFG_SECTION_DRIVER, 0), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(config.dwGetLastMessageId(), DWORD(IDS_FILE_OPEN_FAILED));
  EXPECT_EQ(driver.dwMasterBoard, 2u);
  EXPECT_FALSE(std::filesystem::exists(file));  // a write never creates the file
}

TEST(ConfigText, Helpers) {
  const WCHAR text[4] = {u'a', u'b', 0, u'c'};
  // The zero is at index 2, so a search of two characters misses it and one of three finds it.
  // With length 0 nothing is looked at and the answer is false.
  EXPECT_FALSE(blIsStringTerminated(text, 2));
  EXPECT_TRUE(blIsStringTerminated(text, 3));
  EXPECT_FALSE(blIsStringTerminated(text, 0));
  const std::pair<std::u16string, std::u16string> trims[] = {
      {u"  name.wav \r\n", u"name.wav"}, {u"\tx", u"x"}, {u"clean", u"clean"}, {u" \r\n", u""}};
  for (const auto& [input, expected] : trims) {
    // The trim works in place, so it gets a copy of the constant input.
    std::u16string buffer = input;
    // The result tells whether anything was removed: false for "clean", true for a text of blanks
    // only, which ends up empty.
    EXPECT_EQ(blTrimLine(buffer.data()), input != expected);
    // Built again from c_str() because the buffer keeps its old size after the trim, and a direct
    // comparison would include the leftover characters.
    EXPECT_EQ(std::u16string(buffer.c_str()), expected);
  }
  std::u16string longPath(300, u'p');
  WCHAR copy[256];
  // The 300 characters are cut to 255, which leaves the last of the 256 places for the terminator.
  CopyPath(copy, longPath.c_str());
  EXPECT_EQ(std::u16string(copy).size(), 255u);
  EXPECT_FALSE(blFileExists(u"/definitely/not/here"));
  // An existing directory does not count as a file.
  EXPECT_FALSE(blFileExists(u"/tmp"));
}

}  // namespace

namespace {

// What would land in the wrong place is refused with its message: a record into a file of the
// wrong size (one that could not be kept aside), any file beside the current folder when the
// program's folder is too long for the name; a creator's temporary file is its own.
TEST_F(ConfigTest, NothingIsWrittenWhereItWouldLandWrong) {
  const std::string foreign(4096, '\x5A');
  std::ofstream(file, std::ios::binary | std::ios::trunc) << foreign;
  CTConfig config;
  TDriverCfg driver{};
  EXPECT_EQ(config.dwPutConfigData(&driver, CFG_SECTION_DRIVER, 0), DWORD(ERROR_BAD_FORMAT));
  EXPECT_EQ(config.dwGetLastMessageId(), DWORD(IDS_CFG_SAVE_FAILED));
  EXPECT_EQ(Contents(file), foreign);
  std::filesystem::remove(file);

  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const std::u16string tooLong = folder + u"/" + std::u16string(300, u'd');
  SetKorvetFolder(tooLong.c_str());
  CTConfig far;
  TWindowCfg window{1, 1};
  EXPECT_EQ(far.dwGetConfigData(&window, CFG_SECTION_WINDOW, 0), DWORD(ERROR_INVALID_NAME));
  EXPECT_EQ(far.dwGetLastMessageId(), DWORD(IDS_CFG_OPEN_DEFAULTS));
  EXPECT_EQ(window.dwWidth, 800) << "the defaults";
  EXPECT_EQ(far.dwPutConfigData(&window, CFG_SECTION_WINDOW, 0), DWORD(ERROR_INVALID_NAME));
  EXPECT_EQ(far.dwGetLastMessageId(), DWORD(IDS_FILE_OPEN_FAILED));
  EXPECT_FALSE(std::filesystem::exists(dir / "Korvet.cfg")) << "nothing in the current folder";
  std::filesystem::current_path(previous);
  SetKorvetFolder(folder.c_str());

  std::ofstream(dir / "Korvet.cfg.new", std::ios::binary) << "foreign";
  CTConfig fresh;
  EXPECT_EQ(fresh.dwGetConfigData(&driver, CFG_SECTION_DRIVER, 0), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(std::filesystem::file_size(file), KORVET_CFG_FILE_SIZE);
  EXPECT_EQ(Contents(dir / "Korvet.cfg.new"), "foreign");
}

}  // namespace
