// The off-hook, ring, line-break and polarity-reversal detection of the selected FXOM lines.
#include <CTGroupExchangeDialogs.h>

#include <quill/enums.h>

#include <CTDetectorDialogs.h>
#include <CTQuillMBoard.h>

#include "LineDialogTemplates.h"
#include "SharedControls.h"

namespace {

// Edits the off-hook and ring thresholds, the line-break detection and the polarity-reversal
// detection of the selected FXOM lines. The fields are loaded from the first matching record in
// dwOnCreate, and _Show redraws the sliders and break mode from them. A change goes into its field
// first and then to the selected lines through _PhoneWalk, _BreakWalk or _PolarityWalk, each of
// which gives _blWalk a board call and a record update. Changes take effect as they are made; the
// apply button repeats all the walks.
constexpr auto kControls = JoinControls(kThresholdControls, std::array<SWControlTemplate, 5>{{
    {SWC_GROUPBOX, 0, "Определение переполюсовки", 10, 274, 300, 56},
    {SWC_PUSHCHECK, 11286, "Включить", 20, 296, 130, 26},
    {SWC_PUSHCHECK, 11288, "Выключить", 160, 296, 130, 26},
    {SWC_BUTTON, 11382, "Применить", 10, 340, 100, 26},
    {SWC_DEFBUTTON, IDOK, "OK", 210, 340, 100, 26},
}});

// The position in this array is the break mode, 0 to 2, so reordering it would change what is sent
// to the board.
constexpr DWORD kBreakIds[] = {11241, 11242, 11243};
constexpr DWORD kKinds = KIND_BIT(LINE_KIND_FXOM);

}  // namespace

const SWDialogTemplate g_GroupFxomParamsTemplate{IDD_GROUP_FXOM_PARAMS, "Параметры для группы каналов FXOM", 320, 376,
                                                 kControls};

CTGroupFxomParamsDialog::CTGroupFxomParamsDialog(SWObject* pParent, CTListView* pList, CTDriver* pDriver)
    : CTGroupSetupDialog(pParent, IDD_GROUP_FXOM_PARAMS, pList, pDriver) {
  m_dwCloseCommand = 40062;
}

SWDialog* CTGroupFxomParamsDialog::lpCreate(SWObject* pParent, CTListView* pList, CTDriver* pDriver) {
  return CreateModelessDialog(std::make_unique<CTGroupFxomParamsDialog>(pParent, pList, pDriver));
}

DWORD CTGroupFxomParamsDialog::dwOnCreate() {
  auto pCfg = std::make_unique<TLineCfg>();
  if (!_blFirstRecord(kKinds, pCfg.get())) {
    DestroyWindow(hGetWnd());
    return 1;
  }
  SetIcon(KORVET_DIALOG_ICON);
  m_dwOffHook = pCfg->dwOffHookThreshold;
  m_dwRing = pCfg->dwRingThreshold;
  m_dwBreakMode = pCfg->dwBreakMode;
  m_dwBreakThreshold = pCfg->dwBreakThreshold;
  m_dwPolarity = pCfg->dwPolarityDetection;
  m_pOffHook = _Add<SWTrackBar>(this, 1043, 0, 15, nullptr, 1046);
  // The ring threshold has just four steps, 0 to 3, against sixteen for the other two.
  m_pRing = _Add<SWTrackBar>(this, 1050, 0, 3, nullptr, 1054);
  m_pBreak = _Add<SWTrackBar>(this, 1053, 0, 15, nullptr, 1056);
  _Show();
  return 0;
}

void CTGroupFxomParamsDialog::_Show() {
  m_pOffHook->SetPos(static_cast<int>(m_dwOffHook));
  // The fields hold slider steps. The first two are converted to volts for the label alone, while
  // the break threshold is shown as it is.
  m_pOffHook->wSetText("%d В", iOffHookVolts(m_dwOffHook));
  m_pRing->SetPos(static_cast<int>(m_dwRing));
  m_pRing->wSetText("%d В", iRingVolts(m_dwRing));
  m_pBreak->SetPos(static_cast<int>(m_dwBreakThreshold));
  m_pBreak->wSetText("%d В", static_cast<int>(m_dwBreakThreshold));
  for (DWORD i = 0; i < 3; ++i) CheckItem(kBreakIds[i], i == m_dwBreakMode);
  // In break mode 0 the threshold slider and its label are disabled.
  EnableItems(m_dwBreakMode != 0 ? TRUE : FALSE, 1053, 1056, 0);
}

// The board call takes both thresholds together, but the record update writes only the one named
// by blRing. Moving the ring slider thus sends the current off-hook value too, yet leaves each
// line's stored off-hook threshold alone.
void CTGroupFxomParamsDialog::_PhoneWalk(BOOL blRing) {
  _blWalk(
      kKinds, "CTQuillMBoard::dwSetPhoneParams",
      [this](const TGroupLine& line) { return line.pBoard->dwSetPhoneParams(line.dwLine, m_dwOffHook, m_dwRing); },
      [this, blRing](TLineCfg& cfg) {
        if (blRing) {
          cfg.dwRingThreshold = m_dwRing;
        } else {
          cfg.dwOffHookThreshold = m_dwOffHook;
        }
      });
}

void CTGroupFxomParamsDialog::_BreakWalk() {
  _blWalk(
      kKinds, "CTQuillMBoard::dwSetBreakDetectionParams",
      [this](const TGroupLine& line) {
        return line.pBoard->dwSetBreakDetectionParams(line.dwLine, m_dwBreakMode, m_dwBreakThreshold);
      },
      [this](TLineCfg& cfg) {
        cfg.dwBreakMode = m_dwBreakMode;
        cfg.dwBreakThreshold = m_dwBreakThreshold;
      });
}

void CTGroupFxomParamsDialog::_PolarityWalk() {
  _blWalk(
      kKinds, "CTQuillMBoard::dwSetPolarityReversal",
      [this](const TGroupLine& line) { return line.pBoard->dwSetPolarityReversal(line.dwLine, m_dwPolarity); },
      [this](TLineCfg& cfg) { cfg.dwPolarityDetection = m_dwPolarity; });
}

DWORD CTGroupFxomParamsDialog::dwOnCommand(HWND hDlg, DWORD dwControlId, HWND hControl, DWORD dwCode) {
  if (CTGroupSetupDialog::dwOnCommand(hDlg, dwControlId, hControl, dwCode)) return 1;
  for (DWORD i = 0; i < 3; ++i) {
    if (dwControlId != kBreakIds[i]) continue;
    if (i != m_dwBreakMode) {
      m_dwBreakMode = i;
      _Show();
      _BreakWalk();
    }
    return 1;
  }
  switch (dwControlId) {
    case 11286:
    case 11288: {
      DWORD dwOn = dwControlId == 11286 ? 1 : 0;
      // Acts only when the wanted state differs from the current one. Comparing with 0 first makes
      // any nonzero m_dwPolarity count as on.
      if (dwIsItemChecked(dwControlId) && (m_dwPolarity != 0) != (dwOn != 0)) {
        m_dwPolarity = dwOn;
        _PolarityWalk();
      }
      // The push check box is released whether or not anything was sent, so it works as a plain
      // button.
      CheckItem(dwControlId, 0);
      return 1;
    }
    case 11382:
      // Both calls are needed, since each stores one of the two thresholds in the records.
      _PhoneWalk(FALSE);
      _PhoneWalk(TRUE);
      _BreakWalk();
      _PolarityWalk();
      return 1;
    default:
      return 0;
  }
}

DWORD CTGroupFxomParamsDialog::dwMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  struct TSlider {
    SWTrackBar* pSlider;
    DWORD* pdwValue;
  };
  // Pairs each slider with the field it drives, so one loop serves all three. It is rebuilt for
  // each message, and the pointers are null before dwOnCreate.
  const TSlider sliders[] = {{m_pOffHook, &m_dwOffHook}, {m_pRing, &m_dwRing}, {m_pBreak, &m_dwBreakThreshold}};
  for (const TSlider& slider : sliders) {
    if (!slider.pSlider || !slider.pSlider->dwIsTouch(uMsg, wParam, lParam)) continue;
    DWORD dwPos = static_cast<DWORD>(slider.pSlider->iGetPos());
    // The slider's message is consumed here without a walk when its position has not changed.
    if (dwPos == *slider.pdwValue) return 0;
    *slider.pdwValue = dwPos;
    _Show();
    if (slider.pSlider == m_pBreak) {
      _BreakWalk();
    } else {
      // The two remaining sliders share a walk; the flag is true for the ring slider and false for
      // the off-hook one.
      _PhoneWalk(slider.pSlider == m_pRing);
    }
    return 0;
  }
  return CTGroupSetupDialog::dwMessageHandler(uMsg, wParam, lParam);
}
