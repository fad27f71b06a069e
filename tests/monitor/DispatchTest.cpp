#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "RestartWatcher.h"
#include "StreamDeviceFixture.h"
#include "protocols/ProtocolFactory.h"

namespace {

using talvik_test::Bytes;
using talvik_test::countOf;
using talvik_test::FakeStream;
using talvik_test::toWords;
using talvik_test::waitUntil;
using talvik_test::Words;

Words join(std::initializer_list<Words> parts) {
  Words all;
  for (const Words& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Words boardAdded(std::uint16_t handle, std::uint16_t lines) { return {0xEC00, handle, lines, 0}; }
Words boardRemoved(std::uint16_t handle) { return {0xEC00, handle, 0xFFFF, 0}; }
// The fourth word counts payload words only, without the four header words: data(2, 5, {0x1111,
// 0x0170}) becomes DC00 2 5 2 1111 0170.
Words data(std::uint16_t handle, std::uint16_t line, Words payload) {
  Words record = {0xDC00, handle, line, static_cast<std::uint16_t>(payload.size())};
  record.insert(record.end(), payload.begin(), payload.end());
  return record;
}
// Adds the closing zero and, if the length is then odd, one more to fill the last word: "driver
// says hi" is 14 bytes, 16 with both zeros, so 8 words. The count is taken before the two header
// words go in.
Words text(const std::string& s) {
  Bytes bytes(s.begin(), s.end());
  bytes.push_back(0);
  if (bytes.size() % 2) bytes.push_back(0);
  Words words = toWords(bytes);
  words.insert(words.begin(), {0xBC00, static_cast<std::uint16_t>(words.size())});
  return words;
}

class Dispatch : public talvik_test::StreamDeviceFixture {
 protected:
  // One read of the device, processed by the reader thread before this returns.
  void read(const Words& chunk) {
    stream_->push(chunk);
    ASSERT_TRUE(stream_->waitIdle());
  }
  std::vector<Words> writes() { return stream_->writtenWords(); }
};

TEST_F(Dispatch, RecordsOfOneReadAreDispatchedInOrder) {
  read(join({boardAdded(2, 8), data(2, 5, {0x1111, 0x0170}), text("driver says hi")}));
  ASSERT_NE(device_->board(2), nullptr);
  EXPECT_EQ(device_->board(2)->lineCount(), 8);
  EXPECT_NE(device_->board(2)->lineEntry(5), nullptr);
  // Line numbers reach the line count itself: entry 8 exists on a board of 8 lines.
  EXPECT_NE(device_->board(2)->lineEntry(8), nullptr);
  std::string driver = dir_->readLogs("Driver");
  EXPECT_EQ(countOf(driver, "    0x"), 3u);
  EXPECT_NE(driver.find("    0xEC00 0x0002 0x0008 0x0000 \r\n"), std::string::npos) << driver;
  EXPECT_NE(dir_->readLogs("DriverText").find("driver says hi\r\n"), std::string::npos);
  EXPECT_EQ(dir_->readLogs("DriverText").find("\r\n"), dir_->readLogs("DriverText").size() - 2);
  EXPECT_EQ(countOf(dir_->readLogs("QuillS_D_0002"), "\r\n"), 4u);  // two records read, two commands sent
  std::string main = mainLog();
  EXPECT_NE(main.find("Board[0002]  instance"), std::string::npos) << main;
}

// Standard output sent to a file at the descriptor, so that what stays in the stream's buffer
// is not seen; the stream's earlier bytes go out first.
class StdoutToFile {
 public:
  StdoutToFile() : path_(std::filesystem::temp_directory_path() / ("talvik-stdout-" + std::to_string(getpid()))) {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDOUT_FILENO);
    close(file);
  }
  ~StdoutToFile() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    std::filesystem::remove(path_);
  }
  std::string written() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path path_;
  int saved_ = -1;
};

// The reader writes a read's lines to standard output together: they are all out once the
// read is processed, as the main log has them.
TEST_F(Dispatch, LinesOfAReadAreOnStandardOutputWhenTheReadIsDone) {
  StdoutToFile out;
  read(join({boardAdded(2, 8), data(2, 4, {0x1111, 0x0160}), text("driver says hi")}));
  std::string shown = out.written();
  EXPECT_NE(shown.find("Board[0002]  instance\r\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("instance protocol 0x60 (Definity)\r\n"), std::string::npos) << shown;
  EXPECT_NE(mainLog().find(shown), std::string::npos) << shown;
}

TEST_F(Dispatch, BoardsComeAndGo) {
  read(boardAdded(2, 10));
  EXPECT_EQ(writes(), (std::vector<Words>{{0xCC00, 2, 0, 1, 1}, {0xCC00, 2, 4, 1, 1}}));
  stream_->clearWrites();
  // A second announcement of board 2 is ignored, so its count stays 10 rather than 16 and nothing
  // is written; the three-line board gets no command either.
  read(join({boardAdded(2, 16), boardAdded(3, 3)}));
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(device_->board(2)->lineCount(), 10);
  EXPECT_EQ(device_->boardCount(), 2u);
  read(join({boardRemoved(2), boardRemoved(9)}));
  EXPECT_EQ(device_->board(2), nullptr);
  EXPECT_EQ(device_->boardCount(), 1u);
  EXPECT_NE(mainLog().find("Board[0002]  release"), std::string::npos);
  read(boardAdded(0x0100, 4));
  EXPECT_EQ(device_->board(0x0100), nullptr);
  EXPECT_NE(mainLog().find("Error Board handle 0x0100 out of range"), std::string::npos);
}

TEST_F(Dispatch, BoardDataByKind) {
  // Registers a protocol with a name but no factory until the end of the test; it must be in place
  // before the set-up word 0x02E6 (2 channels, protocol 0xE6) is read.
  ScopedProtocolKind unbuilt({0xE6, "Unbuilt", nullptr});
  read(boardAdded(2, 8));
  read(join({data(2, 1, {0x1111, 0x02E6}), data(2, 2, {0x1002, 0x1003, 0x0102, 0x0300}),
             data(2, 0, {0x1003, 0, 0x0201, 0x0403}), data(2, 0, {0xD1A0, 7}), data(2, 0, {0x4321, 7}),
             data(5, 0, {0x1002, 0x1001, 0})}));
  EXPECT_NE(device_->board(2)->lineEntry(3), nullptr);
  // Each word gives its low byte first, so 0x0201 0x0403 become 01 02 03 04; the kind word and the
  // one after it are not written.
  EXPECT_EQ(dir_->readLogs("QuillS_RAW_0002"), std::string("\x01\x02\x03\x04", 4));
  std::string main = mainLog();
  EXPECT_NE(main.find("Board[0002]  Line[01] 02 channel(s) protocol 0xE6 (Unbuilt): no decoder, packets are dropped"),
            std::string::npos)
      << main;
  EXPECT_NE(main.find("Unknown data type 0x4321 0x0007 \r\n"), std::string::npos) << main;
  EXPECT_NE(main.find("Error Board not instance! handle = 0x0005"), std::string::npos);
  EXPECT_EQ(countOf(main, "Unknown data type"), 1u);
}

// Records that frame but are too short for what their kind reads, and texts whose length word
// disagrees with the record, are rejected with a log line; the records after them still count.
TEST_F(Dispatch, MalformedRecordsAreRejectedAlone) {
  read(boardAdded(2, 0));
  struct Case {
    Words record;
    const char* line;
  } cases[] = {
      {{0xDC00, 2, 0, 0}, "Error Board data record of 4 words is too short"},
      {{0xDC00, 2, 0, 1, 0x1002}, "Error Line packet record of 5 words is too short"},
      {{0xDC00, 2, 0, 1, 0x1111}, "Error Line set-up record of 5 words is too short"},
      {{0xDC00, 2, 0, 1, 0x1003}, "Error Raw data record of 5 words is too short"},
      {{0xEC00, 2}, "Error Board state record of 2 words is too short"},
      {{0xBC00, 5, 0x4141}, "Error Driver text record of 3 words says 5 words of text"},
      {{0xBC00}, "Error Driver text record of 1 words is too short"},
  };
  for (auto& c : cases) {
    Words record = c.record;
    // Goes past the stream's framing with the record's true word count, so that each length check
    // is met on its own.
    device_->tryProcess(record.data(), static_cast<int>(record.size()));
    EXPECT_NE(mainLog().find(c.line), std::string::npos) << c.line;
  }
  // Four letters fill both words and leave no closing zero, so the end of the record must end the
  // text.
  Words unterminated = {0xBC00, 2, 0x4241, 0x4443};
  device_->tryProcess(unterminated.data(), 4);
  EXPECT_NE(dir_->readLogs("DriverText").find("ABCD\r\n"), std::string::npos);
  read(boardAdded(3, 0));
  EXPECT_NE(device_->board(3), nullptr);
}

TEST_F(Dispatch, CheckTubeCountsBreaksPerBoard) {
  read(join({boardAdded(1, 0), boardAdded(2, 0)}));
  Words pattern = {0xD1A1};
  for (int i = 1; i <= 4095; ++i) pattern.push_back(static_cast<std::uint16_t>(i));
  // After 4095 the count goes on at 0, and that step is no break: board 1 causes no error line.
  pattern.insert(pattern.end(), {0, 1, 2});
  Words one = data(1, 0, pattern);
  device_->tryProcess(one.data(), static_cast<int>(one.size()));
  // Board 1 stopped at 2; with a previous value shared between boards, this 1 would be a break.
  Words other = data(2, 0, {0xD1A1, 1, 2, 3});
  device_->tryProcess(other.data(), static_cast<int>(other.size()));
  Words jumps = {0xD1A1};
  // Gives 100, 102 and so on up to 300. The first does not follow board 2's last value 3 and the
  // other 100 skip one each, which makes 101 breaks.
  for (int i = 0; i < 101; ++i) jumps.push_back(static_cast<std::uint16_t>(i * 2 + 100));
  Words broken = data(2, 0, jumps);
  device_->tryProcess(broken.data(), static_cast<int>(broken.size()));
  std::string main = mainLog();
  EXPECT_EQ(countOf(main, "Check Tube errors = "), 1u) << main;
  EXPECT_NE(main.find("Check Tube errors = 101\r\n"), std::string::npos) << main;
  EXPECT_NE(dir_->readLogs("QuillS_chekTube_0002").find("0x0001 0x0002 0x0003 \r\n"), std::string::npos);
}

TEST_F(Dispatch, WithLoggingOffOnlyTheUngatedFilesAreWritten) {
  settings_->parseLine("ISDNM_LOG=OFF");
  read(join({boardAdded(2, 0), text("t"), data(2, 0, {0xD1A1, 1}), data(2, 0, {0x1003, 0, 7})}));
  EXPECT_EQ(dir_->logs("DriverText").size(), 1u);
  EXPECT_EQ(dir_->logs("QuillS_chekTube_0002").size(), 1u);
  EXPECT_EQ(dir_->logs("QuillS_RAW_0002").size(), 1u);
  EXPECT_TRUE(dir_->logs("Driver").empty());
  EXPECT_TRUE(dir_->logs("QuillS_D_0002").empty());
}

// A read that cannot be framed costs the rest of that read; the reader goes on with the next.
TEST_F(Dispatch, FramingErrorsDoNotEndTheReader) {
  // CC00 is a command the device writes, not one it reads, so the rest of this read is given up:
  // board 1 exists, board 2 does not.
  read(join({boardAdded(1, 0), Words{0xCC00, 1, 0, 1, 5}, boardAdded(2, 0)}));
  read(join({boardAdded(3, 0), Words{0xDC00, 3}}));
  // 100 payload words and four header words make the 104 of the message, though only one payload
  // word is there.
  read(join({boardAdded(4, 0), Words{0xDC00, 4, 0, 100, 0x1002}}));
  stream_->push(Bytes{0x01});
  // Eight bytes form a whole record for board 5, low bytes first; the ninth is dropped and the
  // record still counts.
  stream_->push(Bytes{0x00, 0xEC, 5, 0, 0, 0, 0, 0, 0xAA});
  ASSERT_TRUE(stream_->waitIdle());
  read(boardAdded(6, 0));
  for (std::uint16_t handle : {1, 3, 4, 5, 6}) EXPECT_NE(device_->board(handle), nullptr) << handle;
  EXPECT_EQ(device_->board(2), nullptr);
  EXPECT_TRUE(device_->exchange().readerRunning());
  std::string main = mainLog();
  EXPECT_NE(main.find("Unknown command from driver CC00"), std::string::npos) << main;
  EXPECT_NE(main.find("Record DC00 cut short after 2 words"), std::string::npos) << main;
  EXPECT_NE(main.find("Record DC00 of 104 words runs past the end of the read"), std::string::npos) << main;
  EXPECT_NE(main.find("Odd byte at the end of a 9-byte read dropped"), std::string::npos) << main;
  EXPECT_EQ(countOf(main, "reading goes on"), 3u);
}

TEST_F(Dispatch, AFailedReadEndsTheReaderAndAsksForARestart) {
  // The flag is not part of the device under test, so it is cleared before and after.
  restartFlag() = 0;
  stream_->failNextRead(ERROR_GEN_FAILURE);
  ASSERT_TRUE(stream_->waitClosed());
  // The stream can be closed before the thread has ended, so its end is polled, not read once.
  EXPECT_TRUE(waitUntil([&] { return !device_->exchange().readerRunning(); }));
  EXPECT_EQ(restartFlag().load(), 1);
  EXPECT_NE(mainLog().find("Call of '_dwCheckDataReady' return error= 31"), std::string::npos);
  restartFlag() = 0;
}

TEST_F(Dispatch, AFaultInTheReaderIsCaughtAndAsksForARestart) {
  restartFlag() = 0;
  stream_->throwOnNextRead();
  ASSERT_TRUE(stream_->waitClosed());
  EXPECT_TRUE(waitUntil([&] { return !device_->exchange().readerRunning(); }));
  EXPECT_EQ(restartFlag().load(), 1);
  EXPECT_NE(mainLog().find("Thread fall by unkonwn exception..."), std::string::npos);
  restartFlag() = 0;
}

TEST_F(Dispatch, StopCancelsThePendingRead) {
  // Makes sure that a read is pending, or stop would have nothing to cancel.
  ASSERT_TRUE(stream_->waitIdle());
  device_->exchange().stop();
  EXPECT_FALSE(stream_->isOpen());
  EXPECT_FALSE(device_->exchange().readerRunning());
  EXPECT_EQ(device_->exchange().Initialisation(device_.get()), 0u);
  read(boardAdded(7, 0));
  EXPECT_NE(device_->board(7), nullptr);
}

TEST(DispatchStart, AMissingDeviceLeavesTheAdapterWithoutReader) {
  talvik_test::TempLogDir dir;
  dir.writeFile("Config.ini", "ISDNM_LOG=ON\r\n");
  IniSettings settings;
  LogerISDNM logger;
  auto stream = std::make_shared<FakeStream>();
  // Must be set before the device is built, because the constructor already tries to open the
  // stream.
  stream->failOpen(ERROR_FILE_NOT_FOUND);
  {
    DriverQSDevice device(stream->makeDevice());
    EXPECT_EQ(device.initialisationResult(), 1460u);
  }
  std::string main = dir.readLogs(LogerISDNM::kName);
  EXPECT_NE(main.find("ERROR> 'DriverQSExchange::_dwReaderRoutine'. Cannot open file 'ISDN_STREAM'"), std::string::npos);
  EXPECT_NE(main.find("ERROR> Cannot open 'ISDN_STREAM' driver file "), std::string::npos);
  EXPECT_EQ(main.find("'DriverQSDevice' create successfully..."), std::string::npos);
}

}  // namespace
