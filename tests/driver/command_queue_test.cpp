// The board command queue: opcode classes and line translation, the packets it frames, the
// ring it chooses, a full ring, and the monitor's copies.
#include <quill/command_word.h>
#include <quill/hpi_header.h>
#include <quill/log_records.h>

#include "board_checks.h"
#include "command_queue.h"
#include "driver_fixture.h"

namespace qmx {
namespace {

constexpr ULONG kSlot = 1;
constexpr ULONG kSwitchId = 0x0581800A;
constexpr ULONG kVoiceId = 0x05706005;

struct Packet {
  THPIHdr header{};
  std::vector<ULONG> payload;
};

class CommandQueueTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    main_ = OpenOk(u"\\\\.\\QUILLMX");
    FakeOpenBoard(kSlot, {process_});
    TBoard& b = Board();
    b.dwMaxLines = 8;
    b.dwSwitchID = kSwitchId;
    b.bH100Present = 1;
    b.dwH100LineCount = 8;  // interface lines 8..15
    b.dwVoiceResourceID[5] = kVoiceId;
    const BYTE kinds[8] = {LINE_KIND_FXS, LINE_KIND_FXO, LINE_KIND_FXS, LINE_KIND_E1TS,
                           LINE_KIND_E1TS, LINE_KIND_E1TS, LINE_KIND_FXS, LINE_KIND_FXOM};
    for (ULONG i = 0; i < 8; ++i) {
      b.Lines[i].bKind = kinds[i];
      // The address carries the line number in its last digit, so a packet's address tells which
      // line it was sent to.
      b.Lines[i].dwAddressID = 0x05301000 + i;
      b.Lines[i].dwVoiceResource = QUILLMX_NO_LINE;
    }
    b.Lines[1].dwVoiceResource = 5;
    b.Lines[2].dwVoiceResource = 2000;  // beyond the board's table: no resource
    tsInfo_ = {6, 0x05304003, 0, 0};
    b.Lines[3].lpE1TsInfo = &tsInfo_;  // line 4 has no entry; line 5 is its own real line
    b.Lines[5].dwOwnRealLine = 1;
  }
  void TearDown() override {
    Close(main_);
    DriverTest::TearDown();
  }

  TBoard& Board() { return MainExt()->Boards[kSlot]; }

  NTSTATUS Put(ULONG line, std::vector<ULONG> words) {
    return dwPutCmdToBoardQueue(MainExt(), kSlot, line, words.data(), static_cast<ULONG>(words.size()));
  }

  // The packets waiting in a ring, taken the way the DPC takes them.
  std::vector<Packet> Take(TMemBlock* ring) {
    std::vector<Packet> packets;
    // Runs until the ring gives length 0, so it also empties the ring for the next case.
    for (;;) {
      UCHAR buffer[QUEUE_MAX_PACKET_BYTES];
      BOOLEAN bad = FALSE;
      const ULONG length = dwTakeQueuedPacket(ring, buffer, sizeof(buffer), &bad);
      EXPECT_FALSE(bad);
      if (length == 0) {
        return packets;
      }
      Packet packet;
      std::memcpy(&packet.header, buffer, sizeof(packet.header));
      EXPECT_EQ(packet.header.Size, length);
      // The payload is what Size leaves after the 12-byte header: a packet of 20 bytes has two
      // words.
      packet.payload.resize((length - HPI_HEADER_SIZE) / 4);
      std::memcpy(packet.payload.data(), buffer + HPI_HEADER_SIZE, packet.payload.size() * 4);
      packets.push_back(packet);
    }
  }
  std::vector<Packet> TakeIoctl() { return Take(&Board().mbIoctlTmsQueue); }

  qk::UserFile* main_ = nullptr;
  TE1TsInfo tsInfo_{};
};

TEST_F(CommandQueueTest, OpcodeClassesTranslateLinesAndChooseTheAddress) {
  // address is the expected target before the slot is put in. An empty queued means that nothing
  // may be in the ring, either because of a refusal or, with 0x93000000, because the command is
  // dropped with success.
  struct Case {
    const char* name;
    ULONG line;
    std::vector<ULONG> words;
    NTSTATUS status;
    std::vector<ULONG> queued;  // the payload, when queued
    ULONG address;
  };
  const ULONG line6 = 0x05301006;
  const ULONG h100 = 8 + 3;  // an H.100 interface line
  const Case cases[] = {
      {"pass", 2, {0xB5010002}, STATUS_SUCCESS, {0xB5010002}, 0x05301002},
      {"pass keeps an E1 line", 3, {0xD1000003}, STATUS_SUCCESS, {0xD1000003}, 0x05301003},
      {"real line of an E1 time slot", 3, {0x88010003}, STATUS_SUCCESS, {0x88010006}, 0x05301003},
      {"E1 time slot without entry", 4, {0x88010004}, STATUS_ILLEGAL_FUNCTION, {}, 0},
      {"E1 time slot that is its own real line", 5, {0x88010005}, STATUS_SUCCESS, {0x88010005}, 0x05301005},
      {"analogue line is its own real line", 7, {0xD2F00007}, STATUS_SUCCESS, {0xD2F00007}, 0x05301007},
      {"real line beyond the lines", 8, {0x88010008}, STATUS_ILLEGAL_FUNCTION, {}, 0},
      {"voice resource", 1, {0xC7070001, 9}, STATUS_SUCCESS, {0xC7070005, 9}, kVoiceId},
      {"no voice resource", 0, {0xC7070000}, STATUS_ILLEGAL_FUNCTION, {}, 0},
      {"voice resource beyond the table", 2, {0xB3040002}, STATUS_ILLEGAL_FUNCTION, {}, 0},
      {"switch pass", 0, {0x89010000}, STATUS_SUCCESS, {0x89010000}, kSwitchId},
      {"second word", 6, {0xC8000002, 3, 5}, STATUS_SUCCESS, {0xC8000002, 6, 5}, line6},
      {"second word out of range", 6, {0xC8000002, 70000, 5}, STATUS_ILLEGAL_FUNCTION, {}, 0},
      {"second word, switch", 0, {0x86000001, 3}, STATUS_SUCCESS, {0x86000001, 6}, kSwitchId},
      {"second word, H.100 interface line", 0, {0x86000001, h100}, STATUS_SUCCESS, {0x86000001, h100}, kSwitchId},
      {"second word beyond the interface lines", 0, {0x86000001, 16}, STATUS_ILLEGAL_FUNCTION, {}, 0},
      {"resource allocation passes", 0, {0xCF810004, 700, 1, 2, 0}, STATUS_SUCCESS, {0xCF810004, 700, 1, 2, 0},
       kSwitchId},
      {"resource release passes", 0, {0xCF010001, 700}, STATUS_SUCCESS, {0xCF010001, 700}, kSwitchId},
      {"ICOS attach", 0, {0xCF800004, 3, 0x10002, 0, 0x81}, STATUS_SUCCESS, {0xCF800004, 6, 0x10002, 0, 0x81},
       kSwitchId},
      {"third word", 0, {0x85000002, 9, 3}, STATUS_SUCCESS, {0x85000002, 9, 6}, kSwitchId},
      {"third word out of range", 0, {0x85000002, 9, 300}, STATUS_ILLEGAL_FUNCTION, {}, 0},
      {"link line to voice", 0, {0xCA000003, 0, 3, 2u << 14 | 1}, STATUS_SUCCESS, {0xCA000003, 0, 6, 0x8005},
       kSwitchId},
      {"link keeps the endpoint kind", 0, {0xCB000003, 0, 1u << 14 | 3, 6}, STATUS_SUCCESS,
       {0xCB000003, 0, 1u << 14 | 6, 6}, kSwitchId},
      {"link from a higher kind", 0, {0xCA000003, 0, 3u << 14 | 7, 2}, STATUS_SUCCESS,
       {0xCA000003, 0, 3u << 14 | 7, 2}, kSwitchId},
      {"link to a higher kind", 0, {0xCA000003, 0, 2, 3u << 14 | 7}, STATUS_ILLEGAL_FUNCTION, {}, 0},
      {"link from a line beyond the lines", 0, {0xCA000003, 0, 0x3FFF, 2}, STATUS_ILLEGAL_FUNCTION, {}, 0},
      {"link to a voice line beyond the lines", 0, {0xCA000003, 0, 2, 2u << 14 | 300}, STATUS_ILLEGAL_FUNCTION,
       {}, 0},
      {"link to a line without voice", 0, {0xCA000003, 0, 2, 2u << 14 | 0}, STATUS_ILLEGAL_FUNCTION, {}, 0},
      {"dropped", 0, {0x93000000}, STATUS_SUCCESS, {}, 0},
      {"too few words, second word", 6, {0xC8000002}, STATUS_INVALID_PARAMETER, {}, 0},
      {"too few words, third word", 0, {0x85000002, 9}, STATUS_INVALID_PARAMETER, {}, 0},
      {"too few words, link", 0, {0xCA000003, 0, 3}, STATUS_INVALID_PARAMETER, {}, 0},
      {"no words", 0, {}, STATUS_INVALID_PARAMETER, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Put(c.line, c.words), c.status);
    std::vector<Packet> packets = TakeIoctl();
    if (c.queued.empty()) {
      EXPECT_TRUE(packets.empty());
      continue;
    }
    ASSERT_EQ(packets.size(), 1u);
    const Packet& p = packets[0];
    EXPECT_EQ(p.payload, c.queued);
    EXPECT_EQ(p.header.Size, HPI_HEADER_SIZE + 4 * c.queued.size());
    EXPECT_EQ(p.header.bClass, HPI_CLASS_LINE);
    EXPECT_EQ(p.header.bSubClass, HPI_SUBCLASS_NONE);
    // The low 28 bits of the address stay and the slot goes into the top four: 0x05301002 on slot
    // 1 becomes 0x15301002.
    EXPECT_EQ(p.header.dwAddress, (c.address & 0x0FFFFFFF) | kSlot << 28);
    // The second address keeps 24 bits and gets 0x0B above them: 0x05301002 becomes 0x0B301002,
    // and with slot 1 0x1B301002.
    EXPECT_EQ(p.header.dwAddress2, ((c.address & 0x00FFFFFF) | 0x0B000000) | kSlot << 28);
  }
  EXPECT_EQ(Board().Lines[1].VoiceAddressID, kVoiceId) << "refreshed from the board's table";
  EXPECT_EQ(MainExt()->dwDeviceErrorState, 0u) << "translation failures do not fail the board";
  EXPECT_EQ(dwGetMemBlockUsed(&Board().mbDpcTmsQueue), 0u);
}

TEST_F(CommandQueueTest, RefusedBatchesSetTheDeviceErrorState) {
  struct Case {
    std::vector<ULONG> words;
    ULONG debug;
  };
  // Exactly the longest batch allowed, used again at the end to show that the limit itself is
  // accepted; tooLong is one word more.
  std::vector<ULONG> longest(QUEUE_MAX_BATCH_WORDS, 7);
  longest[0] = 0xC1000000;
  std::vector<ULONG> tooLong = longest;
  tooLong.push_back(7);
  std::vector<ULONG> longer(512, 7);
  longer[0] = 0xC1000000;
  const Case cases[] = {
      {{0x90010002}, DEBUG_CODE_UNKNOWN_OPCODE},
      {{0x00000000}, DEBUG_CODE_UNKNOWN_OPCODE},
      {tooLong, DEBUG_CODE_BATCH_TOO_LONG},
      {longer, DEBUG_CODE_BATCH_TOO_LONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.size());
    // Cleared per row; otherwise the state set by one refusal would satisfy the check of the next.
    MainExt()->dwDeviceErrorState = 0;
    EXPECT_EQ(Put(2, c.words), STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(MainExt()->dwDeviceErrorState, QUEUE_ERROR_STATE);
    EXPECT_EQ(MainExt()->dwDebug, c.debug);
    // dwPack keeps the first word of the refused batch as it was passed in.
    EXPECT_EQ(MainExt()->dwPack, c.words[0]);
    EXPECT_TRUE(TakeIoctl().empty());
  }
  MainExt()->dwDeviceErrorState = 0;
  ASSERT_EQ(Put(2, longest), STATUS_SUCCESS);
  std::vector<Packet> packets = TakeIoctl();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].header.Size, QUEUE_MAX_PACKET_BYTES);
  EXPECT_EQ(packets[0].payload, longest);
}

TEST_F(CommandQueueTest, PacketsWithoutAnAddressAreNotQueued) {
  // An address of 0 means there is no target, for a line and for the switch alike; without the
  // refusal the packet would carry nothing but the slot number.
  Board().Lines[6].dwAddressID = 0;
  EXPECT_EQ(Put(6, {0xB5010006}), STATUS_ILLEGAL_FUNCTION);
  Board().dwSwitchID = 0;
  EXPECT_EQ(Put(0, {0x89010000}), STATUS_ILLEGAL_FUNCTION);
  const ULONG payload[] = {0x11223344};
  EXPECT_EQ(__QueueCommand(MainExt(), kSlot, nullptr, 0, payload, 4, QUEUE_CLASS_LINE, QUEUE_ADDRESS_DIRECT, 0, 4),
            STATUS_ILLEGAL_FUNCTION);
  EXPECT_EQ(__QueueCommand(MainExt(), kSlot, nullptr, 0x123, payload, 4, QUEUE_CLASS_LINE, QUEUE_ADDRESS_INTERFACE,
                           0, 4),
            STATUS_ILLEGAL_FUNCTION)
      << "an interface address needs a line";
  // 9 is no known kind of address, so even a nonzero address is refused.
  EXPECT_EQ(__QueueCommand(MainExt(), kSlot, nullptr, 0x123, payload, 4, QUEUE_CLASS_LINE, 9, 0, 4),
            STATUS_ILLEGAL_FUNCTION);
  EXPECT_TRUE(TakeIoctl().empty());
}

TEST_F(CommandQueueTest, QueueCommandFramesClassesAndPadsPayloads) {
  const UCHAR bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  ASSERT_EQ(__QueueCommand(MainExt(), kSlot, nullptr, 0x00ABCDEF, bytes, sizeof(bytes), QUEUE_CLASS_OSCILLOSCOPE,
                           QUEUE_ADDRESS_DIRECT, 0, 4),
            STATUS_SUCCESS);
  // Same class and kind of address as the packet before, but the second byte is 0, and this packet
  // is expected without HPI_SUBCLASS_OSCILLOSCOPE_DIRECT.
  const UCHAR zeroSecond[] = {0x01, 0x00, 0x07, 0x00};
  ASSERT_EQ(__QueueCommand(MainExt(), kSlot, nullptr, 0x00ABCDEF, zeroSecond, sizeof(zeroSecond),
                           QUEUE_CLASS_OSCILLOSCOPE, QUEUE_ADDRESS_DIRECT, 0, 4),
            STATUS_SUCCESS);
  // The address argument is 0 and does not count: an interface address is taken from the line
  // record, here 0x05301002.
  ASSERT_EQ(__QueueCommand(MainExt(), kSlot, &Board().Lines[2], 0, bytes, 4, QUEUE_CLASS_E1, QUEUE_ADDRESS_INTERFACE,
                           2, 3),
            STATUS_SUCCESS);
  ASSERT_EQ(__QueueCommand(MainExt(), kSlot, nullptr, 0x99, bytes, 4, QUEUE_CLASS_ISDNM, QUEUE_ADDRESS_DIRECT, 0, 4),
            STATUS_SUCCESS);
  std::vector<Packet> packets = TakeIoctl();
  ASSERT_EQ(packets.size(), 4u);
  EXPECT_EQ(packets[0].header.Size, 20u) << "5 bytes take two words";
  EXPECT_EQ(packets[0].header.bClass, HPI_CLASS_OSCILLOSCOPE);
  EXPECT_EQ(packets[0].header.bSubClass, HPI_SUBCLASS_OSCILLOSCOPE_DIRECT);
  // Bytes are packed from the low end and the rest of the last word is 0: 01 02 03 04 becomes
  // 0x04030201, and the lone 05 becomes 0x00000005. The size is 12 + 8 = 20.
  EXPECT_EQ(packets[0].payload, (std::vector<ULONG>{0x04030201, 0x00000005}));
  EXPECT_EQ(packets[1].header.bSubClass, HPI_SUBCLASS_NONE);
  EXPECT_EQ(packets[2].header.bClass, HPI_CLASS_E1);
  EXPECT_EQ(packets[2].header.dwAddress, 0x05301002u | kSlot << 28);
  EXPECT_EQ(packets[3].header.bClass, HPI_CLASS_ISDNM);

  // One byte over the limit. With the empty payload further down it marks both ends of the
  // accepted range.
  std::vector<UCHAR> tooLong(QUEUE_MAX_PAYLOAD_BYTES + 1);
  EXPECT_EQ(__QueueCommand(MainExt(), kSlot, nullptr, 1, tooLong.data(), static_cast<ULONG>(tooLong.size()),
                           QUEUE_CLASS_LINE, QUEUE_ADDRESS_DIRECT, 0, 4),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(__QueueCommand(MainExt(), kSlot, nullptr, 1, bytes, 0, QUEUE_CLASS_LINE, QUEUE_ADDRESS_DIRECT, 0, 4),
            STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(TakeIoctl().empty());
}

TEST_F(CommandQueueTest, TheRingFollowsTheCallersContextNotItsIrql) {
  ASSERT_EQ(Put(0, {0x89010000}), STATUS_SUCCESS);
  {
    // A request path that queues under the board's spin lock keeps the 'Ioctl' ring.
    TBoardSpinLock lock;
    // The lock raises the IRQL to DISPATCH_LEVEL, the same level a DPC runs at, so a choice of
    // ring by IRQL would go wrong here.
    AcquireBoardSpinLock(MainExt(), kSlot, &lock);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    EXPECT_EQ(Put(0, {0x89020000}), STATUS_SUCCESS);
    ReleaseBoardSpinLock(MainExt(), kSlot, &lock);
  }
  // This mark, and not the level, sends the command to mbDpcTmsQueue; it must be taken back before
  // the next request-path command.
  EnterDpcContext(MainExt());
  EXPECT_EQ(Put(0, {0x89030000}), STATUS_SUCCESS);
  LeaveDpcContext(MainExt());

  std::vector<Packet> ioctl = TakeIoctl();
  ASSERT_EQ(ioctl.size(), 2u);
  EXPECT_EQ(ioctl[0].payload[0], 0x89010000u);
  EXPECT_EQ(ioctl[1].payload[0], 0x89020000u);
  std::vector<Packet> dpc = Take(&Board().mbDpcTmsQueue);
  ASSERT_EQ(dpc.size(), 1u);
  EXPECT_EQ(dpc[0].payload[0], 0x89030000u);
}

TEST_F(CommandQueueTest, AFullRingRefusesWholePacketsAndTakesMoreOnceDrained) {
  TMemBlock* ring = &Board().mbIoctlTmsQueue;
  // One-word packets of 16 bytes: the ring keeps one byte free, and a header is staged only
  // as long as its payload fits behind it.
  ULONG queued = 0;
  NTSTATUS status;
  // The low word numbers the packets; the mask keeps a count above 0xFFFF from running into the
  // opcode.
  while ((status = Put(0, {0x89000000 | (queued & 0xFFFF)})) == STATUS_SUCCESS) {
    ++queued;
  }
  EXPECT_EQ(status, STATUS_DEVICE_BUSY);
  // One byte stays free and the last header needs 12, so a ring of 4096 bytes would take (4096 - 1
  // - 12) / 16 = 255 packets.
  EXPECT_EQ(queued, (COMMAND_RING_SIZE - 1 - 12) / 16);
  EXPECT_EQ(dwGetMemBlockUsed(ring), queued * 16);
  // dwSize + 1 lies past any position in the ring and is the mark for nothing staged.
  EXPECT_EQ(ring->dwStaged, ring->dwSize + 1) << "the refused packet's header is not left staged";

  UCHAR buffer[64];
  BOOLEAN bad;
  ASSERT_EQ(dwTakeQueuedPacket(ring, buffer, sizeof(buffer), &bad), 16u);
  EXPECT_EQ(Put(0, {0x89000000 | 0xFFFF}), STATUS_SUCCESS);
  std::vector<Packet> packets = TakeIoctl();
  ASSERT_EQ(packets.size(), queued);
  // The first packet is gone, so entry i carries number i + 1, and the one added after it was
  // taken comes last.
  for (ULONG i = 0; i + 1 < queued; ++i) {
    ASSERT_EQ(packets[i].payload[0], 0x89000000 | ((i + 1) & 0xFFFF));
  }
  EXPECT_EQ(packets.back().payload[0], 0x8900FFFFu);
}

TEST_F(CommandQueueTest, AStagedHeaderStaysInvisibleUntilItsPayloadIsCommitted) {
  TMemBlock* ring = &Board().mbIoctlTmsQueue;
  THPIHdr header{16, HPI_CLASS_LINE, 0, 0x1000, 0x0B001000};
  const ULONG word = 0x89010000;
  UCHAR buffer[64];
  BOOLEAN bad;
  // The last argument tells staging from committing: 0 writes the bytes without showing them to
  // the reader, 1 publishes them with what was staged before.
  ASSERT_EQ(_dwWriteMemBlock(ring, &header, sizeof(header), 0), sizeof(header));
  EXPECT_EQ(dwGetMemBlockUsed(ring), 0u);
  EXPECT_EQ(dwTakeQueuedPacket(ring, buffer, sizeof(buffer), &bad), 0u);
  EXPECT_FALSE(bad);
  ASSERT_EQ(_dwWriteMemBlock(ring, &word, sizeof(word), 1), sizeof(word));
  EXPECT_EQ(dwTakeQueuedPacket(ring, buffer, sizeof(buffer), &bad), 16u);
  EXPECT_EQ(std::memcmp(buffer + 12, &word, 4), 0);
}

TEST_F(CommandQueueTest, TheConsumerTakesOnlyWholeSoundPackets) {
  TMemBlock* ring = &Board().mbIoctlTmsQueue;
  UCHAR buffer[QUEUE_MAX_PACKET_BYTES];
  BOOLEAN bad;
  ASSERT_EQ(Put(0, {0xC1000000, 1, 2, 3}), STATUS_SUCCESS);
  // The packet takes 12 + 4 * 4 = 28 bytes, so a 27-byte buffer is one short. That is the caller's
  // limit and no damage to the ring, hence bad stays FALSE.
  EXPECT_EQ(dwTakeQueuedPacket(ring, buffer, 27, &bad), 0u) << "a packet that does not fit stays";
  EXPECT_FALSE(bad);
  EXPECT_EQ(dwTakeQueuedPacket(ring, buffer, 28, &bad), 28u);

  // 0 is less than a header, and the other three claim more than the 16 bytes that are in the
  // ring.
  const USHORT sizes[] = {0, 2048, 3000, 40};  // 40: more than the ring holds
  for (USHORT size : sizes) {
    SCOPED_TRACE(size);
    // The refused packet is still in the ring from the round before and would be read first.
    EmptyMemBlock(ring);
    THPIHdr header{size, 0, 0, 1, 1};
    const ULONG word = 0;
    _dwWriteMemBlock(ring, &header, sizeof(header), 0);
    _dwWriteMemBlock(ring, &word, sizeof(word), 1);
    EXPECT_EQ(dwTakeQueuedPacket(ring, buffer, sizeof(buffer), &bad), 0u);
    EXPECT_TRUE(bad);
    EXPECT_EQ(dwGetMemBlockUsed(ring), 16u) << "a bad packet is left where it is";
  }
}

// The DPC takes a ring's packets in one step: every whole one that fits, in order, across the
// ring's end; the one that does not fit stays, and a bad one after sound ones stops the take.
TEST_F(CommandQueueTest, TheConsumerTakesEveryWholePacketThatFitsInOneStep) {
  TMemBlock* ring = &Board().mbIoctlTmsQueue;
  UCHAR buffer[4 * QUEUE_MAX_PACKET_BYTES] = {};
  BOOLEAN bad = TRUE;
  const ULONG kPacket = 28;  // header and four words
  const ULONG kNearEnd = (ring->dwSize - 40) / 4 * 4;
  const std::vector<UCHAR> filler(kNearEnd, 0);
  ASSERT_NE(_dwWriteMemBlock(ring, filler.data(), kNearEnd, 1), 0u);
  ASSERT_EQ(ReadMemBlock(ring, nullptr, kNearEnd, TRUE), kNearEnd);  // the next packets wrap
  for (ULONG n = 0; n < 3; ++n) ASSERT_EQ(Put(0, {0xC1000000, n, 2, 3}), STATUS_SUCCESS);
  ASSERT_EQ(dwTakeQueuedPackets(ring, buffer, 2 * kPacket + kPacket - 1, &bad), 2 * kPacket);
  EXPECT_FALSE(bad);
  for (ULONG n = 0; n < 2; ++n) {
    ULONG word = 0;
    std::memcpy(&word, buffer + n * kPacket + HPI_HEADER_SIZE + 4, 4);
    EXPECT_EQ(word, n);
  }
  EXPECT_EQ(dwGetMemBlockUsed(ring), kPacket) << "the packet that did not fit stays";

  THPIHdr header{0, 0, 0, 1, 1};
  const ULONG word = 0;
  _dwWriteMemBlock(ring, &header, sizeof(header), 0);
  _dwWriteMemBlock(ring, &word, sizeof(word), 1);
  EXPECT_EQ(dwTakeQueuedPackets(ring, buffer, sizeof(buffer), &bad), kPacket);
  EXPECT_TRUE(bad);
  EXPECT_EQ(dwGetMemBlockUsed(ring), 16u) << "the bad packet is left where it is";
}

TEST_F(CommandQueueTest, RealLinesAreBoundedByTheBoardsLines) {
  TBoard& b = Board();
  ULONG real = 0;
  // 8 lines of the board and 8 H.100 interface lines make 0 to 15 the valid range, so 16 is the
  // first one refused.
  EXPECT_EQ(dwGetRealLineNumber(&b, 15, &real), STATUS_SUCCESS);
  EXPECT_EQ(dwGetRealLineNumber(&b, 16, &real), STATUS_ILLEGAL_FUNCTION);
  EXPECT_EQ(dwGetRealLineNumber(&b, 0xFFFF, &real), STATUS_ILLEGAL_FUNCTION);
  EXPECT_EQ(dwGetRealLineNumber(&b, 0xFFFFFFFF, &real), STATUS_ILLEGAL_FUNCTION);
  b.bH100Present = 0;
  EXPECT_EQ(dwGetRealLineNumber(&b, 8, &real), STATUS_ILLEGAL_FUNCTION);
  b.dwMaxLines = 300;  // a corrupt count never reaches beyond the line records
  EXPECT_EQ(dwGetRealLineNumber(&b, 299, &real), STATUS_ILLEGAL_FUNCTION);
}

TEST_F(CommandQueueTest, EachPacketIsCopiedToTheMonitorOnceWithItsMinor) {
  qk::UserFile* monitor = OpenOk(u"\\\\.\\QUILLMX_MONITOR");
  // Takes what the monitor gets on opening, so the later read holds just the records of this test.
  Read(monitor, 65536)->Wait();  // the inventory
  ASSERT_EQ(Put(2, {0xB5010002}), STATUS_SUCCESS);
  // The copy includes the header: 3 header words and 1 payload word make 4, and the command word
  // sits at index 3.
  EXPECT_EQ(Board().dwLastIoctlCommandWords, 4u);
  EXPECT_EQ(Board().adwLastIoctlCommand[3], 0xB5010002u);
  ASSERT_EQ(Put(1, {0xC7070001}), STATUS_SUCCESS);
  ASSERT_EQ(Put(0, {0x89010000}), STATUS_SUCCESS);
  const ULONG isdnm[] = {0x12345678, 0x9ABCDEF0};
  ASSERT_EQ(__QueueCommand(MainExt(), kSlot, nullptr, 0x44, isdnm, sizeof(isdnm), QUEUE_CLASS_ISDNM,
                           QUEUE_ADDRESS_DIRECT, 0, 4),
            STATUS_SUCCESS);
  ASSERT_EQ(Put(1, {0xC2000003, 0x00010001, 0, 0}), STATUS_SUCCESS);  // play data: not copied
  const ULONG voiceBlock[] = {0x07AA01BB};
  // Queued, but the list of expected records has no entry for it, unlike the ISDNM packet sent the
  // same way.
  ASSERT_EQ(__QueueCommand(MainExt(), kSlot, nullptr, 0x44, voiceBlock, 4, QUEUE_CLASS_LINE, QUEUE_ADDRESS_DIRECT,
                           0, 4),
            STATUS_SUCCESS);
  EXPECT_EQ(Put(0, {0xC2000001, 0}), STATUS_ILLEGAL_FUNCTION) << "play data without a resource, silently";
  // This refusal is reported: a text record, then the command as it was passed in, 1 word long
  // with no header in front.
  EXPECT_EQ(Put(0, {0xC7070000}), STATUS_ILLEGAL_FUNCTION);

  qk::UserCompletion read = Read(monitor, 65536)->Wait();
  struct Seen {
    ULONG major, minor, board, line, words;
    std::string text;
  };
  std::vector<Seen> seen;
  for (size_t at = 0; at + sizeof(TLogMessageHeader) <= read.data.size();) {
    TLogMessageHeader h;
    std::memcpy(&h, read.data.data() + at, sizeof(h));
    // A length of 0 would leave at where it is, and the loop would never end.
    ASSERT_GE(h.dwLenInBytes, sizeof(h));
    const char* payload = reinterpret_cast<const char*>(read.data.data() + at + sizeof(h));
    // 44 bytes are taken off for the record header, so words counts what follows it; for text
    // records it is not compared.
    seen.push_back({h.dwMajor, h.dwMinor, h.dwBoard, h.dwLine, (h.dwLenInBytes - 44) / 4,
                    h.dwMajor == LOG_MAJOR_TEXT ? std::string(payload) : std::string()});
    at += h.dwLenInBytes;
  }
  ASSERT_EQ(seen.size(), 6u);
  const Seen expected[] = {
      {LOG_MAJOR_COMMAND, LOG_MINOR_INTERFACE_COMMAND, kSlot, 2, 4, ""},
      {LOG_MAJOR_COMMAND, LOG_MINOR_VOICE_COMMAND, kSlot, 1, 4, ""},
      {LOG_MAJOR_COMMAND, LOG_MINOR_SWITCH_COMMAND, kSlot, 0, 4, ""},
      {LOG_MAJOR_COMMAND, LOG_MINOR_ISDNM_COMMAND, kSlot, 0, 5, ""},
      {LOG_MAJOR_TEXT, 0, 0, 0, 0,
       "ERROR>'dwPutCmdToBoardQueue': Cannot get real voice resource number by 'dwGetVoiceResNumberForCommand'"},
      {LOG_MAJOR_COMMAND, LOG_MINOR_VOICE_COMMAND, kSlot, 0, 1, ""},
  };
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].major, expected[i].major);
    EXPECT_EQ(seen[i].minor, expected[i].minor);
    EXPECT_EQ(seen[i].board, expected[i].board);
    EXPECT_EQ(seen[i].line, expected[i].line);
    if (seen[i].major == LOG_MAJOR_TEXT) {
      EXPECT_EQ(seen[i].text, expected[i].text);
    } else {
      EXPECT_EQ(seen[i].words, expected[i].words);
    }
  }
  Close(monitor);
}

TEST(PackBytesToDwords, FillsByteLanesAndKeepsTheOthers) {
  // The index 3 counts bytes, so 1 lands in the top byte of words[0], bytes 2 to 5 fill words[1]
  // from the low end, and words[2] stays as it was.
  ULONG words[3] = {0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC};
  const UCHAR bytes[] = {1, 2, 3, 4, 5};
  PackBytesToDwords(words, 3, bytes, sizeof(bytes));
  EXPECT_EQ(words[0], 0x01AAAAAAu);
  EXPECT_EQ(words[1], 0x05040302u);
  EXPECT_EQ(words[2], 0xCCCCCCCCu);
}

}  // namespace
}  // namespace qmx
