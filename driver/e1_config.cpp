#include "e1_config.h"

#include <quill/e1_records.h>
#include <quill/enums.h>
#include <quill/log_records.h>

#include "command_queue.h"

namespace {

// The type alone does not tell messages apart: 1 stands here for three, sent under the line
// sub-protocol, 5 and 6.
constexpr UCHAR kTypeTrunkConfig = 1;
constexpr UCHAR kTypeEdss1 = 8;
constexpr UCHAR kTypeSs7 = 9;
constexpr UCHAR kTypeSignalling = 11;
constexpr UCHAR kTypeMonitoring = 1;
constexpr UCHAR kTypePropertyA = 13;
constexpr UCHAR kTypePropertyB = 18;
constexpr UCHAR kTypePropertyC = 1;
constexpr UCHAR kSubProtocolMonitoring = 5;
constexpr UCHAR kSubProtocolProperties = 6;
// The size of the longest message, SS7: 8 head bytes, a 4-byte mask and 14 words of 4 make 68. One
// more field needs a larger buffer and a larger length in SendE1Ss7Params.
constexpr ULONG kMaxConfigPayload = 68;
constexpr ULONG kValueAMax = 2;

// One configuration message: the head, then the content from byte 8.
struct TConfigMessage {
  UCHAR abBytes[kMaxConfigPayload];
  ULONG dwLength;
};

void StartMessage(TConfigMessage* lpMessage, ULONG dwLength, UCHAR bSubProtocol, UCHAR bType) {
  // Clears what an earlier message left, so one variable can serve several in turn, and content
  // not filled in goes out as 0. The CRN stays 0 as well.
  RtlZeroMemory(lpMessage, sizeof(*lpMessage));
  lpMessage->dwLength = dwLength;
  TE1CcpHeader Head{};
  Head.bLength = static_cast<UCHAR>(dwLength);
  Head.bSubProtocol = bSubProtocol;
  Head.bType = bType;
  RtlCopyMemory(lpMessage->abBytes, &Head, sizeof(Head));
}

void PutWord(TConfigMessage* lpMessage, ULONG dwOffset, ULONG dwValue) {
  // Copied because some offsets, such as 10, are not a multiple of 4; the caller keeps dwOffset +
  // 4 within the message.
  RtlCopyMemory(lpMessage->abBytes + dwOffset, &dwValue, sizeof(dwValue));
}

NTSTATUS dwSendMessage(TMainExt* lpMainExt, ULONG dwSlot, const TE1Line* lpTrunk, const TConfigMessage& Message) {
  return dwQueueE1Payload(lpMainExt, dwSlot, lpTrunk->dwControlAddress, Message.abBytes, Message.dwLength);
}

// The signalling-system code of the trunks; 0 for a signalling they do not know.
ULONG dwSignallingCode(ULONG dwSignalling) {
  switch (dwSignalling) {
    case E1_SIGNALLING_R15:
      return 3;
    case E1_SIGNALLING_R2:
      return 4;
    case E1_SIGNALLING_EDSS1:
      return 1;
    case E1_SIGNALLING_SS7:
      return 2;
    default:
      return 0;
  }
}

constexpr ULONG kSs7Defaults[E1_SS7_FIELDS] = {1, 2, 2, 0, 0, 0, 10, 3, 96, 1040, 1, 0, 0, 0};

void InitTrunk(TMainExt* lpMainExt, ULONG dwSlot, TE1Line* lpTrunk, ULONG dwTrunk) {
  const ULONG dwSignalling = lpMainExt->Boards[dwSlot].dwE1Signalling;
  lpTrunk->abConfig[E1_CONFIG_ENABLE] = 1;
  dwSendE1TrunkConfig(lpMainExt, dwSlot, lpTrunk, E1_CONFIG_MASK_ENABLE);
  if (dwSignalling == E1_SIGNALLING_R15 || dwSignalling == E1_SIGNALLING_R2) {
    lpTrunk->abConfig[E1_CONFIG_SIGNALLING] = 2;
  } else if (dwSignalling == E1_SIGNALLING_EDSS1 || dwSignalling == E1_SIGNALLING_SS7) {
    lpTrunk->abConfig[E1_CONFIG_SIGNALLING] = 1;
  }
  if (lpTrunk->abConfig[E1_CONFIG_SIGNALLING] != 0) {
    dwSendE1TrunkConfig(lpMainExt, dwSlot, lpTrunk, E1_CONFIG_MASK_SIGNALLING);
  }
  if (dwSignalling == E1_SIGNALLING_EDSS1) {
    RtlZeroMemory(lpTrunk->abEdss1, sizeof(lpTrunk->abEdss1));
    lpTrunk->abEdss1[E1_EDSS1_D_CHANNEL_MODE] = dwTrunk == 0 ? 1 : 2;
    lpTrunk->abEdss1[E1_EDSS1_T302] = 15;
  } else if (dwSignalling == E1_SIGNALLING_SS7) {
    RtlCopyMemory(lpTrunk->adwSs7, kSs7Defaults, sizeof(kSs7Defaults));
    dwSendE1Ss7Params(lpMainExt, dwSlot, lpTrunk, E1_SS7_ALL_FIELDS);
  }
}

}  // namespace

TE1Line* lpGetE1Trunk(TBoard* lpBoard, ULONG dwAttic, ULONG dwTrunk) {
  // The stored count and the array size both bound the index, so a count larger than the array
  // cannot lead outside it.
  if (dwAttic >= lpBoard->dwE1AtticCount || dwAttic >= E1_MAX_ATTICS) {
    return nullptr;
  }
  TE1Attic& Attic = lpBoard->E1Attics[dwAttic];
  if (dwTrunk >= Attic.dwTrunkCount || dwTrunk >= E1_MAX_TRUNKS_PER_ATTIC) {
    return nullptr;
  }
  return &Attic.Lines[dwTrunk];
}

NTSTATUS dwQueueE1Payload(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwAddress, const UCHAR* lpbPayload, ULONG dwBytes) {
  const NTSTATUS dwStatus = __QueueCommand(lpMainExt, dwSlot, nullptr, dwAddress, lpbPayload, dwBytes, QUEUE_CLASS_E1,
                                           QUEUE_ADDRESS_DIRECT, 0, LOG_MINOR_E1_COMMAND);
  return dwAddress == 0 ? STATUS_SUCCESS : dwStatus;
}

NTSTATUS dwSendE1TrunkConfig(TMainExt* lpMainExt, ULONG dwSlot, const TE1Line* lpTrunk, ULONG dwMask) {
  TConfigMessage Message;
  StartMessage(&Message, 16, E1_SUBPROTOCOL_LINE, kTypeTrunkConfig);
  Message.abBytes[8] = lpTrunk->abConfig[E1_CONFIG_ENABLE];
  for (ULONG i = 1; i < E1_CONFIG_BYTES; ++i) {
    if ((dwMask & (1u << i)) != 0) {
      Message.abBytes[8 + i] = lpTrunk->abConfig[i];
    }
  }
  return dwSendMessage(lpMainExt, dwSlot, lpTrunk, Message);
}

NTSTATUS dwSendE1ClockSource(TMainExt* lpMainExt, ULONG dwSlot, const TE1Line* lpTrunk, ULONG dwSource) {
  TConfigMessage Message;
  StartMessage(&Message, 16, E1_SUBPROTOCOL_LINE, kTypeTrunkConfig);
  Message.abBytes[8] = 1;
  PutWord(&Message, 12, dwSource);
  return dwSendMessage(lpMainExt, dwSlot, lpTrunk, Message);
}

NTSTATUS dwSendE1Edss1Params(TMainExt* lpMainExt, ULONG dwSlot, const TE1Line* lpTrunk) {
  TConfigMessage Message;
  StartMessage(&Message, 16, E1_SUBPROTOCOL_LINE, kTypeEdss1);
  RtlCopyMemory(Message.abBytes + 8, lpTrunk->abEdss1, E1_EDSS1_BYTES);
  return dwSendMessage(lpMainExt, dwSlot, lpTrunk, Message);
}

NTSTATUS dwSendE1Ss7Params(TMainExt* lpMainExt, ULONG dwSlot, const TE1Line* lpTrunk, ULONG dwChangeMask) {
  TConfigMessage Message;
  StartMessage(&Message, 68, E1_SUBPROTOCOL_LINE, kTypeSs7);
  PutWord(&Message, 8, dwChangeMask);
  for (ULONG i = 0; i < E1_SS7_FIELDS; ++i) {
    PutWord(&Message, 12 + i * sizeof(ULONG), lpTrunk->adwSs7[i]);
  }
  return dwSendMessage(lpMainExt, dwSlot, lpTrunk, Message);
}

NTSTATUS dwSendE1Monitoring(TMainExt* lpMainExt, ULONG dwSlot, const TE1Line* lpTrunk, ULONG dwFlags) {
  TConfigMessage Message;
  StartMessage(&Message, 12, kSubProtocolMonitoring, kTypeMonitoring);
  PutWord(&Message, 8, dwFlags);
  return dwSendMessage(lpMainExt, dwSlot, lpTrunk, Message);
}

NTSTATUS dwSendE1Properties(TMainExt* lpMainExt, ULONG dwSlot, const TE1Line* lpTrunk, ULONG dwValueA, ULONG dwValueB,
                      ULONG dwValueC) {
  TConfigMessage Message;
  StartMessage(&Message, 14, E1_SUBPROTOCOL_LINE, kTypePropertyA);
  Message.abBytes[8] = 6;
  Message.abBytes[9] = 1;
  Message.abBytes[10] = static_cast<UCHAR>(dwValueA < kValueAMax ? dwValueA : kValueAMax);
  NTSTATUS dwStatus = dwSendMessage(lpMainExt, dwSlot, lpTrunk, Message);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }

  StartMessage(&Message, 18, E1_SUBPROTOCOL_LINE, kTypePropertyB);
  Message.abBytes[8] = 10;
  Message.abBytes[9] = 16;
  PutWord(&Message, 10, dwValueB);
  dwStatus = dwSendMessage(lpMainExt, dwSlot, lpTrunk, Message);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }

  StartMessage(&Message, 14, kSubProtocolProperties, kTypePropertyC);
  Message.abBytes[8] = 6;
  Message.abBytes[9] = 1;
  PutWord(&Message, 10, dwValueC);
  return dwSendMessage(lpMainExt, dwSlot, lpTrunk, Message);
}

NTSTATUS dwSetE1STS(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  const ULONG dwCode = dwSignallingCode(lpBoard->dwE1Signalling);
  if (dwCode == 0) {
    return STATUS_INVALID_PARAMETER;
  }
  TConfigMessage Message;
  StartMessage(&Message, 12, E1_SUBPROTOCOL_LINE, kTypeSignalling);
  PutWord(&Message, 8, dwCode);
  for (ULONG a = 0; a < lpBoard->dwE1AtticCount && a < E1_MAX_ATTICS; ++a) {
    for (ULONG t = 0; t < lpBoard->E1Attics[a].dwTrunkCount && t < E1_MAX_TRUNKS_PER_ATTIC; ++t) {
      const NTSTATUS dwStatus = dwSendMessage(lpMainExt, dwSlot, &lpBoard->E1Attics[a].Lines[t], Message);
      if (!NT_SUCCESS(dwStatus)) {
        return dwStatus;
      }
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS dwInitE1ByDefault(TMainExt* lpMainExt, ULONG dwSlot) {
  TBoard* lpBoard = &lpMainExt->Boards[dwSlot];
  for (ULONG a = 0; a < lpBoard->dwE1AtticCount && a < E1_MAX_ATTICS; ++a) {
    TE1Status& Status = lpBoard->E1Status[a];
    RtlZeroMemory(&Status, sizeof(Status));
    // Runs to the array size and not to dwTrunkCount, so the places of absent trunks also read as
    // lost and down.
    for (ULONG t = 0; t < E1_MAX_TRUNKS_PER_ATTIC; ++t) {
      Status.dwSyncState[t] = E1_SYNC_LOST;
      Status.dwDChannelState[t] = E1_D_CHANNEL_DOWN;
    }
    for (ULONG t = 0; t < lpBoard->E1Attics[a].dwTrunkCount && t < E1_MAX_TRUNKS_PER_ATTIC; ++t) {
      InitTrunk(lpMainExt, dwSlot, &lpBoard->E1Attics[a].Lines[t], t);
    }
  }
  return STATUS_SUCCESS;
}
