// Record file names: the stamp of a recording and where it goes, by disk mode.
#include <gtest/gtest.h>

#include <CTRecord.h>

namespace {

const std::u16string kStamp = RecordStamp(SYSTEMTIME{2026, 12, 4, 17, 20, 30, 14, 0});

TEST(RecordNames, TheStampCarriesTheDateAndTheTimeWithDashes) { EXPECT_EQ(kStamp, u"[17.12.2026][20-30-14]"); }

TEST(RecordNames, EachDiskModePlacesTheStampAndTheExtension) {
  struct Case {
    const char16_t* name;
    DWORD mode;
    BOOL fax;
    const char16_t* expected;
  } cases[] = {
      {u"5.wav", 0, FALSE, u"5[17.12.2026][20-30-14].wav"},
      {u"5[01.01.2020][10-00-00].wav", 0, FALSE, u"5[17.12.2026][20-30-14].wav"},  // an earlier stamp goes
      {u"5[17.12.2026][20-30-14].wav", 1, FALSE, u"5.WAV"},                        // the disk mode changed
      {u"5.Wav", 1, FALSE, u"5.WAV"},
      {u"5.txt", 1, FALSE, u"5.wav"},
      {u"7", 1, FALSE, u"7.wav"},
      {u"7", 0, FALSE, u"7[17.12.2026][20-30-14].wav"},  // not one file overwritten by every recording
      {u"fax.hfm", 0, TRUE, u"fax[17.12.2026][20-30-14].hfm"},
      {u"fax.dat", 1, TRUE, u"fax.hfm"},
      {u"rec.d/7", 0, FALSE, u"rec.d/7[17.12.2026][20-30-14].wav"},  // a folder's dot is no extension
      {u"/data/rec[1]/5.wav", 0, FALSE, u"/data/rec[1]/5[17.12.2026][20-30-14].wav"},  // a folder's '[' stays
      {u"/data/rec[1]/5.wav", 1, FALSE, u"/data/rec[1]/5.WAV"},
      {u"C:\\rec[1]\\5[01.01.2020].wav", 1, FALSE, u"C:\\rec[1]\\5.WAV"},
      {u"5.wav", 2, FALSE, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordFileName(c.name, c.mode, c.fax, kStamp), c.expected)
        << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) << " mode " << c.mode;
  }
}

TEST(RecordNames, LaneFilesGetTheirSuffixAndTheStampBeforeWav) {
  EXPECT_EQ(LaneFileName(u"osc.wav", u"Us", kStamp), u"osc-Us-[17.12.2026][20-30-14].wav");
  EXPECT_EQ(LaneFileName(u"12", u"W0", kStamp), u"12-W0-[17.12.2026][20-30-14].wav");
}

}  // namespace
