/*
 * Checks small helpers that compute record lengths, packet addresses and strides, codec block
 * sizes and file offsets, mostly at the values where rounding or a field border matters.
 */
#include <gtest/gtest.h>

#include <quill/hpi_header.h>
#include <quill/load_image.h>
#include <quill/stream_records.h>
#include <quill/voice_formats.h>

namespace {

TEST(StreamRecords, LengthFollowsTheTag) {
  struct TCase {
    USHORT wTag, w1, w3;
    ULONG dwLength;
  };
  // Text records take 4 + 2 * w1 bytes, so 4 gives 12. Data, control and line command records take
  // 8 + 2 * w3, board records always 8, and an unknown tag gives 0.
  constexpr TCase kCases[] = {
      {ISDN_STREAM_TEXT, 4, 9, 12},        {ISDN_STREAM_TEXT, 0, 0, 4},
      {ISDN_STREAM_DATA, 2, 1, 10},        {ISDN_STREAM_DATA, 2, 0xFFFF, 8 + 2 * 0xFFFFu},
      {ISDN_STREAM_BOARD, 2, 7, 8},        {ISDN_STREAM_CONTROL, 2, 1, 10},
      {ISDN_STREAM_LINE_CMD, 2, 3, 14},    {0xCC02, 2, 3, 0},
      {0x0000, 0, 0, 0},
  };
  for (const TCase& c : kCases) {
    EXPECT_EQ(dwGetIsdnStreamRecordLength(c.wTag, c.w1, c.w3), c.dwLength) << std::hex << c.wTag;
  }
}

TEST(HpiHeader, AddressWordsCarryTheBoardHandleAndTheSecondMark) {
  EXPECT_EQ(dwHpiAddress(0x0123ABCD, 3), 0x3123ABCDu);
  EXPECT_EQ(dwHpiAddress(0xF123ABCD, 15), 0xF123ABCDu);
  // The second mark makes the digit below the board handle a B and leaves the handle alone.
  EXPECT_EQ(dwHpiAddress2(0x3123ABCD), 0x3B23ABCDu);
  EXPECT_EQ(dwHpiAddress2(0x00000000), 0x0B000000u);
}

TEST(HpiHeader, PacketsStartOnWordBoundaries) {
  EXPECT_EQ(dwHpiPacketStride(12), 12u);
  EXPECT_EQ(dwHpiPacketStride(13), 16u);
  EXPECT_EQ(dwHpiPacketStride(15), 16u);
  // The result no longer fits 16 bits, so the stride needs a wider type than the size.
  EXPECT_EQ(dwHpiPacketStride(0xFFFF), 0x10000u);
}

TEST(VoiceFormats, OnlyCodecNumbersHaveABoardBlock) {
  for (ULONG dwCodec : {0u, 9u, 17u, 18u, 128u, 0xFFFFFFFFu}) {
    EXPECT_EQ(dwGetCodecBoardBlockSize(dwCodec), 0u) << dwCodec;
  }
}

TEST(LoadImage, FileStoreFollowsTheOutFileOnAWordBoundary) {
  EXPECT_EQ(dwLoadImageFileStoreOffset(0), 8196u);
  EXPECT_EQ(dwLoadImageFileStoreOffset(1), 8200u);
  EXPECT_EQ(dwLoadImageFileStoreOffset(4), 8200u);
  // Five bytes round up to 8, and 8196 + 8 is 8204.
  EXPECT_EQ(dwLoadImageFileStoreOffset(5), 8204u);
}

}  // namespace
