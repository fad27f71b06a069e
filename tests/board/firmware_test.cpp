/*
 * Plays the host's side of the mailbox protocol against the board's firmware: boot, block
 * exchange, limits, faults and the tick. A test starts the firmware with Boot or ResetAndStart,
 * writes a block and raises DSPINT with SendBlock, then reads the answer with ReadBlock. Time
 * moves only by ClockAdvance, so delays are exact. Handlers and queued packets go in through
 * WithFirmware, and the counters in Status show what the firmware made of each block.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "mx_rig.h"

namespace {

using qboard::FirmwareState;

// SendBlock and ReadBlock use this address without asking the board. The boot handshake test
// checks that the firmware publishes the same one.
constexpr uint32_t kMailbox = 0x38000;

// The words at 512 and 516 hold the file store first and the mailbox only after the second DSPINT,
// so this is valid only once the handshake is over.
qboard::MailboxConfig ReadConfig(MxRig& rig) {
  qboard::MailboxConfig c;
  c.address = rig.ReadDsp(512);
  c.size = rig.ReadDsp(516);
  c.processorWord = rig.ReadDsp(520);
  return c;
}

// Writes {n, packets} into the mailbox and raises DSPINT, as the host does.
void SendBlock(MxRig& rig, const std::vector<uint32_t>& words) {
  // Offset 4 sets the DSP address, and each access at offset 8 moves it on by one word. The length
  // therefore comes first, in bytes and without counting itself. An empty list still makes an
  // exchange, which is how tests fetch queued packets. DSPINT comes last, when the block is
  // complete.
  rig.SetHpi(4, kMailbox);
  rig.SetHpi(8, uint32_t(words.size() * 4));
  for (uint32_t w : words) rig.SetHpi(8, w);
  rig.SetHpi(0, 0x10003);
}

// The length is in bytes and is rounded down to whole words. A corrupted length of 6 would look
// like one word, so the fault test reads the length itself.
std::vector<uint32_t> ReadBlock(MxRig& rig) {
  rig.SetHpi(4, kMailbox);
  const uint32_t n = rig.Hpi(8);
  std::vector<uint32_t> words(n / 4);
  for (auto& w : words) w = rig.Hpi(8);
  return words;
}

TEST(Firmware, BootHandshakePublishesFileStoreThenMailbox) {
  MxRig rig;
  rig.ResetAndStart(0x0000013A);  // handle 3, SDRAM test asked
  EXPECT_TRUE(rig.DspIntPending());
  EXPECT_EQ(rig.board->Status().firmware.state, FirmwareState::Starting);
  qk::ClockAdvance(2'000'000);
  EXPECT_FALSE(rig.DspIntPending());
  EXPECT_EQ(rig.ReadDsp(512), 0x80800000u);
  EXPECT_EQ(rig.ReadDsp(516), 0x00400000u);

  // This second DSPINT tells the firmware that the file store words have been read. They must be
  // checked before it, because the mailbox words replace them.
  rig.SetHpi(0, 0x10003);
  EXPECT_TRUE(rig.DspIntPending());
  qk::ClockAdvance(1'000'000);
  EXPECT_FALSE(rig.DspIntPending());
  const qboard::MailboxConfig c = ReadConfig(rig);
  EXPECT_EQ(c.address, kMailbox);
  EXPECT_EQ(c.size, 0x8000u);
  EXPECT_EQ(c.processorWord, 0x13Au);
  const auto s = rig.board->Status().firmware;
  EXPECT_EQ(s.state, FirmwareState::Running);
  EXPECT_EQ(s.handle, 3u);
  EXPECT_TRUE(s.sdramTestRequested);
  EXPECT_NE(rig.ReadDsp(kMailbox), 0u);  // the first block carries the start receipts
}

// The boot fault to inject, the processor word to start with, and the word expected at 512
// afterwards.
struct Refusal {
  qboard::BootRefusal refusal;
  uint32_t processorWord;
  uint32_t magic;
};

class BootRefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(BootRefusalTest, KeepsDspIntAndLeavesItsWord) {
  MxRig rig;
  rig.board->Inject([](qboard::BoardFaults& f) { f.firmware.refuseBoot = GetParam().refusal; });
  // A known value is put there before the start, so a firmware that writes nothing can be told
  // from one that leaves a magic word.
  rig.WriteDsp(512, 0xAAAA5555);
  rig.ResetAndStart(GetParam().processorWord);
  // Ten times the 2 ms in which the handshake test sees DSPINT taken, so a DSPINT still pending
  // here means refusal and not a slow start.
  qk::ClockAdvance(20'000'000);
  EXPECT_TRUE(rig.DspIntPending());
  EXPECT_EQ(rig.ReadDsp(512), GetParam().magic);
  EXPECT_EQ(rig.board->Status().firmware.state, FirmwareState::Refused);
}

// Silent and None expect the value written beforehand. The last case has no fault at all: the
// processor word 0 is enough for a refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, BootRefusalTest,
    testing::Values(Refusal{qboard::BootRefusal::SdramTest, 0x10A, qboard::kMagicSdramFailed},
                    Refusal{qboard::BootRefusal::UnknownBoard, 0x00A, qboard::kMagicUnknownBoard},
                    Refusal{qboard::BootRefusal::Silent, 0x00A, 0xAAAA5555},
                    Refusal{qboard::BootRefusal::None, 0x000, 0xAAAA5555}));

TEST(Firmware, SdramFaultOnlyBitesWhenTheTestIsAsked) {
  MxRig rig;
  rig.board->Inject([](qboard::BoardFaults& f) { f.firmware.refuseBoot = qboard::BootRefusal::SdramTest; });
  // 0x00A lacks the 0x100 that 0x10A and 0x13A carry to ask for the SDRAM test, so the injected
  // failure never comes into play.
  rig.ResetAndStart(0x00A);
  qk::ClockAdvance(10'000'000);
  EXPECT_FALSE(rig.DspIntPending());
}

TEST(Firmware, ExchangeDispatchesByClassAndAnswersInItsBlock) {
  MxRig rig;
  std::vector<uint32_t> seen;
  rig.board->WithFirmware([&](qboard::Firmware& fw) {
    fw.OnPacket(0x7E, [&](qboard::FirmwareContext& ctx, const qboard::Packet& p) {
      uint32_t w;
      std::memcpy(&w, p.payload.data(), 4);
      seen.push_back(w);
      const uint32_t answer[] = {w + 1, 0x55AA55AA};
      ctx.SendWords(0x7E, 0, 0x123, answer);
    });
  });
  rig.Boot();
  // One packet of class 0x7E with one payload word, one of class 0x33 nobody handles.
  SendBlock(rig, {16 | 0x7E << 16, 0x0, 0x0, 41, 12 | 0x33 << 16, 0x77, 0x77});
  // SendBlock does not advance the clock, so the exchange is finished by the time DSPINT has been
  // raised.
  EXPECT_FALSE(rig.DspIntPending());
  EXPECT_EQ(seen, std::vector<uint32_t>{41});

  const auto block = ReadBlock(rig);
  ASSERT_EQ(block.size(), 5u);
  // The low half is the packet's length in bytes with its header: 12 for the header and 2 * 4 for
  // the answer words make 20. The class is in the high half.
  EXPECT_EQ(block[0], 20u | 0x7Eu << 16);
  EXPECT_EQ(block[1], 0x10000123u);  // the rig boots as board handle 1
  EXPECT_EQ(block[2], 0x1B000123u);
  EXPECT_EQ(block[3], 42u);
  EXPECT_EQ(block[4], 0x55AA55AAu);

  const auto s = rig.board->Status().firmware;
  EXPECT_EQ(s.exchanges, 1u);
  EXPECT_EQ(s.packetsIn, 2u);
  EXPECT_EQ(s.unhandledPackets, 1u);
  std::vector<qboard::Firmware::LoggedPacket> log;
  rig.board->WithFirmware([&](qboard::Firmware& fw) { log = fw.UnhandledLog(); });
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].header.packetClass, 0x33);
  EXPECT_TRUE(log[0].payload.empty());
}

// The good packet ahead of the one claiming 200 bytes is still delivered, hence one call. That
// packet and the one of 8 bytes, less than the 12 of a header, make two bad packets. 0x9000
// exceeds the mailbox size of 0x8000, so the whole block is refused.
TEST(Firmware, MalformedHostBlocksAreRefusedWithoutHarm) {
  MxRig rig;
  int calls = 0;
  rig.board->WithFirmware([&](qboard::Firmware& fw) {
    fw.OnPacket(0, [&](qboard::FirmwareContext&, const qboard::Packet&) { ++calls; });
  });
  rig.Boot();
  SendBlock(rig, {12, 0, 0, 200, 0, 0});  // a good packet, then one claiming 200 bytes
  SendBlock(rig, {8, 0});                 // a packet shorter than its header
  rig.SetHpi(4, kMailbox);
  rig.SetHpi(12, 0x9000);  // a length beyond the mailbox
  rig.SetHpi(0, 0x10003);
  const auto s = rig.board->Status().firmware;
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(s.badPackets, 2u);
  EXPECT_EQ(s.badBlocks, 1u);
  EXPECT_FALSE(rig.DspIntPending());
  EXPECT_EQ(s.state, FirmwareState::Running);
}

// Each packet takes 988 + 12 = 1000 bytes, and a block carries whole packets only. 33 would need
// 33000 bytes, more than the 32768 of the mailbox, so 32 go first, the other 8 next, and then the
// queue is empty.
TEST(Firmware, QueuedPacketsBeyondOneMailboxWaitForTheNextBlock) {
  MxRig rig;
  rig.Boot();
  rig.board->WithFirmware([](qboard::Firmware& fw) {
    std::vector<uint8_t> payload(1000 - 12, 0xAB);
    for (int i = 0; i < 40; ++i) fw.Send(0, 0, 1, payload);
  });
  SendBlock(rig, {});
  EXPECT_EQ(ReadBlock(rig).size() * 4, 32u * 1000);
  SendBlock(rig, {});
  EXPECT_EQ(ReadBlock(rig).size() * 4, 8u * 1000);
  SendBlock(rig, {});
  EXPECT_TRUE(ReadBlock(rig).empty());
}

TEST(Firmware, BoardPacketsKeepToTheHostsLimits) {
  MxRig rig;
  rig.Boot();
  rig.board->WithFirmware([](qboard::Firmware& fw) {
    fw.Send(0, 0, 1, std::vector<uint8_t>(1025 - 12));  // above the 1024 bytes a board may send
    for (int i = 0; i < 3000; ++i) fw.Send(0, 0, 1, {});
  });
  auto s = rig.board->Status().firmware;
  EXPECT_EQ(s.droppedPackets, 1u);
  EXPECT_EQ(s.lastError, "packet of 1025 bytes not sent");
  SendBlock(rig, {});
  // Here the number of packets is the limit, not the room: 2730 packets of 12 bytes would fit in
  // the mailbox, but a block stops at 2047. The remaining 3000 - 2047 = 953 come in the next one.
  EXPECT_EQ(ReadBlock(rig).size() * 4, 2047u * 12);
  SendBlock(rig, {});
  EXPECT_EQ(ReadBlock(rig).size() * 4, 953u * 12);
}

TEST(Firmware, FaultsHoldDspIntCorruptTheBlockAndStopTheTick) {
  MxRig rig;
  rig.Boot();
  rig.SetPlx(0x4C, 0x41, 2);

  rig.board->Inject([](qboard::BoardFaults& f) {
    f.firmware.corruptNextBlock = true;
    f.firmware.corruptBlockLength = 6;
  });
  SendBlock(rig, {});
  rig.SetHpi(4, kMailbox);
  EXPECT_EQ(rig.Hpi(12), 6u);
  // The corrupted length applies to one block only. With nothing queued, the next one has the
  // length 0.
  SendBlock(rig, {});
  rig.SetHpi(4, kMailbox);
  EXPECT_EQ(rig.Hpi(12), 0u);

  rig.board->Inject([](qboard::BoardFaults& f) { f.firmware.holdDspInt = true; });
  SendBlock(rig, {});
  EXPECT_TRUE(rig.DspIntPending());
  rig.board->Inject([](qboard::BoardFaults& f) { f.firmware.holdDspInt = false; });

  const uint64_t before = rig.board->Status().interruptAssertions;
  rig.board->Inject([](qboard::BoardFaults& f) { f.firmware.stopTick = true; });
  // Ten tick periods pass without an assertion. Once the tick is back, a single period adds
  // exactly one.
  qk::ClockAdvance(100'000'000);
  EXPECT_EQ(rig.board->Status().interruptAssertions, before);
  rig.board->Inject([](qboard::BoardFaults& f) { f.firmware.stopTick = false; });
  qk::ClockAdvance(10'000'000);
  EXPECT_EQ(rig.board->Status().interruptAssertions, before + 1);
}

TEST(Firmware, TicksEveryTenMillisecondsWhileRunning) {
  MxRig rig;
  rig.Boot();
  int ticks = 0;
  rig.board->WithFirmware([&](qboard::Firmware& fw) { fw.OnTick([&](qboard::FirmwareContext&) { ++ticks; }); });
  rig.SetPlx(0x4C, 0x41, 2);
  for (int i = 0; i < 5; ++i) {
    qk::ClockAdvance(10'000'000);
    EXPECT_TRUE(rig.board->Status().interruptAsserted);
    // The interrupt is turned off, HINT is cleared, and only then is the interrupt enabled again.
    // Enabling it with HINT still set would assert it at once.
    rig.SetPlx(0x4C, 0xC00, 2);  // what the ISR does
    rig.SetHpi(0, 0x50005);      // and the DPC
    rig.SetPlx(0x4C, 0x41, 2);
    EXPECT_FALSE(rig.board->Status().interruptAsserted);
  }
  EXPECT_EQ(ticks, 5);
  // The soft reset halts the firmware, so ten more tick periods add nothing to the count.
  rig.SetPlx(0x53, 0x40, 1);
  qk::ClockAdvance(100'000'000);
  EXPECT_EQ(ticks, 5);
}

}  // namespace
