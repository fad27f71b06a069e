// What the fuzz targets of the DPC's packet dispatchers share: the input read byte by
// byte, loading the driver into the in-process kernel, handing a packet over as the DPC
// does, emptying the board's command rings and closing the fake board at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <qk/clock.h>
#include <qk/dpc.h>
#include <qk/loader.h>
#include <qk/verifier.h>

#include "command_queue.h"
#include "driver_state.h"

extern "C" DRIVER_INITIALIZE DriverEntry;

namespace dpc_fuzz {

// The fuzzer's bytes; zeros once they run out.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  bool More() const { return at < size; }
};

[[noreturn]] inline void Fail(const char* target, const char* what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

// Loads the driver with a virtual clock, DPCs run by hand and a verifier report fatal.
inline void LoadDriver(const char* target, PDRIVER_OBJECT* driver) {
  qk::ClockUseVirtual();
  qk::DpcSetManual(true);
  qk::VerifierSetHandler([](const qk::VerifierReport& report) {
    std::fprintf(stderr, "%s\n", report.Text().c_str());
    std::abort();
  });
  if (qk::LoadDriver(DriverEntry, u"QuillMX", driver) != STATUS_SUCCESS) {
    Fail(target, "the driver does not load");
  }
}

// Hands the packet to the dispatcher as the DPC does: under the board's spin lock, in the
// DPC's context, in a buffer of exactly its bytes (reads beyond it fault). The dispatcher's
// answer.
template <class TDispatch>
auto DispatchAsDpc(ULONG slot, const std::vector<uint8_t>& packet, TDispatch dispatch) {
  const auto copy = std::make_unique<uint8_t[]>(packet.size());
  if (!packet.empty()) {
    std::memcpy(copy.get(), packet.data(), packet.size());
  }
  TBoardSpinLock lock;
  AcquireBoardSpinLock(g_lpMainExt, slot, &lock);
  EnterDpcContext(g_lpMainExt);
  const auto result = dispatch(copy.get(), static_cast<ULONG>(packet.size()));
  LeaveDpcContext(g_lpMainExt);
  ReleaseBoardSpinLock(g_lpMainExt, slot, &lock);
  return result;
}

// Takes every queued packet off the board's command rings; fails with `what` when one is
// not a packet the DPC can take.
inline void DrainRings(const char* target, TBoard& board, const char* what) {
  for (TMemBlock* ring : {&board.mbDpcTmsQueue, &board.mbIoctlTmsQueue}) {
    UCHAR packet[QUEUE_MAX_PACKET_BYTES];
    BOOLEAN bad = FALSE;
    while (dwTakeQueuedPacket(ring, packet, sizeof(packet), &bad) != 0) {
    }
    if (bad || dwGetMemBlockUsed(ring) != 0) {
      Fail(target, what);
    }
  }
}

// Closes the fake board and unloads the driver, whose verifier then checks for leaks.
inline void Finish(const char* target, TBoard& board, PDRIVER_OBJECT* driver) {
  board.dwHandle = QUILLMX_INVALID_HANDLE;
  CloseMemBlock(&board.mbDpcTmsQueue);
  CloseMemBlock(&board.mbIoctlTmsQueue);
  for (TLine& line : board.Lines) {
    CloseMemBlock(&line.mbRecLineBuf);
    CloseMemBlock(&line.mbPlayLineBuf);
  }
  board.dwState = BOARD_STATE_FREE;
  qk::DpcDrain();
  qk::UnloadDriver(*driver);
  if (g_lpMainExt != nullptr) {
    Fail(target, "the driver did not unload");
  }
  qk::VerifierSetHandler({});
  qk::DpcSetManual(false);
  *driver = nullptr;
}

}  // namespace dpc_fuzz
