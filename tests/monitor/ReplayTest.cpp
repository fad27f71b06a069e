// Log replay: a stored "Driver" log goes back through the library with its own times, the
// commands made again; in pipe mode they go to a running instance's commands pipe.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "DecoderHarness.h"
#include "DriverQSDevice.h"
#include "FakeStreamDevice.h"
#include "PacketScript.h"
#include "ReplayClock.h"
#include "SimpleProcessLog.h"
#include "StoredLog.h"
#include "TalvikTestSupport.h"

namespace talvik_test {
namespace {

constexpr const char* kStamp = "2019.03.04 05:06:07.008";

// Each word takes 7 characters, such as "0x0002 ", and the space after the last one stays, because
// the log lines compared here end with it too. The buffer of 8 holds those 7 and the terminating
// zero, with no room for a wider format.
std::string hexWords(const Words& words) {
  std::string text;
  char word[8];
  for (std::uint16_t w : words) {
    std::snprintf(word, sizeof word, "0x%04X ", w);
    text += word;
  }
  return text;
}

std::string recordLine(const std::string& stamp, const Words& words) { return stamp + "    " + hexWords(words); }
std::string commandLine(const std::string& stamp, const Words& words) { return stamp + " to " + hexWords(words); }

// The text gets a terminating zero and, if the count is then odd, one more to fill the last word.
// "on" makes 3 bytes, padded to 4, so 2 words follow the head 0xBC00 0x0002. The count leaves out
// the two head words, as the size is read before the insert.
Words textRecord(const std::string& s) {
  Bytes bytes(s.begin(), s.end());
  bytes.push_back(0);
  if (bytes.size() % 2) bytes.push_back(0);
  Words words = toWords(bytes);
  words.insert(words.begin(), {0xBC00, static_cast<std::uint16_t>(words.size())});
  return words;
}

Words control(std::uint16_t handle, std::uint16_t line, std::uint16_t word) { return {0xCC00, handle, line, 1, word}; }

class Replay : public LibraryFixture {
 protected:
  std::string store(const std::vector<std::string>& lines, const char* end = "\r\n",
                    const std::string& name = "stored.log") {
    std::string text;
    for (const std::string& line : lines) text += line + end;
    dir_->writeFile(name, text);
    return (dir_->path() / name).string();
  }
  // Replays the file as a client does; gives what the replay wrote to standard output.
  std::string replay(const std::string& path, int mode = 0) {
    // Google Test allows one capture of standard output at a time in a process, so this helper
    // cannot run on two threads at once; the two-thread test drives SimpleProcessLog itself.
    testing::internal::CaptureStdout();
    SimpleProcessLog processLog;
    processLog.setFile(path.c_str());
    processLog.setMode(mode);
    processLog.process();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(Replay, MissingFileIsReportedAndNothingElseHappens) {
  std::string out = replay("/nonexistent/stored.log");
  EXPECT_EQ(out, "Open log file /nonexistent/stored.log - not open!\r\n");
  EXPECT_TRUE(dir_->logs("Driver").empty());
}

// Command lines are not replayed: the adapter makes the commands again, as "Emulation -> "
// lines. Every stamp of the replay is the stored one; the thread's clock is its own afterwards.
TEST_F(Replay, RecordsReplayAtTheirStoredTimesAndCommandsAreMadeAgain) {
  std::string path = store({recordLine(kStamp, boardAddedRecord(2, 8)),
                            commandLine("2019.03.04 05:06:07.010", control(2, 0, 1)),
                            commandLine("2019.03.04 05:06:07.010", control(2, 4, 1)),
                            recordLine("2019.03.04 05:06:08.500", textRecord("driver says hi"))});
  std::string out = replay(path);
  EXPECT_EQ(out.find("Open log file " + path + " Ok\r\n"), 0u) << out;
  std::string main = mainLog();
  EXPECT_EQ(countOf(main, "Emulation -> "), 2u) << main;
  EXPECT_NE(main.find(std::string(kStamp) + " Emulation -> 0xCC00 0x0002 0x0000 0x0001 0x0001 \r\n"),
            std::string::npos)
      << main;
  EXPECT_NE(main.find(std::string(kStamp) + " Emulation -> 0xCC00 0x0002 0x0004 0x0001 0x0001 \r\n"),
            std::string::npos);
  EXPECT_EQ(dir_->readLogs("Driver"), recordLine(kStamp, boardAddedRecord(2, 8)) + "\r\n" +
                                          recordLine("2019.03.04 05:06:08.500", textRecord("driver says hi")) +
                                          "\r\n");
  EXPECT_EQ(dir_->readLogs("DriverText"), "2019.03.04 05:06:08.500driver says hi\r\n");
  EXPECT_NE(main.find("2 records replayed, 2 command lines passed over, 0 lines skipped"), std::string::npos);
  EXPECT_NE(currentTime().time().wYear, 2019);
}

// A record of 150 words is one line of more than 1000 characters: it is replayed whole.
TEST_F(Replay, LongRecordLinesReplayWhole) {
  // 292 bytes are 146 words, which at 7 characters each come to 1022 before stamp and head are
  // added. The assertion below stops the case if the line ever gets too short to prove anything.
  Bytes packet(292, 0x5A);
  std::string line = recordLine(kStamp, linePacketRecord(2, 1, FROM_EXCHANGE, packet));
  ASSERT_GT(line.size(), 1000u);
  replay(store({recordLine(kStamp, boardAddedRecord(2, 8)), line}));
  std::string replayed = dir_->readLogs("Driver");
  EXPECT_NE(replayed.find(line + "\r\n"), std::string::npos) << replayed;
  EXPECT_NE(mainLog().find("2 records replayed, 0 command lines passed over, 0 lines skipped"), std::string::npos);
}

TEST_F(Replay, LinesThatAreNotWholeRecordsAreSkippedWithALogLine) {
  std::string good1 = recordLine(kStamp, boardAddedRecord(2, 8));
  std::string good2 = recordLine("2019.03.04 05:06:09.000", textRecord("still replayed"));
  std::string path = store({
      good1,
      recordLine("2019.03.04 05:06:08.000", {0xDC00, 2, 1, 4, 0x1002}),  // its head says 8 words
      std::string(kStamp) + "    0xEC00 0x00G2 0x0008 0x0000 ",
      "1999.99.99 99:99:99.999    0xBC00 0x0000 ",
      recordLine(kStamp, Words(StoredLogReader::kMaxLine / 7 + 10, 0xBC00)),
      good2,
  });
  replay(path);
  std::string main = mainLog();
  EXPECT_NE(main.find("Replay> Line 2 of '" + path + "' skipped: the line has 5 words, its record 8"),
            std::string::npos)
      << main;
  EXPECT_NE(main.find("Replay> Line 3 of '" + path + "' skipped: word 2 does not read as 0xXXXX"), std::string::npos);
  EXPECT_NE(main.find("Replay> Line 4 of '" + path + "' skipped: the line does not start with a time stamp"),
            std::string::npos);
  EXPECT_NE(main.find("Replay> Line 5 of '" + path + "' skipped: the line is longer than any stream record's"),
            std::string::npos);
  EXPECT_NE(main.find("2 records replayed, 0 command lines passed over, 4 lines skipped"), std::string::npos);
  EXPECT_EQ(dir_->readLogs("Driver"), good1 + "\r\n" + good2 + "\r\n");
}

// Lines with a bare "\n" end replay the same.
TEST_F(Replay, UnixLineEndsReplayTheSame) {
  replay(store({recordLine(kStamp, textRecord("one")), recordLine(kStamp, textRecord("two"))}, "\n"));
  EXPECT_EQ(dir_->readLogs("DriverText"), std::string(kStamp) + "one\r\n" + kStamp + "two\r\n");
}

class PipeReplay : public Replay {
 protected:
  // The instance goes first, while the library fixture is still up. Where no instance was started,
  // the reset does nothing.
  void TearDown() override {
    device_.reset();
    Replay::TearDown();
  }
  void startInstance() {
    stream_ = std::make_shared<FakeStream>();
    device_ = std::make_unique<DriverQSDevice>(stream_->makeDevice());
    ASSERT_EQ(device_->initialisationResult(), 0u);
    ASSERT_TRUE(device_->commandsPipe().serving());
  }
  // The command words the instance wrote, each write one pipe message.
  std::vector<Words> written() { return stream_->writtenWords(); }

  std::shared_ptr<FakeStream> stream_;
  std::unique_ptr<DriverQSDevice> device_;
};

Words controls(std::uint16_t handle, std::uint16_t lines, std::uint16_t word, std::uint16_t first = 0) {
  Words all;
  for (std::uint16_t line = first; line < first + lines; ++line) {
    Words record = control(handle, line, word);
    all.insert(all.end(), record.begin(), record.end());
  }
  return all;
}

// A board of 8 lines: its group records, then its 8 lines taken (11) in one message; at its
// removal the 8 lines released (10). A board of 300 lines: 3000 bytes of line records, sent as
// messages of whole records within the pipe's 1024 bytes, every one of them forwarded.
TEST_F(PipeReplay, TheReplaysCommandsGoToTheRunningInstance) {
  startInstance();
  replay(store({recordLine(kStamp, boardAddedRecord(2, 8)), recordLine(kStamp, boardRemovedRecord(2)),
                recordLine(kStamp, boardAddedRecord(3, 300))}),
         1);
  std::vector<Words> expected = {control(2, 0, 1), control(2, 4, 1), controls(2, 8, 11), controls(2, 8, 10)};
  // The messages arrive apart from the replay, so they are waited for. One group message goes out
  // for every four lines, 75 for 300 lines. A line record is 10 bytes, so 102 fit into 1024 bytes
  // and 300 records take three messages. Stopping here on a timeout also keeps the indexing below
  // within the vector.
  ASSERT_TRUE(waitUntil([&] { return written().size() >= expected.size() + 75 + 3; }));
  std::vector<Words> all = written();
  EXPECT_EQ(std::vector<Words>(all.begin(), all.begin() + 4), expected);
  Words lines300;
  // The words are joined before they are compared, so the cuts between messages may move within
  // the limit, while a lost, doubled or reordered record still fails.
  for (std::size_t i = 4 + 75; i < all.size(); ++i) {
    EXPECT_LE(all[i].size() * 2, 1024u);
    lines300.insert(lines300.end(), all[i].begin(), all[i].end());
  }
  EXPECT_EQ(lines300, controls(3, 300, 11));
  std::string main = mainLog();
  EXPECT_EQ(main.find("refused"), std::string::npos) << main;
  EXPECT_EQ(main.find("Emulation -> "), std::string::npos);
}

// Without an instance the replay still runs: each command write fails and is logged.
TEST_F(PipeReplay, WithoutAnInstanceEachCommandWriteIsLogged) {
  // Board 9 was never added, so its removal ends in an error, logged with the stored stamp. That
  // record still counts among the 3 replayed, and the text record after it must come through.
  std::string out = replay(store({recordLine(kStamp, boardAddedRecord(2, 4)), recordLine(kStamp, boardRemovedRecord(9)),
                                  recordLine(kStamp, textRecord("on"))}),
                           1);
  std::string main = mainLog();
  EXPECT_NE(main.find("Cannot OPEN pipe"), std::string::npos) << main;
  EXPECT_NE(main.find(std::string(kStamp) + " ERROR: THROW CPipes(0055) LastError = "), std::string::npos) << main;
  EXPECT_NE(main.find(": Pipe write error\r\n"), std::string::npos);
  EXPECT_NE(main.find(std::string(kStamp) + " ERROR: THROW unknown\r\n"), std::string::npos);  // board 9 unknown
  EXPECT_NE(main.find("3 records replayed"), std::string::npos);
  EXPECT_EQ(dir_->readLogs("DriverText"), std::string(kStamp) + "on\r\n");
}

// Two replays on two threads at once: each keeps its own adapter and clock, and the test's
// thread keeps the local time.
TEST_F(Replay, ReplaysOnTwoThreadsKeepTheirOwnClocks) {
  // Each text is the year of its own stamp, so a line written under the other thread's clock shows
  // as a mismatch, such as a 2021 stamp before the text 2019.
  auto storeMany = [&](const std::string& stamp, const std::string& name) {
    std::vector<std::string> lines;
    for (int i = 0; i < 200; ++i) lines.push_back(recordLine(stamp, textRecord(stamp.substr(0, 4))));
    return store(lines, "\r\n", name);
  };
  std::string first = storeMany("2019.01.01 00:00:00.000", "first.log");
  std::string second = storeMany("2021.06.30 12:00:00.000", "second.log");
  auto run = [](const std::string& path) {
    SimpleProcessLog processLog;
    processLog.setFile(path.c_str());
    processLog.process();
  };
  std::thread one(run, first);
  std::thread two(run, second);
  for (int i = 0; i < 100; ++i) {
    WORD year = currentTime().time().wYear;
    EXPECT_TRUE(year != 2019 && year != 2021) << year;
  }
  one.join();
  two.join();
  // The first four characters tell which replay wrote a file. Each of its 200 lines must then have
  // that year twice: in the stamp, before a dot, and in the text, before the line end.
  std::vector<std::string> files = dir_->logs("DriverText");
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& file : files) {
    std::string text = dir_->readFile(file);
    std::string year = text.substr(0, 4);
    EXPECT_EQ(countOf(text, year + "."), 200u) << file;
    EXPECT_EQ(countOf(text, year + "\r\n"), 200u) << file;
  }
}

// The live path stores the Definity calls in its "Driver" log; replaying that log gives the same
// seances, with the stored times.
class DefinityReplay : public Replay {
 protected:
  // Gives 2023.11.20 09:00:00.000 plus ms. The sum is made in file time, which counts steps of 100
  // ns, so a millisecond is 10000 of them and carries come out right: 61000 gives 09:01:01.000.
  // The halves are joined to 64 bits first, since adding to the low half alone could lose a carry.
  static SYSTEMTIME at(std::uint64_t ms) {
    SYSTEMTIME base{};
    base.wYear = 2023;
    base.wMonth = 11;
    base.wDay = 20;
    base.wHour = 9;
    FILETIME file;
    SystemTimeToFileTime(&base, &file);
    std::uint64_t ticks = (static_cast<std::uint64_t>(file.dwHighDateTime) << 32 | file.dwLowDateTime) + ms * 10000;
    file.dwLowDateTime = static_cast<DWORD>(ticks);
    file.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    SYSTEMTIME time{};
    FileTimeToSystemTime(&file, &time);
    return time;
  }
  // The clock is set before the push so that the record is handled at its own time, and the wait
  // comes before the next call moves the clock on.
  void read(std::uint64_t ms, const Words& record) {
    replayClock().set(at(ms));
    stream_->push(record);
    ASSERT_TRUE(stream_->waitIdle());
  }
  // Seance rows of the "Seances" file without their number.
  std::vector<std::string> rows() {
    std::vector<std::string> all;
    std::string text = dir_->readLogs("Seances");
    std::size_t at = 0;
    // A row begins with a digit, while the heading lines begin with a dash or a space and drop
    // out. The 10 characters cut are 7 digits and " | ", so live and replayed rows compare equal
    // though their numbers differ. The cast is needed because isdigit is undefined for negative
    // char values.
    for (std::size_t end = text.find("\r\n"); end != std::string::npos; at = end + 2, end = text.find("\r\n", at)) {
      std::string line = text.substr(at, end - at);
      if (line.size() > 10 && std::isdigit(static_cast<unsigned char>(line[0]))) all.push_back(line.substr(10));
    }
    return all;
  }

  std::shared_ptr<FakeStream> stream_ = std::make_shared<FakeStream>();
};

TEST_F(DefinityReplay, StoredLiveLogGivesTheSameSeancesAtTheStoredTimes) {
  const char* scripts[] = {"definity/outgoing-call.txt", "definity/incoming-call.txt", "definity/no-number-call.txt",
                           "definity/unanswered-ring.txt"};
  {
    DriverQSDevice live(stream_->makeDevice());
    ASSERT_EQ(live.initialisationResult(), 0u);
    read(0, boardAddedRecord(2, 8));
    read(0, lineSetupRecord(2, 0, 1, 0x60));
    std::uint64_t start = 1000;
    // Each script plays on its own line, 0 to 3, all covered by the one set-up above. A minute is
    // added after the last packet of a call, so the calls do not overlap in time.
    for (std::uint16_t line = 0; line < 4; ++line) {
      PacketScript script = loadPacketScript(testDataPath(scripts[line]));
      ASSERT_TRUE(script.ok()) << script.error;
      for (const TimedPacket& packet : script.packets)
        read(start + packet.timeMs, linePacketRecord(2, line, packet.side == PacketSide::Ats ? FROM_EXCHANGE : FROM_SET,
                                                     packet.bytes));
      start += script.packets.back().timeMs + 60000;
    }
    read(start, boardRemovedRecord(2));
  }
  replayClock().clear();
  std::vector<std::string> live = rows();
  ASSERT_EQ(live.size(), 4u) << dir_->readLogs("Seances");
  EXPECT_NE(live[0].find("2023.11.20 09:00:"), std::string::npos) << live[0];
  std::string stored = dir_->readLogs("Driver");
  // The live log must hold command lines, or the replay would have none to pass over. The replay
  // reads from a copy because it writes a driver log itself.
  EXPECT_GT(countOf(stored, " to "), 0u);
  std::string path = (dir_->path() / "stored.log").string();
  dir_->writeFile("stored.log", stored);
  replay(path);
  std::vector<std::string> all = rows();
  ASSERT_EQ(all.size(), 8u) << dir_->readLogs("Seances");
  // Both runs add to the same table: rows 0 to 3 are live, rows 4 to 7 replayed.
  EXPECT_EQ(std::vector<std::string>(all.begin() + 4, all.end()), live);
  std::string seances = dir_->readLogs("Seances");
  EXPECT_NE(seances.find("0000005 | "), std::string::npos);  // numbered on from where the process stands
}

}  // namespace
}  // namespace talvik_test
