// TMemBlock: staged commits, the free byte, whole-record reads and wrap-around.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "mem_block.h"

namespace {

// Drives a ring of 256 bytes through staged and committed writes, exact reads and peeks, and a
// write across its end. Each test gets a fresh ring from SetUp, and TearDown checks that closing
// it clears the buffer pointer. Writes and reads are all or nothing, except for a peek, which
// takes what there is; the byte counts in the tests follow from that and from the one byte that is
// never filled.
class MemBlockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(dwOpenMemBlock(&ring_, 256), 256u); }
  void TearDown() override {
    CloseMemBlock(&ring_);
    EXPECT_EQ(ring_.lpbBuffer, nullptr);
  }

  // An exact read: with fewer than n bytes waiting it returns 0, the check fails and the ring
  // stays as it was.
  std::vector<UCHAR> Take(ULONG n) {
    std::vector<UCHAR> out(n);
    EXPECT_EQ(ReadMemBlock(&ring_, out.data(), n, TRUE), n);
    return out;
  }

  TMemBlock ring_{};
};

TEST_F(MemBlockTest, StagedWriteBecomesVisibleWithTheNextCommittedOne) {
  const UCHAR header[4] = {1, 2, 3, 4};
  const UCHAR payload[4] = {5, 6, 7, 8};
  ASSERT_EQ(_dwWriteMemBlock(&ring_, header, 4, 0), 4u);
  EXPECT_EQ(dwGetMemBlockUsed(&ring_), 0u) << "a staged header is not visible";
  EXPECT_EQ(dwGetMemBlockFree(&ring_), 252u) << "but it takes room";
  UCHAR peek[8];
  EXPECT_EQ(ReadMemBlock(&ring_, peek, 8, FALSE), 0u);
  ASSERT_EQ(_dwWriteMemBlock(&ring_, payload, 4, 1), 4u);
  EXPECT_EQ(Take(8), (std::vector<UCHAR>{1, 2, 3, 4, 5, 6, 7, 8}));

  ASSERT_EQ(_dwWriteMemBlock(&ring_, header, 4, 0), 4u);
  // Without this call the next committed write would publish the staged header as well, as in the
  // first half of the test.
  DiscardStagedMemBlock(&ring_);
  ASSERT_EQ(_dwWriteMemBlock(&ring_, payload, 4, 1), 4u);
  EXPECT_EQ(Take(4), (std::vector<UCHAR>{5, 6, 7, 8})) << "a discarded header never shows";
}

TEST_F(MemBlockTest, OneByteAlwaysStaysFree) {
  std::vector<UCHAR> data(256);
  std::iota(data.begin(), data.end(), 0);
  EXPECT_EQ(_dwWriteMemBlock(&ring_, data.data(), 256, 1), 0u);
  ASSERT_EQ(_dwWriteMemBlock(&ring_, data.data(), 156, 1), 156u);
  EXPECT_EQ(dwGetMemBlockFree(&ring_), 100u);
  EXPECT_EQ(_dwWriteMemBlock(&ring_, data.data(), 100, 1), 0u) << "100 free bytes refuse 100";
  EXPECT_EQ(_dwWriteMemBlock(&ring_, data.data(), 99, 1), 99u) << "and take 99";
  // 156 + 99 = 255, the most a ring of 256 bytes holds.
  EXPECT_EQ(dwGetMemBlockUsed(&ring_), 255u);
  EXPECT_EQ(_dwWriteMemBlock(&ring_, data.data(), 1, 1), 0u);
  EXPECT_EQ(_dwWriteMemBlock(nullptr, data.data(), 1, 1), 0u);
  EXPECT_EQ(_dwWriteMemBlock(&ring_, nullptr, 1, 1), 0u);
}

TEST_F(MemBlockTest, ReadsAreExactOrPeeksAndWrapAround) {
  const UCHAR five[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(_dwWriteMemBlock(&ring_, five, 5, 1), 5u);
  UCHAR out[8] = {};
  EXPECT_EQ(ReadMemBlock(&ring_, out, 8, FALSE), 5u) << "a peek takes what there is";
  EXPECT_EQ(dwGetMemBlockUsed(&ring_), 5u) << "and leaves it";
  EXPECT_EQ(ReadMemBlock(&ring_, out, 8, TRUE), 0u) << "an exact read wants all 8";
  EXPECT_EQ(ReadMemBlock(&ring_, nullptr, 2, TRUE), 2u) << "a null buffer drops";
  EXPECT_EQ(Take(3), (std::vector<UCHAR>{3, 4, 5}));

  // Push the indexes close to the end, then write across it.
  std::vector<UCHAR> filler(250, 0xEE);
  // With the 5 bytes before them these 250 bring the position to 255, so the 20-byte record below
  // has one byte before the end of the buffer and 19 after the wrap.
  ASSERT_EQ(_dwWriteMemBlock(&ring_, filler.data(), 250, 1), 250u);
  Take(250);
  std::vector<UCHAR> record(20);
  std::iota(record.begin(), record.end(), 100);
  ASSERT_EQ(_dwWriteMemBlock(&ring_, record.data(), 20, 1), 20u);
  ULONG first = 0;
  ASSERT_TRUE(blPeekMemBlockLength(&ring_, &first));
  // The record starts with 100, 101, 102, 103, or 0x64 to 0x67, read as a little-endian word.
  // These four bytes lie across the wrap too.
  EXPECT_EQ(first, 0x67666564u);
  EXPECT_EQ(Take(20), record);
  EXPECT_FALSE(blPeekMemBlockLength(&ring_, &first));

  ASSERT_EQ(_dwWriteMemBlock(&ring_, five, 5, 1), 5u);
  EmptyMemBlock(&ring_);
  EXPECT_EQ(dwGetMemBlockUsed(&ring_), 0u);
}

TEST(MemBlockLifeTest, DetachedBufferIsFreedLater) {
  TMemBlock ring{};
  ASSERT_NE(dwOpenMemBlock(&ring, 64), 0u);
  // The buffer moves to the copy, which now has to be closed to free it. The old ring acts as
  // empty, refuses writes and can still be closed.
  TMemBlock detached = DetachMemBlock(&ring);
  EXPECT_EQ(ring.lpbBuffer, nullptr);
  EXPECT_EQ(dwGetMemBlockUsed(&ring), 0u);
  EXPECT_EQ(_dwWriteMemBlock(&ring, "x", 1, 1), 0u);
  CloseMemBlock(&ring);
  CloseMemBlock(&detached);
  // The byte that stays free would be the only one.
  EXPECT_EQ(dwOpenMemBlock(&ring, 1), 0u) << "no ring holds nothing";
}

}  // namespace
