/*
 * Runs a simple line request from its rule: the values are copied from the input, checked before
 * or after the lock as the rule says, and passed to the rule's action. The action works on the
 * TLineRequest that dwBeginLineRequest fills and queues its commands through the helpers here. A
 * successful begin must be matched by EndLineRequest, also when a later check fails.
 */
#include "line_request_base.h"

#include <quill/interface_records.h>

#include "board_checks.h"
#include "command_queue.h"

namespace {

// The length of adwMax. A rule's dwValues must not exceed it, as blValuesPass indexes both arrays
// by dwValues alone.
constexpr ULONG kMaxRuleValues = 5;

BOOLEAN blValuesPass(const TLineRequestRule* lpRule, const ULONG* lpdwValues) {
  for (ULONG i = 0; i < lpRule->dwValues; ++i) {
    if (lpdwValues[i] > lpRule->adwMax[i]) {
      return FALSE;
    }
  }
  // The extra check runs only once all bounds hold, so it can rely on them.
  return lpRule->lpfnCheck == nullptr || lpRule->lpfnCheck(lpdwValues);
}

}  // namespace

ULONG dwInputWord(const TIoctlRequest* lpRequest, ULONG dwIndex) {
  ULONG dwWord;
  RtlCopyMemory(&dwWord, static_cast<const UCHAR*>(lpRequest->lpBuffer) + dwIndex * sizeof(ULONG), sizeof(dwWord));
  return dwWord;
}

NTSTATUS dwCheckInterruptConnected(const TMainExt* lpMainExt) {
  return __atomic_load_n(&lpMainExt->bInterruptConnected, __ATOMIC_RELAXED) != 0 ? STATUS_SUCCESS
                                                                                 : STATUS_DEVICE_NOT_READY;
}

NTSTATUS dwBeginLineRequest(TMainExt* lpMainExt, const TIoctlRequest* lpRequest, TLineRequest* lpLineRequest) {
  lpLineRequest->lpMainExt = lpMainExt;
  lpLineRequest->dwSlot = dwInputWord(lpRequest, 0);
  lpLineRequest->dwLine = dwInputWord(lpRequest, 1);
  return dwIoctlLockBoardLine(lpMainExt, lpLineRequest->dwSlot, lpLineRequest->dwLine, &lpLineRequest->lpBoard,
                              &lpLineRequest->lpLine);
}

NTSTATUS dwCheckLineKind(const TLineRequest* lpLineRequest, ULONG dwKinds) {
  const ULONG dwKind = lpLineRequest->lpLine->bKind;
  // Masks cover kinds 0 to 7; the first test also keeps the shift within the word.
  return dwKind < 8 && (dwKinds & LINE_KIND_BIT(dwKind)) != 0 ? STATUS_SUCCESS : STATUS_ILLEGAL_FUNCTION;
}

void EndLineRequest(TLineRequest* lpLineRequest) {
  IoctlUnlockBoardByPtr(lpLineRequest->lpMainExt, lpLineRequest->lpBoard);
}

NTSTATUS dwQueueLineCommand(TLineRequest* lpLineRequest, ULONG dwOpcode, ULONG dwParam) {
  const ULONG dwWord = LINE_COMMAND(dwOpcode, dwParam, lpLineRequest->dwLine);
  return dwQueueLineWords(lpLineRequest, &dwWord, 1);
}

NTSTATUS dwQueueLineWords(TLineRequest* lpLineRequest, const ULONG* lpdwWords, ULONG dwCount) {
  return dwPutCmdToBoardQueue(lpLineRequest->lpMainExt, lpLineRequest->dwSlot, lpLineRequest->dwLine, lpdwWords,
                              dwCount);
}

ULONG dwGetLineHardwareMask(const TLineRequest* lpLineRequest) {
  return lpLineRequest->lpBoard->dwHardwareMask[lpLineRequest->dwLine];
}

NTSTATUS dwRunLineRequest(TMainExt* lpMainExt, const TIoctlRequest* lpRequest, const TLineRequestRule* lpRule) {
  ULONG adwValues[kMaxRuleValues] = {};
  for (ULONG i = 0; i < lpRule->dwValues && i < kMaxRuleValues; ++i) {
    // A value that the input is too short to hold stays 0 and is checked as 0.
    if (LINE_PARAMS_SIZE(i + 1) <= lpRequest->dwInputLength) {
      adwValues[i] = dwInputWord(lpRequest, 2 + i);
    }
  }
  NTSTATUS dwStatus = dwCheckInterruptConnected(lpMainExt);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  // The flag decides which error wins when both the value and the line are bad: the value's here,
  // the lock's when checking waits.
  if (!lpRule->blCheckAfterLock && !blValuesPass(lpRule, adwValues)) {
    return STATUS_INVALID_PARAMETER;
  }
  TLineRequest Request;
  dwStatus = dwBeginLineRequest(lpMainExt, lpRequest, &Request);
  if (!NT_SUCCESS(dwStatus)) {
    return dwStatus;
  }
  if (lpRule->blCheckAfterLock && !blValuesPass(lpRule, adwValues)) {
    dwStatus = STATUS_INVALID_PARAMETER;
  } else {
    dwStatus = dwCheckLineKind(&Request, lpRule->dwKinds);
  }
  // Failures after the lock fall through to here instead of returning, so that the mutex is
  // released.
  if (NT_SUCCESS(dwStatus)) {
    dwStatus = lpRule->lpfnAction(&Request, adwValues);
  }
  EndLineRequest(&Request);
  return dwStatus;
}
