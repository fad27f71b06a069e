/*
 * Sets a line's starting parameters, resetting the whole block first so that no earlier value
 * survives.
 */
#include "line_params.h"

#include <quill/enums.h>

void InitLineParameters(TLineParameters* lpParams, BYTE bKind) {
  *lpParams = TLineParameters{};
  lpParams->dwPlayVolume = 8;
  lpParams->dwRecordGain = 4;
  lpParams->dwAgcTime = 14;
  lpParams->dwAgcNoiseThreshold = 8;
  lpParams->dwVoxLevel = 3;
  lpParams->dwVoxTime = 2;
  lpParams->dwNoiseThreshold = 9;
  lpParams->iNoiseLevel = -45;
  lpParams->dwNoiseType = 1;
  lpParams->dwDtmfDialLevel = 13;
  lpParams->dwPbxToneLevel = 13;
  lpParams->dwToneLevel = 13;
  lpParams->dwDtmfSensitivity = 12;
  // H.100 interface lines start with the DTMF detector off, every other kind with it on.
  lpParams->dwDtmfDetector = bKind == LINE_KIND_H100 ? 0 : 1;
  lpParams->dwVad = 1;
  lpParams->dwAccuStartLevel = 8;
  lpParams->dwAccuStopTime = 2;
}
