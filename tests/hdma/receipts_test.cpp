// The firmware's start receipts and its injected faults, as the host-access library's real
// exchange brings them up.
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "../board/receipt_reader.h"
#include "hdma_rig.h"
#include "qboard/config_receipts.h"

namespace {

using qboard::AtticKind;
using qboard::BoardDesc;
using qboard::BoardModel;

constexpr uint32_t kCh = HdmaRig::kChannel;
constexpr uint32_t kMailbox = 0x8000;
constexpr int kStartExchanges = 8;

// Outcome of one exchange. The block is cut to the size the library reported, so an empty one
// means that nothing was reported as received.
struct Received {
  uint32_t error = 0;
  std::vector<uint8_t> block;
};

// Sizes go to the library in bytes, so three words in tx are passed as 12; an empty tx becomes a
// null pointer with size 0. The exchange's error is returned, not checked, because some fault
// cases expect one.
Received ExchangeOnce(const std::vector<uint32_t>& tx = {}) {
  uint32_t ready = 0;
  EXPECT_EQ(HDMA_GetChannelReady(kCh, &ready), 0u);
  EXPECT_EQ(ready, 1u);
  Received r;
  r.block.assign(kMailbox, 0);
  uint32_t size = 0;
  r.error = HDMA_Exchange(kCh, tx.empty() ? nullptr : tx.data(), uint32_t(4 * tx.size()), r.block.data(),
                          kMailbox, &size);
  r.block.resize(size);
  return r;
}

// Boots the board and reads its start blocks until the receipts are complete or broken.
ReceiptReader ReadStart(HdmaRig& rig) {
  EXPECT_EQ(rig.Boot(), 0u) << (HdmaLog().empty() ? "" : HdmaLog().back());
  ReceiptReader reader;
  // Three ways out: all receipts read, an error found by the reader, or the eight exchanges used
  // up. The last leaves the error empty with Complete() false, which tells missing receipts from
  // malformed ones.
  for (int i = 0; i < kStartExchanges && !reader.Complete() && reader.error.empty(); ++i) {
    const Received r = ExchangeOnce();
    EXPECT_EQ(r.error, 0u);
    if (!r.block.empty()) reader.TakeBlock(r.block);
  }
  return reader;
}

// Builds the line kinds the map should list, in attic order. An E1 module stands for 30 lines per
// trunk, the other line modules for one per count: FXO 2 followed by E1 1 gives 2 + 30 = 32
// entries.
std::vector<BYTE> KindsOf(const BoardDesc& d) {
  std::vector<BYTE> kinds;
  for (const auto& a : d.attics) {
    const BYTE kind = a.kind == AtticKind::FXS    ? LINE_KIND_FXS
                      : a.kind == AtticKind::FXO  ? LINE_KIND_FXO
                      : a.kind == AtticKind::FXOM ? LINE_KIND_FXOM
                      : a.kind == AtticKind::E1   ? LINE_KIND_E1TS
                                                  : LINE_KIND_ISDNM;
    // DSP modules have no lines. The conditional above falls through to LINE_KIND_ISDNM for them,
    // so without this test they would be listed as such lines.
    if (a.kind != AtticKind::DSP) kinds.insert(kinds.end(), a.kind == AtticKind::E1 ? 30 * a.count : a.count, kind);
  }
  return kinds;
}

// Counts list entries, not their count fields, so a description has to give each DSP module its
// own entry, as FullMk does with its eight.
uint32_t DspAttics(const BoardDesc& d) {
  return uint32_t(std::count_if(d.attics.begin(), d.attics.end(), [](const auto& a) { return a.kind == AtticKind::DSP; }));
}

struct BoardCase {
  const char* name;
  BoardDesc desc;
  uint32_t mainKind;         // TMS kind of the main DSP
  uint32_t hardwareVersion;
};

// Returns the board as NormaliseMachine left it, so that the rig and the expected values start
// from the same description. A non-zero h100Lines also switches H.100 on.
BoardDesc Desc(BoardModel model, std::vector<qboard::AtticModule> attics, uint32_t h100Lines = 0, uint32_t dspType = 0) {
  BoardDesc d;
  d.model = model;
  d.attics = std::move(attics);
  d.factoryNumber = 0x00164001;
  d.h100 = h100Lines != 0;
  d.h100Lines = h100Lines;
  d.dspType = dspType;
  qboard::MachineDesc m{{d}};
  EXPECT_EQ(qboard::NormaliseMachine(m), "");
  return m.boards[0];
}

std::vector<BoardCase> BoardCases() {
  const auto machine = qboard::DefaultMachine();
  return {
      {"DefaultMx", machine.boards[0], 1, 0x0161},
      {"DefaultNx", machine.boards[1], 1, 0x0162},
      {"Mw164", Desc(BoardModel::QuillMW, {{AtticKind::FXS, 8}, {AtticKind::FXOM, 4}, {AtticKind::DSP, 1, qboard::AtticDsp::TMS6412}}), 2,
       0x0164},
      {"NxDm6424", Desc(BoardModel::QuillNX, {{AtticKind::FXO, 2}, {AtticKind::E1, 1}}, 0, qboard::kDspTypeDM6424), 2, 0x0162},
      // 256 lines, 512 H.100 interfaces and nine DSPs: the map spans two blocks.
      {"FullMk", Desc(BoardModel::QuillMK,
                      {{AtticKind::E1, 2}, {AtticKind::ISDNM, 64}, {AtticKind::E1, 2}, {AtticKind::FXS, 72},
                       {AtticKind::DSP, 1, qboard::AtticDsp::TMS6713}, {AtticKind::DSP, 1, qboard::AtticDsp::TMS6412},
                       {AtticKind::DSP, 1, qboard::AtticDsp::TMS6412Surf}, {AtticKind::DSP, 1, qboard::AtticDsp::AudioCodes},
                       {AtticKind::DSP, 1}, {AtticKind::DSP, 1}, {AtticKind::DSP, 1}, {AtticKind::DSP, 1}},
                      512),
       2, 0x0165},
  };
}

class StartReceipts : public testing::TestWithParam<BoardCase> {};

TEST_P(StartReceipts, MatchTheBoardDescription) {
  const BoardCase& c = GetParam();
  HdmaRig rig(c.desc);
  const ReceiptReader reader = ReadStart(rig);
  ASSERT_TRUE(reader.Complete()) << reader.error;
  const ReadBoard& b = reader.board;

  EXPECT_EQ(b.kinds, KindsOf(c.desc));
  EXPECT_EQ(b.h100, c.desc.h100 ? c.desc.h100Lines : 0u);
  // The main DSP is not an attic module, hence the extra one: eight modules on FullMk make nine
  // DSPs.
  const uint32_t dsps = DspAttics(c.desc) + 1;
  EXPECT_EQ(b.dspAttics + 1, dsps);
  // Voices are limited by the lines or by 32 per DSP, whichever is smaller: FullMk has min(256, 32
  // * 9 = 288) = 256, Mw164 has min(12, 64) = 12.
  EXPECT_EQ(b.voices, std::min<uint32_t>(uint32_t(b.kinds.size()), 32 * dsps));
  EXPECT_EQ(b.e1Trunks, c.desc.LineCount(AtticKind::E1) / 30);
  EXPECT_EQ(b.isdnmIds, c.desc.LineCount(AtticKind::ISDNM));
  EXPECT_EQ(b.attics, c.desc.attics.size());
  EXPECT_EQ(b.hardwareVersion, c.hardwareVersion);
  EXPECT_NE(b.switchId, 0u);

  // The DSP receipts: one per DSP after the map, the main DSP last, each with the count.
  EXPECT_FALSE(b.dspFirst);
  ASSERT_EQ(b.dspWords.size(), dsps);
  for (uint32_t i = 0; i < dsps; ++i) {
    EXPECT_EQ(dwDspConfigIndex(b.dspWords[i]), i);
    EXPECT_EQ(dwDspConfigCount(b.dspWords[i]), dsps);
  }
  EXPECT_EQ(dwDspConfigKind(b.dspWords.back()), c.mainKind);
  EXPECT_EQ(b.imageVersion, qboard::kFirmwareImageVersion);
  EXPECT_GT(b.weightEntries, 0u);

  // Addresses are unique and none carries a trace mark.
  EXPECT_EQ(std::set<uint32_t>(b.resourceIds.begin(), b.resourceIds.end()).size(), b.resourceIds.size());
  for (uint32_t id : b.resourceIds) {
    EXPECT_EQ(id >> 24, 0u);
    // The shift binds tighter than the mask, so this looks at bits 16 to 23 of the address.
    EXPECT_NE(id >> 16 & 0xFF, 0x10u);
    EXPECT_NE(id >> 16 & 0xFF, 0xB1u);
  }
  EXPECT_EQ(reader.traces, 1u);
  EXPECT_EQ(reader.others, 0u);

  // After the receipts the firmware is quiet until asked.
  const Received next = ExchangeOnce();
  EXPECT_EQ(next.error, 0u);
  EXPECT_TRUE(next.block.empty() || next.block.size() == 4);
}

INSTANTIATE_TEST_SUITE_P(Boards, StartReceipts, testing::ValuesIn(BoardCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The packets of a block up to the first whose Size cannot be walked past.
struct Walked {
  std::vector<THPIHdr> headers;
  // The block's first word: the byte count of what follows it, so a consistent block is length + 4
  // bytes long.
  uint32_t length = 0;
  uint32_t lastOffset = 0;  // of the last header, from the block's start
};

// Collects the packet headers from offset 4, after the length word. The bytes received bound the
// walk, not the length word, so a header with a false Size is still returned for the tests to look
// at. A block too short for a length word gives no headers.
Walked Walk(const std::vector<uint8_t>& block) {
  Walked w;
  if (block.size() < 4) return w;
  std::memcpy(&w.length, block.data(), 4);
  for (uint32_t at = 4; at + sizeof(THPIHdr) <= block.size();) {
    THPIHdr h;
    std::memcpy(&h, block.data() + at, sizeof h);
    w.headers.push_back(h);
    w.lastOffset = at;
    // The header is already recorded here. A Size smaller than the header, 0 above all, might not
    // move the walk forward, so it ends.
    if (h.Size < sizeof h) break;
    at += dwHpiPacketStride(h.Size);
  }
  return w;
}

// When the fault goes in. AtStart is before the boot, so that the receipts are affected; NextBlock
// is after complete receipts, with a packet queued ahead of it; Now is just before the check,
// which then drives the board itself.
enum class When { AtStart, NextBlock, Now };

struct FaultCase {
  const char* name;
  std::function<void(qboard::BoardFaults&)> inject;
  When when;
  std::function<void(HdmaRig&, const ReceiptReader&, const Received&)> check;
};

// A queued packet, then the one-shot fault: the exchange after next brings the block.
Received FaultyBlock(HdmaRig& rig, const std::function<void(qboard::BoardFaults&)>& inject) {
  rig.board->WithFirmware([](qboard::Firmware& fw) {
    const uint32_t word = 0x11223344;
    fw.SendWords(0, 0, 0x530000, std::span(&word, 1));
  });
  rig.board->Inject(inject);
  EXPECT_EQ(ExchangeOnce().error, 0u);
  return ExchangeOnce();
}

// The queued packet comes first, the faulty one last, and the next block is clean.
void ExpectLast(const Received& r, uint16_t size) {
  ASSERT_EQ(r.error, 0u);
  const Walked w = Walk(r.block);
  // Fatal because headers[1] is read below. It leaves this helper but does not stop the calling
  // test.
  ASSERT_EQ(w.headers.size(), 2u);
  EXPECT_EQ(w.headers[0].bClass, HPI_CLASS_LINE);
  EXPECT_EQ(w.headers[1].Size, size);
  // A packet of 80 bytes must claim to end past the data, whose end is length + 4 counted from the
  // block's start. Sizes below the header are wrong in themselves and need no such check.
  if (size >= sizeof(THPIHdr)) {
    EXPECT_GT(w.lastOffset + size, w.length + 4);
  }
  EXPECT_EQ(Walk(ExchangeOnce().block).headers.size(), 0u);
}

uint32_t FirstWord(const THPIHdr& h) {
  uint32_t w = 0;
  std::memcpy(&w, &h, 4);
  return w;
}

// An empty error stands for receipts that stopped coming, any other for receipts the reader
// rejected; both must leave Complete() false.
void ExpectStartError(const ReceiptReader& reader, const char* error) {
  EXPECT_FALSE(reader.Complete());
  EXPECT_EQ(reader.error, error);
}

std::vector<FaultCase> FaultCases() {
  using F = qboard::BoardFaults;
  using qboard::ReceiptFault;
  using qboard::StreamFault;
  using R = const ReceiptReader&;
  using B = const Received&;
  auto stream = [](StreamFault s) { return [s](F& f) { f.firmware.nextBlock = s; }; };
  auto receipts = [](ReceiptFault r) { return [r](F& f) { f.firmware.receipts = r; }; };
  // The length 6 is refused with 135 because it is not a multiple of 4. 0xFFFFFFFC is one, so it
  // passes that rule and is refused with 133 for its size; adding 4 to it in 32 bits would wrap to
  // 0.
  auto blockLength = [](uint32_t n) {
    return [n](F& f) {
      f.firmware.corruptNextBlock = true;
      f.firmware.corruptBlockLength = n;
    };
  };
  return {
      {"ZeroSize", stream(StreamFault::ZeroSize), When::NextBlock, [](HdmaRig&, R, B b) { ExpectLast(b, 0); }},
      {"ShortSize", stream(StreamFault::ShortSize), When::NextBlock, [](HdmaRig&, R, B b) { ExpectLast(b, 8); }},
      {"BeyondData", stream(StreamFault::BeyondData), When::NextBlock, [](HdmaRig&, R, B b) { ExpectLast(b, 80); }},
      {"Oversize", stream(StreamFault::Oversize), When::NextBlock,
       [](HdmaRig&, R, B b) {
         ASSERT_EQ(b.error, 0u);
         const Walked w = Walk(b.block);
         ASSERT_EQ(w.headers.size(), 2u);
         EXPECT_EQ(w.headers[1].Size, 1030u);
         // Unlike BeyondData, this block is consistent and the packet complete: 1030 bytes rounded
         // up to whole words take 1032. The Size itself is what is wrong.
         EXPECT_EQ(w.length + 4, b.block.size());
         EXPECT_EQ(w.lastOffset + 1032, b.block.size());  // all its data is there
       }},
      {"TooManyPackets", stream(StreamFault::TooManyPackets), When::NextBlock,
       [](HdmaRig&, R, B b) {
         ASSERT_EQ(b.error, 0u);
         EXPECT_EQ(Walk(b.block).headers.size(), 2048u);
         EXPECT_EQ(Walk(ExchangeOnce().block).headers.size(), 1u);  // the queued packet waited
       }},
      {"Assertion", stream(StreamFault::Assertion), When::NextBlock,
       [](HdmaRig&, R, B b) {
         const Walked w = Walk(b.block);
         ASSERT_EQ(w.headers.size(), 2u);
         EXPECT_EQ(FirstWord(w.headers[1]) >> 16, 0x6043u);
       }},
      {"Halt", stream(StreamFault::Halt), When::NextBlock,
       [](HdmaRig&, R, B b) {
         const Walked w = Walk(b.block);
         ASSERT_EQ(w.headers.size(), 2u);
         EXPECT_EQ(w.headers[1].bClass, 'C');
         EXPECT_EQ(w.headers[1].bSubClass, 6);
       }},
      {"RxLengthNotWords", blockLength(6), When::NextBlock, [](HdmaRig&, R, B b) { EXPECT_EQ(b.error, 135u); }},
      {"RxBeyondBuffer", blockLength(0xFFFFFFFC), When::NextBlock, [](HdmaRig&, R, B b) { EXPECT_EQ(b.error, 133u); }},
      {"InterruptStuck", [](F& f) { f.stuckPciInterrupt = true; }, When::Now,
       [](HdmaRig& rig, R, B) {
         // Interrupts have to be enabled before the clock runs on by 10 ms, so that a tick can
         // raise the one that then refuses to clear.
         ASSERT_EQ(HDMA_CtrlPCIInt(kCh, 1), 0u);
         qk::ClockAdvance(10'000'000);
         EXPECT_EQ(HDMA_ClrPCIInt(kCh), 11u);
         EXPECT_TRUE(rig.board->Status().interruptAsserted);
       }},
      {"ReceiptsNever", receipts(ReceiptFault::Never), When::AtStart,
       [](HdmaRig&, R r, B) {
         ExpectStartError(r, "");
         EXPECT_TRUE(r.board.resourceIds.empty() && r.board.dspWords.empty());
         EXPECT_EQ(r.traces, 1u);
       }},
      {"ReceiptsMissingDsp", receipts(ReceiptFault::MissingDspReceipt), When::AtStart,
       [](HdmaRig&, R r, B) {
         ExpectStartError(r, "");
         EXPECT_TRUE(r.board.dspWords.empty());  // the board's one DSP is its main DSP
         EXPECT_FALSE(r.board.resourceIds.empty());
       }},
      {"ReceiptsOutOfOrder", receipts(ReceiptFault::OutOfOrder), When::AtStart,
       [](HdmaRig&, R r, B) { ExpectStartError(r, "element out of order"); }},
      {"ReceiptsNoCount", receipts(ReceiptFault::NoCount), When::AtStart,
       [](HdmaRig&, R r, B) { ExpectStartError(r, "element before the count"); }},
      {"ReceiptsTooMany", receipts(ReceiptFault::TooManyElements), When::AtStart,
       [](HdmaRig&, R r, B) { ExpectStartError(r, "count above 4096"); }},
      {"ReceiptsBadWeight", receipts(ReceiptFault::BadWeightEntry), When::AtStart,
       [](HdmaRig&, R r, B) { ExpectStartError(r, "weight code 1793"); }},
      {"ReceiptsAssertion", receipts(ReceiptFault::Assertion), When::AtStart,
       [](HdmaRig&, R r, B) { ExpectStartError(r, "assertion"); }},
      {"ReceiptsDspFirst", receipts(ReceiptFault::DspReceiptsFirst), When::AtStart,
       [](HdmaRig&, R r, B) {
         // DSP receipts ahead of the map are accepted; the reader notes the order in dspFirst,
         // which StartReceipts expects to be false.
         EXPECT_TRUE(r.Complete()) << r.error;
         EXPECT_TRUE(r.board.dspFirst);
       }},
  };
}

class Faults : public testing::TestWithParam<FaultCase> {};

// An AtStart fault has to be injected before ReadStart, which boots the board. The other two need
// the receipts finished first, so that start blocks are not mixed with the ones they look at.
TEST_P(Faults, DoWhatTheySay) {
  const FaultCase& c = GetParam();
  HdmaRig rig;
  if (c.when == When::AtStart) rig.board->Inject(c.inject);
  const ReceiptReader reader = ReadStart(rig);
  Received block;
  if (c.when != When::AtStart) {
    ASSERT_TRUE(reader.Complete()) << reader.error;
  }
  if (c.when == When::NextBlock) block = FaultyBlock(rig, c.inject);
  if (c.when == When::Now) rig.board->Inject(c.inject);
  c.check(rig, reader, block);
}

INSTANTIATE_TEST_SUITE_P(Cases, Faults, testing::ValuesIn(FaultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
