// IOCTL_GET_BOARD_PROPERTIES: what a program needs to know of an open board, read once at
// its start. Zero where the board has nothing to say.
#include "board_checks.h"
#include "line_requests.h"
#include "line_request_base.h"

namespace {

void FillProperties(const TBoard& Board, TBoardProperties* lpProps) {
  lpProps->dwBusType = BOARD_BUS_TYPE_PCI;
  lpProps->dwBoardType = Board.dwBoardType;
  lpProps->dwPort2 = Board.dwPortBase[1];
  lpProps->dwPort1 = Board.dwPortBase[0];
  lpProps->dwBus = Board.dwBus;
  if (Board.bH100Present != 0) {
    lpProps->dwH100Present = 1;
    lpProps->dwH100Master = Board.bH100Master != 0 ? 1 : 0;
  }
  lpProps->dwInterruptOwner = Board.bInterruptOwner != 0 ? 1 : 0;
  lpProps->dwIrq = Board.dwIrq;
  lpProps->dwDeviceNumber = Board.DeviceNumber;
  lpProps->dwImageVersion = Board.ImageVersion;
  if (Board.dwE1ChannelCount != 0) {
    lpProps->dwE1ChannelCount = Board.dwE1ChannelCount;
    lpProps->dwE1Signalling = Board.dwE1Signalling;
  }
  lpProps->dwResourceMode = Board.dwResourceMode;
  lpProps->dwLineCount = Board.dwMaxLines;
  lpProps->dwVoiceResourceCount = Board.dwVoiceResourceCount;
  for (ULONG i = 0; i < Board.dwMaxLines && i < QUILLMX_MAX_LINES; ++i) {
    lpProps->bLineKind[i] = Board.Lines[i].bKind;
  }
  // The DSP tables' conference and summ server counts, kept from the configuration receipts.
  lpProps->dwConfServerCount = Board.dwReceiptWord[0];
  lpProps->dwSummServerCount = Board.dwReceiptWord[1];
  lpProps->dwIsdnmLineCount = Board.dwIsdnmLines;
  lpProps->dwHardwareVersion = Board.dwHardwareVersion;
}

}  // namespace

// {handle}; the output takes the 456-byte record.
NTSTATUS dwIoctlGetBoardProperties(TMainExt* lpMainExt, TIoctlRequest* lpRequest) {
  TBoard* lpBoard;
  const NTSTATUS dwStatus = dwIoctlLockBoard(lpMainExt, dwInputWord(lpRequest, 0), &lpBoard);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  TBoardProperties Props{};
  FillProperties(*lpBoard, &Props);
  IoctlUnlockBoardByPtr(lpMainExt, lpBoard);
  RtlCopyMemory(lpRequest->lpBuffer, &Props, sizeof(Props));
  lpRequest->dwInformation = sizeof(Props);
  return STATUS_SUCCESS;
}
