// DECT handsets across the lines of a board: pairing by the board's entries in set-up order.
#include <gtest/gtest.h>

#include "DecoderHarness.h"
#include "protocols/BaseProtocolDect6.h"

namespace talvik_test {
namespace {

class DectLine final : public BaseProtocolDect6 {
 public:
  DectLine() : BaseProtocolDect6("ProbeDect") {}
  void onAtsPacket(const std::uint8_t*, int) override {}
  void onTaPacket(const std::uint8_t*, int) override {}
};

// DECT lines of three channels, each with its own connections.
class DectPairing : public HarnessFixture {
 protected:
  struct Line {
    std::unique_ptr<DectLine> decoder = std::make_unique<DectLine>();
    RecordingConnection channels[3];
  };
  Line& addLine(std::uint16_t board) {
    lines_.push_back(std::make_unique<Line>());
    Line& line = *lines_.back();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(line.decoder->setConnection(i, &line.channels[i], board));
    return line;
  }
  std::vector<std::unique_ptr<Line>> lines_;
};

TEST_F(DectPairing, TwoLinesServeEachOthersHandsets) {
  Line& first = addLine(1);
  Line& second = addLine(1);
  EXPECT_EQ(first.decoder->connectionByChannel(1), &first.channels[1]);
  EXPECT_EQ(first.decoder->connectionByChannel(4), &second.channels[1]);
  EXPECT_EQ(second.decoder->connectionByChannel(3), &first.channels[0]);
  EXPECT_EQ(second.decoder->connectionByChannel(5), &first.channels[2]);
  EXPECT_EQ(first.decoder->connectionByChannel(6), nullptr);
  EXPECT_EQ(first.decoder->connectionByChannel(-1), nullptr);
  RecordingConnection extra;
  EXPECT_FALSE(first.decoder->setConnection(3, &extra, 1));
}

TEST_F(DectPairing, ALineAloneOnItsBoardHasNoNeighbour) {
  Line& alone = addLine(1);
  addLine(2);
  addLine(2);
  for (int b = 3; b < 6; ++b) EXPECT_EQ(alone.decoder->connectionByChannel(b), nullptr) << b;
}

TEST_F(DectPairing, FourLinesPairFirstWithThirdAndSecondWithFourth) {
  Line* lines[4];
  for (Line*& line : lines) line = &addLine(1);
  EXPECT_EQ(lines[0]->decoder->connectionByChannel(3), &lines[2]->channels[0]);
  EXPECT_EQ(lines[1]->decoder->connectionByChannel(5), &lines[3]->channels[2]);
  EXPECT_EQ(lines[3]->decoder->connectionByChannel(4), &lines[1]->channels[1]);
  // The first line of the board at the very start of the table is found as well.
  EXPECT_EQ(lines[2]->decoder->connectionByChannel(3), &lines[0]->channels[0]);
}

// Lines of two boards set up in turn, one board's line released: each board keeps its own pairs.
TEST_F(DectPairing, BoardsKeepTheirPairsWhatEverElseComesAndGoes) {
  Line& a1 = addLine(1);
  Line& b1 = addLine(2);
  Line& a2 = addLine(1);
  Line& b2 = addLine(2);
  Line& c1 = addLine(3);
  EXPECT_EQ(a1.decoder->connectionByChannel(3), &a2.channels[0]);
  EXPECT_EQ(b2.decoder->connectionByChannel(4), &b1.channels[1]);
  c1.decoder.reset();
  EXPECT_EQ(dectTable_->size(), 12u);
  EXPECT_EQ(a2.decoder->connectionByChannel(5), &a1.channels[2]);
  b1.decoder.reset();
  EXPECT_EQ(b2.decoder->connectionByChannel(3), nullptr);
  EXPECT_EQ(a1.decoder->connectionByChannel(4), &a2.channels[1]);
  Line& b3 = addLine(2);
  EXPECT_EQ(b2.decoder->connectionByChannel(3), &b3.channels[0]);
}

}  // namespace
}  // namespace talvik_test
