/*
 * Finds the driver's main device by name and works directly on the state in its extension. The
 * reader and the marker both hold the driver's open mutex across their accesses, so the counts of
 * one view belong together. Without the device the running test fails, and neither function
 * touches driver state.
 */
#include "driver_view.h"

#include <gtest/gtest.h>

#include <quill/device_names.h>
#include <qk/object.h>

#include "command_queue.h"
#include "driver_state.h"

namespace qmxsys {
namespace {

// The header spells the value out as a number; this stops the build if the driver's own constant
// differs.
static_assert(kBoardFailureState == QUEUE_ERROR_STATE);

TMainExt* MainExt() {
  PDEVICE_OBJECT device = qk::ObjectFindDevice(QUILLMX_DEVICE_NAME);
  EXPECT_NE(device, nullptr) << "the main device";
  return device != nullptr ? static_cast<TMainExt*>(device->DeviceExtension) : nullptr;
}

}  // namespace

DriverView ReadDriverView() {
  DriverView view;
  TMainExt* lpMainExt = MainExt();
  // The default openCount of -1 tells a missing device from one with no open handles.
  if (lpMainExt == nullptr) return view;
  ExAcquireFastMutex(&lpMainExt->fmOpen);
  view.openCount = lpMainExt->lOpenCount;
  view.errorState = __atomic_load_n(&lpMainExt->dwDeviceErrorState, __ATOMIC_RELAXED);
  for (const TProcessContext& context : lpMainExt->ProcessContexts) {
    view.heldContexts += context.lpProcess != nullptr ? 1 : 0;
  }
  for (const TBoard& board : lpMainExt->Boards) {
    view.openBoards += __atomic_load_n(&board.dwHandle, __ATOMIC_ACQUIRE) != QUILLMX_INVALID_HANDLE ? 1 : 0;
  }
  ExReleaseFastMutex(&lpMainExt->fmOpen);
  return view;
}

void MarkBoardFailure() {
  TMainExt* lpMainExt = MainExt();
  if (lpMainExt == nullptr) return;
  ExAcquireFastMutex(&lpMainExt->fmOpen);
  __atomic_store_n(&lpMainExt->dwDeviceErrorState, kBoardFailureState, __ATOMIC_RELAXED);
  ExReleaseFastMutex(&lpMainExt->fmOpen);
}

}  // namespace qmxsys
