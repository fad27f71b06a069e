// The process-wide tables shared by the stream reader thread and a replay on a client thread:
// the seance table and the DECT handset table. Also a whole call through the stream reader.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "DecoderHarness.h"
#include "DriverQSDevice.h"
#include "ExecCode.h"
#include "LineChannel.h"
#include "ProbeProtocol.h"
#include "RecordingDriver.h"
#include "protocols/BaseProtocolDect6.h"

namespace talvik_test {
namespace {

Bytes probeFrame(std::uint8_t element, int seq) {
  // The sequence number sits in the upper four bits of the second byte: 6 becomes 0x60. Callers
  // keep it from 0 to 7, so the shift fits the byte.
  return withCrc16X25({0xE3, static_cast<std::uint8_t>(seq << 4), element});
}

// One answered call on a probe line of board `handle`, through the driver's dispatch.
std::vector<Words> callRecords(std::uint16_t handle, std::uint16_t line, int seq) {
  // The exchange sends one frame and the set two, so the set's second frame takes the next number.
  // Callers advance seq by two for each call: call 3 uses 6 and 7, call 4 starts again at 0, and
  // the set's numbers run on without a gap or repeat.
  return {linePacketRecord(handle, line, FROM_EXCHANGE, probeFrame(0x06, seq)),
          linePacketRecord(handle, line, FROM_SET, probeFrame(0x01, seq)),
          linePacketRecord(handle, line, FROM_SET, probeFrame(0x02, (seq + 1) % 8))};
}

class SharedTables : public HarnessFixture {
 protected:
  ScopedProtocolKind probe_{ProbeProtocol::kind()};
};

// Two sources make 100 calls each at the same time: the stream reader on board 1 and a
// RecordingDriver of its own on board 7. Both add to the one seance table.
TEST_F(SharedTables, LiveAndReplayedCallsShareOneNumbering) {
  constexpr int kCalls = 100;
  auto stream = std::make_shared<FakeStream>();
  DriverQSDevice device(stream->makeDevice());
  ASSERT_EQ(device.initialisationResult(), 0u);
  stream->push(boardAddedRecord(1, 4));
  stream->push(lineSetupRecord(1, 0, 1, ProbeProtocol::kCode));
  std::thread replay([] {
    RecordingDriver driver;
    driver.feed(boardAddedRecord(7, 4));
    driver.feed(lineSetupRecord(7, 0, 1, ProbeProtocol::kCode));
    for (int call = 0; call < kCalls; ++call)
      for (Words& record : callRecords(7, 2, (2 * call) % 8)) driver.feed(record);
  });
  for (int call = 0; call < kCalls; ++call)
    for (Words& record : callRecords(1, 3, (2 * call) % 8)) stream->push(record);
  // Both sources must have finished before the count and the log file are read: join() covers the
  // replay, waitIdle() the pushed records.
  replay.join();
  ASSERT_TRUE(stream->waitIdle());
  EXPECT_EQ(seances_->count(), 2 * kCalls);
  std::string table = dir_->readLogs(LogFileSeance::kName);
  std::set<int> numbers;
  int rows = 0;
  // Steps from one CR LF to the next, so a row counts only when its line end has been written. The
  // first seven characters of a row hold its number.
  for (std::size_t at = 0, end; (end = table.find("\r\n", at)) != std::string::npos; at = end + 2) {
    if (++rows > 3) numbers.insert(std::stoi(table.substr(at, 7)));  // after the three head lines
  }
  EXPECT_EQ(rows, 3 + 2 * kCalls);
  // 200 different numbers with 200 as the highest mean that no two calls were given the same one.
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(2 * kCalls));
  EXPECT_EQ(*numbers.rbegin(), 2 * kCalls);
}

// The line commands of a call decoded by the stream reader go back through the stream device.
TEST_F(SharedTables, ACallThroughTheStreamReaderSendsItsCommandsBack) {
  auto stream = std::make_shared<FakeStream>();
  DriverQSDevice device(stream->makeDevice());
  ASSERT_EQ(device.initialisationResult(), 0u);
  stream->push(boardAddedRecord(2, 4));
  stream->push(lineSetupRecord(2, 0, 1, ProbeProtocol::kCode));
  ASSERT_TRUE(stream->waitIdle());
  // The setup writes are complete after waitIdle() and are removed here, so that the indexes below
  // count from the call's first write.
  stream->clearWrites();
  for (Words& record : callRecords(2, 1, 0)) stream->push(record);
  ASSERT_TRUE(stream->waitIdle());
  std::vector<Words> writes;
  for (const Bytes& b : stream->writes()) writes.push_back(toWords(b));
  // Ring, answered, "Number Not Defined" as caller characters, hook on.
  ASSERT_EQ(writes.size(), 2u + 18u + 1u);
  // A change of state goes out as a single write that holds two five-word commands, 0xCC00 and
  // 0xCC01. A character, as in writes[2], takes a single 0xCC01 command.
  EXPECT_EQ(writes[0], (Words{0xCC00, 2, 1, 1, 2, 0xCC01, 2, 1, 1, 0x1101}));
  EXPECT_EQ(writes[1], (Words{0xCC00, 2, 1, 1, 3, 0xCC01, 2, 1, 1, 0x3101}));
  EXPECT_EQ(writes[2], (Words{0xCC01, 2, 1, 1, 0x49E0}));  // 'N'
  // The 18 characters fill indexes 2 to 19, so the hook on is at 20.
  EXPECT_EQ(writes[20], (Words{0xCC00, 2, 1, 1, 5, 0xCC01, 2, 1, 1, 0x0101}));
  EXPECT_EQ(seances_->count(), 1);
  EXPECT_EQ(seances_->last().kind, SEANCE_INCOMING);
}

// The smallest line that can be created from the DECT base class. The packet handlers stay empty
// because the test feeds no packets and uses just the handset table.
class DectLine final : public BaseProtocolDect6 {
 public:
  DectLine() : BaseProtocolDect6("ProbeDect") {}
  void onAtsPacket(const std::uint8_t*, int) override {}
  void onTaPacket(const std::uint8_t*, int) override {}
};

TEST_F(SharedTables, DectLinesOfOneBoardComeAndGoWhileAnotherBoardLooksUp) {
  // Declared before the lines, so that they are destroyed after them and the lines never hold
  // pointers to dead connections.
  RecordingConnection first[3], second[3];
  DectLine a, b;
  for (int i = 0; i < 3; ++i) a.setConnection(i, &first[i], 2);
  for (int i = 0; i < 3; ++i) b.setConnection(i, &second[i], 2);
  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  std::thread churn([&] {
    RecordingConnection channels[3];
    while (!started) std::this_thread::yield();
    for (int round = 0; round < 2000; ++round) {
      // Built and destroyed in each round, so three entries of board 1 come and go 2000 times
      // while the main thread looks up board 2.
      DectLine line;
      for (int i = 0; i < 3; ++i) line.setConnection(i, &channels[i], 1);
    }
    done = true;
  });
  do {
    // Each line of board 2 finds a connection of the other one: 4 asked of a gives the middle
    // connection of b, 3 asked of b the first of a. The changes on board 1 must not disturb this.
    EXPECT_EQ(a.connectionByChannel(4), &second[1]);
    EXPECT_EQ(b.connectionByChannel(3), &first[0]);
    // Set after the first lookups, so the churn cannot be over before the entries have been
    // checked once.
    started = true;
  } while (!done);
  churn.join();
  // Only the three connections each of a and b are left; those of the 2000 short-lived lines must
  // be gone.
  EXPECT_EQ(dectTable_->size(), 6u);
}

}  // namespace
}  // namespace talvik_test
