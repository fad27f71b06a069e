// The pieces both connect dialogs share: the caller-ID ring record, the caller-ID
// radios and the trimming of a number before it is dialled.
#include <CTConnectDialogs.h>

#include <CTOemText.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CallerIdControls.h"

namespace {

// Copies at most nChars characters of the text into the OEM field.
void OemField(const WCHAR* pwszText, CHAR* pszField, size_t nFieldSize, size_t nChars) {
  // One is added for the ending zero, so a limit of 15 characters asks for 16 bytes, or for the
  // field size if that is smaller.
  WideToOemField(pwszText, pszField, std::min(nFieldSize, nChars + 1));
}

}  // namespace

// Builds the whole record from zero, so fields not set below stay 0. Both texts must be non-null;
// an empty one means that a reason is sent in its place.
void FillCallerIdRing(TCallerIdRingParams* pParams, DWORD dwLine, DWORD dwMethod, const WCHAR* pwszNumber,
                      DWORD dwNoNumberReason, const WCHAR* pwszName, DWORD dwNoNameReason) {
  std::memset(pParams, 0, sizeof(*pParams));
  pParams->dwLine = dwLine;
  pParams->dwCadence = 1;
  pParams->dwMethod = dwMethod;
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  char szTime[9] = {};
  // The remainders hold each part to two digits, so the text is always eight characters plus its
  // zero. 5 March, 14:07 gives 03051407.
  std::snprintf(szTime, sizeof(szTime), "%02u%02u%02u%02u", now.wMonth % 100u, now.wDay % 100u, now.wHour % 100u,
                now.wMinute % 100u);
  std::memcpy(pParams->szDateTime, szTime, sizeof(pParams->szDateTime));
  if (pwszNumber[0] == 0) {
    // The reason is stored one higher, which keeps 0 for a number that is present: choice 0
    // becomes 1 and choice 1 becomes 2.
    pParams->dwNoNumberReason = dwNoNumberReason + 1;
  } else {
    OemField(pwszNumber, pParams->szCallerNumber, sizeof(pParams->szCallerNumber), dwMethod == CALLER_ID_SDMF ? 20 : 10);
  }
  // Only MDMF carries a name; for other methods the name and its reason stay zero.
  if (dwMethod != CALLER_ID_MDMF) return;
  if (pwszName[0] == 0) {
    pParams->dwNoNameReason = dwNoNameReason + 1;
  } else {
    OemField(pwszName, pParams->szCallerName, sizeof(pParams->szCallerName), 15);
  }
}

// Trims in place and returns TRUE only if something was cut. Spaces and line ends go from the
// tail, but only spaces from the front. Two spaces, 12, a space and CR LF have length 7: end
// becomes 4, start 2, and 12 remains. Text of blanks alone becomes empty.
BOOL blTrimDialText(WCHAR* pwszText) {
  size_t n = 0;
  while (pwszText[n] != 0) ++n;
  size_t end = n;
  while (end > 0 && (pwszText[end - 1] == u' ' || pwszText[end - 1] == u'\r' || pwszText[end - 1] == u'\n')) --end;
  size_t start = 0;
  while (start < end && pwszText[start] == u' ') ++start;
  if (start == 0 && end == n) return FALSE;
  // memmove is needed because source and target overlap within the same buffer.
  std::memmove(pwszText, pwszText + start, (end - start) * sizeof(WCHAR));
  pwszText[end - start] = 0;
  return TRUE;
}

// Checks one radio in each group and clears the others. Any method above 1 is shown as MDMF, and
// any non-zero reason as hidden.
void ShowCallerIdRadios(SWObject* pDialog, DWORD dwMethod, DWORD dwNoNumberReason, DWORD dwNoNameReason) {
  pDialog->CheckItem(IDC_METHOD_NONE, dwMethod == 0 ? 1u : 0u);
  pDialog->CheckItem(IDC_METHOD_SDMF, dwMethod == 1 ? 1u : 0u);
  pDialog->CheckItem(IDC_METHOD_MDMF, dwMethod > 1 ? 1u : 0u);
  pDialog->CheckItem(IDC_NUMBER_UNKNOWN, dwNoNumberReason == 0 ? 1u : 0u);
  pDialog->CheckItem(IDC_NUMBER_HIDDEN, dwNoNumberReason != 0 ? 1u : 0u);
  pDialog->CheckItem(IDC_NAME_UNKNOWN, dwNoNameReason == 0 ? 1u : 0u);
  pDialog->CheckItem(IDC_NAME_HIDDEN, dwNoNameReason != 0 ? 1u : 0u);
}
