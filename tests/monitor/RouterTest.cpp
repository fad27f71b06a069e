// The registry and the packet router through the driver adapter's dispatch.
#include <gtest/gtest.h>

#include "DecoderHarness.h"
#include "ExecSeance.h"
#include "ProbeProtocol.h"
#include "RecordingDriver.h"
#include "protocols/BaseProtocolDect6.h"

namespace talvik_test {
namespace {

// Keeps the last packet of each entry point.
class CapturingProtocol final : public BaseProtocol {
 public:
  static constexpr std::uint8_t kCode = 0xE2;
  CapturingProtocol() : BaseProtocol("Capture") { last = this; }
  void onAtsPacket(const std::uint8_t* data, int len) override { keep("ats", data, len); }
  void onTaPacket(const std::uint8_t* data, int len) override { keep("ta", data, len); }
  void onOtherPacket(const std::uint8_t* data, int len) override { keep("other", data, len); }

  // Points to the decoder built last and does not own it, so a test may read it only while that
  // decoder's group is still set up.
  static inline CapturingProtocol* last = nullptr;
  std::string entry;
  Bytes bytes;

 private:
  // The bytes are copied because feed takes its record by value, so the packet's memory is gone
  // once feed returns.
  void keep(const char* which, const std::uint8_t* data, int len) {
    entry = which;
    bytes.assign(data, data + len);
  }
};

// Ignores its packets; the tests use it to watch dectTable_, where each two-channel group of this
// kind accounts for two entries.
class ProbeDect final : public BaseProtocolDect6 {
 public:
  static constexpr std::uint8_t kCode = 0xE4;
  ProbeDect() : BaseProtocolDect6("ProbeDect") {}
  void onAtsPacket(const std::uint8_t*, int) override {}
  void onTaPacket(const std::uint8_t*, int) override {}
};

// The packet number goes into bits 4 to 6, so seq may be 0 to 7. probeFrame(0x01, 1) gives E3 10
// 01 and two CRC bytes.
Bytes probeFrame(std::uint8_t element, std::uint8_t seq = 0, Bytes data = {}) {
  Bytes frame = {0xE3, static_cast<std::uint8_t>(seq << 4), element};
  frame.insert(frame.end(), data.begin(), data.end());
  return withCrc16X25(frame);
}

class Router : public HarnessFixture {
 protected:
  void SetUp() override {
    HarnessFixture::SetUp();
    driver_ = std::make_unique<RecordingDriver>();
    driver_->feed(boardAddedRecord(2, 16));
    driver_->feed(lineSetupRecord(2, 0, 1, ProbeProtocol::kCode));  // probe lines 0-3
    driver_->feed(lineSetupRecord(2, 4, 4, kUnbuilt));              // no decoder: lines 4-7
    markLog();
  }
  // The driver's destructor releases its boards, so it must run while the harness is still up.
  void TearDown() override {
    driver_.reset();
    HarnessFixture::TearDown();
  }
  std::size_t traceLines() const {
    std::size_t n = 0;
    // A trace line begins with the board handle, as in "0x0002[01]:", and rfind from position 0
    // tests just that start. Error lines that name a handle further on are not counted.
    for (const std::string& text : logTexts()) n += text.rfind("0x000", 0) == 0 ? 1 : 0;
    return n;
  }
  bool logged(const std::string& part) const {
    for (const std::string& text : logTexts())
      if (text.find(part) != std::string::npos) return true;
    return false;
  }

  // These registrations stand before the driver, so the kinds are known before it is made and stay
  // known until it is gone.
  ScopedProtocolKind probe_{ProbeProtocol::kind()};
  ScopedProtocolKind capture_{{CapturingProtocol::kCode, "Capture", makeProtocol<CapturingProtocol>}};
  ScopedProtocolKind dect_{{ProbeDect::kCode, "ProbeDect", makeProtocol<ProbeDect>}};
  static constexpr std::uint8_t kUnbuilt = 0xE6;
  // Registered without a maker, so lines set up with this code have no decoder to take their
  // packets.
  ScopedProtocolKind unbuilt_{{kUnbuilt, "Unbuilt", nullptr}};
  std::unique_ptr<RecordingDriver> driver_;
};

TEST_F(Router, PacketsReachTheirDecoderOrAreDroppedAsTheirLineSays) {
  // Two cases carry a length their record does not hold. 0x8004 promises 4 bytes with no word
  // behind it, so the size is cut to 0. 0x10FF promises 255 with two words behind it, so 4 bytes
  // remain, E3 00 06 00; the last two, read low byte first, are the 0x0006 of the log line.
  struct Case {
    const char* name;
    std::vector<Words> before;  // records handled first
    Words packet;
    std::size_t traces;
    const char* logLine;  // a line the case writes, or none
  } cases[] = {
      {"decoded", {}, linePacketRecord(2, 1, FROM_SET, probeFrame(0x01)), 1, "0x0002[01]: TA   [TA HOOK UP]"},
      {"unknown board", {}, linePacketRecord(9, 1, FROM_SET, probeFrame(0x01)), 0,
       "Error Board not instance! handle = 0x0009"},
      {"line never set up", {}, linePacketRecord(2, 12, FROM_SET, probeFrame(0x01)), 0, nullptr},
      {"decoder not built", {}, linePacketRecord(2, 5, FROM_SET, probeFrame(0x01)), 0, nullptr},
      {"other direction", {}, linePacketRecord(2, 1, 0x20, probeFrame(0x01)), 0, nullptr},
      {"board removed before its packet", {boardRemovedRecord(2)}, linePacketRecord(2, 1, FROM_SET, probeFrame(0x01)),
       0, "Error Board not instance! handle = 0x0002"},
      {"header without packet words", {}, Words{0xDC00, 2, 1, 2, 0x1002, 0x8004}, 1,
       "0x0002[01]: TA  [ERR: Invalid PacketSize = 0]"},
      {"length beyond the record", {}, Words{0xDC00, 2, 1, 4, 0x1002, 0x10FF, 0xE300, 0x0600}, 1,
       "0x0002[01]: ATS  [CRC ERR!!! (0x0006 != "},
      {"set-up of a removed board", {boardRemovedRecord(2)}, lineSetupRecord(2, 0, 1, ProbeProtocol::kCode), 0,
       "Error Board not instance! handle = 0x0002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Some cases remove the board, so each gets a new driver. The log is marked after the records
    // of "before", which leaves just the lines of the packet itself to count.
    driver_ = std::make_unique<RecordingDriver>();
    driver_->feed(boardAddedRecord(2, 16));
    driver_->feed(lineSetupRecord(2, 0, 1, ProbeProtocol::kCode));
    driver_->feed(lineSetupRecord(2, 4, 4, kUnbuilt));
    for (const Words& record : c.before) driver_->feed(record);
    markLog();
    driver_->feed(c.packet);
    EXPECT_EQ(traceLines(), c.traces);
    if (c.logLine != nullptr) {
      EXPECT_TRUE(logged(c.logLine)) << c.logLine;
    } else {
      EXPECT_EQ(logTexts().size(), c.traces);  // nothing else is written
    }
  }
}

TEST_F(Router, PacketBytesArePutInOrderAndCutToTheRecord) {
  driver_->feed(lineSetupRecord(2, 8, 4, CapturingProtocol::kCode));
  // 0x1005 holds the direction 0x10 and a length of 5. Bytes lie high half first in each word, and
  // the FF that fills the third word is not passed on. tryProcess is called directly because feed
  // works on a copy, which would hide that the words are swapped in place, 0x0102 to 0x0201.
  Words record = {0xDC00, 2, 9, 5, 0x1002, 0x1005, 0x0102, 0x0304, 0x05FF};
  driver_->tryProcess(record.data(), static_cast<int>(record.size()));
  ASSERT_NE(CapturingProtocol::last, nullptr);
  EXPECT_EQ(CapturingProtocol::last->entry, "ats");
  EXPECT_EQ(CapturingProtocol::last->bytes, (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(Words(record.begin() + 6, record.end()), (Words{0x0201, 0x0403, 0xFF05}));
  Words other = {0xDC00, 2, 8, 3, 0x1002, 0x2003, 0x0A0B};
  driver_->feed(other);
  EXPECT_EQ(CapturingProtocol::last->entry, "other");
  EXPECT_EQ(CapturingProtocol::last->bytes, (Bytes{0x0A, 0x0B}));
  Words fromSet = {0xDC00, 2, 11, 3, 0x1002, 0x8001, 0x0A0B};
  driver_->feed(fromSet);
  EXPECT_EQ(CapturingProtocol::last->entry, "ta");
  EXPECT_EQ(CapturingProtocol::last->bytes, (Bytes{0x0A}));
}

TEST_F(Router, SetUpWordsMakeLineGroups) {
  // One set-up covers four lines, split into groups of the given channel count: 1 gives four
  // groups, 2 gives two. A count of 0 or 5 sets up nothing and logs nothing, even for a known
  // code.
  struct Case {
    std::uint16_t firstLine;
    std::uint8_t channels;
    std::uint8_t code;
    std::vector<int> groupLines;  // first line of each group set up
    std::vector<std::string> lines;
  } cases[] = {
      {8, 1, ProbeProtocol::kCode, {8, 9, 10, 11},
       {"Board[0003]  Line[08] 01 channel(s) instance protocol 0xE0 (Probe)",
        "Board[0003]  Line[09] 01 channel(s) instance protocol 0xE0 (Probe)",
        "Board[0003]  Line[10] 01 channel(s) instance protocol 0xE0 (Probe)",
        "Board[0003]  Line[11] 01 channel(s) instance protocol 0xE0 (Probe)"}},
      {4, 2, 0x80, {4, 6},
       {"Board[0003]  Line[04] 02 channel(s) instance protocol 0x80 (AlcatelDect)",
        "Board[0003]  Line[06] 02 channel(s) instance protocol 0x80 (AlcatelDect)"}},
      {0, 3, 0x90, {}, {"Error: unsupported protocol 0x0090"}},
      {0, 5, ProbeProtocol::kCode, {}, {}},
      {0, 0, ProbeProtocol::kCode, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "set-up 0x" << std::hex << (c.channels << 8 | c.code));
    RecordingDriver driver;
    driver.feed(boardAddedRecord(3, 16));
    markLog();
    driver.feed(lineSetupRecord(3, c.firstLine, c.channels, c.code));
    Board* board = driver.board(3);
    EXPECT_EQ(board->entryCount(), c.groupLines.size());
    for (int line : c.groupLines) {
      ASSERT_NE(board->lineEntry(line), nullptr);
      EXPECT_EQ(board->lineEntry(line)->line, line);
      EXPECT_EQ(board->lineEntry(line + c.channels - 1), board->lineEntry(line));
    }
    EXPECT_EQ(logTexts(), c.lines);
  }
}

TEST_F(Router, ASetUpAgainReplacesTheEarlierGroupAndItsDecoder) {
  // The rounds repeat the same two set-ups, so an entry or decoder left behind by an earlier round
  // would raise the counts below.
  for (int round = 0; round < 3; ++round) {
    driver_->feed(lineSetupRecord(2, 8, 1, ProbeProtocol::kCode));
    driver_->feed(lineSetupRecord(2, 12, 2, ProbeDect::kCode));
  }
  Board* board = driver_->board(2);
  EXPECT_EQ(board->entryCount(), 4u + 1u + 4u + 2u);  // lines 0-3, 4-7, 8-11, 12-13 and 14-15
  EXPECT_EQ(dectTable_->size(), 4u);
  // Groups that overlap only part of an earlier one keep it for its other line.
  driver_->feed(lineSetupRecord(2, 13, 1, ProbeProtocol::kCode));  // lines 13-16
  EXPECT_EQ(board->lineEntry(12)->protocolCode, ProbeDect::kCode);
  EXPECT_EQ(board->lineEntry(13)->protocolCode, ProbeProtocol::kCode);
  EXPECT_EQ(dectTable_->size(), 2u);
  driver_->feed(lineSetupRecord(2, 12, 1, ProbeProtocol::kCode));
  EXPECT_EQ(dectTable_->size(), 0u);
  EXPECT_EQ(board->entryCount(), 4u + 1u + 4u + 4u + 1u);  // 16 stays from the group at 13
}

TEST_F(Router, ChannelsBeyondTheDecodersSlotsGetNoStateMachine) {
  driver_->feed(lineSetupRecord(2, 8, 4, ProbeProtocol::kCode));
  const LineEntry* entry = driver_->board(2)->lineEntry(11);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->connections.size(), 2u);
  EXPECT_TRUE(logged("Error: Board[0002]  Line[08] protocol Probe serves 2 of 04 channel(s)"));
}

// A call open when its board goes away is still written as a seance.
TEST_F(Router, ACallOpenAtTheBoardsRemovalIsWritten) {
  driver_->feed(linePacketRecord(2, 1, FROM_EXCHANGE, probeFrame(0x06)));
  driver_->feed(linePacketRecord(2, 1, FROM_SET, probeFrame(0x01, 1)));
  EXPECT_EQ(driver_->board(2)->lineEntry(1)->connections[0].sm->getState(), CALL_IN_PROGRESS);
  driver_->feed(boardRemovedRecord(2));
  EXPECT_EQ(seances_->count(), 1);
  SeanceRecord record = seances_->last();
  EXPECT_EQ(record.kind, SEANCE_INCOMING);
  EXPECT_EQ(record.hookOnTime, FixedClock::kStamp);
  EXPECT_TRUE(logged("Board[0002]  Line[01] call in progress written at release"));
}

}  // namespace
}  // namespace talvik_test
