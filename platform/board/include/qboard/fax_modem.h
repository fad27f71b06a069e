// The fax modem of a voice resource. In record mode 17 it receives a fax from the far end
// and reports it page by page; in record mode 18 it grants the host transmit credit and
// sends the pages that the host's fax commands bring.
//
// Receipts (class 0, to the resource; the voice firmware puts word 0 in front):
//   type 0x02, data word 0 = message << 16 | length in bytes (the message word counted),
//     then the message's data: 6 page start {4 DCS bytes}, 7 page data {bytes},
//     30 end of the call {result code}
//   type 0x09 transmit credit {bytes the modem can take}
// Host commands (0xC2 {0xC2 << 24 | resource, 0x11 << 16 | line, length, message word, data}):
//   6 page start {4 DCS bytes}, 7 page data {bytes}, 8 stop. A command costs its length
//   rounded up to whole words of the credit.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace qboard {

inline constexpr uint8_t kFaxCreditReceiptType = 0x09;
inline constexpr uint32_t kFaxMsgStart = 6, kFaxMsgData = 7, kFaxMsgStop = 8, kFaxMsgDisconnect = 30;
inline constexpr uint32_t kFaxCommandChannel = 0x11;
inline constexpr uint32_t kFaxBufferBytes = 512;   // what the transmit side holds at most
inline constexpr uint32_t kFaxDrainPerTick = 24;   // bytes it sends to the far end a tick
inline constexpr uint32_t kFaxReceiveChunk = 64;   // page bytes a tick, receiving
inline constexpr uint32_t kFaxAnswerTicks = 5;     // ticks from record mode 17 to the first page

struct FaxPage {
  std::array<uint8_t, 4> dcs{};
  std::vector<uint8_t> data;
  bool operator==(const FaxPage&) const = default;
};

struct FaxDocument {
  std::vector<FaxPage> pages;
  uint16_t result = 0;  // the end-of-call result code
};

// The page delimiter with lead byte 0x10, 0x20, 0x40 or 0x80: the lead and the T.4
// end-of-line codes at its nibble alignment twice.
std::vector<uint8_t> FaxPageDelimiter(uint8_t lead);
// The fax a receive session brings unless another is set: two pages of T.4-like data (no
// zero bytes) each ending with a return-to-control run of end-of-line codes, which holds
// the 0x10 page delimiter followed by two more bytes; result 0.
FaxDocument DefaultIncomingFax();

struct FaxReceipt {
  uint8_t type = 0;
  std::vector<uint32_t> words;  // from data word 0 on
};

class FaxModem {
 public:
  void StartReceive(FaxDocument fax);
  void StartTransmit(uint16_t result);
  void Stop();
  // A 0xC2 command while transmitting; false when it is malformed (counted).
  bool TakeCommand(std::span<const uint32_t> words);
  // What the modem sends on this tick.
  std::vector<FaxReceipt> Tick();

  bool Receiving() const { return mode_ == Mode::Receive; }
  bool Transmitting() const { return mode_ == Mode::Transmit; }
  bool Ended() const { return ended_; }
  // Transmit: the pages the host's commands brought, in order.
  const std::vector<FaxPage>& SentPages() const { return sent_; }
  uint64_t StartCommands() const { return starts_; }
  uint64_t StopCommands() const { return stops_; }
  uint64_t CreditGranted() const { return granted_; }
  uint64_t Overrun() const { return overrun_; }          // command bytes beyond the credit
  uint64_t BadCommands() const { return badCommands_; }  // malformed, or data outside a page

 private:
  enum class Mode { Idle, Receive, Transmit };
  std::vector<FaxReceipt> ReceiveTick();
  std::vector<FaxReceipt> TransmitTick();

  Mode mode_ = Mode::Idle;
  bool ended_ = false;
  uint32_t ticks_ = 0;
  // Receive.
  FaxDocument incoming_;
  size_t page_ = 0, offset_ = 0;
  bool pageStarted_ = false;
  // Transmit.
  uint16_t result_ = 0;
  uint32_t buffered_ = 0, outstanding_ = 0, quietTicks_ = 0;
  bool stopped_ = false, pageOpen_ = false;
  std::vector<FaxPage> sent_;
  uint64_t starts_ = 0, stops_ = 0, granted_ = 0, overrun_ = 0, badCommands_ = 0;
};

}  // namespace qboard
