// CTQuillMBoard::dwPoll: one tick of the 100 ms poll. It reads the status blocks
// of all lines in one request and turns their event bits into cells of the
// lines list; commands to the main window are posted, never sent.
#include <CTQuillMBoard.h>

#include <CTAsciiFormat.h>
#include <CTDriver.h>
#include <CTListView.h>
#include <CTMessages.h>
#include <CTOemText.h>
#include <KorvetIds.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// Images of the lines list's image strip.
enum TLinesImage : int {
  // The value -1 means a cell without an image. The helpers further down pass the same -1 to
  // SetCell as a literal, so the two must stay equal.
  IMG_NONE = -1,
  IMG_E1_IN_SERVICE = 2,
  IMG_INCOMING = 4,
  IMG_CONNECTED = 5,
  IMG_ANSWERED = 6,
  IMG_VOICE_19 = 7,
  IMG_VOICE_21 = 8,
  IMG_VOX = 9,
  IMG_ACCU = 10,
  IMG_VOICE_READY = 11,
  IMG_LOCKED = 12,
  IMG_OUT_OF_SERVICE = 13,
  IMG_IN_SERVICE = 14,
  IMG_POLARITY_ON = 15,
  IMG_POLARITY_OFF = 16,
  IMG_LINE_BREAK = 18,
};

// Taking the array by reference lets the compiler supply N, so the length passed on is the size of
// the record's field and a bare pointer does not compile.
template <size_t N>
std::u16string Field(const CHAR (&szField)[N]) {
  return OemFieldToWide(szField, N);
}

// A zero byte becomes a space, which keeps the fixed layout of a date or time whose digits are
// missing. The step through unsigned char stops bytes above 0x7F from being sign-extended.
char16_t Printable(CHAR c) { return c ? static_cast<char16_t>(static_cast<unsigned char>(c)) : u' '; }

}  // namespace

DWORD CTQuillMBoard::dwPoll() {
  std::lock_guard guard(m_PollLock);
  CTListView* pList = m_pListView;
  if (!pList) return 0;
  if (DWORD dwDriverError = dwGetDriverError()) return dwDriverError;
  // While the status read fails the status bar tells that the driver does not answer;
  // the board's loads come back with the first read that succeeds.
  if (DWORD dwError = _dwGetAllLineStatus()) {
    m_StatusFailures.Failed(this, dwError);
    if (m_dwPollFailure.exchange(dwError) != dwError) {
      pList->PostMessageToParent(WM_COMMAND, ID_DSP_LOAD, static_cast<LPARAM>(m_dwBoardIndex));
    }
    return dwError;
  }
  m_StatusFailures.Ended(this);
  if (m_dwPollFailure.exchange(0) != 0) {
    pList->PostMessageToParent(WM_COMMAND, ID_DSP_LOAD, static_cast<LPARAM>(m_dwBoardIndex));
  }
  if (++m_dwTick % 10 == 0) {
    if (dwGetTmsLoad() != 0) {
      m_LoadFailures.Failed(this, 0);
      return 0;
    }
    m_LoadFailures.Ended(this);
    pList->PostMessageToParent(WM_COMMAND, ID_DSP_LOAD, static_cast<LPARAM>(m_dwBoardIndex));
  }
  // Several lines may change in one tick: 40022 only makes the main window refresh its menus from
  // the lines' states, so it is posted once a tick however many events came.
  BOOL blMenuChanged = FALSE;
  DWORD dwMapped = m_pDriver->dwGetLineCount();
  for (DWORD dwLine = 0; dwLine < m_dwLineCount && m_dwFirstGlobalLine + dwLine < dwMapped; ++dwLine) {
    const TLineStatus& status = m_PollBlocks[dwLine];
    _ShowRecordProgress(pList, dwLine, status);
    _ShowPlayProgress(pList, dwLine, status);
    if (status.dwEvents != 0) _PollLine(pList, dwLine, status, &blMenuChanged);
  }
  if (blMenuChanged) pList->PostMessageToParent(WM_COMMAND, ID_LINE_STATE_CHANGED, 0);
  return 0;
}

void CTQuillMBoard::_PollLine(CTListView* pList, DWORD dwLine, const TLineStatus& status, BOOL* pblMenuChanged) {
  const DWORD E = status.dwEvents;
  const DWORD S = status.dwState;
  const DWORD dwGlobalLine = m_dwFirstGlobalLine + dwLine;
  const int iRow = static_cast<int>(dwGlobalLine);
  const DWORD dwKind = dwGetLineKind(dwLine);
  const bool blE1ts = dwKind == LINE_KIND_E1TS;
  auto changed = [E](DWORD dwBit) { return (E & dwBit) != 0; };
  auto is = [S](DWORD dwBit) { return (S & dwBit) != 0; };
  // The row's cells change in one step; what changes the list another way comes after the
  // changes before it are applied.
  CTRowUpdate row(pList, iRow);
  auto set = [&](int iColumn, int iImage, const std::u16string* pText) {
    row.SetCell(iColumn, iImage, pText ? pText->c_str() : nullptr);
  };
  auto text = [&](int iColumn, const std::u16string& value) { row.SetCell(iColumn, IMG_NONE, value.c_str()); };
  const std::u16string empty;

  if (changed(LINE_STATUS_LOCKED)) set(COL_HOOK, is(LINE_STATUS_LOCKED) ? IMG_LOCKED : IMG_NONE, nullptr);
  if (changed(LINE_STATUS_OUT_OF_SERVICE)) {
    if (is(LINE_STATUS_OUT_OF_SERVICE)) {
      set(COL_LINE, IMG_OUT_OF_SERVICE, nullptr);
    } else {
      // Back in service: the line's stored parameters go to it again; a failure leaves
      // the line as it is and the poll goes on.
      WCHAR wszCaption[128] = {};
      row.Apply();
      dwSetLineParams(wszCaption, dwLine);
      set(COL_LINE, blE1ts ? IMG_E1_IN_SERVICE : IMG_IN_SERVICE, nullptr);
    }
  }
  if (changed(LINE_STATUS_INCOMING_CALL) && is(LINE_STATUS_INCOMING_CALL)) {
    set(COL_SIGNAL, IMG_INCOMING, &empty);
    if (blE1ts) text(COL_SWITCHING, Ascii("->TS:%d", static_cast<int>(status.dwTimeSlot)));
  }
  if (changed(LINE_STATUS_OUTGOING_TIME_SLOT) && is(LINE_STATUS_OUTGOING_TIME_SLOT) && blE1ts) {
    text(COL_SWITCHING, Ascii("TS:%d->", static_cast<int>(status.dwTimeSlot)));
  }
  if (changed(LINE_STATUS_TIME_SLOT_READY)) {
    if (is(LINE_STATUS_TIME_SLOT_READY)) {
      std::u16string ready = u"TSReady";
      set(COL_SIGNAL, IMG_INCOMING, &ready);
    }
    *pblMenuChanged = TRUE;
  }
  if (changed(LINE_STATUS_ACTIVE) && !is(LINE_STATUS_ACTIVE)) {
    if (!blE1ts) set(COL_SIGNAL, IMG_NONE, &empty);
    set(COL_HOOK, IMG_NONE, nullptr);
    row.ClearLine();
    row.Apply();
    _ClearSwitching(pList, dwGlobalLine);
    _ClearConference(pList, dwGlobalLine);
    *pblMenuChanged = TRUE;
  }
  for (DWORD dwBit : {LINE_STATUS_CONNECTED, LINE_STATUS_ANSWERED}) {
    if (!changed(dwBit)) continue;
    if (is(dwBit)) {
      if (dwBit == LINE_STATUS_CONNECTED) {
        set(COL_HOOK, IMG_CONNECTED, nullptr);
        set(COL_SIGNAL, IMG_NONE, &empty);
      } else {
        set(COL_HOOK, IMG_ANSWERED, nullptr);
      }
      row.Apply();
      if (!blE1ts) _StartRecordOnCall(dwLine);
    } else {
      row.Apply();
      _StopVoiceOnHangUp(dwLine, dwKind);
      row.ClearLine();
      set(COL_VOX, IMG_NONE, nullptr);
    }
    *pblMenuChanged = TRUE;
  }
  if (changed(LINE_STATUS_LINE_BREAK) && is(LINE_STATUS_LINE_BREAK)) {
    row.Apply();
    _StopVoiceOnHangUp(dwLine, dwKind);
    *pblMenuChanged = TRUE;
    row.ClearLine();
    set(COL_HOOK, IMG_LINE_BREAK, nullptr);
  }
  static constexpr struct {
    DWORD dwBit;
    const char16_t* pwszText;
  } kSignals[] = {{LINE_STATUS_DIAL_TONE, u"DialTone"}, {LINE_STATUS_RING_BACK, u"BackRing"}, {LINE_STATUS_BUSY, u"Busy"}};
  for (const auto& signal : kSignals) {
    if (changed(signal.dwBit) && is(signal.dwBit)) text(COL_SIGNAL, signal.pwszText);
  }
  if (changed(LINE_STATUS_FLASH)) text(COL_SIGNAL, is(LINE_STATUS_FLASH) ? u"Flash" : u"");
  if (changed(LINE_STATUS_REPORT_4) && is(LINE_STATUS_REPORT_4)) text(COL_SIGNAL, empty);
  if (changed(LINE_STATUS_DTMF_DIGITS)) text(COL_DTMF, is(LINE_STATUS_DTMF_DIGITS) ? Field(status.szDtmfDigits) : empty);
  if (changed(LINE_STATUS_PULSE_DIGITS)) {
    text(COL_PULSE, is(LINE_STATUS_PULSE_DIGITS) ? Field(status.szDialDigits) : empty);
  }
  static constexpr struct {
    DWORD dwBit;
    int iColumn;
    int iImage;
  } kImages[] = {{LINE_STATUS_VOICE_STATE_19, COL_VOICE, IMG_VOICE_19},
                 {LINE_STATUS_VOICE_STATE_21, COL_VOICE, IMG_VOICE_21},
                 {LINE_STATUS_VOX, COL_VOX, IMG_VOX},
                 {LINE_STATUS_ACCUMULATOR, COL_ACCU, IMG_ACCU}};
  for (const auto& image : kImages) {
    if (changed(image.dwBit)) set(image.iColumn, is(image.dwBit) ? image.iImage : IMG_NONE, nullptr);
  }
  if (changed(LINE_STATUS_VOICE_READY)) {
    if (is(LINE_STATUS_VOICE_READY)) {
      set(COL_VOICE, IMG_VOICE_READY, nullptr);
      row.Apply();
      if (blE1ts) _StartRecordOnCall(dwLine);
      DWORD dwConnection = 0, dwSlot = 0;
      if (dwKind == LINE_KIND_E1MON && dwGetE1MonConnection(dwLine, &dwConnection, &dwSlot) == 0) {
        text(COL_SWITCHING, Ascii("CN:%d-TS:%d", static_cast<int>(dwConnection), static_cast<int>(dwSlot)));
      }
    } else {
      set(COL_VOICE, IMG_NONE, nullptr);
      if (dwKind == LINE_KIND_E1MON) text(COL_SWITCHING, empty);
    }
  }
  if (changed(LINE_STATUS_LEVEL)) row.DrawLevel(status.dwEventParam);
  if (changed(LINE_STATUS_UNDETERMINED) && is(LINE_STATUS_UNDETERMINED)) text(COL_INCOMING, u"NotDefined");
  if (changed(LINE_STATUS_CALLER_ID)) {
    row.Apply();
    _ShowCallerId(pList, iRow, dwLine, status);
  }
  if (changed(LINE_STATUS_DIAL_DONE) || changed(LINE_STATUS_OUTGOING_TIME_SLOT)) {
    std::lock_guard guard(m_DataLock);
    m_adwDialDone[dwLine] = 1;
  }
  if (changed(LINE_STATUS_POLARITY_REVERSAL)) {
    set(COL_POLARITY, is(LINE_STATUS_POLARITY_REVERSAL) ? IMG_POLARITY_ON : IMG_POLARITY_OFF, nullptr);
  }
  if (changed(LINE_STATUS_RELEASE) && is(LINE_STATUS_RELEASE)) {
    if (blE1ts) {
      row.Apply();
      _ClearSwitching(pList, dwGlobalLine);
      _ClearConference(pList, dwGlobalLine);
      text(COL_SIGNAL, u"Release");
    } else if (!is(LINE_STATUS_ACTIVE)) {
      set(COL_SIGNAL, IMG_NONE, &empty);
    }
  }
}

void CTQuillMBoard::_ShowCallerId(CTListView* pList, DWORD dwRow, DWORD dwLine, const TLineStatus& status) {
  const int iRow = static_cast<int>(dwRow);
  // When the bit falls both columns are emptied, because which of them was filled depends on the
  // line kind and the caller ID mode.
  if (!(status.dwState & LINE_STATUS_CALLER_ID)) {
    pList->SetCell(iRow, COL_CALLER_ID, -1, u"");
    pList->SetCell(iRow, COL_INCOMING, -1, u"");
    return;
  }
  if (dwGetLineKind(dwLine) == LINE_KIND_E1TS) {
    std::u16string calling = Field(status.szCallingNumber);
    if (m_Properties.dwE1Signalling == E1_SIGNALLING_SS7) {
      // Only the low byte of the category is shown: 0x010A gives "CPC:10 OrigNum:" before the
      // number.
      calling = Ascii("CPC:%d OrigNum:", status.wCallingCategory & 0xFF) + calling;
    }
    pList->SetCell(iRow, COL_CALLER_ID, -1, calling.c_str());
    return;
  }
  DWORD dwAonMode = 0;
  {
    // The lock covers only the copy of the mode, so it is not held during the calls into the list.
    std::lock_guard guard(m_DataLock);
    dwAonMode = m_LineCfg[dwLine].dwAonMode;
  }
  // Modes below 3 show the bare number; from 3 up the longer FSK text is built.
  if (dwAonMode < 3) {
    pList->SetCell(iRow, COL_INCOMING, -1, Field(status.szCallerNumber).c_str());
    return;
  }
  // FSK caller ID: the date and time MMDDhhmm come in the name field, the name in the calling-number field.
  const CHAR* d = status.szCallerName;
  // The day is put before the month: a field of "03251407" gives "Date:25/03 Time:14:07". The
  // flags byte is shown as two hex digits.
  std::u16string shown = u"OriginNum:" + Field(status.szCallerNumber) + u" DestNum:" + Field(status.szDialDigits) +
                         u" User:" + Field(status.szCallingNumber) + u" Date:" + Printable(d[2]) + Printable(d[3]) +
                         u"/" + Printable(d[0]) + Printable(d[1]) + u" Time:" + Printable(d[4]) + Printable(d[5]) +
                         u":" + Printable(d[6]) + Printable(d[7]) + Ascii(" Flags:%02X", status.bEvent36Value);
  pList->SetCell(iRow, COL_INCOMING, -1, shown.c_str());
}

void CTQuillMBoard::_ClearSwitching(CTListView* pList, DWORD dwGlobalLine) {
  DWORD adwLines[2];
  // The table fills adwLines with global line numbers, which serve directly as rows. The array has
  // two places, so dwReleaseLine must not return more than 2; with 0 the loop does nothing.
  DWORD dwCount = m_pDriver->lpGetLinkTable()->dwReleaseLine(dwGlobalLine, adwLines);
  for (DWORD i = 0; i < dwCount; ++i) {
    pList->SetCell(static_cast<int>(adwLines[i]), COL_SWITCHING, -1, u"");
    pList->PostMessageToParent(WM_COMMAND, ID_SWITCHING_CLOSED, static_cast<LPARAM>(adwLines[i]));
  }
}

void CTQuillMBoard::_ClearConference(CTListView* pList, DWORD dwGlobalLine) {
  // The call both takes the line out and tells whether it was in a conference. On false nothing is
  // posted or cleared, so _PollLine can call this without checking first.
  if (!m_pDriver->blLeaveConference(dwGlobalLine)) return;
  pList->PostMessageToParent(WM_COMMAND, ID_CONFERENCE_CLOSED, static_cast<LPARAM>(dwGlobalLine));
  pList->SetCell(static_cast<int>(dwGlobalLine), COL_SWITCHING, -1, u"");
}
