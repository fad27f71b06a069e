// The records a trunk's stored settings are sent in.
#include <CTE1Records.h>

namespace {

constexpr DWORD kMonitorQ921 = 1;
constexpr DWORD kMonitorQ931 = 2;

}  // namespace

TE1Properties E1PropertiesOf(DWORD dwAttic, DWORD dwE1Line, const TE1LineCfg& c) {
  return {0,
          dwAttic,
          dwE1Line,
          c.dwAlerting,
          (c.dwMonitorMode & kMonitorQ931) ? 1u : 0u,
          (c.dwMonitorMode & kMonitorQ921) ? 1u : 0u,
          c.dwProgressInd,
          c.dwVoiceWithoutConnection,
          c.dwLineLength,
          c.dwTimeSlotMask,
          c.dwTraceMask,
          {}};
}

TEdss1Params Edss1ParamsOf(DWORD dwAttic, DWORD dwE1Line, const TE1LineCfg& c) {
  return {0, dwAttic, dwE1Line, c.dwDChannelMode, c.dwCallingType, c.dwScreening,
          c.dwPresentation, c.dwCalledType, c.dwT302, c.dwAlerting, c.dwProgressInd, {}};
}

TSs7Params Ss7ParamsOf(DWORD dwAttic, DWORD dwE1Line, const TE1LineCfg& c) {
  return {0, dwAttic, dwE1Line, c.dwOpc, c.dwDpc, c.dwNi,
          c.dwSlc, c.dwHighCic, c.dwKindPrior, c.dwSs7Cpc, c.dwTmr, c.dwForwardInd,
          c.dwBackwardInd, c.dwNumPlan, c.dwInn, c.dwApri, c.dwSs7Screening};
}
