// The firmware's voice program on its own: the SWITCH commands that allocate voice resources
// and attach ICOS resources, the record blocks of a recording resource, and commands that are
// too short or name what the board has not.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "line_rig.h"
#include "qboard/voice_firmware.h"

namespace {

// The description is declared first because the context and the voice program are both built from
// it.
struct VoiceRig {
  qboard::BoardDesc desc = LineRig::Desc();
  RecordingContext ctx{desc};
  qboard::VoiceFirmware voice{desc};

  // Sends the words as one packet to a resource and returns whether the voice program took it. A
  // malformed command still counts as taken; false means the resource is not its own.
  bool To(uint32_t resource, const std::vector<uint32_t>& words) {
    std::vector<uint8_t> payload(words.size() * 4);
    if (!words.empty()) std::memcpy(payload.data(), words.data(), payload.size());
    qboard::Packet p{};
    // The size covers the header as well as the payload.
    p.header.size = uint16_t(qboard::kPacketHeaderSize + payload.size());
    p.header.address = resource;
    p.payload = payload;
    return voice.TakePacket(ctx, p);
  }
  void Tick() {
    // The context's tick count moves before the program runs, so the program sees the new tick.
    ++ctx.ticks;
    voice.Tick(ctx);
  }
};

TEST(VoiceFirmware, AnAllocatedResourceRecordsItsCodecBlockByBlock) {
  VoiceRig rig;
  // The low half of the command, 4, matches the four words after it: resource 1, slot 3, then
  // coder 7 in the high byte and decoder 2 in the low byte.
  ASSERT_TRUE(rig.To(qboard::kSwitchResource, {0xCF810004, 1, 0 << 16 | 3, 7 << 8 | 2, 0}));
  const qboard::VoiceResourceState* r = rig.voice.Resource(1);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->allocated);
  EXPECT_EQ(r->slot, 3u);
  EXPECT_EQ(r->coder, 7u);
  EXPECT_EQ(r->decoder, 2u);
  ASSERT_TRUE(rig.To(qboard::kVoiceResourceBase | 1, {0xB1070001}));
  for (int i = 0; i < 6; ++i) rig.Tick();
  ASSERT_EQ(rig.ctx.sent.size(), 2u) << "G.723.1: one block every 3 ticks";
  const auto& block = rig.ctx.sent[1];
  EXPECT_EQ(block.resource, qboard::kVoiceResourceBase | 1);
  // The word is 0x07020001, with the coder in the top byte. The next word is 1 for the second
  // block, so blocks are numbered from 0.
  EXPECT_EQ(block.words[0], 7u << 24 | 0x02u << 16 | 1);
  EXPECT_EQ(block.words[1], 1u);
  // A 24-byte block fills six words after the two leading ones.
  std::vector<uint8_t> data(24);
  std::memcpy(data.data(), block.words.data() + 2, data.size());
  EXPECT_EQ(data, qboard::RecordedBlock(7, 1));

  // Frees resource 1. The three ticks that follow would otherwise bring a third block.
  ASSERT_TRUE(rig.To(qboard::kSwitchResource, {0xCF010001, 1}));
  rig.Tick();
  rig.Tick();
  rig.Tick();
  EXPECT_EQ(rig.ctx.sent.size(), 2u) << "a freed resource records nothing";
}

TEST(VoiceFirmware, TheIcosResourceOfALineIsAttachedAndDetached) {
  VoiceRig rig;
  ASSERT_TRUE(rig.To(qboard::kSwitchResource, {0xCF800004, 2, 0 << 16 | 5, 0, 0x15}));
  ASSERT_TRUE(rig.voice.Icos(2));
  EXPECT_EQ(rig.voice.Icos(2)->mask, 0x15u);
  EXPECT_EQ(rig.voice.Icos(2)->slot, 5u);
  ASSERT_TRUE(rig.To(qboard::kSwitchResource, {0xCF000001, 2}));
  EXPECT_FALSE(rig.voice.Icos(2));
}

TEST(VoiceFirmware, MalformedCommandsAreCountedAndChangeNothing) {
  VoiceRig rig;
  const struct {
    uint32_t resource;
    std::vector<uint32_t> words;
  } bad[] = {
      {qboard::kSwitchResource, {}},
      {qboard::kSwitchResource, {0xCF810004, 1}},                // allocate without its words
      {qboard::kSwitchResource, {0xCF810004, 5000, 0, 0, 0}},    // a resource the board has not
      {qboard::kSwitchResource, {0xCF800004, 999, 0, 0, 1}},     // a line the board has not
      {qboard::kSwitchResource, {0x12345678, 0}},                // no SWITCH command
      {qboard::kVoiceResourceBase | 1, {0xB1020001}},            // not allocated
  };
  // The program takes all of these, so the error shows in the counter and not in the result.
  for (const auto& c : bad) EXPECT_TRUE(rig.To(c.resource, c.words));
  EXPECT_EQ(rig.voice.Stats().badCommands, std::size(bad));
  // Resource 1 exists without being allocated, whereas 999 at the end of the test gives null.
  EXPECT_FALSE(rig.voice.Resource(1)->allocated);

  ASSERT_TRUE(rig.To(qboard::kSwitchResource, {0xCF810004, 1, 0, 0 << 8 | 2, 0}));
  // The word 4000 is the byte count, but the two data words hold only 8 bytes, so nothing is
  // played.
  ASSERT_TRUE(rig.To(qboard::kVoiceResourceBase | 1, {0xC2000001, 2 << 16 | 1, 4000, 1, 2}));  // more bytes than words
  EXPECT_EQ(rig.voice.Resource(1)->blocksPlayed, 0u);
  // With a count of 8 both words are played, lowest byte first: 0x04030201 gives 1, 2, 3, 4.
  ASSERT_TRUE(rig.To(qboard::kVoiceResourceBase | 1, {0xC2000001, 2 << 16 | 1, 8, 0x04030201, 0x08070605}));
  EXPECT_EQ(rig.voice.Resource(1)->played, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // False rather than a counted error, so the caller can offer the packet to the lines.
  EXPECT_FALSE(rig.To(qboard::kLineResourceBase | 2, {0xB5010002})) << "line commands are the lines' own";
  EXPECT_FALSE(rig.voice.Resource(999));
}

}  // namespace
