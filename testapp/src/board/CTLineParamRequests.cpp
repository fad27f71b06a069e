// CTQuillMBoard: the line parameter requests that the set-up from the stored line
// records sends. Each is a TLineParams {handle, line, values} unless noted.
#include <CTQuillMBoard.h>

#include <quill/ioctl_codes.h>

#include <algorithm>

// Line settings are packed here into driver requests, and the result of _dwRequest goes straight
// back to the caller. Requests made of plain values share _dwLineValues, which puts the board
// handle, the line and the values into a TLineParams on the stack and passes a size worked out
// from the number of values. The echo canceller, FXS and FXO requests take a structure the caller
// has filled and stamp the board handle into it. The handle is read at the time of each call, so
// dwOpen must have stored it first.
DWORD CTQuillMBoard::_dwLineValues(DWORD dwCode, DWORD dwLine, std::initializer_list<DWORD> values) {
  TLineParams params = {m_dwBoardHandle, dwLine, {}};
  // The copy has no bound of its own, so a list must fit dwValue. The longest one passed here has
  // five values.
  std::copy(values.begin(), values.end(), params.dwValue);
  // The size covers the values given, not the whole array: dwSetPhoneParams passes two values, so
  // the size is LINE_PARAMS_SIZE(2).
  return _dwRequest(dwCode, &params, LINE_PARAMS_SIZE(static_cast<DWORD>(values.size())));
}

DWORD CTQuillMBoard::dwSetLevelMode(DWORD dwLine, DWORD dwMode) {
  return _dwLineValues(IOCTL_SET_LEVEL_MODE, dwLine, {dwMode});
}

DWORD CTQuillMBoard::dwSetGainParams(DWORD dwLine, DWORD dwGain) {
  return _dwLineValues(IOCTL_SET_GAIN_PARAMS, dwLine, {dwGain});
}

DWORD CTQuillMBoard::dwSetGainMode(DWORD dwLine, DWORD dwMode) {
  return _dwLineValues(IOCTL_SET_GAIN_MODE, dwLine, {dwMode});
}

DWORD CTQuillMBoard::dwSetDTMFDetector(DWORD dwLine, DWORD dwOn) {
  return _dwLineValues(IOCTL_SET_DTMF_DETECTOR, dwLine, {dwOn});
}

DWORD CTQuillMBoard::dwSetDTMFDetectorMode(DWORD dwLine, DWORD dwMode) {
  return _dwLineValues(IOCTL_SET_DTMF_DETECTOR_MODE, dwLine, {dwMode});
}

DWORD CTQuillMBoard::dwSetVolumeParams(DWORD dwLine, DWORD dwVolume) {
  return _dwLineValues(IOCTL_SET_VOLUME_PARAMS, dwLine, {dwVolume});
}

DWORD CTQuillMBoard::dwSetVadParams(DWORD dwLine, DWORD dwThreshold) {
  return _dwLineValues(IOCTL_SET_VAD_PARAMS, dwLine, {dwThreshold});
}

DWORD CTQuillMBoard::dwLock(DWORD dwLine, DWORD dwLock) { return _dwLineValues(IOCTL_LOCK_LINE, dwLine, {dwLock}); }

DWORD CTQuillMBoard::dwSetDTMFFiltering(DWORD dwLine, DWORD dwOn) {
  return _dwLineValues(IOCTL_SET_DTMF_FILTERING, dwLine, {dwOn});
}

DWORD CTQuillMBoard::dwSetPolarityReversal(DWORD dwLine, DWORD dwValue) {
  return _dwLineValues(IOCTL_SET_POLARITY_REVERSAL, dwLine, {dwValue});
}

DWORD CTQuillMBoard::dwSetDTMFDialLevel(DWORD dwLine, DWORD dwLevel) {
  return _dwLineValues(IOCTL_SET_DTMF_DIAL_LEVEL, dwLine, {dwLevel});
}

DWORD CTQuillMBoard::dwSetPBXToneLevel(DWORD dwLine, DWORD dwLevel) {
  return _dwLineValues(IOCTL_SET_PBX_TONE_LEVEL, dwLine, {dwLevel});
}

DWORD CTQuillMBoard::dwSetToneLevel(DWORD dwLine, DWORD dwLevel) {
  return _dwLineValues(IOCTL_SET_TONE_LEVEL, dwLine, {dwLevel});
}

DWORD CTQuillMBoard::dwSetPhoneParams(DWORD dwLine, DWORD dwOffHookThreshold, DWORD dwRingThreshold) {
  // Values travel by position, without tags, so swapping these two would exchange the thresholds
  // unnoticed.
  return _dwLineValues(IOCTL_SET_PHONE_PARAMS, dwLine, {dwOffHookThreshold, dwRingThreshold});
}

DWORD CTQuillMBoard::dwSetAonParams(DWORD dwLine, DWORD dwMode, DWORD dwAmplitude, DWORD dwDelay, DWORD dwDuration,
                                    DWORD dwRetries) {
  return _dwLineValues(IOCTL_SET_AON_PARAMS, dwLine, {dwMode, dwAmplitude, dwDelay, dwDuration, dwRetries});
}

DWORD CTQuillMBoard::dwSetVoxParams(DWORD dwLine, DWORD dwOn, DWORD dwLevel, DWORD dwTime) {
  return _dwLineValues(IOCTL_SET_VOX_PARAMS, dwLine, {dwOn, dwLevel, dwTime});
}

DWORD CTQuillMBoard::dwSetAccuParams(DWORD dwLine, DWORD dwOn, DWORD dwLevel, DWORD dwTime) {
  return _dwLineValues(IOCTL_SET_ACCU_PARAMS, dwLine, {dwOn, dwLevel, dwTime});
}

// The range goes only with the control switched on.
DWORD CTQuillMBoard::dwSetAgcRecParams(DWORD dwLine, DWORD dwOn, DWORD dwRange, DWORD dwTime, DWORD dwThreshold,
                                       DWORD dwFlag) {
  // No separate on/off value is sent; a zero range stands for off. With dwOn = 0 and dwRange = 30
  // the values are {0, dwTime, dwThreshold, dwFlag}, with dwOn = 1 they start with 30.
  return _dwLineValues(IOCTL_SET_AGC_REC_PARAMS, dwLine, {dwOn ? dwRange : 0, dwTime, dwThreshold, dwFlag});
}

DWORD CTQuillMBoard::dwSetAgcPlayParams(DWORD dwLine, DWORD dwOn, DWORD dwRange, DWORD dwTime) {
  // The two closing zeros fill the places that threshold and flag have in dwSetAgcRecParams, so
  // both gain control requests carry four values.
  return _dwLineValues(IOCTL_SET_AGC_PLAY_PARAMS, dwLine, {dwOn ? dwRange : 0, dwTime, 0, 0});
}

DWORD CTQuillMBoard::dwSetBreakDetectionParams(DWORD dwLine, DWORD dwMode, DWORD dwThreshold) {
  return _dwLineValues(IOCTL_SET_BREAK_DETECTION_PARAMS, dwLine, {dwMode, dwThreshold});
}

DWORD CTQuillMBoard::dwSetEchocanceler(TEchoCancellerParams* pParams) {
  // Whatever handle the caller left in the structure is overwritten; the line and the other fields
  // must be filled in beforehand.
  pParams->dwBoardHandle = m_dwBoardHandle;
  return _dwRequest(IOCTL_SET_ECHO_CANCELLER, pParams, sizeof(*pParams));
}

DWORD CTQuillMBoard::dwSetFxsParameters(TFxsParameters* pParams) {
  pParams->dwBoardHandle = m_dwBoardHandle;
  return _dwRequest(IOCTL_SET_FXS_PARAMETERS, pParams, sizeof(*pParams));
}

DWORD CTQuillMBoard::dwSetFxoParameters(TFxoParameters* pParams) {
  pParams->dwBoardHandle = m_dwBoardHandle;
  return _dwRequest(IOCTL_SET_FXO_PARAMETERS, pParams, sizeof(*pParams));
}
