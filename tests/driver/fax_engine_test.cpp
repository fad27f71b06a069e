// The fax engine on the fixture's FXO line: the commands each transmit credit sends, the
// page delimiter found across two looks, the end of a stream, and fax messages that do not
// hold what they announce.
#include <gtest/gtest.h>

#include <cstring>

#include <quill/voice_formats.h>

#include "line_fixture.h"
#include "play_engine.h"
#include "voice_engine.h"

namespace qmx {
namespace {

constexpr ULONG kVoiceData = 0x02;
constexpr ULONG kCredit = 0x09;
// The same number serves as the play format, the line's record mode and the mode in a credit
// receipt.
constexpr ULONG kFaxTransmit = 18;
constexpr ULONG kFaxReceive = 17;
constexpr UCHAR kDcs[4] = {0x00, 0x46, 0x1F, 0x01};

// Seven bytes that all have to be present before a page counts as ended.
const std::vector<uint8_t> kDelimiter = {0x20, 0x00, 0x02, 0x20, 0x00, 0x02, 0x20};

// A fax command taken from a command ring: its message code and data bytes.
struct FaxCommand {
  ULONG code = 0;
  std::vector<uint8_t> data;
};

std::vector<uint8_t> PageData(size_t bytes) {
  std::vector<uint8_t> out(bytes);
  // The values run from 1 to 250 and never include 0x00, which the delimiter needs, so page data
  // cannot end a page by chance.
  for (size_t k = 0; k < bytes; ++k) out[k] = uint8_t(1 + k % 250);
  return out;
}

// One page of a transmit stream: "*DCS", the DCS, the data.
std::vector<uint8_t> Page(const std::vector<uint8_t>& data, UCHAR dcs0 = kDcs[0]) {
  // Marker and DCS make a head of eight bytes. A different dcs0 lets a test tell which page a
  // start command belongs to.
  std::vector<uint8_t> out(FAX_PAGE_MARKER, FAX_PAGE_MARKER + 4);
  out.insert(out.end(), {dcs0, kDcs[1], kDcs[2], kDcs[3]});
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class FaxEngineTest : public LineTest {
 protected:
  // Sets the requested and the current mode alike and opens both rings, since transmit tests fill
  // the play ring and receive tests read the record ring.
  void InFaxMode(ULONG mode) {
    TLine& line = Line(kLineFxo);
    line.dwRecMode = mode;
    line.dwCurRecMode = mode;
    // Freed at board close.
    ASSERT_NE(dwOpenMemBlock(&line.mbPlayLineBuf, LINE_RING_SIZE), 0u);
    ASSERT_NE(dwOpenMemBlock(&line.mbRecLineBuf, LINE_RING_SIZE), 0u);
  }
  NTSTATUS Write(const std::vector<uint8_t>& stream) {
    ULONG taken = 0;
    return dwPlayLineData(MainExt(), kLineSlot, kLineFxo, kFaxTransmit, stream.data(), ULONG(stream.size()), &taken);
  }
  std::vector<FaxCommand> Credit(ULONG bytes) {
    EXPECT_EQ(Receipt(kCredit, kFaxTransmit, kFxoVoiceResource, {bytes}), STATUS_SUCCESS);
    std::vector<FaxCommand> out;
    for (const Words& w : TakeDpc()) {
      // Keeps only fax commands, marked by 0xC2 in the top byte, and skips whatever else is in the
      // ring. Word 2 counts the four bytes of the message word as well: a 64-byte chunk has 68
      // there, its code in the upper half of word 3 and its data from word 4 on.
      if (w.size() < 4 || w[0] >> 24 != 0xC2) continue;
      FaxCommand c{w[3] >> 16, std::vector<uint8_t>(w[2] - 4)};
      std::memcpy(c.data.data(), w.data() + 4, c.data.size());
      out.push_back(c);
    }
    return out;
  }
  // A fax message of the voice resource: message word, then the data words.
  NTSTATUS Message(ULONG code, ULONG length, std::vector<ULONG> data) {
    // The length in the message word includes the word's own four bytes, so five data bytes are
    // announced as 9.
    data.insert(data.begin(), code << 16 | length);
    return Receipt(kVoiceData, kFaxReceive, kFxoVoiceResource, data);
  }
  std::vector<uint8_t> Recorded() {
    TMemBlock* ring = &Line(kLineFxo).mbRecLineBuf;
    std::vector<uint8_t> out(dwGetMemBlockUsed(ring));
    ReadMemBlock(ring, out.data(), ULONG(out.size()), TRUE);
    return out;
  }
};


// Credit adds up over receipts: 4 + 4 pays for the start and leaves 0. After that 75 bytes send
// nothing, and one more makes the 76 that a 64-byte chunk costs.
TEST_F(FaxEngineTest, TheStartWaitsForEightBytesOfCreditAndCarriesThePagesDcs) {
  InFaxMode(kFaxTransmit);
  ASSERT_EQ(Write(Page(PageData(100))), STATUS_SUCCESS);
  EXPECT_TRUE(Credit(4).empty());
  const std::vector<FaxCommand> sent = Credit(4);
  ASSERT_EQ(sent.size(), 1u) << "the start takes all eight bytes: no room for data";
  EXPECT_EQ(sent[0].code, 6u);
  EXPECT_EQ(sent[0].data, std::vector<uint8_t>(kDcs, kDcs + 4));
  EXPECT_EQ(Line(kLineFxo).Fax.dwTxCredit, 0u);
  EXPECT_EQ(Credit(12 + 63).size(), 0u) << "a 64-byte chunk needs 76 bytes of credit";
  const std::vector<FaxCommand> data = Credit(1);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].code, 7u);
  EXPECT_EQ(data[0].data, std::vector<uint8_t>(PageData(64)));
}

TEST_F(FaxEngineTest, DelimitersEndPagesAcrossLooksAndTheDryRingStopsWithoutCountingTheLastAgain) {
  InFaxMode(kFaxTransmit);
  const std::vector<uint8_t> tail = {0x00, 0x02};  // the end-of-line codes after a delimiter
  // The first delimiter starts 66 bytes in: the first look of 70 bytes holds only 4 of it.
  const std::vector<uint8_t> first = PageData(66) + kDelimiter + tail;
  const std::vector<uint8_t> second = PageData(30) + kDelimiter + tail;
  ASSERT_EQ(Write(Page(first) + Page(second, 0x55)), STATUS_SUCCESS);
  std::vector<FaxCommand> sent = Credit(512);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].code, 6u);
  EXPECT_EQ(sent[1].data.size(), 64u);
  EXPECT_EQ(sent[2].data.size(), 9u) << "the rest of the page with its whole delimiter";
  EXPECT_EQ(sent[1].data + sent[2].data, std::vector<uint8_t>(first.begin(), first.end() - 2));
  // The upper half of the value counts finished pages.
  EXPECT_EQ(Status(kLineFxo).dwEvent22Value, 1u << 16);
  EXPECT_FALSE(Line(kLineFxo).Fax.blWaitNextDcs) << "the next page's marker was in the ring";

  // Eight bytes alone would pay only for the start, so the two chunks after it use credit left
  // from the 512.
  sent = Credit(8);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].data[0], 0x55) << "the second page's DCS";
  EXPECT_EQ(sent[1].data.size(), 30u) << "a delimiter near the end of the look goes with the next chunk";
  EXPECT_EQ(sent[2].data, kDelimiter);
  EXPECT_TRUE(Line(kLineFxo).Fax.blWaitNextDcs);
  EXPECT_EQ(Status(kLineFxo).dwEvent22Value, 2u << 16);

  // Only the tail is left in the ring. The stop goes out, but the page count stays at 2, because
  // the last page was already counted at its delimiter.
  sent = Credit(8);
  ASSERT_EQ(sent.size(), 1u) << "the two bytes after the delimiter belong to no page";
  EXPECT_EQ(sent[0].code, 8u);
  EXPECT_EQ(Status(kLineFxo).dwEvent22Value, 2u << 16);
  EXPECT_EQ(Line(kLineFxo).dwPlayMode, 0u);
  EXPECT_TRUE(Credit(512).empty()) << "nothing after the stop";
}

TEST_F(FaxEngineTest, TheNextPageWrittenWhileTheLineWaitsGoesOutWithItsDcsAndAllItsBytes) {
  InFaxMode(kFaxTransmit);
  ASSERT_EQ(Write(Page(PageData(20) + kDelimiter)), STATUS_SUCCESS);
  ASSERT_EQ(Credit(512).size(), 3u);
  ASSERT_TRUE(Line(kLineFxo).Fax.blWaitNextDcs);
  // The two bytes before the marker are skipped. The write itself finds the marker and ends the
  // wait, before any new credit arrives.
  const std::vector<uint8_t> next = {0x00, 0x01, '*', 'D', 'C', 'S', 9, 8, 7, 6, 0x11, 0x22, 0x33, 0x44, 0x55};
  ASSERT_EQ(Write(next), STATUS_SUCCESS);
  EXPECT_FALSE(Line(kLineFxo).Fax.blWaitNextDcs);
  const std::vector<FaxCommand> sent = Credit(8);
  ASSERT_EQ(sent.size(), 3u) << "start, the page's five bytes, stop";
  EXPECT_EQ(sent[0].data, (std::vector<uint8_t>{9, 8, 7, 6}));
  EXPECT_EQ(sent[1].data, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_EQ(sent[2].code, 8u);
  // This page has no delimiter, so it is the stop that counts it, raising the value from 1 to 2.
  EXPECT_EQ(Status(kLineFxo).dwEvent22Value, 2u << 16);
}

TEST_F(FaxEngineTest, ATransmissionStoppedWithTheSessionLeavesNoFaxModeForTheNextPlay) {
  InFaxMode(kFaxTransmit);
  ASSERT_EQ(Write(Page(PageData(100))), STATUS_SUCCESS);
  ASSERT_EQ(Line(kLineFxo).dwPlayMode, kFaxTransmit);
  // Stopping the record side also ends the fax transmission: it clears both modes and empties the
  // play ring. Page data left there would otherwise be played as voice by the next call.
  StopLineRecord(MainExt(), kLineSlot, kLineFxo);  // the end of the call's session
  EXPECT_EQ(Status(kLineFxo).dwEvent22Value, FAX_STATUS_ENDED | FAX_RESULT_CANCELLED);
  EXPECT_EQ(Line(kLineFxo).dwRecMode, 0u);
  EXPECT_EQ(Line(kLineFxo).dwPlayMode, 0u);
  EXPECT_EQ(dwGetMemBlockUsed(&Line(kLineFxo).mbPlayLineBuf), 0u);
  const std::vector<uint8_t> voice(320, 0x55);
  ULONG taken = 0;
  ASSERT_EQ(dwPlayLineData(MainExt(), kLineSlot, kLineFxo, VOICE_CODEC_MULAW, voice.data(), ULONG(voice.size()), &taken),
            STATUS_SUCCESS);
  EXPECT_EQ(Line(kLineFxo).dwPlayMode, VOICE_CODEC_MULAW) << "voice play data play";
  EXPECT_EQ(Line(kLineFxo).dwCurRecMode, 0u);
}

TEST_F(FaxEngineTest, FaxMessagesThatDoNotHoldWhatTheyAnnounceAreDropped) {
  InFaxMode(kFaxReceive);
  struct Case {
    const char* name;
    ULONG code, length;
    std::vector<ULONG> data;
  };
  // The first case announces a DCS that is absent, and the second 64 data bytes where only 12
  // came. In the third the length of 2 is below the message word's own 4, so subtracting those
  // would wrap around.
  const Case cases[] = {
      {"a page start without its DCS", 6, 8, {}},
      {"page data longer than the receipt", 7, 4 + 64, {1, 2, 3}},
      {"page data shorter than its message word", 7, 2, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Message(c.code, c.length, c.data), STATUS_SUCCESS);
    EXPECT_TRUE(Recorded().empty());
    EXPECT_EQ(Line(kLineFxo).Fax.dwFaxPages, 0u);
  }
  // Good messages must still work after the dropped ones. The DCS word is stored in memory order,
  // 00 1F 46 01, behind a marker the driver adds. Of the last data word only 0x55 is kept, since 9
  // - 4 = 5 bytes were announced.
  ASSERT_EQ(Message(6, 8, {0x01461F00}), STATUS_SUCCESS);
  ASSERT_EQ(Message(7, 4 + 5, {0x44332211, 0x55}), STATUS_SUCCESS);
  EXPECT_EQ(Recorded(), (std::vector<uint8_t>{'*', 'D', 'C', 'S', 0x00, 0x1F, 0x46, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_EQ(Line(kLineFxo).Fax.dwFaxPages, 1u);
}

}  // namespace
}  // namespace qmx
