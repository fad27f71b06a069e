#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "LogFileWriter.h"
#include "LogPath.h"
#include "LogerISDNM.h"
#include "OutputBatch.h"
#include "ReplayClock.h"
#include "TalvikTestSupport.h"
#include "TimeStamp.h"

namespace {

using talvik_test::countOf;
using talvik_test::LibraryFixture;
using talvik_test::TempLogDir;

SYSTEMTIME makeTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms) {
  SYSTEMTIME t{};
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = second;
  t.wMilliseconds = ms;
  return t;
}

// Captures the text behind the stamp. The dot matches no line end, so a file with two lines fails
// to match; the main log test relies on that.
const std::regex kStampedLine(R"(^\d{4}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2}\.\d{3} (.*)\r\n$)");

TEST(TimeStampText, LongFormatBothWays) {
  SYSTEMTIME t = makeTime(2024, 12, 17, 19, 45, 7, 3);
  EXPECT_EQ(formatTimeStamp(t), "2024.12.17 19:45:07.003");
  // Text after the stamp is ignored, so a whole log line can be read.
  TimeStamp read("2024.12.17 19:45:07.003 trailing words");
  EXPECT_EQ(read.time().wYear, 2024);
  EXPECT_EQ(read.time().wMilliseconds, 3);
  EXPECT_EQ(TimeStamp("2024.12.17 19:45:07.003").toString(), "2024.12.17 19:45:07.003");
  // A text that is no time leaves the year at 0. The negative year below must do so too; stored in
  // an unsigned WORD, -7 would become 65529.
  EXPECT_EQ(TimeStamp("not a time").time().wYear, 0);
  EXPECT_EQ(TimeStamp("-7.01.01").time().wYear, 0);
}

// Values wider than their field are printed whole, and values above 32767 print as the
// format prints them, as negative shorts.
TEST(TimeStampText, EveryFieldInItsWidthAndWiderValuesAsTheFormatPrintsThem) {
  struct Case {
    SYSTEMTIME time;
    const char* text;
  } cases[] = {
      {makeTime(0, 0, 0, 0, 0, 0, 0), "0000.00.00 00:00:00.000"},
      {makeTime(9999, 99, 99, 99, 99, 99, 999), "9999.99.99 99:99:99.999"},
      {makeTime(2023, 1, 2, 3, 4, 5, 60), "2023.01.02 03:04:05.060"},
      {makeTime(10000, 1, 2, 3, 4, 5, 6), "10000.01.02 03:04:05.006"},
      {makeTime(2023, 100, 2, 3, 4, 5, 1000), "2023.100.02 03:04:05.1000"},
      {makeTime(40000, 1, 1, 0, 0, 0, 0), "-25536.01.01 00:00:00.000"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatTimeStamp(c.time), c.text);
}

TEST(LogFileNames, DatedNamesAndLaterAttempts) {
  struct Case {
    const char* name;
    SYSTEMTIME time;
    int attempt;
    const char* expected;
  } cases[] = {
      {"Driver", makeTime(2024, 12, 17, 19, 45, 0, 0), 1, "Driver_12.17[19_45].log"},
      {"QuillS_D_0003", makeTime(2024, 1, 2, 3, 4, 0, 0), 1, "QuillS_D_0003_01.02[03_04].log"},
      {"Driver", makeTime(2024, 12, 17, 19, 45, 0, 0), 2, "Driver_12.17[19_45]-2.log"},
  };
  // The first attempt has no suffix; numbering is visible from "-2" on.
  for (const auto& c : cases) EXPECT_EQ(logFileName(c.name, c.time, c.attempt), c.expected);
}

TEST(LogFolder, NamedFolderOrIsdnLogsBesideTheProgram) {
  {
    // The block ends the object's life, which unsets the folder variable, so the code after it
    // sees the default beside the program.
    TempLogDir dir;
    EXPECT_EQ(logFolder(), dir.path().string() + "/");
    EXPECT_EQ(makeLogPath("Config.ini", true), dir.path().string() + "/Config.ini");
    std::string dated = makeLogPath("Driver", false);
    EXPECT_TRUE(std::regex_match(dated, std::regex(dir.path().string() + R"(/Driver_\d{2}\.\d{2}\[\d{2}_\d{2}\]\.log)")))
        << dated;
  }
  std::string module = getModuleFolder();
  ASSERT_FALSE(module.empty());
  EXPECT_TRUE(module.back() == '/' || module.back() == '\\') << module;
  std::string folder = logFolder();
  // The folder ends with the same kind of slash as the module path.
  EXPECT_EQ(folder, module + "ISDNLogs" + module.back());
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  std::error_code kept;  // other test programs of this folder may have written there meanwhile
  // remove deletes only an empty directory; with files of others in it the call fails, and the
  // error goes into `kept`.
  std::filesystem::remove(folder, kept);
}

class LogFiles : public LibraryFixture {};

TEST_F(LogFiles, GatedWriterStartsANewFileAtEachSwitchOn) {
  LogFileWriter writer("Driver", true);
  EXPECT_TRUE(writer.write("one\r\n"));
  settings_->parseLine("ISDNM_LOG=OFF");
  // The refused write also closes the file, so the next accepted one has to open another.
  EXPECT_FALSE(writer.write("dropped\r\n"));
  EXPECT_FALSE(writer.isOpen());
  settings_->parseLine("ISDNM_LOG=ON");
  EXPECT_TRUE(writer.write("two\r\n"));
  std::vector<std::string> files = dir_->logs("Driver");
  ASSERT_EQ(files.size(), 2u);
  // Both files may fall into the same minute. The second then carries a later attempt number, and
  // logs() sorts it behind the first.
  EXPECT_EQ(dir_->readFile(files[0]) + dir_->readFile(files[1]), "one\r\ntwo\r\n");
}

TEST_F(LogFiles, UngatedWriterWritesWhileLoggingIsOff) {
  settings_->parseLine("ISDNM_LOG=OFF");
  LogFileWriter writer("DriverText", false);
  EXPECT_TRUE(writer.write("text\r\n"));
  const std::uint16_t words[] = {0x0201, 0x0403};
  EXPECT_TRUE(writer.writeWords(words, 2));
  // Words are stored low byte first, 0x0201 as 01 02. The length of 10 is six bytes of text and
  // four of words.
  EXPECT_EQ(dir_->readLogs("DriverText"), std::string("text\r\n\x01\x02\x03\x04", 10));
}

// Inside a batch the lines wait in the writer; a line written outside one, a switch-off and the
// batch's end each write them out first, so that the file holds every line in order.
TEST_F(LogFiles, BatchedLinesGoOutInOrderBeforeALaterWriteAndAtTheBatchEnd) {
  LogFileWriter writer("Driver", true);
  LogFileWriter other("DriverText", false);
  {
    OutputBatch batch;
    EXPECT_TRUE(writer.write("one\r\n"));
    EXPECT_TRUE(other.write("text\r\n"));
    EXPECT_EQ(dir_->readLogs("Driver"), "");
    std::thread([&] { EXPECT_TRUE(writer.write("two\r\n")); }).join();
    EXPECT_EQ(dir_->readLogs("Driver"), "one\r\ntwo\r\n");
    EXPECT_TRUE(writer.write("three\r\n"));
    settings_->parseLine("ISDNM_LOG=OFF");
    EXPECT_FALSE(writer.write("dropped\r\n"));
    EXPECT_EQ(dir_->readLogs("Driver"), "one\r\ntwo\r\nthree\r\n");
    settings_->parseLine("ISDNM_LOG=ON");
    EXPECT_TRUE(writer.write("four\r\n"));
    EXPECT_EQ(dir_->readLogs("DriverText"), "");
  }
  EXPECT_EQ(dir_->readLogs("DriverText"), "text\r\n");
  std::vector<std::string> files = dir_->logs("Driver");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(dir_->readFile(files[1]), "four\r\n");
}

TEST_F(LogFiles, AnExistingFileIsNeverReplaced) {
  LogFileWriter probe("Seances", false);
  ASSERT_TRUE(probe.write("earlier\r\n"));
  // Closed first, so the new name below comes from the file existing and not from it being open.
  probe.close();
  LogFileWriter writer("Seances", false);
  ASSERT_TRUE(writer.write("later\r\n"));
  EXPECT_NE(writer.path(), probe.path());
  EXPECT_EQ(dir_->readFile(std::filesystem::path(probe.path()).filename()), "earlier\r\n");
  EXPECT_EQ(dir_->readFile(std::filesystem::path(writer.path()).filename()), "later\r\n");
}

TEST_F(LogFiles, AFileThatCannotBeCreatedIsReportedOnce) {
  // The folder in the name does not exist, so each write fails to create the file, yet the main
  // log gets one line.
  LogFileWriter writer("no such folder/Driver", false);
  EXPECT_FALSE(writer.write("a\r\n"));
  EXPECT_FALSE(writer.write("b\r\n"));
  EXPECT_EQ(countOf(mainLog(), "ERROR Cannot create log file 'no such folder/Driver'"), 1u);
}

TEST_F(LogFiles, FileSetNamesOneFilePerBoard) {
  LogFileSet set("QuillS_D", true);
  set.get(3).write("three\r\n");
  set.get(12).write("twelve\r\n");
  // The same writer as for the first line: board 3 keeps one file, named with four digits.
  set.get(3).write("again\r\n");
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(dir_->readLogs("QuillS_D_0003"), "three\r\nagain\r\n");
  EXPECT_EQ(dir_->readLogs("QuillS_D_0012"), "twelve\r\n");
}

TEST_F(LogFiles, MainLogLinesAreStampedEchoedAndGated) {
  testing::internal::CaptureStdout();
  writeLog(formatLog("Talvik version %s", "1.4.1.17"));
  // Switching off stops the file but not the echo: the second line must appear on standard output
  // alone.
  settings_->parseLine("ISDNM_LOG=OFF");
  writeLog(formatLog("while off"));
  std::string out = testing::internal::GetCapturedStdout();
  std::smatch match;
  std::string file = mainLog();
  ASSERT_TRUE(std::regex_match(file, match, kStampedLine)) << file;
  EXPECT_EQ(match[1], "Talvik version 1.4.1.17");
  EXPECT_EQ(countOf(out, "Talvik version 1.4.1.17\r\n"), 1u);
  EXPECT_EQ(countOf(out, "while off\r\n"), 1u);
}

TEST_F(LogFiles, FormatLogIsBoundedAndTakesTextsAsArguments) {
  // The text is an argument and not the format, so its percent signs come out unchanged.
  std::string line = formatLog("%s", "%n%s%x");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(line, match, kStampedLine));
  EXPECT_EQ(match[1], "%n%s%x");
  std::string longText(5000, 'x');
  std::string cut = formatLog("%s", longText.c_str());
  // Of 5000 characters 2047 remain. The line end is added after the cut, so even a shortened line
  // is closed.
  EXPECT_EQ(countOf(cut, "x"), 2047u);
  EXPECT_EQ(cut.substr(cut.size() - 2), "\r\n");
  EXPECT_EQ(wordsToHex("words ", std::vector<std::uint16_t>{0x1, 0xABCD}.data(), 2), "words 0x0001 0xABCD ");
}

TEST_F(LogFiles, StampsFollowTheReplayClockButNamesKeepTheLocalTime) {
  replayClock().set(makeTime(2019, 3, 4, 5, 6, 7, 8));
  std::string line = formatLog("replayed");
  LogFileWriter writer("Driver", true);
  writer.write(line);
  // Cleared before the last checks, which expect the present year again.
  replayClock().clear();
  EXPECT_EQ(line, "2019.03.04 05:06:07.008 replayed\r\n");
  SYSTEMTIME now;
  GetLocalTime(&now);
  EXPECT_EQ(writer.path().find("03.04[05_06]"), std::string::npos);
  EXPECT_EQ(formatLog("x").substr(0, 4), std::to_string(now.wYear));
}

}  // namespace
