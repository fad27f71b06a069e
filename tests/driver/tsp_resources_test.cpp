// The DSP budget of a board: weights from the configuration receipts' codes or the image's
// weight records, the charges of ICOS, voice and conference resources, and the resource mode
// the trial opens choose.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <quill/load_image.h>

#include "driver_state.h"
#include "tsp_control.h"
#include "tsp_resources.h"

namespace {

// One main DSP (index 1 of two: an attic DSP first) with the simulated firmware's figures.
struct Weights {
  // The high byte selects the class and the low byte the entry in it. Entry 0 of a class can be a
  // count instead of a weight: 0x0200 gives the number of ICOS slots, 0x0500 the conference
  // servers and 0x0600 the summ servers.
  ULONG code;
  ULONG value;
};
const std::vector<Weights> kFigures = {
    {0x0101, 2000}, {0x0200, 32},  {0x0201, 150}, {0x0202, 400}, {0x0203, 120}, {0x0204, 80},  {0x0205, 80},
    {0x0300, 32},   {0x0301, 200}, {0x0302, 260}, {0x0305, 200}, {0x0308, 120}, {0x0400, 32},  {0x0401, 150},
    {0x0402, 200},  {0x0405, 150}, {0x0408, 100}, {0x0500, 8},   {0x0501, 300}, {0x0600, 4},   {0x0601, 50},
};

// Works on a bare board structure, without opening the driver. The weights loaded in SetUp are
// what each open adds to a DSP's lLoad and each close takes off again; an open is refused when the
// constant weight and the load together would pass the budget.
class Tsp : public ::testing::Test {
 protected:
  void SetUp() override {
    board_ = std::make_unique<TBoard>();
    // Counts and loads must start at zero, and so must the weights, since dwSetWeightMap adds to
    // what is already there.
    std::memset(board_.get(), 0, sizeof(TBoard));
    tsp().dwTspVersion = 2;
    tsp().dwTmsCount = 2;
    // The kinds decide which DSP a weight record of an image belongs to: kind 3 is index 0, kind 1
    // is index 1.
    board_->dwTmsKind[0] = 3;
    board_->dwTmsKind[1] = 1;
    // Comes before the weights are set, because it clears them; tests that call it again start
    // without any.
    InitTspControl(&tsp());
    for (const Weights& w : kFigures) ASSERT_EQ(dwSetWeightMap(board_.get(), 1, w.code, w.value), STATUS_SUCCESS);
  }
  TTspControl& tsp() { return board_->Tsp; }
  // The total that the budget is compared with. The open and close calls report the same figure
  // through their sum argument.
  LONG Sum(ULONG dsp) { return tsp().swConstSystemWeight[dsp] + tsp().lLoad[dsp]; }

  std::unique_ptr<TBoard> board_;
};

TEST_F(Tsp, WeightCodesSetCountsAddWeightsAndRefuseUnknownClasses) {
  EXPECT_EQ(tsp().swConstSystemWeight[1], 2000);
  EXPECT_EQ(tsp().lIcosSlotCount[1], 32);
  // ICOS entries are numbered from 1 in the code but stored from 0, so 0x0202 lands at index 1.
  // Codec numbers are used unchanged: 0x0308 is coder 8.
  EXPECT_EQ(tsp().swIcosWeight[1][1], 400);
  EXPECT_EQ(tsp().swCoderWeight[1][8], 120);
  EXPECT_EQ(tsp().swDecoderWeight[1][5], 150);
  EXPECT_EQ(board_->dwReceiptWord[0], 8u);  // conference servers
  EXPECT_EQ(board_->dwReceiptWord[1], 4u);  // summ servers
  ASSERT_EQ(dwSetWeightMap(board_.get(), 1, 0x0308, 5), STATUS_SUCCESS);
  // A second figure for the same code is added, not stored over the first: 120 + 5 = 125.
  EXPECT_EQ(tsp().swCoderWeight[1][8], 125);
  ASSERT_EQ(dwSetWeightMap(board_.get(), 1, 0x0102, 100), STATUS_SUCCESS);  // per attic DSP
  EXPECT_EQ(tsp().swConstSystemWeight[1], 2100);
  // Classes 7 and 0 do not exist.
  EXPECT_EQ(dwSetWeightMap(board_.get(), 1, 0x0701, 1), STATUS_NOT_SUPPORTED);
  EXPECT_EQ(dwSetWeightMap(board_.get(), 1, 0x0001, 1), STATUS_NOT_SUPPORTED);
  // Entries also have one flat numbering: 0x88 is 128 + 8, decoder 8 with weight 100, and 65 is 64
  // + 1, ICOS index 1 with weight 400. Number 50 belongs to no table and gives null.
  EXPECT_EQ(*lpGetTspWeightEntry(&tsp(), 1, 0x88), 100);
  EXPECT_EQ(*lpGetTspWeightEntry(&tsp(), 1, 65), 400);
  EXPECT_EQ(lpGetTspWeightEntry(&tsp(), 1, 50), nullptr);
}

TEST_F(Tsp, IcosChargesItsBitsUntilTheBudgetIsReachedAndCloseGivesThemBack) {
  LONG sum = 0;
  // 1 | 2 | 4 | 16 = 150 + 400 + 120 + 80 = 750 a line: ten lines fit beside 2000, the eleventh not.
  for (ULONG line = 0; line < 10; ++line) {
    TTspResourse* r = OpenIntfsTspResourse(&tsp(), line, 0x17, &sum);
    ASSERT_NE(r, nullptr) << line;
    EXPECT_EQ(r->mez_num, 1);
    EXPECT_EQ(r->slot, line);
  }
  EXPECT_EQ(sum, 9500);
  // The eleventh line would make 9500 + 750 = 10250. A refusal sets sum to 0 although the DSP
  // still carries its 9500, as the next close shows: 9500 - 750 = 8750.
  EXPECT_EQ(OpenIntfsTspResourse(&tsp(), 10, 0x17, &sum), nullptr);
  EXPECT_EQ(sum, 0);
  EXPECT_EQ(OpenIntfsTspResourse(&tsp(), 3, 0x01, &sum), nullptr) << "a line in use";
  CloseIntfsTspResourse(&tsp(), 3, &sum);
  EXPECT_EQ(sum, 8750);
  CloseIntfsTspResourse(&tsp(), 3, &sum);  // never opened now: nothing
  EXPECT_EQ(Sum(1), 8750);
  EXPECT_NE(OpenIntfsTspResourse(&tsp(), 10, 0x17, &sum), nullptr);
}

TEST_F(Tsp, RefusedOpensChargeNothing) {
  LONG sum = 0;
  // Mask 0x20 would need the weight of code 0x0206, which the figures lack; a missing weight means
  // unsupported, not free of charge.
  const struct {
    ULONG channel, mask;
  } icos[] = {{0, 0x20}, {1024, 1}, {0, 256}};  // bit 32 has no weight; channel and mask out of range
  for (const auto& c : icos) EXPECT_EQ(OpenIntfsTspResourse(&tsp(), c.channel, c.mask, &sum), nullptr);
  // Asking for neither coder nor decoder is refused as well, and codec 24 has no weight in the
  // figures.
  const struct {
    ULONG channel, coder, decoder;
  } voice[] = {{0, 0, 0}, {0, 24, 2}, {0, 2, 24}, {1024, 2, 2}, {0, 3, 0}};  // codec 3 has no coder weight
  for (const auto& c : voice) EXPECT_EQ(OpenVoiceTspResourse(&tsp(), c.channel, c.coder, c.decoder, &sum), nullptr);
  // Both DSPs are checked, so a charge left behind on either would show.
  EXPECT_EQ(Sum(1), 2000);
  EXPECT_EQ(Sum(0), 0);
}

TEST_F(Tsp, VoiceChargesCoderAndDecoderOnTheFirstDspWithRoom) {
  LONG sum = 0;
  TTspResourse* r = OpenVoiceTspResourse(&tsp(), 4, 8, 2, &sum);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->_wr_compr, 8);
  EXPECT_EQ(r->_pl_compr, 2);
  // Coder 8 costs 120 and decoder 2 costs 200. The 2000 shows that the channel went to DSP 1; DSP
  // 0 has no weights.
  EXPECT_EQ(sum, 2000 + 120 + 200);
  EXPECT_EQ(OpenVoiceTspResourse(&tsp(), 4, 2, 0, &sum), nullptr) << "channel in use";
  // A single close brings the sum back to 2000, so the refused second open added nothing.
  CloseVoiceTspResourse(&tsp(), 4, &sum);
  EXPECT_EQ(sum, 2000);
  // The channel's entry has to be null again, or the channel would go on counting as in use.
  EXPECT_EQ(tsp().VoiceChnPvtProperties[4], nullptr);
}

TEST_F(Tsp, NoCheckChargesALoadOfOneAndIgnoresTheBudget) {
  tsp().dwNoCheck = 1;
  // All 32 opens together leave a load of one, not one each: 9999 + 1 = 10000. What ends the
  // series is the slot count of 32, which holds even without the budget check.
  tsp().swConstSystemWeight[1] = 9999;
  LONG sum = 0;
  for (ULONG line = 0; line < 32; ++line) ASSERT_NE(OpenIntfsTspResourse(&tsp(), line, 0x17, &sum), nullptr);
  EXPECT_EQ(sum, 10000);
  EXPECT_EQ(OpenIntfsTspResourse(&tsp(), 32, 0x17, &sum), nullptr) << "the slots ran out";
}

TEST_F(Tsp, ConferencesCountTheirMembersAndCloseOnlyEmpty) {
  EXPECT_EQ(_OpenNewConferenceTspResourse(&tsp(), 120), STATUS_DEVICE_NOT_READY);
  EXPECT_EQ(_AddChnToConferenceTspResourse(&tsp(), 5), STATUS_DEVICE_NOT_READY) << "not open";
  ASSERT_EQ(_OpenNewConferenceTspResourse(&tsp(), 5), STATUS_SUCCESS);
  EXPECT_EQ(_OpenNewConferenceTspResourse(&tsp(), 5), STATUS_DEVICE_NOT_READY);
  // Each member takes one of the four summ servers and costs 50, beside 300 for the conference
  // itself: 2000 + 300 + 200 = 2500.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(_AddChnToConferenceTspResourse(&tsp(), 5), STATUS_SUCCESS);
  EXPECT_EQ(_AddChnToConferenceTspResourse(&tsp(), 5), STATUS_DEVICE_NOT_READY) << "four summ servers";
  EXPECT_EQ(Sum(1), 2000 + 300 + 4 * 50);
  // A conference with members cannot be closed. Four removals have to come first, and a fifth
  // finds no member and is refused.
  EXPECT_EQ(_CloseConferenceTspResourse(&tsp(), 5), STATUS_DEVICE_NOT_READY);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(_RemoveChnFromConferenceTspResourse(&tsp(), 5), STATUS_SUCCESS);
  EXPECT_EQ(_RemoveChnFromConferenceTspResourse(&tsp(), 5), STATUS_DEVICE_NOT_READY);
  EXPECT_EQ(_CloseConferenceTspResourse(&tsp(), 5), STATUS_SUCCESS);
  EXPECT_EQ(Sum(1), 2000);
}

TEST_F(Tsp, TheFreeListHandsOutEveryDescriptorOnceAndTakesThemBack) {
  // Empties the list, returns everything and counts again, so a descriptor lost on the way back
  // would lower the second count.
  std::vector<TTspResourse*> taken;
  while (TTspResourse* r = _OpenTspResourse(&tsp())) taken.push_back(r);
  ASSERT_EQ(taken.size(), TSP_RESOURSES_AMOUNT);
  for (TTspResourse* r : taken) ASSERT_TRUE(_CloseTspResourse(&tsp(), r));
  size_t again = 0;
  while (_OpenTspResourse(&tsp())) ++again;
  EXPECT_EQ(again, TSP_RESOURSES_AMOUNT);
  TTspResourse bad{};
  // The number lies one past the last descriptor, so the close refuses it instead of putting it
  // into the list.
  bad.num = TSP_RESOURSES_AMOUNT;
  EXPECT_FALSE(_CloseTspResourse(&tsp(), &bad));
}

TEST_F(Tsp, OldNumberingPutsTheMainDspAtEight) {
  // With version 2 the two DSPs are numbered 0 and 1. With version 0 the first position stays 0
  // but the second becomes index 8.
  tsp().dwTspVersion = 0;
  EXPECT_EQ(dwGetMainTmsIndex(&tsp()), 8u);
  EXPECT_EQ(dwGetTmsIndexOfPosition(&tsp(), 0), 0u);
  EXPECT_EQ(dwGetTmsIndexOfPosition(&tsp(), 1), 8u);
}

// Places the text at the start of an otherwise zeroed image, so the zeros behind it terminate the
// text and the weight table starts out blank. The text must not be longer than TLoadImage.
std::vector<UCHAR> Image(const std::string& text) {
  std::vector<UCHAR> image(sizeof(TLoadImage), 0);
  std::memcpy(image.data(), text.data(), text.size());
  return image;
}

TEST(TspVersion, IsTheSecondNumberOfTheBuildLabel) {
  const struct {
    const char* text;
    NTSTATUS status;
    ULONG version;
  } cases[] = {
      {"QUILLMX, EDSS1\nBUILD 3.2.0.1\n", STATUS_SUCCESS, 2},
      {"BUILD 1.17\n0\n5\n", STATUS_SUCCESS, 17},
      {"no label here", STATUS_INVALID_PARAMETER, 0},
      {"BUILD 1.123456789012345678901234567890123.0.0\n", STATUS_INVALID_PARAMETER, 0},
  };
  for (const auto& c : cases) {
    const std::vector<UCHAR> image = Image(c.text);
    // Starts at 99 to show that a refused label sets the version to 0 rather than leaving it
    // alone.
    ULONG version = 99;
    EXPECT_EQ(dwGetTspVersionFromLoader(image.data(), ULONG(image.size()), &version), c.status) << c.text;
    EXPECT_EQ(version, c.version) << c.text;
  }
  const char end[] = "BUILD 4.5";  // the label at the very end of a short image
  ULONG version = 0;
  // The size leaves out the string's terminator, so the number has to end at the given length and
  // not at a zero byte.
  EXPECT_EQ(dwGetTspVersionFromLoader(reinterpret_cast<const UCHAR*>(end), sizeof end - 1, &version), STATUS_SUCCESS);
  EXPECT_EQ(version, 5u);
}

// A record is its length and kind, two bytes each, followed by pairs of a two-byte code and value.
// The length includes the 4-byte head, so two entries make 12. Moving at past the record places
// the next one directly behind it.
void PutRecord(std::vector<UCHAR>& image, size_t* at, USHORT kind, const std::vector<Weights>& entries) {
  const USHORT length = USHORT(4 + 4 * entries.size());
  std::memcpy(&image[*at], &length, 2);
  std::memcpy(&image[*at + 2], &kind, 2);
  for (size_t i = 0; i < entries.size(); ++i) {
    const USHORT code = USHORT(entries[i].code), value = USHORT(entries[i].value);
    std::memcpy(&image[*at + 4 + 4 * i], &code, 2);
    std::memcpy(&image[*at + 6 + 4 * i], &value, 2);
  }
  *at += length;
}

TEST_F(Tsp, ImageWeightRecordsGoToTheDspsOfTheirKind) {
  // Weights add up, so those from SetUp must go first; otherwise the image's 1500 would come on
  // top of 2000.
  InitTspControl(&tsp());
  std::vector<UCHAR> image = Image("BUILD 3.2.0.1\n");
  size_t at = LOAD_IMAGE_WEIGHTS_OFFSET;
  // Kind 1 goes to DSP 1 and kind 3 to DSP 0, as SetUp numbered them. The record of kind 9 matches
  // neither and is passed over without an error.
  PutRecord(image, &at, 1, {{0x0101, 1500}, {0x0201, 90}});
  PutRecord(image, &at, 3, {{0x0101, 700}});
  PutRecord(image, &at, 9, {{0x0101, 1}});  // a kind the board has not
  ASSERT_TRUE(dwCheckImageWeights(image.data(), ULONG(image.size())));
  ASSERT_EQ(dwLoadWeightsFromImage(board_.get(), image.data(), ULONG(image.size())), STATUS_SUCCESS);
  EXPECT_EQ(tsp().swConstSystemWeight[1], 1500);
  EXPECT_EQ(tsp().swIcosWeight[1][0], 90);
  EXPECT_EQ(tsp().swConstSystemWeight[0], 700);

  std::vector<UCHAR> runaway = Image("BUILD 3.2.0.1\n");
  const USHORT length = 4000, kind = 1;  // past the table's end: nothing is read from it
  std::memcpy(&runaway[LOAD_IMAGE_WEIGHTS_OFFSET], &length, 2);
  std::memcpy(&runaway[LOAD_IMAGE_WEIGHTS_OFFSET + 2], &kind, 2);
  InitTspControl(&tsp());
  // A record that runs too far is no failure: the call succeeds and the weights stay as
  // InitTspControl left them.
  EXPECT_EQ(dwLoadWeightsFromImage(board_.get(), runaway.data(), ULONG(runaway.size())), STATUS_SUCCESS);
  EXPECT_EQ(tsp().swConstSystemWeight[1], 0);
}

TEST_F(Tsp, TheResourceModeIsTheRichestEveryLineCanHave) {
  // The calculation takes the whole extension, so a zeroed one is allocated and the prepared board
  // is copied into its slot 0.
  TMainExt* ext = static_cast<TMainExt*>(std::calloc(1, sizeof(TMainExt)));
  ASSERT_NE(ext, nullptr);
  TBoard& board = ext->Boards[0];
  std::memcpy(&board, board_.get(), sizeof(TBoard));
  // Four FXS lines with a voice resource for each; a mode counts only if all of them can have it
  // at once.
  board.dwMaxLines = 4;
  board.dwVoiceResourceCount = 4;
  for (ULONG i = 0; i < 4; ++i) board.Lines[i].bKind = LINE_KIND_FXS;
  ASSERT_EQ(dwCalculateBoardResource(ext, 0), STATUS_SUCCESS);
  EXPECT_EQ(board.dwResourceMode, RESOURCE_MODE_ECX);
  EXPECT_EQ(board.Tsp.lLoad[1], 0) << "the trial opens are closed again";
  board.Tsp.swCoderWeight[1][8] = 0;  // no G.723.1 coder, nor GSM: mulaw only
  board.Tsp.swCoderWeight[1][5] = 0;
  ASSERT_EQ(dwCalculateBoardResource(ext, 0), STATUS_SUCCESS);
  EXPECT_EQ(board.dwResourceMode, RESOURCE_MODE_E);
  // The constant weight now leaves too little room even for the plainest mode. That is reported as
  // an undefined mode, while the call itself still succeeds.
  board.Tsp.swConstSystemWeight[1] = 9990;
  ASSERT_EQ(dwCalculateBoardResource(ext, 0), STATUS_SUCCESS);
  EXPECT_EQ(board.dwResourceMode, RESOURCE_MODE_UNDEFINED);
  std::free(ext);
}

TEST_F(Tsp, WeightsOutsideTheBudgetAreKeptAtTheBudgetAndFitNowhere) {
  struct Case {
    const char* name;
    ULONG code, value, times;
    ULONG entry;  // lpGetTspWeightEntry code of the weight
    ULONG mask, coder;  // the open that needs it
  };
  const Case cases[] = {
      {"a const weight of 40,000", 0x0101, 40000, 1, 0, 1, 0},
      {"two coder weights of 30,000", 0x0301, 30000, 2, 1, 0, 1},
      {"an ICOS weight past 16 bits", 0x0201, 0x10001, 1, 64, 1, 0},
      {"a const added per attic DSP past 32 bits", 0x0102, 0xFFFFFFFF, 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    for (ULONG i = 0; i < c.times; ++i) ASSERT_EQ(dwSetWeightMap(board_.get(), 1, c.code, c.value), STATUS_SUCCESS);
    EXPECT_EQ(*lpGetTspWeightEntry(&tsp(), 1, c.entry), SHORT(TMS_LOAD_BUDGET)) << c.name;
    LONG sum = -1;
    const TTspResourse* opened = c.mask != 0 ? OpenIntfsTspResourse(&tsp(), 0, c.mask, &sum)
                                             : OpenVoiceTspResourse(&tsp(), 0, c.coder, 0, &sum);
    EXPECT_EQ(opened, nullptr) << c.name;
    EXPECT_EQ(tsp().lLoad[1], 0) << c.name;
  }
}

TEST_F(Tsp, TheResourceModeFollowsWhatTheWeightsLeaveOut) {
  TMainExt* ext = static_cast<TMainExt*>(std::calloc(1, sizeof(TMainExt)));
  ASSERT_NE(ext, nullptr);
  struct Case {
    const char* name;
    bool echo, g723, gsm;
    ULONG mode;
  };
  const Case cases[] = {
      {"without a G.723.1 coder", true, false, true, RESOURCE_MODE_EC},
      {"without the echo canceller", false, true, true, RESOURCE_MODE_C},
      {"without the echo canceller, mulaw only", false, false, false, RESOURCE_MODE_I},
  };
  for (const Case& c : cases) {
    TBoard& board = ext->Boards[0];
    std::memcpy(&board, board_.get(), sizeof(TBoard));
    board.dwMaxLines = 4;
    board.dwVoiceResourceCount = 4;
    for (ULONG i = 0; i < 4; ++i) board.Lines[i].bKind = LINE_KIND_FXS;
    if (!c.echo) board.Tsp.swIcosWeight[1][1] = 0;
    if (!c.g723) board.Tsp.swCoderWeight[1][8] = 0;
    if (!c.gsm) board.Tsp.swCoderWeight[1][5] = 0;
    ASSERT_EQ(dwCalculateBoardResource(ext, 0), STATUS_SUCCESS) << c.name;
    EXPECT_EQ(board.dwResourceMode, c.mode) << c.name;
    EXPECT_EQ(board.Tsp.lLoad[1], 0) << c.name << ": the trial opens are closed again";
  }
  std::free(ext);
}

}  // namespace
