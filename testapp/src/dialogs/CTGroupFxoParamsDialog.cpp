// The caller-number detector and VAD threshold of the selected FXO and FXOM lines.
#include <CTGroupExchangeDialogs.h>

#include <quill/enums.h>

#include <CTQuillMBoard.h>

#include "LineDialogTemplates.h"
#include "SharedControls.h"

namespace {

// Edits the caller-number detector and the VAD threshold of the selected FXO and FXOM lines.
// dwOnCreate fills the fields from the first matching record; after that the fields hold the state
// and _Show draws all controls from them. A control that changes a value updates its field, calls
// _Show and then runs _AonWalk or _VadWalk, which hand the board call and the record update to
// _blWalk. The two settings have separate walks, so moving one slider does not resend the other
// setting.
constexpr auto kControls = JoinControls(kAonControls, std::array<SWControlTemplate, 6>{{
    {SWC_GROUPBOX, 0, "Порог VAD", 10, 382, 300, 56},
    {SWC_TRACKBAR, 1228, "", 20, 404, 200, 26},
    {SWC_STATIC, 1223, "", 230, 406, 70, 20},
    {SWC_BUTTON, 11382, "Применить", 10, 448, 90, 26},
    {SWC_BUTTON, 11398, "По умолчанию", 110, 448, 100, 26},
    {SWC_DEFBUTTON, IDOK, "Закрыть", 220, 448, 90, 26},
}});

// The position in this array is the mode number kept in m_dwMode, so the order matters: 1061
// stands for mode 2.
constexpr DWORD kModeIds[] = {1057, 1059, 1061, 11348, 11349};
constexpr DWORD kKinds = KIND_BIT(LINE_KIND_FXO) | KIND_BIT(LINE_KIND_FXOM);

}  // namespace

const SWDialogTemplate g_GroupFxoParamsTemplate{IDD_GROUP_FXO_PARAMS, "Параметры для группы каналов FXO(M) ", 320,
                                                484, kControls};

CTGroupFxoParamsDialog::CTGroupFxoParamsDialog(SWObject* pParent, CTListView* pList, CTDriver* pDriver)
    : CTGroupSetupDialog(pParent, IDD_GROUP_FXO_PARAMS, pList, pDriver) {
  m_dwCloseCommand = 40060;
}

SWDialog* CTGroupFxoParamsDialog::lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTGroupFxoParamsDialog>(pParent, pList, pDriver));
}

DWORD CTGroupFxoParamsDialog::dwOnCreate() {
  auto pCfg = std::make_unique<TLineCfg>();
  if (!_blFirstRecord(kKinds, pCfg.get())) {
    DestroyWindow(hGetWnd());
    return 1;
  }
  SetIcon(KORVET_DIALOG_ICON);
  m_dwMode = pCfg->dwAonMode;
  // The order of amplitude, delay, duration and retries is shared by m_adwAon and m_apAon; _Show,
  // both handlers and _AonWalk rely on the same index in both.
  m_adwAon[0] = pCfg->dwAonAmplitude;
  m_adwAon[1] = pCfg->dwAonDelay;
  m_adwAon[2] = pCfg->dwAonDuration;
  m_adwAon[3] = pCfg->dwAonRetries;
  m_dwVad = pCfg->dwVadThreshold;
  m_apAon[0] = _Add<SWTrackBar>(this, 1064, 0, 15, nullptr, 1069);
  m_apAon[1] = _Add<SWTrackBar>(this, 1072, 0, 15, nullptr, 1075);
  m_apAon[2] = _Add<SWTrackBar>(this, 1089, 0, 15, nullptr, 1099);
  m_apAon[3] = _Add<SWTrackBar>(this, 1107, 0, 15, nullptr, 1115);
  m_pVad = _Add<SWTrackBar>(this, 1228, 0, 15, nullptr, 1223);
  _Show();
  return 0;
}

void CTGroupFxoParamsDialog::_Show() {
  for (size_t i = 0; i < 4; ++i) m_apAon[i]->SetPos(static_cast<int>(m_adwAon[i]));
  ShowAonLabels(m_apAon, m_adwAon[0], m_adwAon[1], m_adwAon[2], m_adwAon[3]);
  for (DWORD i = 0; i < 5; ++i) CheckItem(kModeIds[i], i == m_dwMode);
  // The four values can be changed in modes 1 and 2 only; in the others the sliders are disabled.
  EnableAonSliders(this, m_apAon, m_dwMode == 1 || m_dwMode == 2);
  m_pVad->SetPos(static_cast<int>(m_dwVad));
  m_pVad->wSetText("%d", static_cast<int>(m_dwVad));
}

void CTGroupFxoParamsDialog::_AonWalk() {
  _blWalk(
      kKinds, "CTQuillMBoard::dwSetAonParams",
      [this](const TGroupLine& line) {
        // Caller ID before the ring goes as mode 4, which the driver sends to the board as 11 and for
        // which it keeps the line's ICOS resource; sent as 11 the line would lose that resource.
        return line.pBoard->dwSetAonParams(line.dwLine, m_dwMode, m_adwAon[0], m_adwAon[1], m_adwAon[2],
                                           m_adwAon[3]);
      },
      [this](TLineCfg& cfg) {
        cfg.dwAonMode = m_dwMode;
        cfg.dwAonAmplitude = m_adwAon[0];
        cfg.dwAonDelay = m_adwAon[1];
        cfg.dwAonDuration = m_adwAon[2];
        cfg.dwAonRetries = m_adwAon[3];
      });
}

void CTGroupFxoParamsDialog::_VadWalk() {
  _blWalk(
      kKinds, "CTQuillMBoard::dwSetVadParams",
      [this](const TGroupLine& line) { return line.pBoard->dwSetVadParams(line.dwLine, m_dwVad); },
      [this](TLineCfg& cfg) { cfg.dwVadThreshold = m_dwVad; });
}

DWORD CTGroupFxoParamsDialog::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTGroupSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  for (DWORD i = 0; i < 5; ++i) {
    if (dwControlId != kModeIds[i]) continue;
    // Clicking the mode already chosen sends nothing to the boards.
    if (i != m_dwMode) {
      m_dwMode = i;
      _Show();
      _AonWalk();
    }
    return 1;
  }
  // Sends both settings to all selected lines even when no control was moved, which brings lines
  // that differ from the first one into step.
  if (dwControlId == 11382) {
    _AonWalk();
    _VadWalk();
    return 1;
  }
  if (dwControlId == 11398) {
    // The defaults are mode 1, amplitude 15, the value 3 for delay, duration and retries, and a
    // VAD threshold of 1. They go to the lines at once, without Apply.
    m_dwMode = 1;
    m_adwAon[0] = 15;
    m_adwAon[1] = 3;
    m_adwAon[2] = 3;
    m_adwAon[3] = 3;
    _Show();
    _AonWalk();
    m_dwVad = 1;
    _Show();
    _VadWalk();
    return 1;
  }
  return 0;
}

DWORD CTGroupFxoParamsDialog::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  for (size_t i = 0; i < 4; ++i) {
    // The sliders are null until dwOnCreate has added them, and messages may come earlier.
    if (!m_apAon[i] || !m_apAon[i]->dwIsTouch(uMsg, wParam, lParam)) continue;
    DWORD dwPos = static_cast<DWORD>(m_apAon[i]->iGetPos());
    // Only a new position starts a walk over the lines; the message is consumed either way.
    if (dwPos != m_adwAon[i]) {
      m_adwAon[i] = dwPos;
      _Show();
      _AonWalk();
    }
    return 0;
  }
  if (m_pVad && m_pVad->dwIsTouch(uMsg, wParam, lParam)) {
    DWORD dwPos = static_cast<DWORD>(m_pVad->iGetPos());
    if (dwPos != m_dwVad) {
      m_dwVad = dwPos;
      _Show();
      _VadWalk();
    }
    return 0;
  }
  return CTGroupSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}
