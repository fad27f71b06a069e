/*
 * Takes a board slot through the early stages of open: find the PnP record and any slot already on
 * the port, copy the record's resources and map its memory, check the firmware image, and build
 * line records. The mapping step finds its record through the slot's dwPciIndex, so that must be
 * set first. dwInitLine reads the resource IDs, hardware masks and E1 trunk ranges kept in TBoard,
 * so the resource map must be parsed before any line is built.
 */
#include "board_open_steps.h"

#include <quill/load_image.h>

#include "driver_status.h"
#include "kernel_utils.h"
#include "monitor_log.h"
#include "pnp_device.h"

namespace {

constexpr ULONG kImageTag = 0x49584D51;  // "QMXI" in memory
constexpr ULONG kSignallingSpan = 64;
constexpr ULONG kE1LineBit = 1u << 25;
constexpr ULONG kDefaultLineWord = 1;

BOOLEAN blImageStartsWith(const UCHAR* lpbImage, ULONG dwImageSize, PCSTR lpszLabel) {
  ULONG dwLength = 0;
  while (lpszLabel[dwLength] != '\0') {
    ++dwLength;
  }
  // The length test comes first so that a short image is not read past its end. RtlCompareMemory
  // returns how many leading bytes match, so only a full match equals dwLength. The label's
  // closing null is not compared, and other text may follow.
  return dwImageSize >= dwLength && RtlCompareMemory(lpbImage, lpszLabel, dwLength) == dwLength;
}

BOOLEAN blTextAt(const UCHAR* lpbText, ULONG dwLeft, PCSTR lpszWord) {
  return blImageStartsWith(lpbText, dwLeft, lpszWord);
}

void UnmapFrames(TBoard* lpBoard) {
  for (TMemoryFrame& Frame : lpBoard->Frame) {
    if (Frame.lpMapped != nullptr) {
      MmUnmapIoSpace(Frame.lpMapped, Frame.dwSize);
    }
    // Clearing the record after the unmap lets a second call find lpMapped null and unmap nothing.
    RtlZeroMemory(&Frame, sizeof(Frame));
  }
}

// The E1 trunk whose time-slot range holds the line.
const TE1Line* lpFindTrunkOfLine(const TBoard* lpBoard, ULONG dwLine) {
  for (ULONG a = 0; a < lpBoard->dwE1AtticCount && a < E1_MAX_ATTICS; ++a) {
    const TE1Attic& Attic = lpBoard->E1Attics[a];
    for (ULONG t = 0; t < Attic.dwTrunkCount && t < E1_MAX_TRUNKS_PER_ATTIC; ++t) {
      if (dwLine >= Attic.Lines[t].dwFirstLine && dwLine < Attic.Lines[t].dwEndLine) {
        return &Attic.Lines[t];
      }
    }
  }
  return nullptr;
}

}  // namespace

NTSTATUS dwFindBoardByPort(TMainExt* lpMainExt, ULONG dwPort, PULONG lpdwPnpIndex, PULONG lpdwOpenSlot) {
  *lpdwOpenSlot = QUILLMX_MAX_BOARDS;
  const NTSTATUS dwStatus = dwFindPnpBoardByPort(lpMainExt, dwPort, lpdwPnpIndex);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  for (ULONG i = 0; i < QUILLMX_MAX_BOARDS; ++i) {
    const TBoard& Board = lpMainExt->Boards[i];
    // The handle is loaded with acquire order before the port bases are read, so a slot that is
    // not open is passed over whatever ports it still shows.
    if (__atomic_load_n(&Board.dwHandle, __ATOMIC_ACQUIRE) != QUILLMX_INVALID_HANDLE &&
        (Board.dwPortBase[0] == dwPort || Board.dwPortBase[1] == dwPort)) {
      *lpdwOpenSlot = i;
      break;
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS dwTranslatePciIoParams(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  const TPnpExt* lpPnp = lpGetPnpRecord(lpMainExt, lpBoard->dwPciIndex);
  if (lpPnp == nullptr) {
    return STATUS_INVALID_PARAMETER;
  }
  lpBoard->dwIrq = lpPnp->dwIrq;
  lpBoard->dwBus = lpPnp->dwBus;
  lpBoard->dwBoardType = lpPnp->dwBoardType;
  for (ULONG i = 0; i < 2; ++i) {
    lpBoard->qwRawPort[i] = lpPnp->Port[i].qwStart;
    lpBoard->qwTranslatedPort[i] = lpPnp->qwTranslatedPort[i];
    // The low 32 bits of the raw start, not the translated address, are kept here, because
    // dwFindBoardByPort compares this field with the port the program names.
    lpBoard->dwPortBase[i] = static_cast<ULONG>(lpPnp->Port[i].qwStart);
    lpBoard->dwPortSize[i] = lpPnp->Port[i].dwLength;
  }
  for (ULONG i = 0; i < 2; ++i) {
    // A length of zero means the board has no such frame; it is no error, and the other frame is
    // still mapped.
    if (lpPnp->Memory[i].dwLength == 0) {
      continue;
    }
    PHYSICAL_ADDRESS paTranslated;
    paTranslated.QuadPart = static_cast<LONGLONG>(lpPnp->qwTranslatedMemory[i]);
    TMemoryFrame& Frame = lpBoard->Frame[i];
    Frame.paAddress.QuadPart = static_cast<LONGLONG>(lpPnp->Memory[i].qwStart);
    Frame.dwSize = lpPnp->Memory[i].dwLength;
    // The mapping uses the translated address, while paAddress above keeps the raw one.
    Frame.lpMapped = MmMapIoSpace(paTranslated, Frame.dwSize, MmNonCached);
    if (Frame.lpMapped == nullptr) {
      LogPrintf(i == 0 ? "dwGetPnpTranslatedResources> Error call 'MmMapIoSpace' for dwMemFrameAddr1. "
                         "dwMemFrameAddr1=%p, dwMemFrameSize1=%d"
                       : "dwGetPnpTranslatedResources> Error call 'MmMapIoSpace' for dwMemFrameAddr2. "
                         "dwMemFrameAddr2=%p, dwMemFrameSize2=%d",
                reinterpret_cast<PVOID>(paTranslated.QuadPart), Frame.dwSize);
      // When the second frame fails, the first may already be mapped. This releases it and clears
      // both records, but the IRQ, bus, type and port fields keep their new values.
      UnmapFrames(lpBoard);
      return STATUS_INVALID_PARAMETER;
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS dwCheckImageLabel(ULONG dwBoardType, const UCHAR* lpbImage, ULONG dwImageSize) {
  switch (dwBoardType) {
    case BOARD_TYPE_QUILLMX:
    case BOARD_TYPE_163:
    case BOARD_TYPE_QUILLMW:
      return blImageStartsWith(lpbImage, dwImageSize, LOAD_IMAGE_LABEL_MX) ? STATUS_SUCCESS : STATUS_NOT_MAPPED_DATA;
    case BOARD_TYPE_QUILLMK:
    case BOARD_TYPE_QUILLMR:
      return blImageStartsWith(lpbImage, dwImageSize, LOAD_IMAGE_LABEL_MX64) ? STATUS_SUCCESS
                                                                             : STATUS_NOT_MAPPED_DATA;
    case BOARD_TYPE_QUILLNX:
      // This type passes without a look at the image, so even an empty one is accepted here.
      return STATUS_SUCCESS;
    default:
      return STATUS_NOT_MAPPED_DATA;
  }
}

NTSTATUS dwDetermineE1STS(const UCHAR* lpbImage, ULONG dwImageSize, PULONG lpdwSignalling) {
  // The span limits only where the blank may stand. A blank at byte 63 still counts, and the name
  // after it may lie beyond byte 64 if the image is long enough.
  const ULONG dwSpan = dwImageSize < kSignallingSpan ? dwImageSize : kSignallingSpan;
  for (ULONG i = 0; i < dwSpan; ++i) {
    if (lpbImage[i] != ' ') {
      continue;
    }
    const UCHAR* lpbWord = lpbImage + i + 1;
    // In the 14 bytes "QUILLMX, EDSS1" the blank is at index 8, so 14 - 8 - 1 leaves 5 bytes, just
    // enough for the name.
    const ULONG dwLeft = dwImageSize - i - 1;
    if (blTextAt(lpbWord, dwLeft, LOAD_IMAGE_SIGNALLING_EDSS1)) {
      *lpdwSignalling = E1_SIGNALLING_EDSS1;
      return STATUS_SUCCESS;
    }
    if (blTextAt(lpbWord, dwLeft, LOAD_IMAGE_SIGNALLING_SS7)) {
      *lpdwSignalling = E1_SIGNALLING_SS7;
      return STATUS_SUCCESS;
    }
    // The first blank decides; a known name after a later blank is not looked for.
    return STATUS_RESOURCE_TYPE_NOT_FOUND;
  }
  return STATUS_RESOURCE_TYPE_NOT_FOUND;
}

NTSTATUS dwInitLine(TBoard* lpBoard, ULONG dwLine, BYTE bKind) {
  TLine* lpLine = &lpBoard->Lines[dwLine];
  // The ring descriptors are wiped too, without being closed, so rings from an earlier use must be
  // closed before this call.
  RtlZeroMemory(lpLine, sizeof(*lpLine));
  if (dwOpenMemBlock(&lpLine->mbRecLineBuf, LINE_RING_SIZE) == 0 ||
      dwOpenMemBlock(&lpLine->mbPlayLineBuf, LINE_RING_SIZE) == 0) {
    return STATUS_NO_MEMORY;
  }
  lpLine->dwNumber = dwLine;
  // Zero is a valid line number, so the zeroed link fields must be set to an explicit "none".
  lpLine->dwSrcLinkLine = QUILLMX_NO_LINE;
  lpLine->dwDstLinkLine = QUILLMX_NO_LINE;
  lpLine->dwH100SrcLinkLine = QUILLMX_NO_LINE;
  lpLine->dwH100DstLinkLine = QUILLMX_NO_LINE;
  lpLine->dwSrcLinkBoard = QUILLMX_NO_LINE;
  lpLine->dwDstLinkBoard = QUILLMX_NO_LINE;
  lpLine->dwConference = QUILLMX_NO_LINE;
  lpLine->dwH100SrcLine = QUILLMX_NO_LINE;
  lpLine->dwH100SrcTs = QUILLMX_NO_LINE;
  lpLine->dwH100DstLine = QUILLMX_NO_LINE;
  lpLine->dwH100DstTs = QUILLMX_NO_LINE;
  lpLine->dwVoiceResource = QUILLMX_NO_LINE;
  lpLine->bKind = bKind;
  InitLineParameters(&lpLine->Params, bKind);
  lpLine->dwAddressID = lpBoard->dwInterfaceResourceID[dwLine];
  lpLine->dwHardwareMask = lpBoard->dwHardwareMask[dwLine];
  lpLine->dwLineWord = kDefaultLineWord;
  if (bKind == LINE_KIND_E1TS || bKind == LINE_KIND_E1MON) {
    lpLine->Status.dwEvents |= kE1LineBit;
    lpLine->Status.dwState |= kE1LineBit;
    // This must follow the table copy above, which would otherwise put the time slot's resource ID
    // back.
    lpLine->dwAddressID = 0;
    // A line that no trunk holds keeps zero for both ends.
    if (const TE1Line* lpTrunk = lpFindTrunkOfLine(lpBoard, dwLine)) {
      lpLine->dwE1FirstLine = lpTrunk->dwFirstLine;
      lpLine->dwE1EndLine = lpTrunk->dwEndLine;
    }
  }
  lpLine->dwH100RxStream = QUILLMX_NO_LINE;
  lpLine->dwH100TxStream = QUILLMX_NO_LINE;
  lpLine->dwH100RxSlot = QUILLMX_NO_LINE;
  lpLine->dwH100TxSlot = QUILLMX_NO_LINE;
  return STATUS_SUCCESS;
}

PUCHAR lpCopyUserImage(ULONG64 qwUserAddress, ULONG dwImageSize) {
  PMDL lpMdl = lpLockUserBuffer(reinterpret_cast<PVOID>(qwUserAddress), dwImageSize, IoReadAccess);
  if (lpMdl == nullptr) {
    return nullptr;
  }
  auto* lpbCopy = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, dwImageSize, kImageTag));
  if (lpbCopy != nullptr) {
    // The copy is read through the locked pages' system mapping, so what the program later writes
    // to its own buffer does not change the image the driver works on.
    RtlCopyMemory(lpbCopy, lpMdl->MappedSystemVa, dwImageSize);
  }
  // The pages are unlocked whether or not the allocation succeeded, so a null return leaves
  // nothing locked.
  UnlockUserBuffer(lpMdl);
  return lpbCopy;
}

void FreeImageCopy(PUCHAR lpbImage) {
  if (lpbImage != nullptr) {
    ExFreePool(lpbImage);
  }
}
