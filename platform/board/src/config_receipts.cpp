// Two points of the receipt format are settled here:
// - Order. The driver finishes reading the DSP receipts when one per DSP has come, but the
//   DSP count is known only from the resource map, and the accounting it sets up at the
//   end of the map clears every weight read before. So the map comes first and the DSP
//   receipts follow it; each DSP receipt also carries the count, so a reader never has to
//   guess it.
// - Trace mark. A trace packet has 0x10 in bits 23-16 of its address word, which puts 0xB1
//   in bits 27-20 of its second address word: the one mark fits both the receipt reader's
//   and the running board's test, and no other resource address has 0x10 or 0xB1 there.
#include "qboard/config_receipts.h"

#include <cstring>
#include <utility>

#include "qboard/dsp_weights.h"

namespace qboard {

namespace {

constexpr uint32_t kTooManyElements = 4097;
constexpr uint16_t kBadWeightCode = 0x0701;

OutPacket MapCount(uint32_t count) { return {kClassBoard, 0, 0, {RECEIPT_MAP_COUNT | (count & RECEIPT_MAP_INDEX_MASK)}}; }

OutPacket MapElement(uint32_t index, const TBoardResource& r) {
  OutPacket p{kClassBoard, 0, 0, std::vector<uint32_t>(1 + sizeof r / 4)};
  p.words[0] = RECEIPT_MAP_ELEMENT | (index & RECEIPT_MAP_INDEX_MASK);
  std::memcpy(p.words.data() + 1, &r, sizeof r);
  return p;
}

std::vector<OutPacket> Map(const ResourceMap& map, ReceiptFault fault) {
  std::vector<OutPacket> out;
  if (fault == ReceiptFault::TooManyElements) {
    out.push_back(MapCount(kTooManyElements));
  } else if (fault != ReceiptFault::NoCount) {
    out.push_back(MapCount(uint32_t(map.elements.size())));
  }
  const size_t first = out.size();
  for (size_t i = 0; i < map.elements.size(); ++i) out.push_back(MapElement(uint32_t(i), map.elements[i]));
  if (fault == ReceiptFault::OutOfOrder && map.elements.size() > 2) std::swap(out[first + 1], out[first + 2]);
  return out;
}

OutPacket DspReceipt(const ResourceMap& map, uint32_t index, ReceiptFault fault) {
  const uint32_t count = uint32_t(map.dsps.size());
  const bool main = index + 1 == count;
  OutPacket p{kClassBoard, 0, 0, {dwDspConfigWord(uint32_t(map.dsps[index]), count, index), kFirmwareImageVersion}};
  for (const WeightEntry& e : DspWeights(main)) p.words.push_back(uint32_t(e.code) | uint32_t(e.value) << 16);
  if (main && fault == ReceiptFault::BadWeightEntry) p.words.push_back(kBadWeightCode | 1u << 16);
  return p;
}

std::vector<OutPacket> DspReceipts(const ResourceMap& map, ReceiptFault fault) {
  std::vector<OutPacket> out;
  const uint32_t count = uint32_t(map.dsps.size());
  for (uint32_t i = 0; i < count; ++i) {
    if (i + 1 == count && fault == ReceiptFault::MissingDspReceipt) break;
    out.push_back(DspReceipt(map, i, fault));
  }
  return out;
}

}  // namespace

std::vector<uint32_t> TextWords(std::string_view text) {
  std::vector<uint32_t> words((text.size() + 4) / 4, 0);
  std::memcpy(words.data(), text.data(), text.size());
  return words;
}

OutPacket TracePacket(uint32_t dsp, std::string_view text) {
  return {kClassBoard, 0, HPI_TRACE_MARK | (dsp & 0xFF), TextWords(text)};
}

OutPacket AssertionPacket(std::string_view text) {
  return {kClassBoard, HPI_SUBCLASS_ASSERTION, 0, TextWords(text)};
}

std::vector<OutPacket> ConfigReceipts(const ResourceMap& map, ReceiptFault fault) {
  switch (fault) {
    case ReceiptFault::Never: return {};
    case ReceiptFault::Assertion: return {AssertionPacket("ASSERT: configuration")};
    default: break;
  }
  std::vector<OutPacket> first = Map(map, fault);
  std::vector<OutPacket> second = DspReceipts(map, fault);
  if (fault == ReceiptFault::DspReceiptsFirst) std::swap(first, second);
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

}  // namespace qboard
