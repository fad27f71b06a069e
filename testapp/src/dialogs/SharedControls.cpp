// The caller-number (AON) detector controls of the line and group dialogs.
#include "SharedControls.h"

// Turns the four AON slider positions into label texts and switches the sliders on or off with
// their frames; the array order is amplitude, delay, duration, retries, and amplitude 4 shows 44 *
// 5 = 220.
void ShowAonLabels(SWTrackBar* const (&apSlider)[4], DWORD dwAmplitude, DWORD dwDelay, DWORD dwDuration,
                   DWORD dwRetries) {
  apSlider[0]->wSetText("%d млВ", 44 * (static_cast<int>(dwAmplitude) + 1));
  apSlider[1]->wSetText("%d млс", 50 * (static_cast<int>(dwDelay) + 1));
  apSlider[2]->wSetText("%d млс", 50 * static_cast<int>(dwDuration));
  apSlider[3]->wSetText("%d", static_cast<int>(dwRetries));
}

void EnableAonSliders(SWObject* pDialog, SWTrackBar* const (&apSlider)[4], BOOL blEnable) {
  for (SWTrackBar* pSlider : apSlider) blEnable ? pSlider->Enable() : pSlider->Disable();
  // These are the frames' ids from kAonControls; the 0 ends the list.
  pDialog->EnableItems(blEnable, 1034, 1035, 1036, 1037, 0);
}

DWORD dwSelectedNumber(const SWComboBox* pList, DWORD dwNone) {
  WCHAR wszText[16] = {};
  DWORD dwPosition = pList->dwGetSelected();
  if (dwPosition == CB_ERR_SW || pList->dwGetItemString(dwPosition, wszText, 16) == CB_ERR_SW) return dwNone;
  DWORD dwValue = 0;
  for (const WCHAR* p = wszText; *p >= u'0' && *p <= u'9'; ++p) dwValue = dwValue * 10 + static_cast<DWORD>(*p - u'0');
  return dwValue;
}
