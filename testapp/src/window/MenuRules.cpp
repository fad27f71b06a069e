// Line command rules by kind.
#include "MenuRules.h"

#include <CTDriver.h>
#include <CTQuillMBoard.h>

#include <iterator>

namespace {

// Holds only the terminator, so SetItems does nothing with it and the readiness step, which tests
// the first id, is skipped.
constexpr DWORD kNone[] = {0};
// None of these three ids stands in the disable or enable lists of the rules that use this list,
// so for them the line's readiness decides. For 40037 the link check at the end of
// ApplyLineMenuRules can still turn it off.
constexpr DWORD kActive[] = {40020, 40027, 40037, 0};

// Main menu.
constexpr DWORD kMainFxomOff[] = {40066, 40074, 0};
constexpr DWORD kMainFxomOn[] = {40008, 40009, 40065, 40014, 40016, 40018, 40023, 40025, 40068, 0};
// Differs from the FXOM lists in one id: 40008 moves from enabled to disabled. The pop-up lists
// differ in the same way.
constexpr DWORD kMainFxoOff[] = {40008, 40066, 40074, 0};
constexpr DWORD kMainFxoOn[] = {40009, 40065, 40014, 40016, 40018, 40023, 40025, 40068, 0};
constexpr DWORD kMainFxsOff[] = {40068, 40008, 40009, 40074, 0};
constexpr DWORD kMainFxsOn[] = {40066, 40065, 40014, 40016, 40018, 40023, 40025, 0};
constexpr DWORD kMainAccuOff[] = {40066, 40068, 40008, 40009, 40074, 0};
constexpr DWORD kMainAccuOn[] = {40065, 40014, 40016, 40018, 40023, 40025, 40020, 40030, 40027, 40037, 0};
constexpr DWORD kMainE1tsOff[] = {40066, 40068, 40008, 40009, 40074, 0};
constexpr DWORD kMainE1tsOn[] = {40065, 40014, 40016, 40018, 40023, 40025, 0};
constexpr DWORD kMainE1monOff[] = {40066, 40068, 40008, 40009, 40065, 40025, 40020, 40030, 40037,
                                   40046, 40048, 40055, 40050, 40057, 40059, 40061, 40074, 0};
constexpr DWORD kMainIsdnmOff[] = {40066, 40068, 40008, 40009, 40065, 40025, 40030, 40037, 40046, 40070,
                                   40072, 40050, 40057, 40059, 40061, 40055, 40048, 40052, 40074, 0};
constexpr DWORD kMainH100Off[] = {40066, 40068, 40008, 40025, 40046, 40070, 40072, 40059, 40061, 0};
constexpr DWORD kMainH100On[] = {40074, 40065, 40009, 40014, 40016, 40018, 40023, 40020, 40037, 40030, 0};

// Pop-up menu.
constexpr DWORD kPopupFxomOff[] = {40066, 40074, 0};
constexpr DWORD kPopupFxomOn[] = {40068, 40008, 40009, 0};
constexpr DWORD kPopupFxoOff[] = {40066, 40008, 40074, 0};
constexpr DWORD kPopupFxoOn[] = {40068, 40009, 0};
constexpr DWORD kPopupFxsOff[] = {40068, 40008, 40009, 40074, 0};
constexpr DWORD kPopupFxsOn[] = {40066, 0};
constexpr DWORD kPopupAccuOff[] = {40066, 40068, 40008, 40009, 40025, 40074, 0};
constexpr DWORD kPopupAccuOn[] = {40030, 40020, 40037, 0};
constexpr DWORD kPopupE1tsOff[] = {40066, 40068, 40008, 40009, 40074, 0};
constexpr DWORD kPopupE1monOff[] = {40025, 40066, 40068, 40008, 40009, 40074, 40030, 40020, 40027, 40037, 0};
constexpr DWORD kPopupIsdnmOff[] = {40025, 40066, 40068, 40008, 40009, 40074, 40030, 40027, 40070,
                                    40072, 40046, 40050, 40057, 40059, 40061, 40055, 40037, 40048, 0};
constexpr DWORD kPopupH100Off[] = {40025, 40066, 40068, 40008, 40046, 40070, 40072, 40059, 40061, 0};
constexpr DWORD kPopupH100On[] = {40030, 40020, 40009, 40027, 40050, 40057, 40055, 40037, 40048, 40074, 0};

// Walks the list up to its 0, so every list must end in 0 and no command can have the id 0. A null
// list is not allowed; an empty one is kNone.
void SetItems(SWObject* pMenu, const DWORD* pdwIds, BOOL blEnable) {
  for (; *pdwIds; ++pdwIds) pMenu->EnableItem(*pdwIds, blEnable);
}

// Tells whether a rule's list has a say over an id. The terminator ends the search before it is
// compared, so asking for 0 gives false.
bool Lists(const DWORD* pdwIds, DWORD dwId) {
  for (; *pdwIds; ++pdwIds) {
    if (*pdwIds == dwId) return true;
  }
  return false;
}

}  // namespace

// Each kind has one row: disable, enable, while ready. An id in none of a row's lists keeps the
// state the menu already had. ACCU has no while-ready list because its enable list turns on 40020,
// 40027 and 40037 outright.
const TKindMenuRule g_aMainMenuRules[] = {
    {LINE_KIND_FXOM, kMainFxomOff, kMainFxomOn, kActive}, {LINE_KIND_FXO, kMainFxoOff, kMainFxoOn, kActive},
    {LINE_KIND_FXS, kMainFxsOff, kMainFxsOn, kActive},    {LINE_KIND_ACCU, kMainAccuOff, kMainAccuOn, kNone},
    {LINE_KIND_E1TS, kMainE1tsOff, kMainE1tsOn, kActive}, {LINE_KIND_E1MON, kMainE1monOff, kNone, kNone},
    {LINE_KIND_ISDNM, kMainIsdnmOff, kNone, kNone},       {LINE_KIND_H100, kMainH100Off, kMainH100On, kNone},
};
// The header declares the array without a bound, so std::size works only here and callers need
// this count.
const size_t g_nMainMenuRules = std::size(g_aMainMenuRules);

const TKindMenuRule g_aPopupMenuRules[] = {
    {LINE_KIND_FXOM, kPopupFxomOff, kPopupFxomOn, kActive}, {LINE_KIND_FXO, kPopupFxoOff, kPopupFxoOn, kActive},
    {LINE_KIND_FXS, kPopupFxsOff, kPopupFxsOn, kActive},    {LINE_KIND_ACCU, kPopupAccuOff, kPopupAccuOn, kNone},
    {LINE_KIND_E1TS, kPopupE1tsOff, kNone, kActive},        {LINE_KIND_E1MON, kPopupE1monOff, kNone, kNone},
    {LINE_KIND_ISDNM, kPopupIsdnmOff, kNone, kNone},        {LINE_KIND_H100, kPopupH100Off, kPopupH100On, kNone},
};
const size_t g_nPopupMenuRules = std::size(g_aPopupMenuRules);

// Later steps override earlier ones for the same id: first the kind's lists, then readiness, then
// links and conference. For an FXO line that is not active, readiness turns 40037 off and clears
// blConferenceAllowed, so the last step keeps it off even when the line has no link.
void ApplyLineMenuRules(SWObject* pMenu, const TKindMenuRule* pRules, size_t nRules, CTDriver* pDriver,
                        DWORD dwGlobalLine) {
  // The lookup is given this to fill with the line's number on its board. Calls on pBoard take
  // that number, while the driver and the link table are asked with the global one.
  DWORD dwLine = 0;
  CTQuillMBoard* pBoard = pDriver ? pDriver->lpGetBoardByLine(dwGlobalLine, &dwLine) : nullptr;
  if (!pBoard) return;
  DWORD dwKind = pBoard->dwGetLineKind(dwLine);
  // Stays TRUE when the rule has 40037 in neither its disable nor its while-ready list, as for
  // ACCU and H100. The links alone then decide.
  BOOL blConferenceAllowed = TRUE;
  for (size_t i = 0; i < nRules; ++i) {
    const TKindMenuRule& rule = pRules[i];
    if (rule.dwKind != dwKind) continue;
    SetItems(pMenu, rule.pdwDisable, FALSE);
    SetItems(pMenu, rule.pdwEnable, TRUE);
    if (*rule.pdwWhileReady) {
      BOOL blReady = dwKind == LINE_KIND_E1TS ? pBoard->blIsVoiceReady(dwLine) : pBoard->blIsLineActive(dwLine);
      SetItems(pMenu, rule.pdwWhileReady, blReady);
      if (Lists(rule.pdwWhileReady, 40037)) blConferenceAllowed = blReady;
    }
    if (Lists(rule.pdwDisable, 40037)) blConferenceAllowed = FALSE;
  }
  // The rules of these two kinds disable both 40030 and 40037. Going on would enable 40030 again
  // for a line that is in no conference.
  if (dwKind == LINE_KIND_E1MON || dwKind == LINE_KIND_ISDNM) return;
  // Switching and conferences exclude each other.
  CTLinkTable* pLinks = pDriver->lpGetLinkTable();
  pMenu->EnableItem(40030u, static_cast<BOOL>(pDriver->dwGetLineConference(dwGlobalLine) == KORVET_NONE));
  BOOL blUnlinked = pLinks->dwGetSource(dwGlobalLine) == KORVET_NONE && pLinks->dwFindBySource(dwGlobalLine) == KORVET_NONE;
  pMenu->EnableItem(40037u, static_cast<BOOL>(blConferenceAllowed && blUnlinked));
}
