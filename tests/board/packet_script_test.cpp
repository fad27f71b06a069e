// Timed packet scripts: the text format of tests/data and its errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "qboard/packet_script.h"

namespace {

using qboard::PacketScript;
using qboard::PacketSide;

// The input mixes the tolerated forms: a trailing comment, a carriage return, leading spaces, a
// tab, lower-case hex and a last line without a newline. Two packets may share one time, here 250.
TEST(PacketScript, PacketsCommentsAndBlankLines) {
  PacketScript script = qboard::ParsePacketScript(
      "# a call\n"
      "\n"
      "0 ATS E3 00 80 03 01 50 CE   # ring\r\n"
      "  250\tTA e3 10 80 02\n"
      "250 TA 01");
  ASSERT_TRUE(script.ok()) << script.error;
  ASSERT_EQ(script.packets.size(), 3u);
  EXPECT_EQ(script.packets[0].timeMs, 0u);
  EXPECT_EQ(script.packets[0].side, PacketSide::Ats);
  EXPECT_EQ(script.packets[0].bytes, (std::vector<uint8_t>{0xE3, 0x00, 0x80, 0x03, 0x01, 0x50, 0xCE}));
  EXPECT_EQ(script.packets[1].timeMs, 250u);
  EXPECT_EQ(script.packets[1].side, PacketSide::Ta);
  EXPECT_EQ(script.packets[1].bytes, (std::vector<uint8_t>{0xE3, 0x10, 0x80, 0x02}));
  EXPECT_EQ(script.packets[2].bytes, (std::vector<uint8_t>{0x01}));
}

TEST(PacketScript, BadLinesAreNamedAndKeepThePacketsBeforeThem) {
  std::string tooLong = "10 TA";
  // One byte more than the 255 a packet may have.
  for (int i = 0; i < 256; ++i) tooLong += " 00";
  const struct {
    std::string line;
    const char* error;
  } cases[] = {
      {"10 ATS", "line 2: expected TIME DIRECTION BYTES..."},
      {"x ATS 00", "line 2: bad time 'x'"},
      {"-1 ATS 00", "line 2: bad time '-1'"},
      {"4294967296 ATS 00", "line 2: bad time '4294967296'"},
      {"5 ATS 00", "line 2: time 5 is earlier than the line before"},
      {"10 RX 00", "line 2: bad direction 'RX' (ATS or TA)"},
      {"10 ats 00", "line 2: bad direction 'ats' (ATS or TA)"},
      {"10 TA 0", "line 2: bad byte '0'"},
      {"10 TA 0G", "line 2: bad byte '0G'"},
      {"10 TA E300", "line 2: bad byte 'E300'"},
      {tooLong, "line 2: more than 255 bytes"},
  };
  for (const auto& c : cases) {
    // The bad line sits between two good ones. Time 6 on the first makes the 5 of one case run
    // backwards, and the single packet left shows that parsing stops at the error and does not
    // resume at time 20.
    PacketScript script = qboard::ParsePacketScript("6 ATS 01\n" + c.line + "\n20 TA 02\n");
    EXPECT_EQ(script.error, c.error) << c.line;
    EXPECT_EQ(script.packets.size(), 1u);
  }
}

TEST(PacketScript, FilesThatCannotBeReadAreNamed) {
  // The process number keeps test runs at the same time out of each other's folder.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("packet_script_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string big = (folder / "big.txt").string();
  {
    // The inner scope closes the stream, so the whole file is on disk before it is loaded.
    std::ofstream out(big);
    const std::string line = "0 ATS 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n";
    // The division rounds down and the loop runs once more than its result, which passes the
    // limit. With 54-byte lines and 4194304 bytes, 77673 lines make 4194342 bytes.
    for (size_t n = 0; n <= qboard::kMaxScriptFile / line.size(); ++n) out << line;
  }
  EXPECT_EQ(qboard::LoadPacketScript("/nonexistent/script.txt").error, "cannot read /nonexistent/script.txt");
  // A folder exists but counts as unreadable, just like a missing file.
  EXPECT_EQ(qboard::LoadPacketScript(folder.string()).error, "cannot read " + folder.string());
  EXPECT_EQ(qboard::LoadPacketScript(big).error, big + " is larger than 4194304 bytes");
  std::filesystem::remove_all(folder);
}

}  // namespace
