// HAL register and port access, I/O space, contiguous memory, interrupts and DPCs.
#include <thread>
#include <vector>

#include "board.h"
#include "harness.h"
#include "qk/bus.h"

namespace tk {
namespace {

// One recorded bus access. Reads store 0 as their value, and the defaulted comparison lets a test
// check a whole log at once.
struct Access {
  uint64_t offset;
  unsigned width;
  uint64_t value;
  bool write;
  bool operator==(const Access&) const = default;
};

// Logs accesses in order and answers each read with the same 64-bit pattern, whatever the width.
// The caller's result therefore shows the truncation: one byte gives 0x88, two give 0x7788.
class RecordingRegion : public qk::BusRegion {
 public:
  uint64_t Read(uint64_t offset, unsigned width) override {
    log.push_back({offset, width, 0, false});
    return 0x1122334455667788ull;
  }
  void Write(uint64_t offset, unsigned width, uint64_t value) override { log.push_back({offset, width, value, true}); }
  std::vector<Access> log;
};

PHYSICAL_ADDRESS Physical(uint64_t address) {
  PHYSICAL_ADDRESS p;
  p.QuadPart = static_cast<LONGLONG>(address);
  return p;
}

class HalTest : public KernelTest {};

TEST_F(HalTest, RegisterAndPortAccessesReachTheRegionAtTheirExactWidth) {
  RecordingRegion region;
  ASSERT_TRUE(qk::BusMapRegion(qk::BusSpace::Memory, 0xE0000000, 0x1000, &region));
  // The second range would start at 0xE0000800, inside the first one, which ends at 0xE0000FFF.
  EXPECT_FALSE(qk::BusMapRegion(qk::BusSpace::Memory, 0xE0000800, 0x1000, &region)) << "overlap refused";
  // The mapping starts 0x10 into the region, so base + 1 must reach the region as offset 0x11.
  auto* base = static_cast<volatile UCHAR*>(MmMapIoSpace(Physical(0xE0000010), 0x100, MmNonCached));
  ASSERT_NE(base, nullptr);

  EXPECT_EQ(READ_REGISTER_UCHAR(base + 1), 0x88);
  EXPECT_EQ(READ_REGISTER_USHORT(reinterpret_cast<volatile USHORT*>(base + 2)), 0x7788);
  EXPECT_EQ(READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(base + 4)), 0x55667788u);
  EXPECT_EQ(READ_REGISTER_ULONG64(reinterpret_cast<volatile ULONG64*>(base + 8)), 0x1122334455667788ull);
  WRITE_REGISTER_USHORT(reinterpret_cast<volatile USHORT*>(base + 6), 0xBEEF);
  ULONG words[3] = {1, 2, 3};
  // The register buffer form steps through addresses: base + 0x20 is offset 0x30, followed by 0x34
  // and 0x38.
  WRITE_REGISTER_BUFFER_ULONG(reinterpret_cast<volatile ULONG*>(base + 0x20), words, 3);
  std::vector<Access> expected = {{0x11, 1, 0, false},       {0x12, 2, 0, false},      {0x14, 4, 0, false},
                                  {0x18, 8, 0, false},       {0x16, 2, 0xBEEF, true},  {0x30, 4, 1, true},
                                  {0x34, 4, 2, true},        {0x38, 4, 3, true}};
  EXPECT_EQ(region.log, expected);

  RecordingRegion ports;
  ASSERT_TRUE(qk::BusMapRegion(qk::BusSpace::Port, 0x300, 0x10, &ports));
  USHORT in[3];
  // Port 0x302 is offset 2 of the range at 0x300, and all three reads are expected there.
  READ_PORT_BUFFER_USHORT(reinterpret_cast<PUSHORT>(0x302), in, 3);
  WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(0x30F), 0x5A);
  std::vector<Access> portExpected = {{2, 2, 0, false}, {2, 2, 0, false}, {2, 2, 0, false}, {0xF, 1, 0x5A, true}};
  EXPECT_EQ(ports.log, portExpected) << "a port buffer form moves every element through the one port";
  EXPECT_EQ(READ_PORT_ULONG(reinterpret_cast<PULONG>(0x400)), 0xFFFFFFFFu) << "no device answers: all ones";

  MmUnmapIoSpace(const_cast<UCHAR*>(base), 0x100);
  // The regions are locals that the bus refers to, so they are unmapped before the test returns.
  qk::BusUnmapRegion(qk::BusSpace::Memory, 0xE0000000);
  qk::BusUnmapRegion(qk::BusSpace::Port, 0x300);
}

TEST_F(HalTest, UnclaimedBusMemoryReadsAllOnesAndStaleAddressesAreReported) {
  // No region is mapped at this address. Mapping it still succeeds, and only the reads show that
  // no device is there.
  auto* reg = static_cast<volatile ULONG*>(MmMapIoSpace(Physical(0xE8000000), 0x10, MmNonCached));
  EXPECT_EQ(READ_REGISTER_ULONG(reg), 0xFFFFFFFFu);
  MmUnmapIoSpace(const_cast<ULONG*>(reg), 0x10);
  // Neither the unclaimed read nor the unmapping may report anything, so the one report that
  // follows belongs to the stale read.
  EXPECT_TRUE(Reports().empty());
  READ_REGISTER_ULONG(reg);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].check, qk::VerifierCheck::IoSpaceFault);
  EXPECT_EQ(Reports()[0].routine, "READ_REGISTER_ULONG");
  ClearReports();
}

TEST_F(HalTest, MappedIoSpaceFaultsOnARawDereference) {
  // The threadsafe style starts the test binary anew for the child process, which avoids forking
  // while other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto* reg = static_cast<volatile ULONG*>(MmMapIoSpace(Physical(0xE9000000), 0x10, MmNonCached));
  // The mapped address is meant for the register routines only. The volatile read keeps the
  // compiler from dropping the access.
  EXPECT_DEATH({ (void)*reg; }, "");
  MmUnmapIoSpace(const_cast<ULONG*>(reg), 0x10);
}

TEST_F(HalTest, ContiguousMemoryHasPhysicalAddressesThatBusMastersReach) {
  PHYSICAL_ADDRESS highest = Physical(0xFFFFFFFF);
  auto* memory = static_cast<UCHAR*>(MmAllocateContiguousMemory(8192, highest));
  ASSERT_NE(memory, nullptr);
  uint64_t physical = static_cast<uint64_t>(MmGetPhysicalAddress(memory).QuadPart);
  EXPECT_NE(physical, 0u);
  EXPECT_EQ(physical % PAGE_SIZE, 0u);
  // The block must end below 4 GB, in line with the highest address passed to the allocation.
  EXPECT_LT(physical + 8192, 0x100000000ull);
  EXPECT_EQ(static_cast<uint64_t>(MmGetPhysicalAddress(memory + 100).QuadPart), physical + 100);

  // Four bytes include the terminator, so the string comparison through the CPU pointer ends
  // inside the written data.
  ASSERT_TRUE(qk::BusWritePhysical(physical + 4, "abc", 4));
  EXPECT_STREQ(reinterpret_cast<char*>(memory + 4), "abc");
  memory[8190] = 0x42;
  UCHAR tail[2];
  // 8190 + 2 ends exactly at 8192 and is allowed; starting at 8191 would need one byte beyond the
  // block.
  ASSERT_TRUE(qk::BusReadPhysical(physical + 8190, tail, 2));
  EXPECT_EQ(tail[0], 0x42);
  EXPECT_FALSE(qk::BusReadPhysical(physical + 8191, tail, 2)) << "past the allocation";
  // Mapping physical memory that belongs to a contiguous block gives back the block's own virtual
  // address.
  EXPECT_EQ(MmMapIoSpace(Physical(physical + 16), 4, MmCached), memory + 16);

  auto* second = static_cast<UCHAR*>(MmAllocateContiguousMemory(4096, highest));
  uint64_t secondPhysical = static_cast<uint64_t>(MmGetPhysicalAddress(second).QuadPart);
  EXPECT_TRUE(secondPhysical >= physical + 8192 || secondPhysical + 4096 <= physical) << "ranges do not overlap";
  MmFreeContiguousMemory(memory);
  MmFreeContiguousMemory(second);
  EXPECT_FALSE(qk::BusReadPhysical(physical, tail, 1));
}

// Context shared by ProbeIsr and ProbeDpc. Clearing claim makes the ISR decline the interrupt;
// clearing acknowledge makes it claim the interrupt but leave the line asserted.
struct IsrProbe {
  explicit IsrProbe(TestBoard* b) : board(b) {}
  TestBoard* board;
  PKINTERRUPT interrupt = nullptr;
  KDPC dpc{};
  int isrRuns = 0;
  int dpcRuns = 0;
  KIRQL isrIrql = 0;
  KIRQL dpcIrql = 0;
  std::thread::id isrThread;
  bool claim = true;
  bool acknowledge = true;
};

// Records the run before deciding, so declined interrupts are counted too. It returns FALSE when
// told not to claim or when the board has nothing pending; otherwise it takes one event off the
// board and queues the DPC.
BOOLEAN ProbeIsr(PKINTERRUPT, PVOID context) {
  auto* p = static_cast<IsrProbe*>(context);
  p->isrRuns++;
  p->isrIrql = KeGetCurrentIrql();
  p->isrThread = std::this_thread::get_id();
  if (!p->claim || !p->board->Pending()) return FALSE;
  // The value written does not matter: the board takes off one event per status write and lowers
  // the line when the count reaches zero.
  if (p->acknowledge) p->board->Write(kTkRegStatus, 4, 0);
  KeInsertQueueDpc(&p->dpc, nullptr, nullptr);
  return TRUE;
}

VOID ProbeDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto* p = static_cast<IsrProbe*>(context);
  p->dpcRuns++;
  p->dpcIrql = KeGetCurrentIrql();
}

class InterruptTest : public KernelTest {
 protected:
  // The DPC is initialized before connecting, because the ISR may queue it as soon as it is
  // connected. The interrupt keeps the probe's address as its context, so the probe must stay
  // alive until the test disconnects.
  void Connect(IsrProbe& probe, ULONG vector, BOOLEAN shared = TRUE) {
    KeInitializeDpc(&probe.dpc, ProbeDpc, &probe);
    ASSERT_EQ(IoConnectInterrupt(&probe.interrupt, ProbeIsr, &probe, nullptr, vector, 7, 7, LevelSensitive, shared,
                                 1, FALSE),
              STATUS_SUCCESS);
  }
};

TEST_F(InterruptTest, RaisedLineRunsTheIsrAtDeviceIrqlAndQueuesTheDpcOnce) {
  TestBoard board(40);
  IsrProbe probe(&board);
  Connect(probe, 40);
  // Each Raise is acknowledged by its own ISR run before the next one. No DPC is drained in
  // between, so five runs leave one queue entry.
  for (int i = 0; i < 5; ++i) board.Raise();
  EXPECT_EQ(probe.isrRuns, 5);
  EXPECT_EQ(probe.isrIrql, 7);
  EXPECT_EQ(probe.isrThread, std::this_thread::get_id()) << "the ISR runs on the asserting thread";
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  EXPECT_EQ(qk::DpcQueued(), 1u) << "a queued DPC is not queued again";
  EXPECT_EQ(qk::DpcDrain(), 1u);
  EXPECT_EQ(probe.dpcRuns, 1);
  EXPECT_EQ(probe.dpcIrql, DISPATCH_LEVEL);
  IoDisconnectInterrupt(probe.interrupt);
}

TEST_F(InterruptTest, IsrRunsAgainWhileTheLineStaysAssertedAndStopsWhenNobodyClaimsIt) {
  TestBoard board(41);
  IsrProbe probe(&board);
  Connect(probe, 41);
  // The pending count goes 3, 2, 1, 0 with one ISR run for each step.
  board.Raise(3);
  EXPECT_EQ(probe.isrRuns, 3) << "one acknowledge per run, the line drops after the third";
  probe.claim = false;
  board.Raise();
  EXPECT_EQ(probe.isrRuns, 4) << "an unclaimed line is not serviced again";
  EXPECT_EQ(board.Pending(), 1);
  IoDisconnectInterrupt(probe.interrupt);
  // Runs the queued DPC while the probe that holds it still exists; the drain in TearDown would
  // come too late.
  qk::DpcDrain();
}

TEST_F(InterruptTest, SharedLinesRunEveryIsrAndExclusiveConnectionsAreRefused) {
  TestBoard board(42);
  IsrProbe first(&board), second(&board);
  // The first ISR declines, so the event is acknowledged only if the second one is called as well.
  first.claim = false;
  Connect(first, 42);
  Connect(second, 42);
  IsrProbe third(&board);
  KeInitializeDpc(&third.dpc, ProbeDpc, &third);
  // Asks for vector 42 without sharing while two shared connections hold it.
  EXPECT_EQ(IoConnectInterrupt(&third.interrupt, ProbeIsr, &third, nullptr, 42, 7, 7, LevelSensitive, FALSE, 1, FALSE),
            STATUS_INVALID_PARAMETER);
  board.Raise();
  EXPECT_EQ(first.isrRuns, 1);
  EXPECT_EQ(second.isrRuns, 1);
  IoDisconnectInterrupt(first.interrupt);
  IoDisconnectInterrupt(second.interrupt);
  qk::DpcDrain();
}

struct SyncContext {
  TestBoard* board;
  IsrProbe* probe;
  int runsInside;
};

// Called with the interrupt lock held. It copies the ISR count right after raising the line, which
// shows whether the ISR got in before the lock was released.
BOOLEAN RaiseInside(PVOID context) {
  auto* c = static_cast<SyncContext*>(context);
  c->board->Raise();
  c->runsInside = c->probe->isrRuns;
  return TRUE;
}

TEST_F(InterruptTest, InterruptRaisedUnderTheInterruptLockRunsWhenTheLockIsReleased) {
  TestBoard board(43);
  IsrProbe probe(&board);
  Connect(probe, 43);
  // The -1 tells a routine that never ran from one that saw zero ISR runs.
  SyncContext context{&board, &probe, -1};
  EXPECT_TRUE(KeSynchronizeExecution(probe.interrupt, RaiseInside, &context));
  EXPECT_EQ(context.runsInside, 0) << "masked while the lock is held";
  // The line was still asserted at the release, so the ISR has run by the time
  // KeSynchronizeExecution returns.
  EXPECT_EQ(probe.isrRuns, 1);
  IoDisconnectInterrupt(probe.interrupt);
  qk::DpcDrain();
}

TEST_F(InterruptTest, AnIsrThatNeverClearsItsLineIsReportedAsAStorm) {
  TestBoard board(44);
  IsrProbe probe(&board);
  // The ISR will claim each interrupt without lowering the line, so servicing ends only when the
  // storm is detected.
  probe.acknowledge = false;
  Connect(probe, 44);
  board.Raise();
  ASSERT_FALSE(Reports().empty());
  EXPECT_EQ(Reports()[0].check, qk::VerifierCheck::InterruptStorm);
  ClearReports();
  IoDisconnectInterrupt(probe.interrupt);
  qk::DpcDrain();
}

}  // namespace
}  // namespace tk
