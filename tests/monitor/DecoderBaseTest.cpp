// The decoder base through a small decoder over it: the per-packet skeleton, the trace line,
// statistics, call reporting, guard words; and the shared checks and text helpers.
#include <gtest/gtest.h>

#include "DecoderHarness.h"
#include "DecoderLogReading.h"
#include "ProbeProtocol.h"
#include "protocols/Cp1251Text.h"
#include "protocols/PacketChecks.h"
#include "protocols/RecentValues.h"

namespace talvik_test {
namespace {

Bytes frame(std::uint8_t element, int seq = 0, Bytes data = {}) {
  Bytes bytes = {0xE3, static_cast<std::uint8_t>(seq << 4), element};
  bytes.insert(bytes.end(), data.begin(), data.end());
  return withCrc16X25(bytes);
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

using ProbeDecoder = DecoderFixture<ProbeProtocol>;

TEST_F(ProbeDecoder, TraceLineHasLabelDirectionPaddedAnnotationAndBytes) {
  ats(withCrc16X25({0xE3, 0x00, 0x44}));
  ta(frame(0x01));
  EXPECT_EQ(logTexts(), (std::vector<std::string>{
                            std::string("0x0002[05]: ATS ") + std::string(66, ' ') + "E3 00 44 ",
                            "0x0002[05]: TA   [TA HOOK UP] " + std::string(64 - 13, ' ') + " E3 00 01 ",
                        }));
  EXPECT_EQ(logLines()[0].rfind(std::string(FixedClock::kStamp) + " 0x0002[05]:", 0), 0u);
}

TEST_F(ProbeDecoder, RejectedPacketsAreAnnotatedCountedAndTraced) {
  Bytes bad = frame(0x01);
  bad[2] ^= 0xFF;
  std::uint16_t computed = crc16X25(3, bad.data());
  ta(bad);
  ta({0xE3, 0x00, 0x01});
  ats(Bytes(129, 0));
  char crcText[64];
  std::snprintf(crcText, sizeof crcText, "[CRC ERR!!! (0x%04x != 0x%04x)!] ", bad[3] | (bad[4] << 8), computed);
  std::vector<std::string> texts = logTexts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].rfind(std::string("0x0002[05]: TA  ") + crcText, 0), 0u) << texts[0];
  EXPECT_EQ(texts[1].rfind("0x0002[05]: TA  [ERR: Invalid PacketSize = 3]", 0), 0u) << texts[1];
  EXPECT_EQ(texts[2].rfind("0x0002[05]: ATS  [ERR: Invalid PacketSize = 129]", 0), 0u) << texts[2];
  // A rejected packet is traced whole, its CRC included.
  EXPECT_EQ(tracedBytes(texts[0]), bad.size());
  EXPECT_EQ(decoder_->counters(Direction::Ta).packets, 2);
  EXPECT_EQ(decoder_->counters(Direction::Ta).checkErrors, 1);
  EXPECT_EQ(decoder_->counters(Direction::Ta).sizeErrors, 1);
  EXPECT_EQ(decoder_->counters(Direction::Ats).sizeErrors, 1);
  EXPECT_TRUE(connection().reported().empty());
}

TEST_F(ProbeDecoder, ControlBytesOfTheWireInAnAnnotationShowAsQuestionMarks) {
  ats(frame(0x29, 0, text("A\r\nB\x7F")));
  ASSERT_EQ(logTexts().size(), 1u);
  EXPECT_EQ(logTexts()[0].rfind("0x0002[05]: ATS  [TEXT 'A??B?'] ", 0), 0u) << logTexts()[0];
}

TEST_F(ProbeDecoder, SequenceBreaksAreAnnotatedAndTheFrameStillDecoded) {
  struct Case {
    std::vector<int> numbers;
    int errors;
    const char* annotation;
  } cases[] = {
      {{1, 2, 4}, 1, "[NUM ERR!!! (cur=4, prev=2)] "},
      {{7, 3}, 0, nullptr},
      {{2, 5, 0}, 1, "[NUM ERR!!! (cur=5, prev=2)] "},
      {{3, 4, 5, 6, 7, 0, 1}, 0, nullptr},
  };
  for (const Case& c : cases) {
    decoder_ = std::make_unique<ProbeProtocol>();
    decoder_->setLabel(kLabel);
    markLog();
    for (int n : c.numbers) ats(frame(0x44, n));
    EXPECT_EQ(decoder_->counters(Direction::Ats).sequenceErrors, c.errors);
    std::size_t annotated = 0;
    for (const std::string& t : logTexts())
      if (c.annotation != nullptr && t.find(c.annotation) != std::string::npos) ++annotated;
    EXPECT_EQ(annotated, c.annotation != nullptr ? 1u : 0u);
    EXPECT_EQ(logTexts().size(), c.numbers.size());
  }
}

TEST_F(ProbeDecoder, EveryThousandTwentyFourthPacketCarriesTheVersion) {
  for (int i = 0; i < 2048; ++i) ats(withCrc16X25({0xE1, 0x00, 0x00}));  // keep-alives are not traced
  EXPECT_TRUE(logTexts().empty());
  for (int i = 0; i < 1023; ++i) ta(withCrc16X25({0xE3, 0x00, 0x44}));
  markLog();
  ta(withCrc16X25({0xE3, 0x00, 0x44}));
  ASSERT_EQ(logTexts().size(), 1u);
  EXPECT_NE(logTexts()[0].find("TA   [lib_ver=1.4.1.17] "), std::string::npos) << logTexts()[0];
}

TEST_F(ProbeDecoder, AnIncomingCallReportsRingNumberAndHooks) {
  ats(frame(0x06));
  ats(frame(0x29, 1, text("From 5551234 now")));
  ats(frame(0x29, 2, text("From 5551234 now")));  // shown again: not handed on twice
  ta(frame(0x01));
  ta(frame(0x03, 1, {'9'}));
  ta(frame(0x02, 2));
  EXPECT_EQ(connection().reported(), (std::vector<std::string>{"Ring", "InputText \"5551234\"", "HookOff",
                                                               "KeyDigit '9'", "HookOn"}));
  EXPECT_EQ(connection().passed(), (std::vector<std::string>{"Ring", "InputText \"5551234\"", "IncomingAnswered",
                                                             "KeyDigit '9'", "HookOn"}));
  std::vector<std::string> texts = logTexts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 3].substr(0, 16), "-*- TEL_STAT (0x");
  EXPECT_NE(texts[texts.size() - 3].find(") : (ALL=00000003, ERR={00000000, 00000000})"), std::string::npos);
  EXPECT_NE(texts[texts.size() - 2].find(") : (ALL=00000003, ERR={00000000, 00000000})"), std::string::npos);
  EXPECT_EQ(texts[texts.size() - 2].substr(0, 16), "-*- ATS_STAT (0x");
}

TEST_F(ProbeDecoder, ACallWithoutNumberEndsWithNumberNotDefined) {
  ats(frame(0x06));
  ta(frame(0x01));
  ats(frame(0x3A, 1));
  std::vector<std::string> expected = {"Ring", "IncomingAnswered"};
  for (char c : std::string("Number Not Defined")) expected.push_back(std::string("InputChar '") + c + "'");
  expected.insert(expected.end(), {"GroupEnd", "HookOn"});
  EXPECT_EQ(connection().passed(), expected);
  connection().clear();
  ta(frame(0x01, 1));
  ta(frame(0x02, 2));
  expected = {"OutgoingStarted"};
  for (char c : std::string("Number Not Defined")) expected.push_back(std::string("OutputChar '") + c + "'");
  expected.push_back("HookOn");
  EXPECT_EQ(connection().passed(), expected);
}

TEST_F(ProbeDecoder, SettingsReachTheDecoder) {
  setting("AON_SKIP=8");
  ats(frame(0x06));
  ats(frame(0x29, 1, text("8495 calling")));
  EXPECT_EQ(connection().passed().back(), "InputText \"495\"");
}

TEST_F(ProbeDecoder, DisplayTextIsTurnedIntoCodePage1251) {
  ats(frame(0x06));
  ats(frame(0x29, 1, {0xD0, 0x9F, 0xD1, 0x80, ' ', '1', '2', '3'}));
  EXPECT_NE(logTexts().back().find("[TEXT '\xCF\xF0 123'] "), std::string::npos);
}

// The report of damaged guard words is logged and handed to the hook; the decoder goes on.
TEST_F(ProbeDecoder, DamagedGuardWordsAreReportedAndTheDecoderGoesOn) {
  decoder_->damageGuardWord();
  ta(frame(0x01));
  ta(frame(0x02, 1));
  std::vector<std::string> texts = logTexts();
  auto has = [&](const std::string& line) { return std::find(texts.begin(), texts.end(), line) != texts.end(); };
  EXPECT_TRUE(has("Probe: FATAL ERROR!"));
  EXPECT_TRUE(has("Probe: CHECK_WORD_1 = 0x5abcdef5!"));
  EXPECT_TRUE(has("Probe: CHECK_WORD_2 = 0x12345678!"));
  ASSERT_EQ(assertions_->reports().size(), 1u);
  EXPECT_EQ(assertions_->reports()[0].source, "Probe");
  EXPECT_EQ(assertions_->reports()[0].line, ProbeProtocol::kGuardLine);
  EXPECT_EQ(assertions_->reports()[0].text, "\nASSERT(0) with 'Probe(122)' ");
  ta(frame(0x01, 2));
  EXPECT_EQ(connection().passed().back(), "OutgoingStarted");
}

TEST_F(ProbeDecoder, ChannelsBeyondItsSlotsAreRefused) {
  RecordingConnection extra;
  EXPECT_EQ(decoder_->connectionCapacity(), 2);
  EXPECT_TRUE(decoder_->setConnection(1, &extra, 2));
  EXPECT_FALSE(decoder_->setConnection(2, &extra, 2));
  EXPECT_FALSE(decoder_->setConnection(-1, &extra, 2));
  EXPECT_EQ(decoder_->connection(0), &connection());
  EXPECT_EQ(decoder_->connection(1), &extra);
  EXPECT_EQ(decoder_->connection(2), nullptr);
}

TEST(PacketChecks, EachRuleTakesGoodPacketsAndRefusesDamagedOnes) {
  const Bytes check = text("123456789");
  EXPECT_EQ(crc16X25(9, check.data()), 0x906E);
  struct Case {
    Integrity integrity;
    Bytes good;
  } cases[] = {
      {Integrity::Crc16X25, withCrc16X25({0xE3, 0x10, 0x80, 0x03, 0x01})},
      {Integrity::Sum8, withSum8({0x07, 0x02, 0x04, 0x05, 0x11, 0x22})},
      {Integrity::Parity2, withParity2({0x4E, 0x12, 0x15, 0x00})},
      {Integrity::Parity2, withParity2({0x00, 0x01, 0x00})},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(checkIntegrity(c.integrity, c.good.data(), static_cast<int>(c.good.size())).ok);
    Bytes damaged = c.good;
    damaged[1] ^= 0x01;
    EXPECT_FALSE(checkIntegrity(c.integrity, damaged.data(), static_cast<int>(damaged.size())).ok);
    EXPECT_FALSE(checkIntegrity(c.integrity, c.good.data(), 0).ok);
  }
  const Bytes sums[] = {{0x40, 0x40, 0x00}, {0x05, 0x85}};  // S = 0x80; the last byte S - 0x80
  for (const Bytes& b : sums) EXPECT_TRUE(checkIntegrity(Integrity::Sum8, b.data(), static_cast<int>(b.size())).ok);
  EXPECT_TRUE(checkIntegrity(Integrity::None, nullptr, 0).ok);
}

TEST(PacketChecks, TripleCopiesAreVoted) {
  Bytes packed = tripleWords({0x320, 0x320, 0x321, 0x705, 0x705, 0x705});
  std::uint16_t w[6];
  for (int i = 0; i < 6; ++i) w[i] = unpack12(packed.data(), i);
  EXPECT_EQ(w[2], 0x321);
  Vote header = voteTriple(w[0], w[1], w[2]);
  EXPECT_EQ(header.result, VoteResult::Voted);
  EXPECT_EQ(header.value, 0x320);
  EXPECT_EQ(voteTriple(w[3], w[4], w[5]).result, VoteResult::Agreed);
  EXPECT_EQ(voteTriple(1, 2, 2).value, 2);
  EXPECT_EQ(voteTriple(1, 2, 3).result, VoteResult::Failed);
}

TEST(DisplayText, CodeTablesConversionAndWordLists) {
  EXPECT_EQ(utf8ToCp1251("\xD0\x9F\xD1\x80"), "\xCF\xF0");
  EXPECT_EQ(utf8ToCp1251("A\xD0\x81\xD1\x91\xD0\x41z"), std::string("A\xA8\xB8?z"));
  EXPECT_EQ(utf8ToCp1251(std::string("ab\0cd", 5)), "ab");
  constexpr ByteTranslation display = ByteTranslation({{0x80, 0xC3}, {0x9A, 0xC9}}).mapRun(0xB0, {0xC1, 0xC3});
  EXPECT_EQ(display.apply("\x80\x9A\xB0\xB1\xB2x"), "\xC3\xC9\xC1\xC3\xB2x");
  constexpr std::string_view words[] = {"Calling", "\xC2\xFB\xE7\xEE\xE2"};
  EXPECT_TRUE(containsAnyOf("Calling 123", words));
  EXPECT_FALSE(containsAnyOf("calling 123", words));
  EXPECT_TRUE(isOneOf("\xC2\xFB\xE7\xEE\xE2", words));
  EXPECT_FALSE(isOneOf("Call", words));
}

TEST(RecentValues, NewestFirstAndOldestOut) {
  RecentValues<2> recent;
  EXPECT_TRUE(recent.pushNew("1"));
  EXPECT_TRUE(recent.pushNew("2"));
  EXPECT_FALSE(recent.pushNew("1"));
  EXPECT_TRUE(recent.pushNew("3"));
  EXPECT_EQ(recent[0], "3");
  EXPECT_EQ(recent[1], "2");
  EXPECT_FALSE(recent.contains("1"));
  recent.clear();
  EXPECT_FALSE(recent.contains("3"));
}

}  // namespace
}  // namespace talvik_test
