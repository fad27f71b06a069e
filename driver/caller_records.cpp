/*
 * Turns a request's input bytes into one 64-bit record, whichever pointer width the caller has. A
 * 64-bit caller's bytes are already in that layout and are copied as they stand, while a 32-bit
 * caller's go through a local 32-bit record and are then assigned field by field. Both ways use
 * ReadRecord, which bounds the copy. Pointers are only carried over here, so the memory behind
 * them is neither read nor checked.
 */
#include "caller_records.h"

namespace {

// The caller's record in its own layout, copied out of the system buffer (which need not
// be aligned for it).
template <typename TRecord>
TRecord ReadRecord(const TIoctlRequest* lpRequest) {
  // Zeroed first, so fields beyond a short input read as 0.
  TRecord Record{};
  // Bounded on both sides: a short input is not read past its end, and bytes beyond the record are
  // ignored. For a 24-byte record, an input of 12 fills half and one of 40 copies 24.
  const ULONG dwLength = lpRequest->dwInputLength < sizeof(Record) ? lpRequest->dwInputLength : sizeof(Record);
  RtlCopyMemory(&Record, lpRequest->lpBuffer, dwLength);
  return Record;
}

}  // namespace

// The short length depends on the pointer width, because the image pointer lies within the short
// form.
ULONG dwGetOpenBoardShortSize(BOOLEAN bl32BitCaller) {
  return bl32BitCaller ? OPEN_BOARD_PARAMS_SHORT_SIZE32 : OPEN_BOARD_PARAMS_SHORT_SIZE64;
}

ULONG dwGetOpenBoardFullSize(BOOLEAN bl32BitCaller) {
  return bl32BitCaller ? sizeof(TOpenBoardParams32) : sizeof(TOpenBoardParams64);
}

void ReadOpenBoardParams(const TIoctlRequest* lpRequest, TOpenBoardParams64* lpParams) {
  if (!lpRequest->bl32BitCaller) {
    *lpParams = ReadRecord<TOpenBoardParams64>(lpRequest);
    return;
  }
  const TOpenBoardParams32 Params = ReadRecord<TOpenBoardParams32>(lpRequest);
  // Clears whatever the assignments below do not set, so the handler sees no leftovers of its own
  // variable.
  RtlZeroMemory(lpParams, sizeof(*lpParams));
  lpParams->dwBasePort = Params.dwBasePort;
  lpParams->lpImage = Params.lpImage;
  lpParams->dwImageSize = Params.dwImageSize;
  lpParams->dwH100Enable = Params.dwH100Enable;
  lpParams->dwSdramTest = Params.dwSdramTest;
  lpParams->dwNoResetOnClose = Params.dwNoResetOnClose;
  lpParams->dwIgnoreWeights = Params.dwIgnoreWeights;
  lpParams->dwH100Terminator = Params.dwH100Terminator;
  lpParams->dwDspType = Params.dwDspType;
  lpParams->dwH100Mode = Params.dwH100Mode;
  lpParams->dwH100Lines = Params.dwH100Lines;
}

// For a 32-bit caller the target is not cleared first, so a field added to the record must also be
// added to the assignments here.
void ReadPutVoiceDataParams(const TIoctlRequest* lpRequest, TPutVoiceDataParams64* lpParams) {
  if (!lpRequest->bl32BitCaller) {
    *lpParams = ReadRecord<TPutVoiceDataParams64>(lpRequest);
    return;
  }
  const TPutVoiceDataParams32 Params = ReadRecord<TPutVoiceDataParams32>(lpRequest);
  lpParams->dwBoardHandle = Params.dwBoardHandle;
  lpParams->dwLine = Params.dwLine;
  lpParams->dwMode = Params.dwMode;
  lpParams->lpData = Params.lpData;
  lpParams->dwSize = Params.dwSize;
}

void ReadWriteE1RawParams(const TIoctlRequest* lpRequest, TWriteE1RawParams64* lpParams) {
  if (!lpRequest->bl32BitCaller) {
    *lpParams = ReadRecord<TWriteE1RawParams64>(lpRequest);
    return;
  }
  const TWriteE1RawParams32 Params = ReadRecord<TWriteE1RawParams32>(lpRequest);
  lpParams->dwBoardHandle = Params.dwBoardHandle;
  // Carried over as well, so that handlers get the same record from both widths.
  lpParams->dwReserved = Params.dwReserved;
  lpParams->lpBuffer = Params.lpBuffer;
  lpParams->dwLength = Params.dwLength;
}

void ReadDirectIoRequest(const TIoctlRequest* lpRequest, TDirectIoRequest64* lpParams) {
  if (!lpRequest->bl32BitCaller) {
    *lpParams = ReadRecord<TDirectIoRequest64>(lpRequest);
    return;
  }
  // A block copy into the 64-bit record would misplace dwSize, which follows the pointer, hence
  // the assignment by name.
  const TDirectIoRequest32 Params = ReadRecord<TDirectIoRequest32>(lpRequest);
  lpParams->dwIoType = Params.dwIoType;
  lpParams->dwMode = Params.dwMode;
  lpParams->dwBoardHandle = Params.dwBoardHandle;
  lpParams->dwFrame = Params.dwFrame;
  lpParams->dwOffset = Params.dwOffset;
  lpParams->lpBuffer = Params.lpBuffer;
  lpParams->dwSize = Params.dwSize;
}
