/*
 * Exercises HDMA_Exchange, which swaps one block with the DSP, and the ready, error-history and
 * interrupt calls around it. A block is a word with the count of bytes after it, followed by
 * packets. A call first takes what the firmware left in the mailbox, then writes the host's block
 * and signals the DSP. The answer to a packet therefore arrives one exchange later, and the first
 * exchange after a boot brings the firmware's start receipts, which have to be taken before
 * answers can be looked at.
 */
#include <cstring>

#include "hdma_rig.h"
#include "quill/hpi_header.h"

namespace {

constexpr uint32_t kCh = HdmaRig::kChannel;
constexpr uint32_t kMailbox = 0x8000;

// A host block of packets {Size, class, sub-class, address, address2, payload}.
std::vector<uint32_t> Block(uint8_t packetClass, std::vector<uint32_t> payload) {
  // The packet's first word holds its Size in the low half, 12 header bytes plus the payload, and
  // the class from bit 16. For the payload {10, 20}, Size is 20.
  std::vector<uint32_t> b{0, uint32_t(12 + 4 * payload.size()) | uint32_t(packetClass) << 16, 0x1234, 0x0B001234};
  b.insert(b.end(), payload.begin(), payload.end());
  // The count leaves out its own word: a block of six words has the count 20.
  b[0] = uint32_t(4 * (b.size() - 1));
  return b;
}

// Registers its packet handler before booting and keeps the headers it was given in received.
struct ExchangeRig : HdmaRig {
  ExchangeRig() {
    // The firmware answers a class-0x7E packet with its payload words plus one.
    board->WithFirmware([this](qboard::Firmware& fw) {
      fw.OnPacket(0x7E, [this](qboard::FirmwareContext& ctx, const qboard::Packet& p) {
        received.push_back(p.header);
        std::vector<uint32_t> words(p.payload.size() / 4);
        std::memcpy(words.data(), p.payload.data(), p.payload.size());
        for (auto& w : words) ++w;
        ctx.SendWords(0x7E, 0, 0x777, words);
      });
    });
    EXPECT_EQ(Boot(), 0u);
  }

  // Leaving out txSize sends the vector's real size; an explicit value lets a test claim a size
  // that does not fit the buffer. An empty vector is passed as a null pointer. rxSize is preset to
  // 0xDEAD so that a value the call left alone stands out.
  uint32_t Exchange(const std::vector<uint32_t>& tx, uint32_t txSize = UINT32_MAX) {
    rx.assign(kMailbox, 0);
    rxSize = 0xDEAD;
    if (txSize == UINT32_MAX) txSize = uint32_t(tx.size() * 4);
    return HDMA_Exchange(kCh, tx.empty() ? nullptr : tx.data(), txSize, rx.data(), uint32_t(rx.size()), &rxSize);
  }
  uint32_t RxWord(size_t i) const {
    uint32_t w;
    std::memcpy(&w, rx.data() + 4 * i, 4);
    return w;
  }
  bool Ready() {
    // Preset to neither 0 nor 1, so an answer the call did not write stands out.
    uint32_t ready = 7;
    EXPECT_EQ(HDMA_GetChannelReady(kCh, &ready), 0u);
    return ready == 1;
  }

  std::vector<qboard::PacketHeader> received;
  std::vector<uint8_t> rx;
  uint32_t rxSize = 0;
};

TEST(Exchange, BlocksTravelBothWays) {
  ExchangeRig rig;
  ASSERT_TRUE(rig.Ready());
  ASSERT_EQ(rig.Exchange(Block(0x7E, {10, 20})), 0u);
  EXPECT_GT(rig.rxSize, 4u);  // the firmware's first block: its start receipts
  ASSERT_EQ(rig.received.size(), 1u);
  EXPECT_EQ(rig.received[0].address, 0x1234u);

  ASSERT_TRUE(rig.Ready());
  ASSERT_EQ(rig.Exchange({}), 0u);
  // The count word plus one packet of 12 header bytes and two payload words.
  ASSERT_EQ(rig.rxSize, 4u + 20);
  EXPECT_EQ(rig.RxWord(0), 20u);
  EXPECT_EQ(rig.RxWord(1), 20u | 0x7Eu << 16);
  EXPECT_EQ(rig.RxWord(2), 0x20000777u);  // board handle 2 in the address word
  // The second address word is the first with 0x0B000000 added.
  EXPECT_EQ(rig.RxWord(3), 0x2B000777u);
  EXPECT_EQ(rig.RxWord(4), 11u);
  EXPECT_EQ(rig.RxWord(5), 21u);
  EXPECT_EQ(rig.board->Status().firmware.exchanges, 2u);
}

// A transmit block as the driver packs it: THPIHdr packets, each Size raised to a multiple of 4.
std::vector<uint32_t> DriverBlock(const std::vector<std::pair<UCHAR, std::vector<uint8_t>>>& packets) {
  // Starts with room for the count, which is filled in once the packets' total is known.
  std::vector<uint8_t> bytes(4, 0);
  for (const auto& [packetClass, payload] : packets) {
    // A payload of 5 bytes makes 17 with its header and is raised to 20; the resize below fills
    // the 3 extra bytes with zeros.
    const USHORT wSize = USHORT(dwHpiPacketStride(USHORT(HPI_HEADER_SIZE + payload.size())));
    const THPIHdr h{wSize, packetClass, 0, dwHpiAddress(0x530001, kCh), dwHpiAddress2(dwHpiAddress(0x530001, kCh))};
    const size_t at = bytes.size();
    bytes.resize(at + wSize, 0);
    std::memcpy(bytes.data() + at, &h, sizeof h);
    if (!payload.empty()) std::memcpy(bytes.data() + at + sizeof h, payload.data(), payload.size());
  }
  const uint32_t n = uint32_t(bytes.size() - 4);
  std::memcpy(bytes.data(), &n, 4);
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  return words;
}

TEST(Exchange, EachHostPacketGoesToItsClassHandlerAndAnswersComeBackNextTime) {
  HdmaRig rig;
  std::vector<std::pair<uint8_t, size_t>> seen;
  rig.board->WithFirmware([&](qboard::Firmware& fw) {
    for (uint8_t packetClass : {HPI_CLASS_LINE, HPI_CLASS_E1, HPI_CLASS_ISDNM}) {
      fw.OnPacket(packetClass, [&](qboard::FirmwareContext& ctx, const qboard::Packet& p) {
        seen.emplace_back(p.header.packetClass, p.payload.size());
        const uint32_t answer = p.header.packetClass;
        // One class answers, so the five packets bring back two answers.
        if (p.header.packetClass == HPI_CLASS_LINE) ctx.SendWords(HPI_CLASS_LINE, 0, p.header.address, std::span(&answer, 1));
      });
    }
  });
  ASSERT_EQ(rig.Boot(), 0u);
  std::vector<uint8_t> rx(kMailbox);
  uint32_t rxSize = 0;
  ASSERT_EQ(HDMA_Exchange(kCh, nullptr, 0, rx.data(), kMailbox, &rxSize), 0u);  // the start receipts

  const auto tx = DriverBlock({{HPI_CLASS_LINE, {1, 2, 3, 4, 5}},
                               {HPI_CLASS_E1, std::vector<uint8_t>(40, 7)},
                               {0x7F, {9}},
                               {HPI_CLASS_ISDNM, {}},
                               {HPI_CLASS_LINE, {6, 6, 6, 6}}});
  ASSERT_EQ(HDMA_Exchange(kCh, tx.data(), uint32_t(4 * tx.size()), rx.data(), kMailbox, &rxSize), 0u);
  // The 5-byte payload arrives as 8 bytes. Class 0x7F is absent because it has no handler; it
  // shows up in unhandledPackets instead.
  const std::vector<std::pair<uint8_t, size_t>> expected{
      {HPI_CLASS_LINE, 8}, {HPI_CLASS_E1, 40}, {HPI_CLASS_ISDNM, 0}, {HPI_CLASS_LINE, 4}};
  EXPECT_EQ(seen, expected);  // fill bytes count in the host's Size
  const auto s = rig.board->Status().firmware;
  EXPECT_EQ(s.packetsIn, 5u);
  EXPECT_EQ(s.unhandledPackets, 1u);

  ASSERT_EQ(HDMA_Exchange(kCh, nullptr, 0, rx.data(), kMailbox, &rxSize), 0u);
  ASSERT_EQ(rxSize, 4u + 2 * 16);
  // Nine words: the count, then two packets of four words that start at w[1] and w[5].
  uint32_t w[9];
  std::memcpy(w, rx.data(), sizeof w);
  EXPECT_EQ(w[1], 16u);
  EXPECT_EQ(w[2], dwHpiAddress(0x530001, kCh));
  EXPECT_EQ(w[4], uint32_t(HPI_CLASS_LINE));
  EXPECT_EQ(w[5], 16u);
}

TEST(Exchange, EmptyTransmitWritesOneZeroWordAndStillHandsOver) {
  ExchangeRig rig;
  ASSERT_EQ(rig.Exchange({}, 0), 0u);
  EXPECT_EQ(rig.board->Status().firmware.exchanges, 1u);
  EXPECT_EQ(rig.board->Status().firmware.badBlocks, 0u);
}

TEST(Exchange, TransmitLimits) {
  ExchangeRig rig;
  std::vector<uint32_t> full(kMailbox / 4, 0);
  // The largest count that fits, as the count word itself takes 4 of the 32768 bytes.
  full[0] = kMailbox - 4;
  EXPECT_EQ(rig.Exchange(full), 0u);  // no packets in it, but a well-formed block

  // One word longer than the mailbox, so the claimed 32769 bytes really exist.
  std::vector<uint32_t> over(kMailbox / 4 + 1, 0);
  over[0] = kMailbox - 3;
  EXPECT_EQ(rig.Exchange(over, kMailbox + 1), 132u);
  EXPECT_TRUE(Logged("ERROR>'HDMA_Exchange'. Tx buffer oversize 32769 bytes (available 32768 bytes)"));
  EXPECT_EQ(rig.Exchange({}, 8), 134u);
  EXPECT_TRUE(Logged("ERROR>'HDMA_Exchange'. Zero pointer pTxBuf, but TxSize is 8 bytes"));
  // The count claims 5 bytes where 4 follow.
  EXPECT_EQ(rig.Exchange({5, 0}), 134u);
  EXPECT_TRUE(Logged("ERROR>'HDMA_Exchange'. Invalid TxBuffer format"));
  // Two bytes cannot hold the count word.
  EXPECT_EQ(rig.Exchange({0}, 2), 134u);
}

struct RxFault {
  // The count word the firmware writes. The block is 4 bytes longer, which is why 6 is logged as
  // 10 and 0x100 as 260. With 0xFFFFFFFC that sum wraps to 0 in 32 bits, and the block still has
  // to be refused as oversize.
  uint32_t length;
  uint32_t rxBufSize;
  uint32_t result;
  const char* logged;
};

class ReceiveFault : public testing::TestWithParam<RxFault> {};

TEST_P(ReceiveFault, IsRefusedBeforeTheTransmitHalf) {
  ExchangeRig rig;
  rig.board->Inject([](qboard::BoardFaults& f) {
    f.firmware.corruptNextBlock = true;
    f.firmware.corruptBlockLength = GetParam().length;
  });
  ASSERT_EQ(rig.Exchange({}), 0u);  // the firmware now leaves the corrupt block
  const uint64_t before = rig.board->Status().firmware.exchanges;
  std::vector<uint8_t> rx(GetParam().rxBufSize);
  uint32_t rxSize = 0xDEAD;
  EXPECT_EQ(HDMA_Exchange(kCh, nullptr, 0, rx.data(), uint32_t(rx.size()), &rxSize), GetParam().result);
  // Set to 0 on failure, not left at 0xDEAD.
  EXPECT_EQ(rxSize, 0u);
  EXPECT_TRUE(Logged(GetParam().logged));
  EXPECT_EQ(rig.board->Status().firmware.exchanges, before);  // DSPINT not raised
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveFault,
    testing::Values(RxFault{6, kMailbox, 135, "Rx buffer invalid size 10 bytes (must be 4*n)"},
                    RxFault{0x100, 0x100, 133, "Rx buffer oversize 260 bytes (available 256 bytes in memory)"},
                    RxFault{0xFFFFFFFC, kMailbox, 133, "Rx buffer oversize"}));

TEST(Exchange, ChannelStates) {
  HdmaRig rig;
  ASSERT_EQ(rig.Open(), 0u);
  uint8_t rx[16];
  uint32_t rxSize;
  EXPECT_EQ(HDMA_Exchange(HdmaRig::kChannel, nullptr, 0, rx, 16, &rxSize), 131u);
  uint32_t ready = 5;
  // This call and HDMA_GetBufferSize return the code in the top byte, whereas HDMA_Exchange
  // returns it as a plain number.
  EXPECT_EQ(HDMA_GetChannelReady(HdmaRig::kChannel, &ready), 131u << 24);
  EXPECT_TRUE(Logged("ERROR>'HDMA_GetChannelReady'. HDMA channel not configured. Channel=2"));
  uint32_t size = 0;
  EXPECT_EQ(HDMA_GetBufferSize(HdmaRig::kChannel, &size), 131u << 24);
  ASSERT_EQ(rig.Load(HdmaRig::Image(HdmaRig::Spec())), 0u);
  EXPECT_EQ(HDMA_Exchange(HdmaRig::kChannel, nullptr, 0, nullptr, 16, &rxSize), 128u);
  EXPECT_EQ(HDMA_Exchange(16, nullptr, 0, rx, 16, &rxSize), 99u);

  std::vector<uint8_t> start(kMailbox);  // the first block: the start receipts
  EXPECT_EQ(HDMA_Exchange(HdmaRig::kChannel, nullptr, 0, start.data(), kMailbox, &rxSize), 0u);
  rig.board->Inject([](qboard::BoardFaults& f) { f.firmware.holdDspInt = true; });
  // 16 bytes are enough here because the start receipts are gone. The held interrupt then keeps
  // the channel from becoming ready.
  EXPECT_EQ(HDMA_Exchange(HdmaRig::kChannel, nullptr, 0, rx, 16, &rxSize), 0u);
  EXPECT_EQ(HDMA_GetChannelReady(HdmaRig::kChannel, &ready), 0u);
  EXPECT_EQ(ready, 0u);
}

// The fifth code pushes out the first. Histories are kept per channel, so channel 4 still reads 0,
// and the channel number 16 is answered with 99.
TEST(ErrorHistory, KeepsTheLastFourNewestOnTop) {
  HdmaLibrary library;
  for (uint32_t c : {1u, 2u, 3u, 4u, 5u}) HDMA_SetLastError(3, c);
  EXPECT_EQ(HDMA_GetLastError(3), 0x05040302u);
  HDMA_SetLastError(16, 9);
  EXPECT_EQ(HDMA_GetLastError(16), 99u);
  EXPECT_EQ(HDMA_GetLastError(4), 0u);
}

// The tick interrupt as the ISR and the DPC see it.
TEST(Interrupts, TickIsClaimedAcknowledgedAndReenabled) {
  ExchangeRig rig;
  ASSERT_EQ(HDMA_CtrlPCIInt(kCh, 1), 0u);
  uint32_t active = 7;
  EXPECT_EQ(HDMA_IsPCIInt(kCh, &active), 0u);
  EXPECT_EQ(active, 0u);
  // One tick, 10 ms on the virtual clock.
  qk::ClockAdvance(10'000'000);
  EXPECT_TRUE(rig.board->Status().interruptAsserted);
  EXPECT_EQ(HDMA_IsPCIInt(kCh, &active), 0u);
  EXPECT_EQ(active, 1u);
  // Clearing alone drops the asserted interrupt. After the acknowledgement the hint is gone too
  // and both 0x41 bits are set, which lets the next tick through.
  EXPECT_EQ(HDMA_ClrPCIInt(kCh), 0u);
  EXPECT_FALSE(rig.board->Status().interruptAsserted);
  EXPECT_EQ(HDMA_AckPlxInterrupt(kCh), 0u);
  EXPECT_FALSE(rig.board->Status().hint);
  EXPECT_EQ(rig.board->Status().intCsr & 0x41, 0x41);

  // No tick pending: the interrupt is turned on again all the same.
  EXPECT_EQ(HDMA_ClrPCIInt(kCh), 0u);
  EXPECT_EQ(HDMA_AckPlxInterrupt(kCh), 0u);
  EXPECT_EQ(rig.board->Status().intCsr & 0x41, 0x41);

  // Shows that the round with no tick pending left the interrupt working: the next 10 ms raise it
  // exactly once.
  const uint64_t before = rig.board->Status().interruptAssertions;
  qk::ClockAdvance(10'000'000);
  EXPECT_EQ(rig.board->Status().interruptAssertions, before + 1);
}

TEST(Interrupts, AStuckInterruptIsReportedAfterSixteenAttempts) {
  ExchangeRig rig;
  // An interrupt that will not clear has to end in code 11, not in an endless loop.
  rig.board->Inject([](qboard::BoardFaults& f) { f.stuckPciInterrupt = true; });
  EXPECT_EQ(HDMA_ClrPCIInt(kCh), 11u);
}

TEST(Interrupts, Lint2VariantIsEdgeTriggered) {
  qboard::BoardDesc d = HdmaRig::Desc();
  d.hardwareFlags = 1;
  HdmaRig rig(true, d);
  ASSERT_EQ(rig.Boot(), 0u);
  EXPECT_EQ(HDMA_GetChannel(kCh)->Board.u32DeviceType, uint32_t(HDMA_DEVICE_MX_MEMORY_LINT2));
  ASSERT_EQ(HDMA_CtrlPCIInt(kCh, 1), 0u);
  // Within the mask 0xE58, the bits that read 0 are 0xC00.
  EXPECT_EQ(rig.board->Status().intCsr & 0xE58, 0x258);  // the clear bits read 0
  qk::ClockAdvance(10'000'000);
  uint32_t active = 0;
  EXPECT_EQ(HDMA_IsPCIInt(kCh, &active), 0u);
  EXPECT_EQ(active, 1u);
  EXPECT_EQ(HDMA_ClrPCIInt(kCh), 0u);
  EXPECT_FALSE(rig.board->Status().interruptAsserted);
  EXPECT_EQ(HDMA_AckPlxInterrupt(kCh), 0u);  // not a type that acknowledges through the bridge
  rig.board->Inject([](qboard::BoardFaults& f) { f.stuckPciInterrupt = true; });
  EXPECT_EQ(HDMA_ClrPCIInt(kCh), 11u);
}

}  // namespace
