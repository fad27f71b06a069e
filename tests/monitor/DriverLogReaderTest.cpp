// The driver-log reader: the board driver's log records become "DriverLog" lines; what cannot be
// read is skipped with a main-log line. The thread is tested on a named pipe standing in for the
// log device: its messages are the device's reads.
#include <gtest/gtest.h>

#include "DriverLogBuilders.h"

#include <cstring>

#include <quill/log_records.h>

#include "DriverLogReader.h"
#include "TalvikTestSupport.h"

namespace {

using talvik_test::countOf;
using talvik_test::LibraryFixture;
using talvik_test::waitUntil;
using Bytes = std::vector<std::uint8_t>;

Bytes record(std::uint32_t major, std::uint32_t board, std::uint32_t line, const Bytes& payload,
             std::uint32_t media = LOG_MESSAGE_MEDIA) {
  return talvik_test::logRecord(major, board, line, payload, media);
}
Bytes text(const std::string& s) { return talvik_test::logText(s); }
Bytes join(std::initializer_list<Bytes> parts) { return talvik_test::joinBytes(parts); }

// Text, a command of three words and a record of major type 1 give two lines: the text, then
// the command; a short record and a damaged one are skipped with a log line each.
class DriverLogLines : public LibraryFixture {};

TEST_F(DriverLogLines, RecordsBecomeLinesAndBadOnesAreLogged) {
  DriverLogReader reader;
  Bytes read = join({record(4, 0, 0, text("INFO> Installed device count= 2")), record(2, 2, 5, {1, 0, 2, 0, 3, 0}),
                     record(1, 0, 0, {})});
  reader.writeRecords(read.data(), read.size());
  Bytes damaged = join({record(3, 1, 2, {0x34, 0x12}), record(4, 0, 0, text("lost"), 0)});
  reader.writeRecords(damaged.data(), damaged.size());
  Bytes shortTail = join({record(4, 0, 0, text("kept")), Bytes(12, 0)});
  reader.writeRecords(shortTail.data(), shortTail.size());
  std::string lines = dir_->readLogs("DriverLog");
  std::vector<std::string> expected = {"  0 0  0 TXT INFO> Installed device count= 2\r\n",
                                       "  2 0  5 CMD 0x0001 0x0002 0x0003 \r\n", "  1 0  2 QT  0x1234 \r\n",
                                       "  0 0  0 TXT kept\r\n"};
  EXPECT_EQ(countOf(lines, "\r\n"), expected.size()) << lines;
  std::size_t at = 0;
  for (const std::string& line : expected) {
    std::size_t found = lines.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " in\n" << lines;
    at = found + line.size();
  }
  EXPECT_EQ(lines.find("lost"), std::string::npos);
  std::string main = mainLog();
  EXPECT_NE(main.find("Incorrect message from driver log-device file. Message->dwMedia= 00000000"), std::string::npos)
      << main;
  EXPECT_NE(main.find("Incorrect message from driver log-device file. 12 bytes left, shorter than a header"),
            std::string::npos)
      << main;
}

class DriverLogOff : public LibraryFixture {
 protected:
  DriverLogOff() : LibraryFixture("ISDNM_LOG=OFF\r\n") {}
};

TEST_F(DriverLogOff, RecordsAreReadAndDropped) {
  DriverLogReader reader;
  Bytes read = record(4, 0, 0, text("dropped"));
  reader.writeRecords(read.data(), read.size());
  EXPECT_TRUE(dir_->logs("DriverLog").empty());
}

// The device's reads: records, empty reads, then the device gone and back.
class DriverLogThread : public LibraryFixture {
 protected:
  static constexpr const char* kDevice = "\\\\.\\pipe\\TalvikDriverLogDevice";

  void SetUp() override {
    LibraryFixture::SetUp();
    device_ = CreateNamedPipeA(kDevice, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 0, 0, 0,
                               nullptr);
    ASSERT_NE(device_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    reader_.stop();
    CloseHandle(device_);
    LibraryFixture::TearDown();
  }
  void connect() {
    BOOL connected = ConnectNamedPipe(device_, nullptr);
    ASSERT_TRUE(connected || GetLastError() == ERROR_PIPE_CONNECTED);
  }
  void send(const Bytes& read) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(device_, read.data(), static_cast<DWORD>(read.size()), &written, nullptr));
  }
  bool waitForLines(std::size_t n) {
    return waitUntil([&] { return countOf(dir_->readLogs("DriverLog"), "\r\n") >= n; });
  }

  HANDLE device_ = INVALID_HANDLE_VALUE;
  DriverLogReader reader_;
};

TEST_F(DriverLogThread, ReadsGoOnThroughEmptyReadsAndADeviceThatCameBack) {
  reader_.open(kDevice);
  ASSERT_TRUE(reader_.running());
  connect();
  send(record(4, 0, 0, text("first")));
  for (int i = 0; i < 5; ++i) send({});
  send(join({record(2, 1, 3, {5, 0}), record(4, 0, 0, text("second"))}));
  ASSERT_TRUE(waitForLines(3));
  ASSERT_TRUE(DisconnectNamedPipe(device_));  // the device goes: the read fails
  connect();                                  // the reader opens it again after its pause
  send(record(4, 0, 0, text("after the error")));
  ASSERT_TRUE(waitForLines(4));
  std::string lines = dir_->readLogs("DriverLog");
  EXPECT_NE(lines.find("TXT first\r\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("  1 0  3 CMD 0x0005 \r\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("TXT after the error\r\n"), std::string::npos) << lines;
  std::string main = mainLog();
  EXPECT_NE(main.find("Error call 'GetOverlappedResult' for driver log-device file. Error=233"), std::string::npos)
      << main;
  EXPECT_NE(main.find("Driver-log device opened again, reading goes on"), std::string::npos) << main;
  EXPECT_TRUE(reader_.running());
}

TEST_F(DriverLogThread, MissingDeviceStartsNoReader) {
  reader_.open("\\\\.\\pipe\\TalvikNoSuchDevice");
  EXPECT_FALSE(reader_.running());
  EXPECT_NE(mainLog().find("Cannot open driver-log device. Error=2"), std::string::npos) << mainLog();
}

}  // namespace
