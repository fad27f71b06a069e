/*
 * Checks how one read from the driver stream is cut into records. frameChunk() takes the length of
 * each record from its head, hands whole records to the sink in order and stops at the first one
 * it cannot frame. The result then tells the error, the tag and the number of words given up.
 * Nothing is carried over between reads, so each call starts at a record head.
 */
#include "StreamFraming.h"

#include <gtest/gtest.h>

#include <vector>

#include "DriverInterfaces.h"

namespace {

using Words = std::vector<std::uint16_t>;

struct RecordingSink : IDriverRead {
  std::vector<Words> records;
  // Copies the words, so the records can be compared after the chunk has gone.
  void tryProcess(std::uint16_t* words, int nWords) override { records.emplace_back(words, words + nWords); }
};

const Words kBoard = {0xEC00, 2, 8, 0};
// Four head words, the last of them a 3, and three data words: seven in all. A text record has a
// head of two words, and its second word counts the rest.
const Words kData = {0xDC00, 2, 5, 3, 0x1002, 0x1005, 0x0102};
const Words kText = {0xBC00, 2, 0x6968, 0x0021};
const Words kEmptyText = {0xBC00, 0};

Words join(std::initializer_list<Words> parts) {
  Words all;
  for (const Words& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Case {
  const char* name;
  Words chunk;
  std::vector<Words> records;
  FrameError error;
  // Counts from the head of the failing record to the end of the read, including valid records
  // behind it: an unknown four-word piece before kText drops 4 + 4 = 8 words.
  std::size_t dropped;
  std::uint16_t tag;
};

TEST(StreamFraming, FramesWholeRecordsAndStopsAtWhatCannotBeFramed) {
  const Case cases[] = {
      {"board, data and text in one read", join({kBoard, kData, kText}), {kBoard, kData, kText}, FrameError::None, 0, 0},
      {"text without words", join({kEmptyText, kBoard}), {kEmptyText, kBoard}, FrameError::None, 0, 0},
      {"empty read", {}, {}, FrameError::None, 0, 0},
      {"command record is never read", join({Words{0xCC00, 2, 5, 1, 2}, kBoard}), {}, FrameError::UnknownTag, 9,
       0xCC00},
      {"unknown tag after records", join({kBoard, Words{0x1234, 0, 0, 0}, kText}), {kBoard}, FrameError::UnknownTag,
       8, 0x1234},
      {"data record longer than the read", join({kBoard, Words{0xDC00, 2, 5, 10, 0x1002}}), {kBoard},
       FrameError::Overrun, 5, 0xDC00},
      {"text longer than the read", Words{0xBC00, 3, 0x4141}, {}, FrameError::Overrun, 3, 0xBC00},
      {"two words after the last record", join({kBoard, Words{0xDC00, 2}}), {kBoard}, FrameError::ShortTail, 2,
       0xDC00},
      {"one word at the start", Words{0xEC00}, {}, FrameError::ShortTail, 1, 0xEC00},
      {"one text word left", join({kData, Words{0xBC00}}), {kData}, FrameError::ShortTail, 1, 0xBC00},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    Words chunk = c.chunk;
    FrameResult result = frameChunk(chunk.data(), chunk.size(), &sink);
    EXPECT_EQ(sink.records, c.records) << c.name;
    EXPECT_EQ(result.records, c.records.size()) << c.name;
    EXPECT_EQ(result.error, c.error) << c.name;
    EXPECT_EQ(result.dropped, c.dropped) << c.name;
    // The tag is compared only after an error; for a clean read the table's 0 is a mere filler.
    if (c.error != FrameError::None) {
      EXPECT_EQ(result.tag, c.tag) << c.name;
    }
  }
}

// A record cut across two reads loses that record only: the read after it starts whole again.
TEST(StreamFraming, SplitRecordCostsOnlyItsReads) {
  Words all = join({kBoard, kData, kText});
  // Nine words are the board record and five of the seven data words, so the first read ends in
  // Overrun. The second begins with the leftover 0x1005, which is no known tag, and the text
  // record behind it is dropped as well.
  Words first(all.begin(), all.begin() + 9);
  Words second(all.begin() + 9, all.end());
  Words third = kBoard;
  RecordingSink sink;
  EXPECT_EQ(frameChunk(first.data(), first.size(), &sink).error, FrameError::Overrun);
  EXPECT_EQ(frameChunk(second.data(), second.size(), &sink).error, FrameError::UnknownTag);
  EXPECT_EQ(frameChunk(third.data(), third.size(), &sink).error, FrameError::None);
  EXPECT_EQ(sink.records, (std::vector<Words>{kBoard, kBoard}));
}

TEST(StreamFraming, RecordLengthsFromTheirHeads) {
  EXPECT_EQ(streamHeadWords(0xBC00), 2u);
  EXPECT_EQ(streamHeadWords(0xDC00), 4u);
  EXPECT_EQ(streamHeadWords(0xEC00), 4u);
  // A length of 0 marks a tag that the stream does not carry.
  EXPECT_EQ(streamHeadWords(0xCC01), 0u);
  EXPECT_EQ(streamRecordWords(kText.data()), 4u);
  EXPECT_EQ(streamRecordWords(kData.data()), 7u);
  // The large values in the third and fourth words do not matter: a board record has a fixed
  // length.
  EXPECT_EQ(streamRecordWords(Words{0xEC00, 1, 0xFFFF, 7}.data()), 4u);
}

}  // namespace
