// CTQuillMBoard::dwSetLineParams: a line's stored TLineCfg sent to the board, request by
// request in a fixed order by line kind.
#include <CTQuillMBoard.h>

#include <CTConfig.h>
#include <CTDriverTables.h>
#include <CTText.h>

#include <memory>

namespace {

// Sends one line's stored configuration to the board by walking a constant table of steps. A step
// has a mask of line kinds, a name for error reports and a function that turns TLineCfg fields
// into a request. dwSetLineParams works on a private copy of the record, runs the steps whose mask
// holds the line's kind in table order, and stops at the first error that is not accepted. Most
// steps only read the copy; the H.100 transmit step can change it and then stores it back in the
// board object and in the configuration file.
constexpr size_t kCaptionChars = 128;

// Turns a line kind into its bit, so one DWORD can name several kinds. The macro is dropped again
// once the masks are built.
#define KIND(k) (1u << (k))
constexpr DWORD kFxom = KIND(LINE_KIND_FXOM);
constexpr DWORD kAccu = KIND(LINE_KIND_ACCU);
constexpr DWORD kFxo = KIND(LINE_KIND_FXO);
constexpr DWORD kFxs = KIND(LINE_KIND_FXS);
constexpr DWORD kE1ts = KIND(LINE_KIND_E1TS);
constexpr DWORD kH100 = KIND(LINE_KIND_H100);
// Eight bits set, so kAll & ~kH100 means the kinds 0-7 other than H.100.
constexpr DWORD kAll = 0xFF;
constexpr DWORD kAnalogue = kFxom | kAccu | kFxo | kFxs;  // kinds 0-3
constexpr DWORD kVoice = kAnalogue | kE1ts;               // kinds 0-4
constexpr DWORD kExchange = kFxom | kFxo;
#undef KIND

using TStepFn = DWORD (*)(CTQuillMBoard& board, DWORD dwLine, TLineCfg& cfg);

// One row of the set-up table. The name ends up in the caller's caption when the step fails, so it
// should match the request that pfnRun sends.
struct TSetupStep {
  DWORD dwKinds;
  const char16_t* pwszName;
  BOOL blNotReadyAccepted;  // code 21: the interrupt is not connected yet
  TStepFn pfnRun;
};

DWORD SetFxs(CTQuillMBoard& b, DWORD l, TLineCfg& c) {
  // Zeroed first, so a field not assigned below reaches the driver as 0. The board handle is among
  // them and is filled in by dwSetFxsParameters.
  TFxsParameters p = {};
  p.dwLine = l;
  p.dwHookUpDetectTime = c.dwFxsOffHookMs;
  p.dwHookDownDetectTime = c.dwFxsOnHookMs;
  p.dwFlashDetectTime = c.dwFxsFlashMs;
  p.dwPulseDurDetectTime = c.dwFxsPulseMs;
  p.dwPulsePauseDetectTime = c.dwFxsPauseMs;
  p.iRxGainLevel = c.iGainIn;
  p.iTxGainLevel = c.iGainOut;
  p.dwActiveVoltage = c.dwFxsVoltage;
  p.dwDTMFToneDuration = c.dwDtmfMs;
  p.dwDTMFPauseDuration = c.dwDtmfPauseMs;
  p.dwPolarity = c.dwFxsPolarity;
  p.dwVoltage = c.dwPassiveVoltage;
  p.dwPulseDialMode = c.dwPulseDialVoltage;
  return b.dwSetFxsParameters(&p);
}

DWORD SetFxo(CTQuillMBoard& b, DWORD l, TLineCfg& c) {
  TFxoParameters p = {};
  p.dwLine = l;
  p.dwOutOffHookTime = c.dwFxoOffHookOutMs;
  p.dwInOffHookTime = c.dwFxoOffHookInMs;
  p.dwOnHookTime = c.dwFxoOnHookMs;
  p.dwPulseDuration = c.dwFxoPulseMs;
  p.dwPulsePause = c.dwFxoPauseMs;
  p.iRxGainLevel = c.iGainIn;
  p.iTxGainLevel = c.iGainOut;
  p.dwDTMFToneDuration = c.dwDtmfMs;
  p.dwDTMFPauseDuration = c.dwDtmfPauseMs;
  p.dwRingFilterTime = c.dwRingFilterMs;
  return b.dwSetFxoParameters(&p);
}

DWORD SetEcho(CTQuillMBoard& b, DWORD l, TLineCfg& c) {
  // The leading 0 is the place of the board handle, which dwSetEchocanceler overwrites. The rest
  // is positional and has to follow the field order of TEchoCancellerParams.
  TEchoCancellerParams p = {0, l, c.dwEchoCanceller, c.dwResidualEcho, c.dwNoiseThreshold, c.dwNoiseVolume,
                            c.dwNoiseType};
  return b.dwSetEchocanceler(&p);
}

// An FXOM line that keeps an oscillogram starts recording it once its thresholds are set.
DWORD SetPhone(CTQuillMBoard& b, DWORD l, TLineCfg& c) {
  DWORD dwError = b.dwSetPhoneParams(l, c.dwOffHookThreshold, c.dwRingThreshold);
  // Recording is not started after a refused request, and the step reports only the result of the
  // threshold request.
  if (dwError == 0 && c.dwOscillogram) b.StartRecord(l);
  return dwError;
}

DWORD SetPolarity(CTQuillMBoard& b, DWORD l, TLineCfg& c) {
  // With detection off nothing is sent, and the step counts as done.
  if (!c.dwPolarityDetection) return 0;
  DWORD dwError = b.dwSetPolarityReversal(l, 1);
  // Two requests are needed, with value 1 and then 2. If the first fails its error is returned and
  // the second is not sent.
  return dwError ? dwError : b.dwSetPolarityReversal(l, 2);
}

// A stored lock of 0 sends no request, so this step never unlocks a line.
DWORD SetLock(CTQuillMBoard& b, DWORD l, TLineCfg& c) { return c.dwLock ? b.dwLock(l, c.dwLock) : 0; }

// KORVET_NONE in either half makes the whole pair unset: a stream without a slot is treated like
// no pair at all.
BOOL blIsPairSet(DWORD dwStream, DWORD dwSlot) { return dwStream != KORVET_NONE && dwSlot != KORVET_NONE; }

DWORD SetH100Rx(CTQuillMBoard& b, DWORD l, TLineCfg& c) {
  if (!blIsPairSet(c.dwH100RxStream, c.dwH100RxSlot)) return 0;
  return b.dwSetH100RxLineProperties(l, 1, c.dwH100RxStream, c.dwH100RxSlot);
}

// A transmit pair the bus refuses is forgotten and the set-up goes on.
DWORD SetH100Tx(CTQuillMBoard& b, DWORD l, TLineCfg& c) {
  if (!blIsPairSet(c.dwH100TxStream, c.dwH100TxSlot)) return 0;
  // Refusal can come from the driver or from the slot table check in dwSetH100TxLineProperties,
  // for instance when the line already holds a slot. Both are handled alike.
  if (b.dwSetH100TxLineProperties(l, 1, c.dwH100TxStream, c.dwH100TxSlot) == 0) return 0;
  b.dwGetLastMessageId();
  // Both halves are cleared, so blIsPairSet turns the pair down at the next set-up and the refused
  // request is not repeated.
  c.dwH100TxStream = c.dwH100TxSlot = KORVET_NONE;
  b.SetLineConfig(l, &c);
  dwPutLineConfigData(&c, b.dwGetFirstGlobalLine() + l);
  return 0;
}

DWORD SetH100Int(CTQuillMBoard& b, DWORD l, TLineCfg& c) {
  TH100IntParams p = {};
  p.dwLine = l;
  // The mask names the tone detector setting, the one value filled in below.
  p.dwMask = H100_INT_TONE_DETECTOR;
  p.dwToneDetector = c.dwH100IntValue;
  return b.dwSetH100IntParams(&p);
}

// Row order is sending order. A request whose mask differs by kind may appear twice, as
// dwSetEchocanceler does: H.100 lines get it after their receive and transmit slots, other voice
// lines before the lock. Moving a row changes the order for each kind in its mask.
constexpr TSetupStep kSteps[] = {
    {kAll & ~kH100, u"CTQuillMBoard::dwSetLevelMode", FALSE,
     [](CTQuillMBoard& b, DWORD l, TLineCfg&) { return b.dwSetLevelMode(l, 1); }},
    {kFxs, u"CTQuillMBoard::dwSetFxsParameters", FALSE, SetFxs},
    {kExchange, u"CTQuillMBoard::dwSetFxoParameters", FALSE, SetFxo},
    {kFxom, u"CTQuillMBoard::dwSetPhoneParams", FALSE, SetPhone},
    {kExchange | kFxs, u"CTQuillMBoard::dwSetDTMFDialLevel", FALSE,
     [](CTQuillMBoard& b, DWORD l, TLineCfg& c) { return b.dwSetDTMFDialLevel(l, c.dwDtmfDialLevel); }},
    {kAnalogue, u"CTQuillMBoard::dwSetPBXToneLevel", FALSE,
     [](CTQuillMBoard& b, DWORD l, TLineCfg& c) { return b.dwSetPBXToneLevel(l, c.dwPbxToneLevel); }},
    {kExchange, u"CTQuillMBoard::dwSetAonParams", FALSE,
     [](CTQuillMBoard& b, DWORD l, TLineCfg& c) {
       return b.dwSetAonParams(l, c.dwAonMode, c.dwAonAmplitude, c.dwAonDelay, c.dwAonDuration, c.dwAonRetries);
     }},
    {kExchange, u"CTQuillMBoard::dwSetBreakDetectionParams", FALSE,
     [](CTQuillMBoard& b, DWORD l, TLineCfg& c) { return b.dwSetBreakDetectionParams(l, c.dwBreakMode, c.dwBreakThreshold); }},
    {kExchange, u"CTQuillMBoard::dwSetDTMFDetectorMode", TRUE,
     [](CTQuillMBoard& b, DWORD l, TLineCfg& c) { return b.dwSetDTMFDetectorMode(l, c.dwDtmfDetectorMode); }},
    {kExchange, u"CTQuillMBoard::dwSetPolarityReversal", FALSE, SetPolarity},
    {kVoice, u"CTQuillMBoard::dwSetGainMode", FALSE,
     [](CTQuillMBoard& b, DWORD l, TLineCfg& c) { return b.dwSetGainMode(l, c.dwGainMode); }},
    {kVoice, u"CTQuillMBoard::dwSetToneLevel", FALSE,
     [](CTQuillMBoard& b, DWORD l, TLineCfg& c) { return b.dwSetToneLevel(l, c.dwToneLevel); }},
    {kVoice, u"CTQuillMBoard::dwSetGainParams", FALSE,
     [](CTQuillMBoard& b, DWORD l, TLineCfg& c) { return b.dwSetGainParams(l, c.dwRecordGain); }},
    {kVoice, u"CTQuillMBoard::dwSetVoxParams", FALSE,
     [](CTQuillMBoard& b, DWORD l, TLineCfg& c) { return b.dwSetVoxParams(l, c.dwVoxOn, c.dwVoxLevel, c.dwVoxTime); }},
    {kVoice, u"CTQuillMBoard::dwSetDTMFDetector", TRUE,
     [](CTQuillMBoard& b, DWORD l, TLineCfg& c) { return b.dwSetDTMFDetector(l, c.dwDtmfDetector); }},
    {kVoice, u"CTQuillMBoard::dwSetDTMFFiltering", FALSE,
     [](CTQuillMBoard& b, DWORD l, TLineCfg& c) { return b.dwSetDTMFFiltering(l, c.dwDtmfFiltering); }},
    {kAnalogue, u"CTQuillMBoard::dwSetVadParams", FALSE,
     [](CTQuillMBoard& b, DWORD l, TLineCfg& c) { return b.dwSetVadParams(l, c.dwVadThreshold); }},
    {kAll, u"CTQuillMBoard::dwSetAccuParams", FALSE,
     [](CTQuillMBoard& b, DWORD l, TLineCfg& c) {
       return b.dwSetAccuParams(l, c.dwAccuOn, c.dwAccuStartLevel, c.dwAccuStopTime);
     }},
    {kAll, u"CTQuillMBoard::dwSetAgcRecParams", FALSE,
     [](CTQuillMBoard& b, DWORD l, TLineCfg& c) {
       return b.dwSetAgcRecParams(l, c.dwRecAgcOn, c.dwRecAgcRange, c.dwRecAgcTime, c.dwRecAgcThreshold, 0);
     }},
    {kVoice, u"CTQuillMBoard::dwSetVolumeParams", FALSE,
     [](CTQuillMBoard& b, DWORD l, TLineCfg& c) { return b.dwSetVolumeParams(l, c.dwPlayVolume); }},
    {kVoice, u"CTQuillMBoard::dwSetAgcPlayParams", FALSE,
     [](CTQuillMBoard& b, DWORD l, TLineCfg& c) {
       return b.dwSetAgcPlayParams(l, c.dwPlayAgcOn, c.dwPlayAgcRange, c.dwPlayAgcTime);
     }},
    {kVoice, u"CTQuillMBoard::dwSetEchocanceler", TRUE, SetEcho},
    {kVoice, u"CTQuillMBoard::dwLock", FALSE, SetLock},
    {kH100, u"CTQuillMBoard::dwSetH100RxLineProperties", FALSE, SetH100Rx},
    {kH100, u"CTQuillMBoard::dwSetH100TxLineProperties", FALSE, SetH100Tx},
    {kH100, u"CTQuillMBoard::dwSetEchocanceler", TRUE, SetEcho},
    {kH100, u"CTQuillMBoard::dwSetDTMFDetector", TRUE,
     [](CTQuillMBoard& b, DWORD l, TLineCfg& c) { return b.dwSetDTMFDetector(l, c.dwDtmfDetector); }},
    {kH100, u"CTQuillMBoard::dwSetH100IntParams", TRUE, SetH100Int},
    {kH100, u"CTQuillMBoard::dwLock", FALSE, SetLock},
};

}  // namespace

// Returns 0 when the steps went through. Otherwise it returns the first error not accepted and
// writes the step's name to pwszCaption, which must have room for kCaptionChars characters and is
// left untouched on success.
DWORD CTQuillMBoard::dwSetLineParams(WCHAR* pwszCaption, DWORD dwLine) {
  const DWORD dwKind = dwGetLineKind(dwLine);
  // Such kinds are turned away before a mask is tested, and the caller gets success with nothing
  // sent.
  if (dwKind > LINE_KIND_H100) return 0;
  auto pConfig = std::make_unique<TLineCfg>();
  GetLineConfig(dwLine, pConfig.get());
  for (const TSetupStep& step : kSteps) {
    // Kind 4 tests bit 0x10: it is set in kVoice (0x1F) but not in kAnalogue (0x0F), so an E1 time
    // slot skips the steps for analogue lines.
    if ((step.dwKinds & (1u << dwKind)) == 0) continue;
    const DWORD dwError = step.pfnRun(*this, dwLine, *pConfig);
    // Before the interrupt is started, the marked steps may answer ERROR_NOT_READY without ending
    // the set-up. The same code from an unmarked step is a failure.
    if (dwError == 0 || (step.blNotReadyAccepted && dwError == ERROR_NOT_READY)) continue;
    CopyText(pwszCaption, kCaptionChars, step.pwszName);
    // Settings sent by earlier steps stay on the board; nothing is rolled back.
    return dwError;
  }
  return 0;
}
