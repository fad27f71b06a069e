// Control lists and helpers that line and group dialogs share, and the caller-number
// (AON) detector's slider labels.
#pragma once

#include <array>
#include <cstddef>

#include <gantrel.h>

// The number the list's selected entry starts with (0 when none), or dwNone with no
// selection.
DWORD dwSelectedNumber(const SWComboBox* pList, DWORD dwNone);

// 1 when the control id is one of the list.
template <size_t N>
bool blIsOneOf(DWORD dwId, const DWORD (&adwIds)[N]) {
  for (DWORD id : adwIds) {
    if (id == dwId) return true;
  }
  return false;
}

// The AON detector's mode radios and its four sliders (amplitude, delay,
// duration, retries).
inline constexpr std::array<SWControlTemplate, 17> kAonControls = {{
    {SWC_RADIO, 1057, "Отключен", 10, 10, 300, 22, SWS_GROUP},
    {SWC_RADIO, 1059, "Для параллельного подключения", 10, 34, 300, 22},
    {SWC_RADIO, 1061, "Для последовательного подключения", 10, 58, 300, 22},
    {SWC_RADIO, 11348, "CallerID между звонками", 10, 82, 300, 22},
    {SWC_RADIO, 11349, "CallerID до звонка", 10, 106, 300, 22},
    {SWC_GROUPBOX, 1034, "Амплитуда запроса АОН", 10, 134, 300, 56},
    {SWC_TRACKBAR, 1064, "", 20, 156, 200, 26},
    {SWC_STATIC, 1069, "", 230, 158, 70, 20},
    {SWC_GROUPBOX, 1035, "Задержка выдачи запроса АОН в линию", 10, 196, 300, 56},
    {SWC_TRACKBAR, 1072, "", 20, 218, 200, 26},
    {SWC_STATIC, 1075, "", 230, 220, 70, 20},
    {SWC_GROUPBOX, 1036, "Длительность запроса АОН", 10, 258, 300, 56},
    {SWC_TRACKBAR, 1089, "", 20, 280, 200, 26},
    {SWC_STATIC, 1099, "", 230, 282, 70, 20},
    {SWC_GROUPBOX, 1037, "Количество перезапросов АОН", 10, 320, 300, 56},
    {SWC_TRACKBAR, 1107, "", 20, 342, 200, 26},
    {SWC_STATIC, 1115, "", 230, 344, 70, 20},
}};

// An exchange line's off-hook and ring thresholds, line-break modes and line-break threshold.
inline constexpr std::array<SWControlTemplate, 12> kThresholdControls = {{
    {SWC_GROUPBOX, 0, "Порог снятия трубки", 10, 10, 300, 56},
    {SWC_TRACKBAR, 1043, "", 20, 32, 200, 26},
    {SWC_STATIC, 1046, "", 230, 34, 70, 20},
    {SWC_GROUPBOX, 0, "Порог звонка", 10, 72, 300, 56},
    {SWC_TRACKBAR, 1050, "", 20, 94, 200, 26},
    {SWC_STATIC, 1054, "", 230, 96, 70, 20},
    {SWC_RADIO, 11241, "Игнорирование разрыва линии", 10, 136, 300, 22, SWS_GROUP},
    {SWC_RADIO, 11242, "Выдача квитанции  о разрыве линии", 10, 160, 300, 22},
    {SWC_RADIO, 11243, "Эмуляция \"трубка положена\"", 10, 184, 300, 22},
    {SWC_GROUPBOX, 0, "Порог определения разрыва линии", 10, 212, 300, 56},
    {SWC_TRACKBAR, 1053, "", 20, 234, 200, 26},
    {SWC_STATIC, 1056, "", 230, 236, 70, 20},
}};

// A shared control list followed by a dialog's own.
template <size_t N, size_t M>
constexpr std::array<SWControlTemplate, N + M> JoinControls(const std::array<SWControlTemplate, N>& shared,
                                                            const std::array<SWControlTemplate, M>& own) {
  std::array<SWControlTemplate, N + M> all{};
  for (size_t i = 0; i < N; ++i) all[i] = shared[i];
  for (size_t i = 0; i < M; ++i) all[N + i] = own[i];
  return all;
}

// The sliders' labels: amplitude in mV, delay and duration in ms, retries.
void ShowAonLabels(SWTrackBar* const (&apSlider)[4], DWORD dwAmplitude, DWORD dwDelay, DWORD dwDuration,
                   DWORD dwRetries);
// Enables or disables the sliders and their frames.
void EnableAonSliders(SWObject* pDialog, SWTrackBar* const (&apSlider)[4], BOOL blEnable);
