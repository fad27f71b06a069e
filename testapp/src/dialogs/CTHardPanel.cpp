// The FXS and FXO hardware templates and the working values they share
// between the line and group dialogs.
#include <CTHardParams.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "LineDialogTemplates.h"

// One slider: its label, level text (0 for none), range, record field and the
// record's units per slider step.
struct THardSlider {
  DWORD dwId;
  DWORD dwLabelId;
  // A non-zero id also makes _ShowLabel write "dB" instead of "ms" and fill in the voltages.
  DWORD dwLevelId;
  // The range is in slider steps, not record units: 15 with a scale of 10 means 150 ms.
  int iMin;
  int iMax;
  // Byte offset of a four-byte field in TLineCfg. Signed gains fit too, as Field and SetField copy
  // the bits unchanged.
  size_t offset;
  // The tables use 1 and 10. _ShowLabel and the Build methods multiply by a literal 10, so another
  // scale would need changes there as well.
  DWORD dwScale;
  // In slider steps, as SetPos takes it: 25 with a scale of 10 is 250 ms.
  int iDefault;
};

// A radio group: its buttons (0-ended) and record field.
struct THardRadios {
  // Room for four buttons and the ending 0 that blIsRadio stops at.
  DWORD adwIds[5];
  size_t offset;
};

namespace {

// The ids tie this layout to kFxsSliders and kFxsRadios, so a changed id must be changed in both
// places. The apply button starts hidden.
const SWControlTemplate kFxsControls[] = {
    {SWC_GROUPBOX, 0, "Параметры детектирования трубки", 10, 4, 320, 150},
    {SWC_STATIC, 0, "Время определения снятия трубки (мс)", 20, 22, 300, 18},
    {SWC_TRACKBAR, 11362, "", 20, 40, 220, 24},
    {SWC_STATIC, 11363, "", 250, 42, 70, 20},
    {SWC_STATIC, 0, "Время определения положения трубки (мс)", 20, 66, 300, 18},
    {SWC_TRACKBAR, 11364, "", 20, 84, 220, 24},
    {SWC_STATIC, 11365, "", 250, 86, 70, 20},
    {SWC_STATIC, 0, "Длительность детектирования FLASH (мс)", 20, 108, 300, 18},
    {SWC_TRACKBAR, 11366, "", 20, 126, 220, 24},
    {SWC_STATIC, 11367, "", 250, 128, 70, 20},
    {SWC_GROUPBOX, 0, "Параметры детектирования импульсного набора", 10, 158, 320, 106},
    {SWC_STATIC, 0, "Длительность сигнала импульса (мс)", 20, 176, 300, 18},
    {SWC_TRACKBAR, 11368, "", 20, 194, 220, 24},
    {SWC_STATIC, 11369, "", 250, 196, 70, 20},
    {SWC_STATIC, 0, "Длительность паузы между импульсами (мс)", 20, 218, 300, 18},
    {SWC_TRACKBAR, 11370, "", 20, 236, 220, 24},
    {SWC_STATIC, 11371, "", 250, 238, 70, 20},
    {SWC_GROUPBOX, 0, "Максимальный уровень сигнала (dB G.711)", 10, 268, 320, 146},
    {SWC_STATIC, 0, "Входящий сигнал (dB)", 20, 286, 300, 18},
    {SWC_TRACKBAR, 1253, "", 20, 304, 220, 24},
    {SWC_STATIC, 1254, "", 250, 306, 70, 20},
    {SWC_STATIC, 1255, "", 20, 328, 300, 18},
    {SWC_STATIC, 0, "Исходящий сигнал (dB)", 20, 348, 300, 18},
    {SWC_TRACKBAR, 1256, "", 20, 366, 220, 24},
    {SWC_STATIC, 1257, "", 250, 368, 70, 20},
    {SWC_STATIC, 1258, "", 20, 390, 300, 18},
    {SWC_GROUPBOX, 0, "Параметры DTMF-набора", 10, 418, 320, 106},
    {SWC_STATIC, 0, "Длительность посылки DTMF (мс)", 20, 436, 300, 18},
    {SWC_TRACKBAR, 1264, "", 20, 454, 220, 24},
    {SWC_STATIC, 1265, "", 250, 456, 70, 20},
    {SWC_STATIC, 0, "Длительность паузы между посылками (мс)", 20, 478, 300, 18},
    {SWC_TRACKBAR, 1266, "", 20, 496, 220, 24},
    {SWC_STATIC, 1267, "", 250, 498, 70, 20},
    {SWC_GROUPBOX, 0, "Напряжение в активном режиме", 340, 4, 240, 70},
    {SWC_RADIO, 11383, "Обычное (короткая линия)", 350, 24, 220, 22, SWS_GROUP},
    {SWC_RADIO, 11384, "Высокое (длинная линия)", 350, 46, 220, 22},
    {SWC_GROUPBOX, 0, "Напряжение в пассивном режиме", 340, 80, 240, 114},
    {SWC_RADIO, 11385, "70 В", 350, 100, 220, 22, SWS_GROUP},
    {SWC_RADIO, 11386, "60 В", 350, 122, 220, 22},
    {SWC_RADIO, 11387, "48 В", 350, 144, 220, 22},
    {SWC_RADIO, 11388, "30 В", 350, 166, 220, 22},
    {SWC_GROUPBOX, 0, "Полярность", 340, 200, 240, 70},
    {SWC_RADIO, 11389, "Прямая", 350, 220, 220, 22, SWS_GROUP},
    {SWC_RADIO, 11390, "Обратная", 350, 242, 220, 22},
    {SWC_GROUPBOX, 0, "Импульсный набор", 340, 276, 240, 70},
    {SWC_RADIO, 11391, "Нормальный", 350, 296, 220, 22, SWS_GROUP},
    {SWC_RADIO, 11392, "Высоковольтный", 350, 318, 220, 22},
    {SWC_BUTTON, IDC_HARD_APPLY, "Применить", 340, 430, 110, 26, SWS_HIDDEN},
    {SWC_BUTTON, IDC_HARD_DEFAULTS, "По умолчанию", 340, 464, 110, 26},
    {SWC_DEFBUTTON, IDOK, "Закрыть", 470, 498, 110, 26},
};

// The gain and DTMF controls have the same ids as in the FXS layout, and their slider rows point
// at the same record fields. There are no radio buttons here, which is why the panel has no FXO
// radio table.
const SWControlTemplate kFxoControls[] = {
    {SWC_GROUPBOX, 0, "Параметры поднятия трубки", 10, 4, 320, 150},
    {SWC_STATIC, 0, "Время поднятия трубки исходящего сеанса (мс)", 20, 22, 300, 18},
    {SWC_TRACKBAR, 11372, "", 20, 40, 220, 24},
    {SWC_STATIC, 11373, "", 250, 42, 70, 20},
    {SWC_STATIC, 0, "Время поднятия трубки входящего сеанса (мс)", 20, 66, 300, 18},
    {SWC_TRACKBAR, 11374, "", 20, 84, 220, 24},
    {SWC_STATIC, 11375, "", 250, 86, 70, 20},
    {SWC_STATIC, 0, "Время положения трубки (мс)", 20, 108, 300, 18},
    {SWC_TRACKBAR, 11376, "", 20, 126, 220, 24},
    {SWC_STATIC, 11377, "", 250, 128, 70, 20},
    {SWC_GROUPBOX, 0, "Параметры генерации импульсного набора", 10, 158, 320, 106},
    {SWC_STATIC, 0, "Длительность сигнала импульса (мс)", 20, 176, 300, 18},
    {SWC_TRACKBAR, 11378, "", 20, 194, 220, 24},
    {SWC_STATIC, 11379, "", 250, 196, 70, 20},
    {SWC_STATIC, 0, "Длительность паузы между импульсами (мс)", 20, 218, 300, 18},
    {SWC_TRACKBAR, 11380, "", 20, 236, 220, 24},
    {SWC_STATIC, 11381, "", 250, 238, 70, 20},
    {SWC_GROUPBOX, 0, "Максимальный уровень сигнала (dB G.711)", 10, 268, 320, 146},
    {SWC_STATIC, 0, "Входящий сигнал (dB)", 20, 286, 300, 18},
    {SWC_TRACKBAR, 1253, "", 20, 304, 220, 24},
    {SWC_STATIC, 1254, "", 250, 306, 70, 20},
    {SWC_STATIC, 1255, "", 20, 328, 300, 18},
    {SWC_STATIC, 0, "Исходящий сигнал (dB)", 20, 348, 300, 18},
    {SWC_TRACKBAR, 1256, "", 20, 366, 220, 24},
    {SWC_STATIC, 1257, "", 250, 368, 70, 20},
    {SWC_STATIC, 1258, "", 20, 390, 300, 18},
    {SWC_GROUPBOX, 0, "Параметры DTMF-набора", 340, 4, 320, 106},
    {SWC_STATIC, 0, "Длительность посылки DTMF (мс)", 350, 22, 300, 18},
    {SWC_TRACKBAR, 1264, "", 350, 40, 220, 24},
    {SWC_STATIC, 1265, "", 580, 42, 70, 20},
    {SWC_STATIC, 0, "Длительность паузы между посылками (мс)", 350, 64, 300, 18},
    {SWC_TRACKBAR, 1266, "", 350, 82, 220, 24},
    {SWC_STATIC, 1267, "", 580, 84, 70, 20},
    {SWC_GROUPBOX, 0, "Параметры детектирования звонка", 340, 114, 320, 64},
    {SWC_STATIC, 0, "Длина фильтрации детектора (мс)", 350, 132, 300, 18},
    {SWC_TRACKBAR, 1268, "", 350, 150, 220, 24},
    {SWC_STATIC, 1269, "", 580, 152, 70, 20},
    {SWC_BUTTON, IDC_HARD_APPLY, "Применить", 340, 320, 110, 26, SWS_HIDDEN},
    {SWC_BUTTON, IDC_HARD_DEFAULTS, "По умолчанию", 340, 354, 110, 26},
    {SWC_DEFBUTTON, IDOK, "Закрыть", 550, 388, 110, 26},
};

// Offsets let one table row name a field of any four-byte type, so Load and Apply can loop over
// the rows instead of naming every field.
#define CFG_FIELD(field) offsetof(TLineCfg, field)

// The row order is fixed: BuildFxs reads rows 0 to 4 as times, 5 and 6 as gains, 7 and 8 as DTMF
// times. A row inserted in the middle would send values to the wrong parameters. The first row
// spans 150 to 5000 ms and defaults to 250 ms.
constexpr THardSlider kFxsSliders[] = {
    {11362, 11363, 0, 15, 500, CFG_FIELD(dwFxsOffHookMs), 10, 25},
    {11364, 11365, 0, 15, 500, CFG_FIELD(dwFxsOnHookMs), 10, 80},
    {11366, 11367, 0, 6, 100, CFG_FIELD(dwFxsFlashMs), 10, 10},
    {11368, 11369, 0, 2, 25, CFG_FIELD(dwFxsPulseMs), 10, 3},
    {11370, 11371, 0, 2, 25, CFG_FIELD(dwFxsPauseMs), 10, 3},
    {1253, 1254, 1255, -9, 6, CFG_FIELD(iGainIn), 1, 0},
    {1256, 1257, 1258, -14, 1, CFG_FIELD(iGainOut), 1, -7},
    {1264, 1265, 0, 40, 500, CFG_FIELD(dwDtmfMs), 1, 80},
    {1266, 1267, 0, 30, 500, CFG_FIELD(dwDtmfPauseMs), 1, 250},
};

// BuildFxo depends on this order in the same way and also reads row 9, the ring filter. The
// outgoing gain defaults to 0 here but to -7 for FXS, although both use iGainOut.
constexpr THardSlider kFxoSliders[] = {
    {11372, 11373, 0, 15, 500, CFG_FIELD(dwFxoOffHookOutMs), 10, 25},
    {11374, 11375, 0, 15, 500, CFG_FIELD(dwFxoOffHookInMs), 10, 50},
    {11376, 11377, 0, 15, 500, CFG_FIELD(dwFxoOnHookMs), 10, 80},
    {11378, 11379, 0, 2, 25, CFG_FIELD(dwFxoPulseMs), 10, 6},
    {11380, 11381, 0, 2, 25, CFG_FIELD(dwFxoPauseMs), 10, 4},
    {1253, 1254, 1255, -9, 6, CFG_FIELD(iGainIn), 1, 0},
    {1256, 1257, 1258, -14, 1, CFG_FIELD(iGainOut), 1, 0},
    {1264, 1265, 0, 40, 500, CFG_FIELD(dwDtmfMs), 1, 80},
    {1266, 1267, 0, 30, 500, CFG_FIELD(dwDtmfPauseMs), 1, 250},
    {1268, 1269, 0, 40, 2000, CFG_FIELD(dwRingFilterMs), 1, 200},
};

// Active voltage, passive voltage, polarity, pulse dialling; the defaults are the first buttons.
constexpr THardRadios kFxsRadios[] = {
    {{11383, 11384, 0}, CFG_FIELD(dwFxsVoltage)},
    {{11385, 11386, 11387, 11388, 0}, CFG_FIELD(dwPassiveVoltage)},
    {{11389, 11390, 0}, CFG_FIELD(dwFxsPolarity)},
    {{11391, 11392, 0}, CFG_FIELD(dwPulseDialVoltage)},
};

// Positions in kFxsRadios and so in m_adwRadio; the names must keep the order of that table.
enum : size_t { FXS_ACTIVE_VOLTAGE, FXS_PASSIVE_VOLTAGE, FXS_POLARITY, FXS_PULSE_DIAL };

// Copies the bytes instead of casting the pointer, so int and DWORD fields read alike. A gain of
// -7 arrives as 0xFFFFFFF9 and is -7 again once taken as an int.
DWORD Field(const TLineCfg& cfg, size_t offset) {
  DWORD dwValue = 0;
  std::memcpy(&dwValue, reinterpret_cast<const BYTE*>(&cfg) + offset, sizeof(dwValue));
  return dwValue;
}

// Writes four bytes at the offset and leaves the rest of the record as it was.
void SetField(TLineCfg* pCfg, size_t offset, DWORD dwValue) {
  std::memcpy(reinterpret_cast<BYTE*>(pCfg) + offset, &dwValue, sizeof(dwValue));
}

}  // namespace

const SWDialogTemplate g_FxsHardTemplate{IDD_FXS_HARD_PARAMS, "Параметры FXS канала", 590, 534, kFxsControls};
const SWDialogTemplate g_FxoHardTemplate{IDD_FXO_HARD_PARAMS, "Параметры FXO канала", 670, 424, kFxoControls};

// Dividing by 10.0 keeps fractions; an integer division would lump levels together in tens. Level
// 0 gives 10^0.3 = 1.995, times 0.6 = 1.197, and the root is about 1.094 V.
double GetUrms(int iLevel) { return std::sqrt(std::pow(10.0, (iLevel + 3) / 10.0) * 600 * 0.001); }
// The peak of a sine wave is its effective value times the root of two: 1.547 V at level 0.
double GetUp(int iLevel) { return std::sqrt(2.0) * GetUrms(iLevel); }
// From lowest to highest point, twice the peak: 3.095 V at level 0.
double GetUpp(int iLevel) { return 2 * GetUp(iLevel); }

// The line kind is settled here once, and the loops in the other methods simply follow the chosen
// tables. An FXO panel has a null radio table with count 0, so those loops never read it.
CTHardPanel::CTHardPanel(BOOL blFxs)
    : m_blFxs(blFxs),
      m_pSliders(blFxs ? kFxsSliders : kFxoSliders),
      m_nSliders(blFxs ? std::size(kFxsSliders) : std::size(kFxoSliders)),
      m_pRadios(blFxs ? kFxsRadios : nullptr),
      m_nRadios(blFxs ? std::size(kFxsRadios) : 0) {}

// Fills the working arrays without touching a control. It belongs before Create, which draws its
// labels from these values.
void CTHardPanel::Load(const TLineCfg& cfg) {
  for (size_t i = 0; i < m_nSliders; ++i) {
    const THardSlider& slider = m_pSliders[i];
    DWORD dwValue = Field(cfg, slider.offset);
    // Record units become slider steps: 250 becomes 25. A remainder is lost, so 255 also becomes
    // 25 and Apply would write it back as 250.
    m_adwValue[i] = slider.dwScale > 1 ? dwValue / slider.dwScale : dwValue;
  }
  for (size_t i = 0; i < m_nRadios; ++i) m_adwRadio[i] = Field(cfg, m_pRadios[i].offset);
}

void CTHardPanel::Create(SWObject* pDialog) {
  m_pDialog = pDialog;
  for (size_t i = 0; i < m_nSliders; ++i) {
    const THardSlider& slider = m_pSliders[i];
    // The slider gets the address of the working value, so the arrays must stay in place for as
    // long as the controls exist.
    auto pSlider =
        std::make_unique<SWTrackBar>(pDialog, slider.dwId, slider.iMin, slider.iMax, &m_adwValue[i], slider.dwLabelId);
    // m_Controls takes ownership on the next line; this plain pointer is kept for later calls. It
    // must be set before _ShowLabel, which writes through it.
    m_apSlider[i] = pSlider.get();
    m_Controls.push_back(std::move(pSlider));
    _ShowLabel(i);
  }
  for (size_t i = 0; i < m_nRadios; ++i) {
    const DWORD* pdwIds = m_pRadios[i].adwIds;
    // All five ids are passed, and the unused ones are 0: the active voltage group hands over
    // 11383, 11384, 0, 0, 0.
    auto pRadios = std::make_unique<SWRadioButtonGroup>(pDialog, &m_adwRadio[i], pdwIds[0], pdwIds[1], pdwIds[2],
                                                        pdwIds[3], pdwIds[4]);
    m_apRadio[i] = pRadios.get();
    m_Controls.push_back(std::move(pRadios));
  }
}

void CTHardPanel::_ShowLabel(size_t i) {
  const THardSlider& slider = m_pSliders[i];
  int iValue = _iValue(i);
  // A time of 25 steps shows as "250 ms", a gain of -7 as "-7 dB".
  m_apSlider[i]->wSetText("%d %s", slider.dwScale > 1 ? iValue * 10 : iValue, slider.dwLevelId ? "dB" : "ms");
  if (slider.dwLevelId) {
    // For a gain of -7 the text gives 0.489, 0.691 and 1.382 V.
    m_pDialog->SetItemText(slider.dwLevelId, "Urms=%.3fВ  Up=%.3fВ Upp=%.3fВ", GetUrms(iValue), GetUp(iValue),
                           GetUpp(iValue));
  }
}

BOOL CTHardPanel::blOnSlider(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  for (size_t i = 0; i < m_nSliders; ++i) {
    // The null test skips sliders not created yet, so messages that arrive before Create do no
    // harm.
    if (!m_apSlider[i] || !m_apSlider[i]->dwIsTouch(uMsg, wParam, lParam)) continue;
    _ShowLabel(i);
    return TRUE;
  }
  return FALSE;
}

// The walk ends at the closing 0 without comparing it, so an id of 0 never matches. An FXO panel
// answers FALSE for every id.
BOOL CTHardPanel::blIsRadio(DWORD dwId) const {
  for (size_t i = 0; i < m_nRadios; ++i) {
    for (const DWORD* pdwId = m_pRadios[i].adwIds; *pdwId; ++pdwId) {
      if (*pdwId == dwId) return TRUE;
    }
  }
  return FALSE;
}

// Needs Create to have run, since the control pointers are used without a test. It only resets the
// panel; bringing the values to a board or record is left to the Build methods and Apply.
void CTHardPanel::Defaults() {
  for (size_t i = 0; i < m_nSliders; ++i) {
    m_apSlider[i]->SetPos(m_pSliders[i].iDefault);
    // The label is drawn from the working value, so SetPos has to have updated that value by now.
    _ShowLabel(i);
  }
  for (size_t i = 0; i < m_nRadios; ++i) m_apRadio[i]->Check(m_pRadios[i].adwIds[0]);
}

// The numbers are row positions in kFxsSliders, so this suits only a panel made with blFxs set.
// Rows 0 to 4 turn from steps of ten back into milliseconds; fields not named here stay zero.
void CTHardPanel::BuildFxs(TFxsParameters* pParams, DWORD dwLine) const {
  *pParams = {};
  pParams->dwLine = dwLine;
  pParams->dwHookUpDetectTime = m_adwValue[0] * 10;
  pParams->dwHookDownDetectTime = m_adwValue[1] * 10;
  pParams->dwFlashDetectTime = m_adwValue[2] * 10;
  pParams->dwPulseDurDetectTime = m_adwValue[3] * 10;
  pParams->dwPulsePauseDetectTime = m_adwValue[4] * 10;
  // Gains go through _iValue to keep their sign.
  pParams->iRxGainLevel = _iValue(5);
  pParams->iTxGainLevel = _iValue(6);
  pParams->dwActiveVoltage = m_adwRadio[FXS_ACTIVE_VOLTAGE];
  pParams->dwDTMFToneDuration = m_adwValue[7];
  pParams->dwDTMFPauseDuration = m_adwValue[8];
  pParams->dwPolarity = m_adwRadio[FXS_POLARITY];
  // dwVoltage carries the passive voltage; the active one has its own field above.
  pParams->dwVoltage = m_adwRadio[FXS_PASSIVE_VOLTAGE];
  pParams->dwPulseDialMode = m_adwRadio[FXS_PULSE_DIAL];
}

// Follows the rows of kFxoSliders. On an FXS panel row 9 does not exist, so its value would never
// have been loaded.
void CTHardPanel::BuildFxo(TFxoParameters* pParams, DWORD dwLine) const {
  *pParams = {};
  pParams->dwLine = dwLine;
  pParams->dwOutOffHookTime = m_adwValue[0] * 10;
  pParams->dwInOffHookTime = m_adwValue[1] * 10;
  pParams->dwOnHookTime = m_adwValue[2] * 10;
  pParams->dwPulseDuration = m_adwValue[3] * 10;
  pParams->dwPulsePause = m_adwValue[4] * 10;
  pParams->iRxGainLevel = _iValue(5);
  pParams->iTxGainLevel = _iValue(6);
  pParams->dwDTMFToneDuration = m_adwValue[7];
  pParams->dwDTMFPauseDuration = m_adwValue[8];
  // This slider already counts single milliseconds, so it is not multiplied.
  pParams->dwRingFilterTime = m_adwValue[9];
}

// The reverse of Load: 10 steps of flash time are stored as 100. Only the fields named in the
// tables change, so the caller should pass a record that already holds the line's other settings.
void CTHardPanel::Apply(TLineCfg* pCfg) const {
  for (size_t i = 0; i < m_nSliders; ++i) SetField(pCfg, m_pSliders[i].offset, m_adwValue[i] * m_pSliders[i].dwScale);
  for (size_t i = 0; i < m_nRadios; ++i) SetField(pCfg, m_pRadios[i].offset, m_adwRadio[i]);
}
