/*
 * Builds the resource map of one mixed board and checks that its line table and its element list
 * agree. The elements are filtered down to those that stand for lines, and these are compared with
 * the table by position. Fixed positions then pin the numbering at the borders between attics and
 * trunks.
 */
#include <gtest/gtest.h>

#include "qboard/resource_map.h"

namespace {

using qboard::AtticKind;

// The tables beside the elements describe the same lines: each line's interface is the
// element at its place, E1 lines skip the signalling slot, ISDNM lines follow their ID.
TEST(ResourceMap, LineTablesFollowTheElements) {
  qboard::BoardDesc d;
  d.model = qboard::BoardModel::QuillNX;
  d.attics = {{AtticKind::FXO, 2}, {AtticKind::E1, 2}, {AtticKind::ISDNM, 3}};
  d.h100 = true;
  d.h100Lines = 4;
  const qboard::ResourceMap map = qboard::BuildResourceMap(d);

  // Two FXO lines, two E1 trunks of 30 lines each and three ISDNM lines make 65.
  ASSERT_EQ(map.lines.size(), 2u + 60 + 3);
  std::vector<uint32_t> lineElements;
  for (size_t i = 0; i < map.elements.size(); ++i) {
    const auto& e = map.elements[i];
    // The H.100 interfaces share the high byte 0x53 with the lines but have a table of their own.
    if (e.wType >> 8 == 0x53 && e.wType != BOARD_RESOURCE_H100_INTERFACE) lineElements.push_back(e.dwResourceID);
    if (e.wType == BOARD_RESOURCE_ISDNM_LINE) {
      ASSERT_GT(i, 0u);
      EXPECT_EQ(map.elements[i - 1].wType, BOARD_RESOURCE_ISDNM_LINE_ID);
    }
  }
  ASSERT_EQ(lineElements.size(), map.lines.size());
  for (size_t i = 0; i < map.lines.size(); ++i) {
    EXPECT_EQ(map.lines[i].resource, lineElements[i]);
    EXPECT_EQ(map.lines[i].resource, qboard::kLineResourceBase + i);
  }
  EXPECT_EQ(map.lines[2].kind, LINE_KIND_E1TS);
  EXPECT_EQ(map.lines[2].timeSlot, 1u);
  // Slots 1 to 15 take the trunk's first fifteen places, so the sixteenth is slot 17, past
  // signalling slot 16.
  EXPECT_EQ(map.lines[2 + 15].timeSlot, 17u);
  EXPECT_EQ(map.lines[2 + 29].timeSlot, 31u);
  EXPECT_EQ(map.lines[2 + 30].trunk, 1u);
  EXPECT_EQ(map.lines[2 + 60].kind, LINE_KIND_ISDNM);
  EXPECT_EQ(map.lines[2 + 60].isdnmId, qboard::kIsdnmIdResourceBase);
  EXPECT_EQ(map.lines[2 + 60].attic, 2u);
  ASSERT_EQ(map.attics.size(), 3u);
  EXPECT_EQ(map.attics[1].trunks, 2u);
  EXPECT_EQ(map.h100.size(), 4u);
  EXPECT_EQ(map.voices.size(), 32u);  // one DSP
  EXPECT_EQ(map.dsps, std::vector<qboard::TmsKind>{qboard::TmsKind::MainC6713});
}

}  // namespace
