// Request paths queueing commands for one board while the DPC drains its rings and queues
// commands of its own: every packet arrives whole, once, and in each producer's order.
#include <atomic>
#include <chrono>
#include <thread>

#include <qk/dpc.h>

#include "board_checks.h"
#include "command_queue.h"
#include "driver_fixture.h"

namespace qmx {
namespace {

constexpr ULONG kSlot = 3;
constexpr ULONG kProducers = 4;
constexpr ULONG kBatches = 3000;
// One past the request producers 0 to 3, so the DPC's packets are number 4 and use the last entry
// of next.
constexpr ULONG kDpcProducer = kProducers;  // the DPC's own commands
constexpr ULONG kSwitchId = 0x0581800A;

// Voice-resource release words: to the SWITCH, passed as they are, any length from 2 words.
ULONG FirstWord(ULONG producer) { return 0xCF010000 | producer; }
// Lengths run from 2 to 25 words and start over: sequence 23 gives 25, sequence 24 gives 2. The
// changing length moves the packets' place in the ring.
ULONG BatchWords(ULONG sequence) { return 2 + sequence % 24; }

// The DPC's side of the test. next holds the sequence number expected from each producer, and
// faults counts whatever does not match.
struct Consumer {
  TMainExt* ext = nullptr;
  std::atomic<ULONG> next[kProducers + 1] = {};
  std::atomic<ULONG> faults{0};
  std::atomic<ULONG> dpcQueued{0};
  std::atomic<ULONG> passes{0};

  void Check(const UCHAR* packet, ULONG length) {
    THPIHdr header;
    std::memcpy(&header, packet, sizeof(header));
    ULONG words[QUEUE_MAX_BATCH_WORDS];
    const ULONG count = (length - HPI_HEADER_SIZE) / 4;
    std::memcpy(words, packet + HPI_HEADER_SIZE, count * 4);
    const ULONG producer = words[0] & 0xFFFF;
    if (header.Size != length || header.dwAddress != (kSwitchId | kSlot << 28) || count < 2 ||
        producer > kProducers || words[0] != FirstWord(producer)) {
      ++faults;
      return;
    }
    const ULONG sequence = words[1];
    if (sequence != next[producer] || count != BatchWords(sequence)) {
      ++faults;
    }
    // Words 2 onward are sequence ^ i, so a word from another batch or another place shows up.
    for (ULONG i = 2; i < count; ++i) {
      if (words[i] != (sequence ^ i)) {
        ++faults;
      }
    }
    // Taken from the packet and not counted up, so one lost packet is one fault and does not fail
    // every packet after it.
    next[producer] = sequence + 1;
  }

  void Drain(TMemBlock* ring) {
    UCHAR packet[QUEUE_MAX_PACKET_BYTES];
    BOOLEAN bad = FALSE;
    while (ULONG length = dwTakeQueuedPacket(ring, packet, sizeof(packet), &bad)) {
      Check(packet, length);
    }
    if (bad) {
      ++faults;
    }
  }

  // One pass over the board, as the DPC makes it.
  void Pass() {
    TBoardSpinLock lock;
    AcquireBoardSpinLock(ext, kSlot, &lock);
    // Between Enter and Leave the queue function picks the DPC ring; the spin lock alone would not
    // bring that about.
    EnterDpcContext(ext);
    const ULONG sequence = dpcQueued;
    if (sequence < kBatches) {
      ULONG words[QUEUE_MAX_BATCH_WORDS];
      words[0] = FirstWord(kDpcProducer);
      words[1] = sequence;
      for (ULONG i = 2; i < BatchWords(sequence); ++i) words[i] = sequence ^ i;
      // A refused batch leaves dpcQueued as it was, and the next pass tries the same sequence
      // again.
      if (dwPutCmdToBoardQueue(ext, kSlot, 0, words, BatchWords(sequence)) == STATUS_SUCCESS) {
        ++dpcQueued;
      }
    }
    TBoard* board = &ext->Boards[kSlot];
    Drain(&board->mbDpcTmsQueue);
    Drain(&board->mbIoctlTmsQueue);
    LeaveDpcContext(ext);
    ReleaseBoardSpinLock(ext, kSlot, &lock);
    ++passes;
  }

  static void DpcRoutine(PKDPC, PVOID context, PVOID, PVOID) { static_cast<Consumer*>(context)->Pass(); }
};

class CommandQueueConcurrencyTest : public DriverTest {};

TEST_F(CommandQueueConcurrencyTest, ProducersAndTheDpcKeepEveryPacketWholeAndInOrder) {
  qk::UserFile* main = OpenOk(u"\\\\.\\QUILLMX");
  FakeOpenBoard(kSlot, {process_});
  TBoard& board = MainExt()->Boards[kSlot];
  board.dwSwitchID = kSwitchId;
  // A small 'Ioctl' ring, so that producers also meet it full.
  CloseMemBlock(&board.mbIoctlTmsQueue);
  // The longest packet is 12 + 25 * 4 = 112 bytes, so about 36 of them fill the ring.
  ASSERT_NE(dwOpenMemBlock(&board.mbIoctlTmsQueue, 4096), 0u);

  Consumer consumer;
  consumer.ext = MainExt();
  KDPC dpc;
  KeInitializeDpc(&dpc, Consumer::DpcRoutine, &consumer);
  // Out of manual mode the DPC can run while the producers queue; manual mode is set again once
  // the threads have ended.
  qk::DpcSetManual(false);

  std::atomic<ULONG> busy{0};
  std::vector<std::thread> producers;
  for (ULONG p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      ULONG words[QUEUE_MAX_BATCH_WORDS];
      for (ULONG sequence = 0; sequence < kBatches;) {
        words[0] = FirstWord(p);
        words[1] = sequence;
        for (ULONG i = 2; i < BatchWords(sequence); ++i) words[i] = sequence ^ i;
        TBoard* board = nullptr;
        ASSERT_EQ(dwIoctlLockBoard(MainExt(), kSlot, &board), STATUS_SUCCESS);
        const NTSTATUS status = dwPutCmdToBoardQueue(MainExt(), kSlot, 0, words, BatchWords(sequence));
        IoctlUnlockBoardByPtr(MainExt(), board);
        // The ring was full. The board is already unlocked here, and sequence is not advanced, so
        // the same batch is sent again and the order holds.
        if (status == STATUS_DEVICE_BUSY) {
          ++busy;
          std::this_thread::yield();
          continue;
        }
        ASSERT_EQ(status, STATUS_SUCCESS);
        ++sequence;
      }
    });
  }
  std::atomic<bool> producing{true};
  std::thread dpcs([&] {
    auto done = [&] {
      for (ULONG p = 0; p <= kProducers; ++p) {
        if (consumer.next[p] < kBatches) return false;
      }
      return true;
    };
    // Bounds the wait: with a producer's last packet lost, done() would never turn true.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((producing || !done()) && std::chrono::steady_clock::now() < deadline) {
      KeInsertQueueDpc(&dpc, nullptr, nullptr);
      qk::DpcWaitIdle();
    }
  });
  for (std::thread& producer : producers) {
    producer.join();
  }
  producing = false;
  dpcs.join();
  qk::DpcSetManual(true);

  EXPECT_EQ(consumer.faults, 0u);
  // The <= takes in the DPC as producer 4.
  for (ULONG p = 0; p <= kProducers; ++p) {
    EXPECT_EQ(consumer.next[p], kBatches) << "producer " << p;
  }
  EXPECT_GT(consumer.passes, 1u);
  Close(main);
}

}  // namespace
}  // namespace qmx
