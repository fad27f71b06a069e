// Records of the main device's requests that carry a caller's pointer, read in the layout
// of the caller's pointer width: a 32-bit process sends the pointer as 4 bytes with every
// later field 4 bytes earlier. The readers widen both layouts to the 64-bit one, so that
// handlers read one record. The dispatch has checked the input length for the caller's
// width before a handler runs.
#pragma once

#include <quill/direct_io_records.h>
#include <quill/e1_records.h>
#include <quill/interface_records.h>
#include <quill/voice_formats.h>

#include "ioctl_main.h"

// Input lengths of the open request: exactly the short form, or the whole record or more.
ULONG dwGetOpenBoardShortSize(BOOLEAN bl32BitCaller);
ULONG dwGetOpenBoardFullSize(BOOLEAN bl32BitCaller);

// IOCTL_OPEN_BOARD: the short form leaves every field after the image size 0.
void ReadOpenBoardParams(const TIoctlRequest* lpRequest, TOpenBoardParams64* lpParams);
// IOCTL_PUT_VOICE_DATA.
void ReadPutVoiceDataParams(const TIoctlRequest* lpRequest, TPutVoiceDataParams64* lpParams);
// IOCTL_WRITE_E1_RAW.
void ReadWriteE1RawParams(const TIoctlRequest* lpRequest, TWriteE1RawParams64* lpParams);
// The direct I/O access requests.
void ReadDirectIoRequest(const TIoctlRequest* lpRequest, TDirectIoRequest64* lpParams);
