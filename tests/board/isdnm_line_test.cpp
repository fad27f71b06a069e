// The monitored PBX behind the ISDNM lines: its packets through the firmware's mailbox, on
// their ticks and in the stream record format; bad lists and files refused whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "mx_rig.h"
#include "qboard/isdnm_commands.h"
#include "qboard/isdnm_line.h"
#include "qboard/resource_map.h"

namespace {

using qboard::PacketSide;
using qboard::TimedPacket;

constexpr uint32_t kMailbox = 0x38000;
constexpr uint16_t kHandle = 1;  // the rig boots as board handle 1

qboard::BoardDesc IsdnmDesc() {
  qboard::BoardDesc d = MxRig::Desc();
  d.attics = {{qboard::AtticKind::FXS, 4}, {qboard::AtticKind::ISDNM, 6}};  // lines 0-3 FXS, 4-9 ISDNM
  return d;
}

// One ISDN stream packet as the host received it. The tick is the fixture's own count at the
// exchange that brought the packet, not something the packet carries.
struct SentPacket {
  uint64_t tick;
  qboard::PacketHeader header;
  std::vector<uint16_t> record;
};

// A booted board with ISDNM lines; each Tick() runs one firmware tick and takes the block
// that the host's exchange after it brings.
class IsdnmLine : public testing::Test {
 protected:
  IsdnmLine() : rig_(IsdnmDesc()) {
    rig_.Boot();
    Exchange();  // the start receipts
  }

  // Performs one host exchange: clears the mailbox's first word, writes the control register, then
  // reads back a byte count and that many bytes of packets. Packets of the ISDN stream class are
  // appended to sent_ and the rest are stepped over.
  void Exchange() {
    rig_.SetHpi(4, kMailbox);
    rig_.SetHpi(8, 0);
    rig_.SetHpi(0, 0x10003);
    // The write through register 8 moved the address on, so it has to be set back before the count
    // is read. The data then follows through the same auto-advancing register, in whole words,
    // which is why the block length must be a multiple of four.
    rig_.SetHpi(4, kMailbox);
    std::vector<uint8_t> block(rig_.Hpi(8));
    for (size_t at = 0; at < block.size(); at += 4) {
      const uint32_t w = rig_.Hpi(8);
      std::memcpy(block.data() + at, &w, 4);
    }
    for (size_t at = 0; at + sizeof(qboard::PacketHeader) <= block.size();) {
      SentPacket p{ticks_, {}, {}};
      std::memcpy(&p.header, block.data() + at, sizeof p.header);
      // The size includes the header. A smaller value would make the subtraction below wrap round,
      // and a zero would keep the walk from moving on.
      ASSERT_GE(p.header.size, sizeof p.header);
      // The size is in bytes and the record in 16-bit words: a 28-byte packet less its 12-byte
      // header leaves 8 words.
      p.record.resize((p.header.size - sizeof p.header) / 2);
      std::memcpy(p.record.data(), block.data() + at + sizeof p.header, p.record.size() * 2);
      if (p.header.packetClass == qboard::kClassIsdnStream) sent_.push_back(std::move(p));
      // Packets start on four-byte boundaries, so the step is the rounded size. The header is
      // still readable after the move above, which takes away just the record's storage.
      at += qboard::Round4(p.header.size);
    }
  }

  // Advances 10 ms at a time with an exchange after each step. One long advance would stamp the
  // packets of several ticks with the same number.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      qk::ClockAdvance(10'000'000);
      ++ticks_;
      Exchange();
    }
  }

  bool Replay(uint32_t line, std::vector<TimedPacket> packets, std::string* error) {
    return qboard::IsdnmReplay(*rig_.board, line, std::move(packets), error);
  }

  // Returns how many packets of the line's replay have not gone out yet, copied out of the
  // firmware's model while WithFirmware gives access to it.
  size_t Waiting(uint32_t line) {
    size_t n = 0;
    rig_.board->WithFirmware([&](qboard::Firmware& fw) { n = fw.Model<qboard::IsdnmLines>().Waiting(line); });
    return n;
  }

  MxRig rig_;
  uint64_t ticks_ = 0;
  // Grows for the whole test and is not cleared between ticks, so sizes and indexes count from the
  // start of the test.
  std::vector<SentPacket> sent_;
};

TEST_F(IsdnmLine, PacketsGoOutOnTheTicksOfTheirTimes) {
  std::string error;
  ASSERT_TRUE(Replay(5,
                     {{0, PacketSide::Ats, {0xE3, 0x00, 0x80}},
                      {0, PacketSide::Ta, {0x01, 0x02}},
                      {15, PacketSide::Ats, {0xAA}},
                      {30, PacketSide::Ta, {0xBB, 0xCC}},
                      {31, PacketSide::Ta, {0xDD}}},
                     &error))
      << error;
  Tick(5);
  // Word 6 is where the packet's own bytes begin, after four leading words and two that describe
  // the packet.
  std::vector<std::pair<uint64_t, uint16_t>> when;  // tick, first data word
  for (const SentPacket& p : sent_) when.emplace_back(p.tick, p.record.at(6));
  // The replay starts on the next tick (time 0); 15 ms waits for the tick at 20 ms.
  EXPECT_EQ(when, (std::vector<std::pair<uint64_t, uint16_t>>{
                      {1, 0xE300}, {1, 0x0102}, {3, 0xAA00}, {4, 0xBBCC}, {5, 0xDD00}}));
  EXPECT_EQ(Waiting(5), 0u);

  const qboard::ResourceMap map = qboard::BuildResourceMap(IsdnmDesc());
  const SentPacket& first = sent_.at(0);
  // 12 bytes of header, 8 for the four leading words, then the four words that the record's fourth
  // word counts.
  EXPECT_EQ(first.header.size, 12 + 8 + 2 * 4);
  EXPECT_EQ(first.header.subClass, 0);
  EXPECT_EQ(first.header.address, qboard::PacketAddress(map.lines.at(5).resource, kHandle));
  // Bytes are packed high byte first and an odd last byte is padded with zero, so E3 00 80 becomes
  // 0xE300, 0x8000. The low byte of word 5 is the byte count, and its high byte differs between
  // the two sides.
  EXPECT_EQ(first.record, (std::vector<uint16_t>{0xDC00, kHandle, 5, 4, 0x1002, 0x1003, 0xE300, 0x8000}));
  EXPECT_EQ(sent_.at(1).record, (std::vector<uint16_t>{0xDC00, kHandle, 5, 3, 0x1002, 0x8002, 0x0102}));
}

TEST_F(IsdnmLine, LinesReplayApartAndANewReplayTakesThePlaceOfTheOld) {
  std::string error;
  ASSERT_TRUE(Replay(4, {{0, PacketSide::Ats, {0x11}}, {1000, PacketSide::Ats, {0x12}}}, &error));
  ASSERT_TRUE(Replay(9, {{10, PacketSide::Ta, {0x91}}}, &error));
  Tick(2);
  EXPECT_EQ(Waiting(4), 1u);
  ASSERT_TRUE(Replay(4, {{0, PacketSide::Ta, {0x21}}}, &error));
  // 200 ticks are 2 s, well past the 1000 ms of the first replay's second packet. Its absence from
  // the list below shows that the new replay dropped it.
  Tick(200);
  std::vector<std::pair<uint16_t, uint16_t>> lines;  // line, first data word
  for (const SentPacket& p : sent_) lines.emplace_back(p.record.at(2), p.record.at(6));
  EXPECT_EQ(lines, (std::vector<std::pair<uint16_t, uint16_t>>{{4, 0x1100}, {9, 0x9100}, {4, 0x2100}}));
}

TEST_F(IsdnmLine, SetUpNamesTheFirstLineOfTheGroup) {
  std::string error;
  ASSERT_TRUE(qboard::IsdnmSetUp(*rig_.board, 6, 1, 0x60, &error)) << error;
  ASSERT_TRUE(qboard::IsdnmSetUp(*rig_.board, 9, 2, 0x70, &error)) << error;
  Exchange();
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0].record, (std::vector<uint16_t>{0xDC00, kHandle, 4, 2, 0x1111, 0x0160}));
  EXPECT_EQ(sent_[1].record, (std::vector<uint16_t>{0xDC00, kHandle, 8, 2, 0x1111, 0x0270}));
}

TEST_F(IsdnmLine, BadRequestsAreRefusedAndChangeNothing) {
  const struct {
    const char* what;
    uint32_t line;
    std::vector<TimedPacket> packets;
    const char* error;
  } cases[] = {
      {"an FXS line", 2, {{0, PacketSide::Ats, {1}}}, "line 2 is not an ISDNM line (lines 4-9 are)"},
      {"beyond the board", 10, {{0, PacketSide::Ats, {1}}}, "line 10 is not an ISDNM line (lines 4-9 are)"},
      {"an empty packet", 4, {{0, PacketSide::Ats, {1}}, {5, PacketSide::Ta, {}}}, "packet 2: 0 bytes (1 to 255)"},
      {"a packet too long", 4, {{0, PacketSide::Ats, std::vector<uint8_t>(256)}}, "packet 1: 256 bytes (1 to 255)"},
      {"time going back", 4, {{9, PacketSide::Ats, {1}}, {8, PacketSide::Ats, {2}}},
       "packet 2: time 8 is earlier than the packet before"},
  };
  std::string error;
  // This good replay is in place before the bad requests, so that a refusal which cleared or
  // replaced the line's packets would show at the end.
  ASSERT_TRUE(Replay(4, {{50, PacketSide::Ats, {0x42}}}, &error));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Replay(c.line, c.packets, &error));
    EXPECT_EQ(error, c.error);
  }
  EXPECT_FALSE(qboard::IsdnmSetUp(*rig_.board, 4, 5, 0x60, &error));
  EXPECT_EQ(error, "5 channels a line (1 to 4)");
  // Time 0 falls on the first tick, so the packet at 50 ms goes out on the sixth.
  Tick(6);
  ASSERT_EQ(sent_.size(), 1u);  // only the replay from before
  EXPECT_EQ(sent_[0].record.at(6), 0x4200);

  MxRig plain;  // no ISDNM lines
  EXPECT_FALSE(qboard::IsdnmReplay(*plain.board, 0, {}, &error));
  EXPECT_EQ(error, "the board has no ISDNM lines");
}

// --- Console commands ------------------------------------------------------------------------

class IsdnmCommand : public IsdnmLine {
 protected:
  // The process id in the name keeps test processes running side by side out of each other's
  // folder, which the destructor deletes with its contents.
  IsdnmCommand() : folder_(std::filesystem::temp_directory_path() / ("isdnm_command_" + std::to_string(getpid()))) {
    std::filesystem::create_directories(folder_);
  }
  ~IsdnmCommand() override { std::filesystem::remove_all(folder_); }

  std::string File(const std::string& name, const std::string& text) {
    const std::string path = (folder_ / name).string();
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // command opens the path.
    std::ofstream(path) << text;
    return path;
  }

  // Finds the command by its first word and passes it the whole list, name included. An unknown
  // name comes back as a failed result.
  qboard::CommandResult Run(std::vector<std::string> words) {
    for (const auto& c : qboard::IsdnmCommands()) {
      if (words[0] == c.name) return c.run(*rig_.machine, words);
    }
    return {false, "no command"};
  }

  std::filesystem::path folder_;
};

TEST_F(IsdnmCommand, ReplaysAScriptFile) {
  const std::string script = std::string(QBOARD_TEST_DATA_DIR) + "/definity/incoming-call.txt";
  const qboard::PacketScript expected = qboard::LoadPacketScript(script);
  ASSERT_TRUE(expected.ok()) << expected.error;
  const qboard::CommandResult r = Run({"isdnm-replay", "0", "7", script});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "board 0 line 7: replaying " + std::to_string(expected.packets.size()) + " packets over " +
                        std::to_string(expected.packets.back().timeMs) + " ms from " + script);
  // One extra tick because time 0 goes out on tick 1, and one for a time between ticks: 15 ms
  // gives 1 + 2 = 3, the tick at 20 ms.
  Tick(int(expected.packets.back().timeMs / 10) + 2);
  ASSERT_EQ(sent_.size(), expected.packets.size());
  for (size_t i = 0; i < sent_.size(); ++i) {
    EXPECT_EQ(sent_[i].record, qboard::IsdnmPacketRecord(kHandle, 7, expected.packets[i])) << "packet " << i;
  }
}

TEST_F(IsdnmCommand, BadFilesAndWordsAreClearErrors) {
  const std::string bad = File("bad.txt", "0 ATS E3 00\n# a comment\n20 TA E3 zz\n");
  const struct {
    std::vector<std::string> words;
    std::string text;
  } cases[] = {
      {{"isdnm-replay", "0", "4", bad}, "board 0 line 4: nothing replayed: " + bad + ": line 3: bad byte 'zz'"},
      {{"isdnm-replay", "0", "4", "/nonexistent/x.txt"},
       "board 0 line 4: nothing replayed: /nonexistent/x.txt: cannot read /nonexistent/x.txt"},
      {{"isdnm-replay", "0", "1", File("good.txt", "0 ATS 01\n")}, "board 0 line 1: line 1 is not an ISDNM line (lines 4-9 are)"},
      {{"isdnm-replay", "1", "4", bad}, "no board 1"},
      {{"isdnm-replay", "0", "four", bad}, "not a line: four"},
      {{"isdnm-replay", "0", "4"}, "usage: isdnm-replay BOARD LINE FILE"},
      {{"isdnm-setup", "0", "4", "0x160"}, "not a protocol code: 0x160"},
      {{"isdnm-setup", "0", "4", "0x60", "x"}, "not a channel count: x"},
      {{"isdnm-setup", "0", "4", "0x60", "0"}, "board 0 line 4: 0 channels a line (1 to 4)"},
      {{"isdnm-setup", "0"}, "usage: isdnm-setup BOARD LINE PROTOCOL [CHANNELS]"},
  };
  for (const auto& c : cases) {
    const qboard::CommandResult r = Run(c.words);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.text, c.text);
  }
  // Three ticks would bring out the good file's packet at time 0 if the refused line had queued it
  // anywhere.
  Tick(3);
  EXPECT_TRUE(sent_.empty());

  const qboard::CommandResult r = Run({"isdnm-setup", "0", "5", "0x60"});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "board 0 line 5: its group set up for protocol 0x60, 1 channel(s) a line");
  Exchange();
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].record, qboard::IsdnmSetUpRecord(kHandle, 4, 1, 0x60));
}

}  // namespace
