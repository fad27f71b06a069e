// The line program through the host-access library's real exchange: commands in the host's
// transmit block, receipts in the board's blocks, ticks on the virtual clock.
#include <cstring>

#include "hdma_rig.h"
#include "qboard/caller_id.h"
#include "qboard/line_receipts.h"
#include "qboard/line_scenario.h"
#include "qboard/resource_map.h"
#include "quill/hpi_header.h"

namespace {

constexpr uint32_t kCh = HdmaRig::kChannel;
// The receive capacity given to HDMA_Exchange, equal to the 0x8000 bytes that HDMA_GetBufferSize
// reports for a booted channel in the models test.
constexpr uint32_t kMailbox = 0x8000;
constexpr uint32_t kFxs = 0, kFxo = 4;  // the rig's board: FXS lines 0-3, FXO lines 4-7

// The line number goes only into the packet's address. The words are sent unchanged, so a command
// that carries its line, as 0xB5010000 | kFxo does, has to repeat it there.
struct Command {
  uint32_t line;
  std::vector<uint32_t> words;
};

struct LineReceipt {
  uint32_t address;
  uint32_t word0;
  std::vector<uint32_t> data;
};

// A booted rig that keeps the line receipts. Block packs commands, Exchange sends them and appends
// what comes back to `received`, Run repeats empty exchanges over time, and Words hands over the
// collected first words and empties the list.
struct LineExchange : HdmaRig {
  LineExchange() {
    EXPECT_EQ(Boot(), 0u);
    // The virtual clock stands still here, so these exchanges only drain what the start left
    // queued. Without the clear below, each test's first receipt list would also hold the start
    // receipts.
    for (int i = 0; i < 4; ++i) Exchange({});  // the start receipts
    received.clear();
  }

  // One host block of line commands, each addressed to its line's interface, as the driver packs them.
  static std::vector<uint32_t> Block(const std::vector<Command>& commands) {
    // The first word is the block length, known only once the packets are in.
    std::vector<uint32_t> block{0};
    for (const auto& c : commands) {
      const ULONG address = dwHpiAddress(qboard::kLineResourceBase | c.line, kCh);
      // Size is in the low half and counts header plus payload in bytes. The class starts at bit
      // 16 and the top byte, the sub-class, stays 0.
      block.push_back(uint32_t(HPI_HEADER_SIZE + 4 * c.words.size()) | uint32_t(HPI_CLASS_LINE) << 16);
      block.push_back(address);
      block.push_back(dwHpiAddress2(address));
      block.insert(block.end(), c.words.begin(), c.words.end());
    }
    // The length leaves out its own word: one command of one word gives five words and a length of
    // 16. With no commands the block is a single 0, which is still sent.
    block[0] = uint32_t(4 * (block.size() - 1));
    return block;
  }

  // A failed ASSERT leaves only this function, not the calling test, so the test goes on with the
  // receipts gathered so far.
  void Exchange(const std::vector<Command>& commands) {
    const auto tx = Block(commands);
    std::vector<uint8_t> rx(kMailbox);
    uint32_t size = 0;
    ASSERT_EQ(HDMA_Exchange(kCh, tx.data(), uint32_t(4 * tx.size()), rx.data(), kMailbox, &size), 0u);
    if (size == 0) return;  // the board had nothing to send
    uint32_t n = 0;
    std::memcpy(&n, rx.data(), 4);
    ASSERT_LE(n + 4, size);
    // Packets start after the length word, and n does not count that word, hence the end at n + 4.
    for (uint32_t at = 4; at < n + 4;) {
      THPIHdr h;
      std::memcpy(&h, rx.data() + at, sizeof h);
      // A Size below the header would make the unsigned payload length below wrap round to a huge
      // count.
      ASSERT_GE(h.Size, sizeof h);
      if (h.bClass == HPI_CLASS_LINE) {
        std::vector<uint32_t> words((h.Size - sizeof h) / 4);
        std::memcpy(words.data(), rx.data() + at + sizeof h, words.size() * 4);
        // The at(0) throws on a line packet without payload, so such a packet fails the test.
        received.push_back({h.dwAddress, words.at(0), {words.begin() + 1, words.end()}});
      }
      at += dwHpiPacketStride(h.Size);
    }
  }

  // Runs the board's ticks for `ms`, exchanging after each as the driver's DPC does.
  void Run(uint32_t ms) {
    // One tick is 10 ms, given to the clock in nanoseconds. Run(600) makes 60 exchanges, and a
    // part of a tick counts as a whole one.
    for (uint32_t t = 0; t < ms; t += 10) {
      qk::ClockAdvance(10'000'000);
      Exchange({});
    }
  }

  std::vector<uint32_t> Words() {
    std::vector<uint32_t> w;
    for (const auto& r : received) w.push_back(r.word0);
    received.clear();
    return w;
  }

  std::vector<LineReceipt> received;
};

using qboard::ReceiptWord;
namespace ls = qboard::line_state;
namespace rt = qboard::receipt;

TEST(LinesThroughTheExchange, AnFxoLineGoesOffHookAndDials) {
  LineExchange rig;
  rig.Exchange({{kFxo, {0xB5010000 | kFxo}}});
  rig.Run(600);
  // The count guards the index below, and the address has to be read before Words() empties the
  // list.
  ASSERT_EQ(rig.received.size(), 2u);
  EXPECT_EQ(rig.received[0].address, dwHpiAddress(qboard::kLineResourceBase | kFxo, kCh))
      << "receipts come from the line's interface, with the board handle";
  EXPECT_EQ(rig.Words(), (std::vector{ReceiptWord(rt::kLineState, ls::kConnected, kFxo),
                                      ReceiptWord(rt::kLineState, ls::kDialTone, kFxo)}));

  ASSERT_TRUE(qboard::AnswerLine(*rig.board, kFxo).ok);  // the called party will answer after one ring
  rig.Exchange({{kFxo, {0xC9000003, kFxo, 0, 13}}});     // "10"
  rig.Run(5000);
  // The comparison fixes order and count, so both quiet receipts must come exactly here, one
  // before the dialling is done and one between ring-back and voice.
  EXPECT_EQ(rig.Words(), (std::vector{ReceiptWord(rt::kLineState, ls::kQuiet, kFxo),
                                      ReceiptWord(rt::kLineState, ls::kDialDone, kFxo),
                                      ReceiptWord(rt::kLineState, ls::kRingBack, kFxo),
                                      ReceiptWord(rt::kLineState, ls::kQuiet, kFxo),
                                      ReceiptWord(rt::kLineState, ls::kFarEndVoice, kFxo)}));
  EXPECT_EQ(qboard::ViewLine(*rig.board, kFxo)->dialled, "10");
}

TEST(LinesThroughTheExchange, AnFxsPhoneShowsTheCallerIdAndAnswers) {
  LineExchange rig;
  qboard::CallerIdInfo id;
  id.format = qboard::CallerIdFormat::Mdmf;
  id.number = "4951234567";
  id.name = "SIDOROV";
  const auto message = qboard::BuildCallerIdMessage(id);
  // The message length in bytes sits in bits 16 to 23, under the 0xC1, so it has to stay below
  // 256. It is the length before PackBytes turns the message into words.
  std::vector<uint32_t> block{uint32_t(0xC1) << 24 | uint32_t(message.size()) << 16 | kFxs};
  const auto packed = qboard::PackBytes(message);
  block.insert(block.end(), packed.begin(), packed.end());
  rig.Exchange({{kFxs, {0xA6030000 | kFxs}}, {kFxs, block}, {kFxs, {0xD1010000 | kFxs}}});
  rig.Run(3000);
  const auto view = qboard::ViewLine(*rig.board, kFxs);
  ASSERT_TRUE(view->display.valid);
  EXPECT_EQ(view->display.number, "4951234567");
  EXPECT_EQ(view->display.name, "SIDOROV");

  ASSERT_TRUE(qboard::AnswerLine(*rig.board, kFxs).ok);
  rig.Run(300);
  ASSERT_TRUE(qboard::SendLineDigits(*rig.board, kFxs, "7").ok);
  rig.Run(300);
  // Nothing was taken from the list since the start, so this also shows that the three commands
  // brought no receipts of their own. Digit 7 is reported as key 8.
  EXPECT_EQ(rig.Words(), (std::vector{ReceiptWord(rt::kLineState, ls::kAnswered, kFxs),
                                      ReceiptWord(rt::kDtmfKey, 8, kFxs)}));
}

}  // namespace
