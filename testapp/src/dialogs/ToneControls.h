// The controls both tone generator dialogs (one line, selected lines) share:
// the tone's frequency and level sliders, the exchange tones' frequency
// radios and level slider, and the sliders' units.
#pragma once

#include <windows.h>

enum : DWORD {
  IDC_FREQUENCY = 1213,
  IDC_FREQUENCY_LABEL = 1201,
  IDC_TONE_LEVEL = 1216,
  IDC_TONE_LEVEL_LABEL = 1206,
  IDC_425 = 11236,
  IDC_460 = 11237,
  IDC_PBX_LEVEL = 1218,
  IDC_PBX_LEVEL_LABEL = 1212,
};

// A frequency step in Hz: 300 Hz and 10 Hz a step.
inline int iHertz(DWORD dwStep) { return 10 * static_cast<int>(dwStep) + 300; }
// A level step in dB: -45 dB and 3 dB a step.
inline int iDecibels(DWORD dwLevel) { return 3 * static_cast<int>(dwLevel) - 45; }
