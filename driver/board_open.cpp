#include "board_open.h"

#include <HDMA.h>
#include <quill/load_image.h>

#include "board_checks.h"
#include "board_hdma.h"
#include "board_lifetime.h"
#include "board_open_steps.h"
#include "board_receipts.h"
#include "board_slots.h"
#include "caller_records.h"
#include "conferences.h"
#include "e1_config.h"
#include "h100_bus.h"
#include "isdn_stream_device.h"
#include "monitor_log.h"
#include "pnp_device.h"
#include "pnp_power.h"
#include "process_context.h"
#include "tracer_device.h"
#include "tsp_control.h"
#include "voice_devices.h"

namespace {

// The texts in which the two open requests differ.
struct TOpenTexts {
  PCSTR lpszForPort;
  PCSTR lpszNoFreeHandle;
  PCSTR lpszLoader;
  PCSTR lpszCheckImage;
  PCSTR lpszLoadError;
  PCSTR lpszInitError;
  PCSTR lpszBoardNumber;
  PCSTR lpszDeviceNumber;
  PCSTR lpszMemory;
  PCSTR lpszLineOpen;
  PCSTR lpszCalculate;
  PCSTR lpszVoice;
  PCSTR lpszH100Mode;
  PCSTR lpszStarted;
};

constexpr TOpenTexts kOpenTexts{
    "DEBUG> 'dwIoctlOpenBoard' for %08X",
    "dwIoctlOpenBoard> Error call 'dwGetFreeHandle' for BasePort= %08X",
    "dwIoctlOpenBoard> Loader base address= %p, Size= %d",
    "dwIoctlOpenBoard> ERROR! Check image error",
    "ERROR>'dwIoctlOpenBoard'. Device load error.",
    "ERROR>'dwIoctlOpenBoard'. Device init error.",
    "ERROR>'dwIoctlOpenBoard'.'HDMA_GetBoardNumber' return error=%d",
    "INFO>'dwIoctlOpenBoard'.DeviceNumber= %0X(Hex), %d(Dec)",
    "ERROR>'dwIoctlOpenBoard'. Memory allocation error. Block number=%d, size=%d",
    "ERROR>'dwIoctlOpenBoard'. Line open error. Line=%d",
    "ERROR>'dwIoctlOpenBoard'. Calculate resource error.",
    "ERROR>'dwIoctlOpenBoard'. Create voice resources error!",
    "ERROR>'dwIoctlOpenBoard'.'dwSetH100BoardMode' call error.",
    "INFO>'dwIoctlOpenBoard'. Board started successfully for '_DeviceQuillIo_'. Handle=%d",
};

constexpr TOpenTexts kOpenExTexts{
    "DEBUG>'dwIoctlOpenBoardEx'. Try open for %08X",
    "ERROR>'dwIoctlOpenBoardEx'.No free board handle.",
    "INFO>'dwIoctlOpenBoardEx'. Loader base address= %p, Size= %d",
    "ERROR>'dwIoctlOpenBoardEx'. Check image error.",
    "ERROR>'dwIoctlOpenBoardEx'. Device load error.",
    "ERROR>'dwIoctlOpenBoardEx'. Device init error.",
    "ERROR>'dwIoctlOpenBoardEx'.'HDMA_GetBoardNumber' return error=%d",
    "INFO>'dwIoctlOpenBoardEx'.DeviceNumber=%0X(Hex),%d(Dec)",
    "ERROR>'dwIoctlOpenBoardEx'. Memory allocation error. Block number=%d, size=%d",
    "ERROR>'dwIoctlOpenBoardEx'. Line open error. Line=%d",
    "ERROR>'dwIoctlOpenBoardEx'. Calculate resource error.",
    "ERROR>'dwIoctlOpenBoardEx'. Create voice resources error!",
    "ERROR>'dwIoctlOpenBoardEx'.'dwSetH100BoardMode' call error.",
    "INFO>'dwIoctlOpenBoard'. Board started successfully for '_DeviceQuillIo'. Handle=%d",
};

// One open request as both forms give it.
struct TOpenRequest {
  const TOpenTexts* lpTexts;
  BOOLEAN blInlineImage;  // the image is in the system buffer (IOCTL_OPEN_BOARD_EX)
  // On the inline path lpImage stays 0, since dwTakeImage returns before looking at it.
  TOpenBoardParams64 Params;
  const UCHAR* lpbImage;  // the driver's copy, or the system buffer's image
  PUCHAR lpbImageCopy;    // freed when the open ends
  TProcessContext* lpContext;
  // Built here rather than in the request's buffer, because on the inline path that buffer still
  // holds the image while the board is being loaded.
  TOpenBoardResult Result;
  ULONG dwSlot;
  BOOLEAN blAttached;     // a running board took the caller
};

// Passes the status through, so that a failing step can record its trace code and return in one
// statement. The field is shared by the whole driver and keeps only the latest code.
NTSTATUS dwStepFailed(TMainExt* lpMainExt, ULONG dwTrace, NTSTATUS dwStatus) {
  __atomic_store_n(&lpMainExt->dwLoadTrace, dwTrace, __ATOMIC_RELAXED);
  return dwStatus;
}

void FillResult(const TBoard* lpBoard, ULONG dwSlot, TOpenBoardResult* lpResult) {
  lpResult->dwBoardHandle = dwSlot;
  lpResult->dwDeviceNumber = lpBoard->DeviceNumber;
  lpResult->dwImageVersion = lpBoard->ImageVersion;
  lpResult->dwResourceMode = lpBoard->dwResourceMode;
  lpResult->dwLineCount = lpBoard->dwMaxLines;
  lpResult->dwVoiceResourceCount = lpBoard->dwVoiceResourceCount;
  for (ULONG i = 0; i < QUILLMX_MAX_LINES; ++i) {
    // Entries past the board's last line are set to 0: with 4 lines, entries 0 to 3 carry their
    // kinds and the rest are 0.
    lpResult->bLineKind[i] = i < lpBoard->dwMaxLines ? lpBoard->Lines[i].bKind : 0;
  }
}

// Step 2's second half: the board runs already.
NTSTATUS dwAttachToRunningBoard(TMainExt* lpMainExt, TOpenRequest* lpOpen, ULONG dwSlot) {
  const TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  // Only the pure direct-I/O state is refused. The other running states, including running with
  // direct I/O, take a further process.
  if (lpBoard->dwState == BOARD_STATE_DIRECT_IO) {
    return dwStepFailed(lpMainExt, LOAD_TRACE_DIRECT_IO_ONLY, STATUS_DEVICE_BUSY);
  }
  LogDeviceTypeName(lpBoard->dwBoardType);
  const NTSTATUS dwStatus = dwDeviceAddProcessContext(lpMainExt, dwSlot, lpOpen->lpContext);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStepFailed(lpMainExt, LOAD_TRACE_ATTACH_RUNNING, dwStatus);
  }
  // Read from the live board, so a second caller gets the values of the image already loaded; the
  // image in its own request is neither checked nor loaded.
  FillResult(lpBoard, dwSlot, &lpOpen->Result);
  lpOpen->dwSlot = dwSlot;
  lpOpen->blAttached = TRUE;
  return STATUS_SUCCESS;
}

// A slot is free only when its handle is invalid and its state is free. A board under construction
// has an invalid handle but a running state, so it is not handed out again. The caller holds the
// board-table mutex until PrepareSlot has set that state, or two opens could pick the same slot.
ULONG dwGetFreeHandle(const TMainExt* lpMainExt) {
  for (ULONG i = 0; i < QUILLMX_MAX_BOARDS; ++i) {
    if (__atomic_load_n(&lpMainExt->Boards[i].dwHandle, __ATOMIC_ACQUIRE) == QUILLMX_INVALID_HANDLE &&
        lpMainExt->Boards[i].dwState == BOARD_STATE_FREE) {
      return i;
    }
  }
  return QUILLMX_MAX_BOARDS;
}

// Step 5: the slot zeroed under its spin lock, still hidden (handle 0xFFFF), state 2.
void PrepareSlot(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwPnpIndex, ULONG dwBoardType) {
  RetireLineVoiceDevices(lpMainExt, dwSlot);
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  TBoardSpinLock BoardLock;
  AcquireBoardSpinLock(lpMainExt, dwSlot, &BoardLock);
  RtlZeroMemory(lpBoard, sizeof(*lpBoard));
  lpBoard->dwHandle = QUILLMX_INVALID_HANDLE;
  lpBoard->dwState = BOARD_STATE_RUNNING;
  lpBoard->lpMainExt = lpMainExt;
  lpBoard->dwPciIndex = dwPnpIndex;
  lpBoard->dwBoardType = dwBoardType;
  InitBoardConferences(lpBoard);
  ReleaseBoardSpinLock(lpMainExt, dwSlot, &BoardLock);
}

// Steps 8 to 10: the image the open works from, read once.
NTSTATUS dwTakeImage(TMainExt* lpMainExt, TOpenRequest* lpOpen, ULONG dwPnpIndex) {
  if (lpOpen->blInlineImage) {
    SetPnpDevicePowerState(lpMainExt, dwPnpIndex, PowerDeviceD0);
    return STATUS_SUCCESS;
  }
  // An empty image is turned away before the board is powered up. The inline form needs no such
  // test here, as its pointer is set by dwIoctlOpenBoardEx.
  if (lpOpen->Params.lpImage == 0 || lpOpen->Params.dwImageSize == 0) {
    LogPrintf("dwIoctlOpenBoard> ERROR! Incorrect user image buffer. DataPtr== 0 or DataSize==0");
    return dwStepFailed(lpMainExt, LOAD_TRACE_NO_IMAGE, STATUS_NOT_MAPPED_DATA);
  }
  SetPnpDevicePowerState(lpMainExt, dwPnpIndex, PowerDeviceD0);
  // From here on the steps read the driver's copy, so the process can't change the image between
  // the label check and the load. dwPublishBoard frees the copy on the way to success, dwOpenBoard
  // after an earlier failure.
  lpOpen->lpbImageCopy = lpCopyUserImage(lpOpen->Params.lpImage, lpOpen->Params.dwImageSize);
  if (lpOpen->lpbImageCopy == nullptr) {
    LogPrintf("dwIoctlOpenBoard> ERROR! Error lock memory for user image buffer");
    return dwStepFailed(lpMainExt, LOAD_TRACE_LOCK_IMAGE, STATUS_NOT_MAPPED_DATA);
  }
  lpOpen->lpbImage = lpOpen->lpbImageCopy;
  return STATUS_SUCCESS;
}

// Steps 11 to 15: the DSP loaded and started, its receipts read, its factory number.
NTSTATUS dwStartDsp(TMainExt* lpMainExt, TOpenRequest* lpOpen, UCHAR* lpbLineKinds) {
  const ULONG dwSlot = lpOpen->dwSlot;
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  const TOpenTexts& Texts = *lpOpen->lpTexts;
  const ULONG dwImageSize = lpOpen->Params.dwImageSize;
  // The label is compared with the board type before the image goes to the DSP, so an image for
  // another type fails without a load.
  if (!NT_SUCCESS(dwCheckImageLabel(lpBoard->dwBoardType, lpOpen->lpbImage, dwImageSize))) {
    LogPrintf(Texts.lpszCheckImage);
    return dwStepFailed(lpMainExt, LOAD_TRACE_IMAGE_LABEL, STATUS_NOT_MAPPED_DATA);
  }
  NTSTATUS dwStatus = dwLoadBoardImage(lpMainExt, dwSlot, lpOpen->lpbImage, dwImageSize, lpOpen->Params.dwSdramTest,
                                       lpOpen->Params.dwDspType);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf(Texts.lpszLoadError);
    return dwStepFailed(lpMainExt, LOAD_TRACE_LOAD_DSP, dwStatus);
  }
  // Remembered on the board because the weights themselves can be loaded only after the board
  // configuration has been unpacked below.
  lpBoard->bWeightsFromImage = dwCheckImageWeights(lpOpen->lpbImage, dwImageSize);
  dwGetTspVersionFromLoader(lpOpen->lpbImage, dwImageSize, &lpBoard->Tsp.dwTspVersion);
  lpBoard->dwH100Lines = lpOpen->Params.dwH100Lines;
  dwStatus = _UnpackBrdConfigQvt(lpMainExt, dwSlot, lpbLineKinds);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf(Texts.lpszInitError);
    return dwStepFailed(lpMainExt, LOAD_TRACE_BOARD_INIT, dwStatus);
  }
  if (lpBoard->bWeightsFromImage) {
    dwLoadWeightsFromImage(lpBoard, lpOpen->lpbImage, dwImageSize);
  }
  LogAllTmsWeights(lpBoard);
  FlushTracer(lpMainExt);
  FlushMonitorLog();
  uint32_t u32Number = 0;
  const uint32_t u32Error = HDMA_GetBoardNumber(dwSlot, &u32Number);
  if (u32Error != HDMAERROR_SUCCESS) {
    LogPrintf(Texts.lpszBoardNumber, u32Error);
    // Uses the same trace code as a failed configuration unpack; the log text tells the two apart.
    return dwStepFailed(lpMainExt, LOAD_TRACE_BOARD_INIT, STATUS_IO_DEVICE_ERROR);
  }
  lpBoard->DeviceNumber = u32Number;
  LogPrintf(Texts.lpszDeviceNumber, u32Number, u32Number);
  return STATUS_SUCCESS;
}

// Steps 16 to 19: command rings, line records, resource mode, voice devices (board-table
// mutex held, let go while the devices are made).
NTSTATUS dwBuildBoard(TMainExt* lpMainExt, TOpenRequest* lpOpen, const UCHAR* lpbLineKinds) {
  const ULONG dwSlot = lpOpen->dwSlot;
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  const TOpenTexts& Texts = *lpOpen->lpTexts;
  TMemBlock* aRings[] = {&lpBoard->mbDpcTmsQueue, &lpBoard->mbIoctlTmsQueue};
  for (ULONG i = 0; i < 2; ++i) {
    if (dwOpenMemBlock(aRings[i], COMMAND_RING_SIZE) == 0) {
      LogPrintf(Texts.lpszMemory, i, COMMAND_RING_SIZE);
      return dwStepFailed(lpMainExt, LOAD_TRACE_COMMAND_RINGS, STATUS_NO_MEMORY);
    }
  }
  for (ULONG i = 0; i < lpBoard->dwMaxLines; ++i) {
    const NTSTATUS dwStatus = dwInitLine(lpBoard, i, lpbLineKinds[i]);
    if (!NT_SUCCESS(dwStatus)) {
      LogPrintf(Texts.lpszLineOpen, i);
      return dwStepFailed(lpMainExt, LOAD_TRACE_LINE_INIT + i, dwStatus);
    }
  }
  NTSTATUS dwStatus = dwCalculateBoardResource(lpMainExt, dwSlot);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf(Texts.lpszCalculate);
    return dwStepFailed(lpMainExt, LOAD_TRACE_RESOURCE_CALC, dwStatus);
  }
  // Device objects are made at PASSIVE_LEVEL, so the board-table mutex is let go meanwhile.
  // The slot stays hidden and taken (state 2), and the lifetime lock keeps every other open
  // and close out until this one ends.
  ExReleaseFastMutex(&lpMainExt->fmBoardTable);
  dwStatus = dwCreateLineVoiceDevices(lpMainExt, dwSlot);
  ExAcquireFastMutex(&lpMainExt->fmBoardTable);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf(Texts.lpszVoice);
    return dwStepFailed(lpMainExt, LOAD_TRACE_VOICE_DEVICES, dwStatus);
  }
  return STATUS_SUCCESS;
}

// Steps 20 to 22: the caller attached, the E1 signalling named.
NTSTATUS dwAttachNewBoard(TMainExt* lpMainExt, TOpenRequest* lpOpen) {
  const ULONG dwSlot = lpOpen->dwSlot;
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  // Stored ahead of the last steps, not after them: a later failure here or in dwPublishBoard
  // overwrites it with its own code.
  __atomic_store_n(&lpMainExt->dwLoadTrace, LOAD_TRACE_OK, __ATOMIC_RELAXED);
  lpBoard->dwNoResetOnClose = lpOpen->Params.dwNoResetOnClose;
  lpBoard->Tsp.dwNoCheck = lpOpen->Params.dwIgnoreWeights != 0 ? 1 : 0;
  NTSTATUS dwStatus = dwDeviceAddProcessContext(lpMainExt, dwSlot, lpOpen->lpContext);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf("ERROR>'dwIoctlOpenBoard'.'dwDeviceAddProcessContext' call error.");
    return dwStepFailed(lpMainExt, LOAD_TRACE_PROCESS_CONTEXT, dwStatus);
  }
  if (lpBoard->dwE1ChannelCount != 0) {
    // The signalling is determined from the image, so this has to happen before dwPublishBoard
    // frees the copy. Boards without E1 channels skip it.
    dwStatus = dwDetermineE1STS(lpOpen->lpbImage, lpOpen->Params.dwImageSize, &lpBoard->dwE1Signalling);
    if (!NT_SUCCESS(dwStatus)) {
      LogPrintf("ERROR>'dwIoctlOpenBoard'.'dwDetermineE1STS' call error.");
      return dwStepFailed(lpMainExt, LOAD_TRACE_E1_SIGNALLING_LABEL, dwStatus);
    }
  }
  return STATUS_SUCCESS;
}

BOOLEAN blOtherH100MasterExists(const TMainExt* lpMainExt, ULONG dwSlot) {
  for (ULONG i = 0; i < QUILLMX_MAX_BOARDS; ++i) {
    const TBoard& Board = lpMainExt->Boards[i];
    // The handle is read with acquire order before the H.100 fields, matching the release store in
    // dwPublishBoard, so a board counted here has its fields filled in. The board being opened is
    // left out, since it is published by now and would otherwise be able to count itself.
    if (i != dwSlot && __atomic_load_n(&Board.dwHandle, __ATOMIC_ACQUIRE) != QUILLMX_INVALID_HANDLE &&
        Board.bH100Present && Board.bH100Master) {
      return TRUE;
    }
  }
  return FALSE;
}

// Step 24 (board's fast mutex held): the board's H.100 mode and terminator. A board whose
// user disabled H.100 takes the slave mode, so that it never drives the bus clock.
NTSTATUS dwSetH100Defaults(TMainExt* lpMainExt, TOpenRequest* lpOpen) {
  const ULONG dwSlot = lpOpen->dwSlot;
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  // Nothing is sent from here for a board without H.100, or when the request itself named a mode,
  // which dwPublishBoard has already copied into dwH100Mode.
  if (!lpBoard->bH100Present || lpBoard->dwH100Mode != 0) {
    return STATUS_SUCCESS;
  }
  const BOOLEAN blEnabled = lpOpen->Params.dwH100Enable != 0;
  // With H.100 enabled, the first such board becomes master and a later one slave while that
  // master is open, which keeps two boards from both being made clock master. For example, with
  // slot 0 open as master, a board opened in slot 1 gets H100_MODE_SLAVE.
  const ULONG dwMode =
      !blEnabled || blOtherH100MasterExists(lpMainExt, dwSlot) ? H100_MODE_SLAVE : H100_MODE_MASTER;
  if (!NT_SUCCESS(dwSetH100BoardMode(lpMainExt, dwSlot, dwMode))) {
    LogPrintf(lpOpen->lpTexts->lpszH100Mode);
    return dwStepFailed(lpMainExt, LOAD_TRACE_H100_BOARD_MODE, STATUS_IO_DEVICE_ERROR);
  }
  if (!blEnabled) {
    // Cleared only after the slave mode has been sent. From then on the board no longer counts as
    // an H.100 board in the master search, and its terminator is not touched.
    lpBoard->bH100Present = 0;
    lpBoard->bH100Master = 0;
    LogPrintf("DEBUG>'dwIoctlOpenBoard'. H.100 disable by user.");
    return STATUS_SUCCESS;
  }
  if (!NT_SUCCESS(dwSetH100Terminator(lpMainExt, dwSlot, lpOpen->Params.dwH100Terminator != 0))) {
    LogPrintf("ERROR>'dwIoctlOpenBoard'.'dwSetH100Terminator' call error.");
    return dwStepFailed(lpMainExt, LOAD_TRACE_H100_TERMINATOR, STATUS_IO_DEVICE_ERROR);
  }
  return STATUS_SUCCESS;
}

// Step 25 (board's fast mutex held).
NTSTATUS dwSetE1Defaults(TMainExt* lpMainExt, ULONG dwSlot) {
  if (lpMainExt->Boards[dwSlot].dwE1ChannelCount == 0) {
    return STATUS_SUCCESS;
  }
  // Sends the signalling that dwAttachNewBoard found in the image, then the E1 defaults; a failure
  // of the first leaves the second undone.
  NTSTATUS dwStatus = dwSetE1STS(lpMainExt, dwSlot);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf("ERROR>'dwIoctlOpenBoard'.'dwSetE1STS' call error.");
    return dwStepFailed(lpMainExt, LOAD_TRACE_E1_SIGNALLING_CONFIG, dwStatus);
  }
  dwStatus = dwInitE1ByDefault(lpMainExt, dwSlot);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf("ERROR>'dwIoctlOpenBoard'.'dwInitE1ByDefault' call error.");
    return dwStepFailed(lpMainExt, LOAD_TRACE_E1_DEFAULTS, dwStatus);
  }
  return STATUS_SUCCESS;
}

// Steps 23 to 25: the slot published and its defaults sent, under the board's fast mutex
// so that no request writes the board's rings meanwhile.
NTSTATUS dwPublishBoard(TMainExt* lpMainExt, TOpenRequest* lpOpen) {
  const ULONG dwSlot = lpOpen->dwSlot;
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  // The image is no longer needed once the board is built. The pointers are cleared because
  // dwOpenBoard frees lpbImageCopy again at the end, and a stale one would be a double free.
  FreeImageCopy(lpOpen->lpbImageCopy);
  lpOpen->lpbImageCopy = nullptr;
  lpOpen->lpbImage = nullptr;
  // Taken before the handle is stored: a request that finds the new board at once must wait here
  // until the defaults have been sent.
  ExAcquireFastMutex(&lpMainExt->fmBoard[dwSlot]);
  {
    TBoardSpinLock BoardLock;
    AcquireBoardSpinLock(lpMainExt, dwSlot, &BoardLock);
    lpBoard->dwState = BOARD_STATE_RUNNING;
    lpBoard->dwH100Mode = lpOpen->Params.dwH100Mode;
    // The handle is stored last and with release order, so a reader that sees it also sees the
    // finished board. The spin lock is dropped before the defaults are sent, while the fast mutex
    // stays held.
    __atomic_store_n(&lpBoard->dwHandle, dwSlot, __ATOMIC_RELEASE);
    ReleaseBoardSpinLock(lpMainExt, dwSlot, &BoardLock);
  }
  NTSTATUS dwStatus = dwSetH100Defaults(lpMainExt, lpOpen);
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = dwSetE1Defaults(lpMainExt, dwSlot);
  }
  if (!NT_SUCCESS(dwStatus)) {
    // The board is already visible at this point, so the failure is undone here, under the same
    // mutex, and dwOpenBoardLocked doesn't close the slot a second time. The reset option stored
    // by dwAttachNewBoard is cleared first, so that it has no say in closing a failed open.
    DeviceRemoveProcessContext(lpMainExt, dwSlot, lpOpen->lpContext);
    lpBoard->dwNoResetOnClose = 0;
    CloseBoard(lpMainExt, lpBoard);
  }
  ExReleaseFastMutex(&lpMainExt->fmBoard[dwSlot]);
  if (NT_SUCCESS(dwStatus)) {
    // Filled only after the defaults have succeeded; the board-table mutex is still held, so no
    // other open can reuse the slot meanwhile.
    FillResult(lpBoard, dwSlot, &lpOpen->Result);
  }
  return dwStatus;
}

// Steps 5 to 22 on the free slot; a failure leaves the slot to the caller to release.
NTSTATUS dwStartBoardInSlot(TMainExt* lpMainExt, TOpenRequest* lpOpen, ULONG dwPort, ULONG dwPnpIndex,
                            ULONG dwBoardType) {
  const ULONG dwSlot = lpOpen->dwSlot;
  PrepareSlot(lpMainExt, dwSlot, dwPnpIndex, dwBoardType);
  NTSTATUS dwStatus = dwTranslatePciIoParams(lpMainExt, dwSlot);
  if (!NT_SUCCESS(dwStatus)) {
    LogPrintf("dwIoctlOpenBoard> Error call 'dwTranslatePciIoParams' for BasePort= %08X, PciIndex= %d", dwPort,
              dwPnpIndex);
    return dwStepFailed(lpMainExt, LOAD_TRACE_IO_PARAMETERS, dwStatus);
  }
  dwStatus = dwTakeImage(lpMainExt, lpOpen, dwPnpIndex);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  LogPrintf(lpOpen->lpTexts->lpszLoader, lpOpen->lpbImage, lpOpen->Params.dwImageSize);
  LogDeviceTypeName(dwBoardType);
  // Carries the line kinds from the board configuration unpacked in dwStartDsp to the line setup
  // in dwBuildBoard. It starts as zeros, so a line that was not filled in has kind 0.
  UCHAR abLineKinds[QUILLMX_MAX_LINES] = {};
  dwStatus = dwStartDsp(lpMainExt, lpOpen, abLineKinds);
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = dwBuildBoard(lpMainExt, lpOpen, abLineKinds);
  }
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = dwAttachNewBoard(lpMainExt, lpOpen);
  }
  return dwStatus;
}

// Steps 2 to 25 under the board-table mutex.
NTSTATUS dwOpenBoardLocked(TMainExt* lpMainExt, TOpenRequest* lpOpen) {
  const ULONG dwPort = lpOpen->Params.dwBasePort;
  ULONG dwPnpIndex;
  ULONG dwOpenSlot;
  NTSTATUS dwStatus = dwFindBoardByPort(lpMainExt, dwPort, &dwPnpIndex, &dwOpenSlot);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStepFailed(lpMainExt, LOAD_TRACE_NO_PNP_BOARD, dwStatus);
  }
  // A slot number below QUILLMX_MAX_BOARDS means the board on this port is open already; the limit
  // itself means it is not, and a new slot is needed.
  if (dwOpenSlot < QUILLMX_MAX_BOARDS) {
    return dwAttachToRunningBoard(lpMainExt, lpOpen, dwOpenSlot);
  }
  const TPnpExt* lpPnp = lpGetPnpRecord(lpMainExt, dwPnpIndex);
  if (lpPnp == nullptr) {
    LogPrintf("dwIoctlOpenBoard> Error call 'pGetPnpResource' for BasePort= %08X, PciIndex= %d", dwPort, dwPnpIndex);
    return dwStepFailed(lpMainExt, LOAD_TRACE_PNP_RECORD, STATUS_DEVICE_NOT_READY);
  }
  const ULONG dwSlot = dwGetFreeHandle(lpMainExt);
  if (dwSlot >= QUILLMX_MAX_BOARDS) {
    LogPrintf(lpOpen->lpTexts->lpszNoFreeHandle, dwPort);
    return dwStepFailed(lpMainExt, LOAD_TRACE_NO_FREE_HANDLE, STATUS_DEVICE_NOT_READY);
  }
  LogPrintf("dwIoctlOpenBoard> BasePort= %08X, FreeHandle= %d", dwPort, dwSlot);
  lpOpen->dwSlot = dwSlot;
  dwStatus = dwStartBoardInSlot(lpMainExt, lpOpen, dwPort, dwPnpIndex, lpPnp->dwBoardType);
  if (!NT_SUCCESS(dwStatus)) {
    // Covers a failure at any stage of the start, so CloseBoard has to cope with a slot that is
    // only partly built. It is called under the board's fast mutex, as in dwPublishBoard.
    ExAcquireFastMutex(&lpMainExt->fmBoard[dwSlot]);
    CloseBoard(lpMainExt, &lpMainExt->Boards[dwSlot]);
    ExReleaseFastMutex(&lpMainExt->fmBoard[dwSlot]);
    return dwStatus;
  }
  return dwPublishBoard(lpMainExt, lpOpen);
}

NTSTATUS dwOpenBoard(TMainExt* lpMainExt, TIoctlRequest* lpRequest, TOpenRequest* lpOpen) {
  lpOpen->lpContext = lpGetRequestProcessContext(lpRequest->lpIrp);
  LogPrintf(lpOpen->lpTexts->lpszForPort, lpOpen->Params.dwBasePort);
  TBoardLifetime Lifetime(lpMainExt);
  ExAcquireFastMutex(&lpMainExt->fmBoardTable);
  const NTSTATUS dwStatus = dwOpenBoardLocked(lpMainExt, lpOpen);
  ExReleaseFastMutex(&lpMainExt->fmBoardTable);
  FreeImageCopy(lpOpen->lpbImageCopy);
  if (!NT_SUCCESS(dwStatus)) {
    FlushMonitorLog();
    return dwStatus;
  }
  const TBoard* lpBoard = &lpMainExt->Boards[lpOpen->dwSlot];
  if (!lpOpen->blAttached) {
    const ULONG dwVersion = lpBoard->ImageVersion;
    LogPrintf(lpOpen->lpTexts->lpszStarted, lpOpen->dwSlot);
    LogPrintf("INFO>'dwIoctlOpenBoard'. BoardHandle, ImageVersion=%d.%d.%d.%X", dwVersion >> 28,
              (dwVersion >> 24) & 0xF, (dwVersion >> 16) & 0xFF, dwVersion & 0xFFFF);
  }
  if (lpBoard->dwIsdnmLines != 0) {
    PutIsdnStreamBoardRecord(lpMainExt, lpOpen->dwSlot, TRUE);
  }
  FlushMonitorLog();
  RtlCopyMemory(lpRequest->lpBuffer, &lpOpen->Result, sizeof(lpOpen->Result));
  lpRequest->dwInformation = sizeof(lpOpen->Result);
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS dwIoctlOpenBoard(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  if (!lpRequest->bl32BitCaller) {
    LogPrintf("DEBUG> 'dwIoctlOpenBoard' begin...");
  }
  TOpenRequest Open{};
  Open.lpTexts = &kOpenTexts;
  ReadOpenBoardParams(lpRequest, &Open.Params);
  return dwOpenBoard(lpMainExt, lpRequest, &Open);
}

NTSTATUS dwIoctlOpenBoardEx(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  LoadHeaderEx Header;
  RtlCopyMemory(&Header, lpRequest->lpBuffer, sizeof(Header));
  // The image must fill the input exactly behind the header: an input of sizeof(LoadHeaderEx) +
  // 1000 bytes has to announce 1000.
  if (Header.dwLoadSize != lpRequest->dwInputLength - sizeof(LoadHeaderEx)) {
    LogPrintf("ERROR>'dwIoctlOpenBoardEx'.Incorrect LoadHeaderEx.dwLoadSize= %d", Header.dwLoadSize);
    return STATUS_INVALID_PARAMETER;
  }
  TOpenRequest Open{};
  Open.lpTexts = &kOpenExTexts;
  Open.blInlineImage = TRUE;
  Open.Params.dwBasePort = Header.dwBasePort;
  Open.Params.dwImageSize = Header.dwLoadSize;
  Open.Params.dwH100Enable = Header.dwH100Enable;
  Open.Params.dwSdramTest = Header.dwSdramTest;
  Open.Params.dwNoResetOnClose = Header.dwNoResetOnClose;
  Open.Params.dwIgnoreWeights = Header.dwIgnoreWeights;
  Open.Params.dwH100Terminator = Header.dwH100Terminator;
  Open.Params.dwDspType = Header.dwDspType;
  Open.Params.dwH100Mode = Header.dwH100Mode;
  Open.Params.dwH100Lines = Header.dwH100Lines;
  // Points into the request's own buffer, which lives as long as the request, so no copy is made
  // and lpbImageCopy stays null.
  Open.lpbImage = static_cast<const UCHAR*>(lpRequest->lpBuffer) + sizeof(LoadHeaderEx);
  return dwOpenBoard(lpMainExt, lpRequest, &Open);
}
