/*
 * Simulates a fax channel that either plays a stored document out as receipts or accepts pages as
 * commands. StartReceive or StartTransmit resets the state and picks the mode, after which Tick
 * produces all receipts. When sending, Tick grants byte credits and TakeCommand spends them; in
 * both modes a disconnect message comes last.
 */
#include "qboard/fax_modem.h"

#include <algorithm>
#include <cstring>

#include "qboard/voice_firmware.h"

namespace qboard {

namespace {

constexpr uint32_t kMessageWordBytes = 4;
constexpr uint32_t kQuietCreditTicks = 10;  // a credit receipt at least this often
constexpr size_t kDefaultPageBytes = 300;

uint32_t WordsFor(size_t bytes) { return uint32_t((bytes + 3) / 4); }

// The first word holds the code above a byte count that includes that word: 5 data bytes give a
// count of 9 and three words, the last padded with zeros.
FaxReceipt Message(uint32_t code, std::span<const uint8_t> data) {
  FaxReceipt r{kVoiceReceiptType, std::vector<uint32_t>(1 + WordsFor(data.size()), 0)};
  r.words[0] = code << 16 | uint32_t(data.size() + kMessageWordBytes);
  if (!data.empty()) std::memcpy(r.words.data() + 1, data.data(), data.size());
  return r;
}

}  // namespace

// A lead of 0x10 gives 10 00 01 10 00 01 10.
std::vector<uint8_t> FaxPageDelimiter(uint8_t lead) {
  const uint8_t nibble = uint8_t(lead >> 4);
  return {lead, 0x00, nibble, lead, 0x00, nibble, lead};
}

FaxDocument DefaultIncomingFax() {
  FaxDocument fax;
  for (uint32_t n = 0; n < 2; ++n) {
    FaxPage page;
    page.dcs = {0x00, 0x46, uint8_t(0x1F + n), 0x01};
    // The values run from 1 to 254, so zero bytes occur only in the page's ending.
    for (size_t k = 0; k < kDefaultPageBytes; ++k) page.data.push_back(uint8_t(1 + (n * 31 + k * 7) % 254));
    const std::vector<uint8_t> rtc = FaxPageDelimiter(0x10);
    page.data.insert(page.data.end(), rtc.begin(), rtc.end());
    page.data.insert(page.data.end(), {0x00, 0x01});
    fax.pages.push_back(std::move(page));
  }
  return fax;
}

void FaxModem::StartReceive(FaxDocument fax) {
  *this = FaxModem{};
  mode_ = Mode::Receive;
  incoming_ = std::move(fax);
}

void FaxModem::StartTransmit(uint16_t result) {
  *this = FaxModem{};
  mode_ = Mode::Transmit;
  result_ = result;
}

void FaxModem::Stop() { mode_ = Mode::Idle; }

bool FaxModem::TakeCommand(std::span<const uint32_t> words) {
  // The order matters: the size is tested before words[2] is read, and the minimum before it is
  // subtracted from. A start with 4 data bytes has 8 in words[2] and needs 5 words.
  if (mode_ != Mode::Transmit || words.size() < 4 || words[2] < kMessageWordBytes ||
      WordsFor(words[2] - kMessageWordBytes) > words.size() - 4 || (words[3] & 0xFFFF) != words[2]) {
    ++badCommands_;
    return false;
  }
  // Credit is charged in whole words, so 9 bytes cost 12, even if the switch below rejects the
  // message.
  const uint32_t cost = 4 * WordsFor(words[2]);
  overrun_ += cost > outstanding_ ? cost - outstanding_ : 0;
  outstanding_ = cost > outstanding_ ? 0 : outstanding_ - cost;
  buffered_ += cost;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(words.data() + 4);
  const size_t bytes = words[2] - kMessageWordBytes;
  switch (words[3] >> 16) {
    case kFaxMsgStart:
      if (stopped_ || bytes < 4) break;
      ++starts_;
      sent_.push_back(FaxPage{});
      std::memcpy(sent_.back().dcs.data(), data, 4);
      pageOpen_ = true;
      return true;
    case kFaxMsgData:
      if (!pageOpen_ || stopped_) break;
      sent_.back().data.insert(sent_.back().data.end(), data, data + bytes);
      return true;
    case kFaxMsgStop:
      ++stops_;
      stopped_ = true;
      return true;
    default:
      break;
  }
  ++badCommands_;
  return false;
}

std::vector<FaxReceipt> FaxModem::Tick() {
  if (ended_) return {};
  if (mode_ == Mode::Receive) return ReceiveTick();
  if (mode_ == Mode::Transmit) return TransmitTick();
  return {};
}

std::vector<FaxReceipt> FaxModem::ReceiveTick() {
  // Nothing is sent until the answer delay is over; then each tick yields one message.
  if (++ticks_ < kFaxAnswerTicks) return {};
  if (page_ == incoming_.pages.size()) {
    ended_ = true;
    const uint32_t result = incoming_.result;
    return {Message(kFaxMsgDisconnect, std::span(reinterpret_cast<const uint8_t*>(&result), 4))};
  }
  const FaxPage& page = incoming_.pages[page_];
  if (!pageStarted_) {
    pageStarted_ = true;
    offset_ = 0;
    return {Message(kFaxMsgStart, page.dcs)};
  }
  const size_t bytes = std::min<size_t>(kFaxReceiveChunk, page.data.size() - offset_);
  std::vector<FaxReceipt> out{Message(kFaxMsgData, std::span(page.data).subspan(offset_, bytes))};
  offset_ += bytes;
  if (offset_ == page.data.size()) {
    ++page_;
    pageStarted_ = false;
  }
  return out;
}

std::vector<FaxReceipt> FaxModem::TransmitTick() {
  buffered_ -= std::min(buffered_, kFaxDrainPerTick);
  if (stopped_) {
    // After the stop no more credit is given, and the disconnect waits until the buffer has
    // drained.
    if (buffered_ != 0) return {};
    ended_ = true;
    const uint32_t result = result_;
    return {Message(kFaxMsgDisconnect, std::span(reinterpret_cast<const uint8_t*>(&result), 4))};
  }
  // Credit already granted counts as used space: of 1000 bytes with 300 buffered and 500
  // outstanding, 200 are left.
  const uint32_t room = kFaxBufferBytes - std::min(kFaxBufferBytes, buffered_ + outstanding_);
  // A full buffer still yields a receipt of 0 on every tenth such tick.
  if (room == 0 && ++quietTicks_ < kQuietCreditTicks) return {};
  quietTicks_ = 0;
  outstanding_ += room;
  granted_ += room;
  return {FaxReceipt{kFaxCreditReceiptType, {room}}};
}

}  // namespace qboard
