// The repair rules applied to every record read from Korvet.cfg. A field that
// fails its test takes its repair value; each repaired field counts once.
#include <CTConfig.h>
#include <CTText.h>

namespace {

// Brings the fields of a configuration record back into their allowed ranges. dwCheckData casts
// the record by its section and runs the matching checks, which share one Repair object whose
// count becomes the return value. The range helpers differ only in their test and meet in Fix,
// which does the writing and counting. Texts are tested for a terminator within their array, and
// two file names also for being empty.
class Repair {
 public:
  // Limits are inclusive here and in the helpers below: a field equal to max passes.
  void Above(DWORD& field, DWORD max, DWORD value) { Fix(field > max, field, value); }
  void ZeroOrAbove(DWORD& field, DWORD max, DWORD value) { Fix(field == 0 || field > max, field, value); }
  void Outside(DWORD& field, DWORD min, DWORD max, DWORD value) { Fix(field < min || field > max, field, value); }
  void Below(DWORD& field, DWORD min, DWORD value) { Fix(field < min, field, value); }
  // The signed overload is needed for negative limits; compared as unsigned, -9 would be a huge
  // number.
  void Outside(LONG& field, LONG min, LONG max, LONG value) { Fix(field < min || field > max, field, value); }
  // An H.100 stream or slot above its range; 65535 is "none" and passes.
  void H100(DWORD& field, DWORD max) { Fix(field != KORVET_H100_NONE && field > max, field, KORVET_H100_NONE); }
  // Text without its terminator within its array becomes the replacement.
  template <size_t N>
  void Text(WCHAR (&field)[N], const WCHAR* replacement) {
    // Empty text passes; only a missing terminator counts as a failure.
    if (blIsStringTerminated(field, N)) return;
    CopyText(field, replacement);
    ++count;
  }
  // The caller works out the test beforehand, so a rule that spans several fields still counts as
  // one repair.
  template <typename T>
  void Fix(bool failed, T& field, T value) {
    if (!failed) return;
    field = value;
    ++count;
  }
  // Inside this class the name hides the CopyText of the text helpers, which takes a size as well.
  template <size_t N>
  static void CopyText(WCHAR (&field)[N], const WCHAR* text) {
    size_t i = 0;
    for (; text[i] && i + 1 < N; ++i) field[i] = text[i];
    // Writes the terminator and wipes the rest of the array, so no remains of the rejected text
    // stay behind it.
    for (; i < N; ++i) field[i] = 0;
  }
  DWORD count = 0;
};

void CheckWindow(TWindowCfg& w, Repair& r) {
  // A size of 0 or less cannot show a window.
  r.Fix(w.dwWidth <= 0 || w.dwWidth > 2000, w.dwWidth, LONG{600});
  // LONG{400} and not 400, because Fix deduces T from both the field and the value, and the two
  // must agree.
  r.Fix(w.dwHeight <= 0 || w.dwHeight > 1200, w.dwHeight, LONG{400});
}

void CheckE1Line(TE1LineCfg& e1, Repair& r) {
  // Zero is refused too: 0 and 60 both become 15, while 59 stays.
  r.ZeroOrAbove(e1.dwT302, 59, 15);
  r.Above(e1.dwForwardInd, 65535, 96);
  r.Above(e1.dwBackwardInd, 65535, 1040);
  r.Above(e1.dwNumPlan, 3, 1);
  r.Above(e1.dwInn, 1, 0);
  r.Above(e1.dwMonitorMode, 3, 0);
  r.Above(e1.dwApri, 3, 0);
  r.Above(e1.dwTmr, 255, 3);
  r.Above(e1.dwSs7Cpc, 254, 10);
  r.Above(e1.dwNi, 3, 2);
  r.Above(e1.dwDpc, 16383, 2);
  r.Above(e1.dwOpc, 16383, 1);
  r.Above(e1.dwSlc, 15, 0);
  r.Above(e1.dwHighCic, 127, 0);
  r.Above(e1.dwKindPrior, 1, 0);
  r.Above(e1.dwCallingType, 5, 0);
  r.Above(e1.dwScreening, 3, 0);
  r.Above(e1.dwPresentation, 2, 1);
  r.Above(e1.dwCalledType, 5, 0);
  r.Above(e1.dwSs7Screening, 3, 0);
  r.Above(e1.dwLineLength, 2, 2);
  // Some bit from 0 to 29 must be set and none above; otherwise all thirty are switched on.
  r.ZeroOrAbove(e1.dwTimeSlotMask, 0x3FFFFFFF, 0x3FFFFFFF);
}

void CheckBoard(TBoardCfg& b, Repair& r) {
  // A path may use the whole array, as the file chooser allows.
  bool loaderBad = !blIsStringTerminated(b.szLoaderFile, 256) || b.szLoaderFile[0] == 0;
  // Handled apart from Text, which would accept an empty name. The bool then adds 1 or 0 to the
  // count.
  if (loaderBad) Repair::CopyText(b.szLoaderFile, u"qmxEDSS1T.BIN");
  r.count += loaderBad;
  r.Text(b.szIsdnmFile, u"");
  r.Above(b.dwSynchroSource, 1, 0);
  for (TE1LineCfg& e1 : b.E1Line) CheckE1Line(e1, r);
}

void CheckLineTexts(TLineCfg& l, DWORD index, Repair& r) {
  r.Text(l.wszDialNumber, u"");
  r.Text(l.wszOriginator, u"");
  r.Text(l.wszPlayFile, u"");
  r.Text(l.wszUserName, u"");
  bool recordBad = !blIsStringTerminated(l.wszRecordFile, 256) || l.wszRecordFile[0] == 0;
  if (recordBad) {
    // Zeroes the whole array first, since DefaultRecordFile writes just the name and one
    // terminator. For index 3 the result is "3.wav" followed by zeros.
    Repair::CopyText(l.wszRecordFile, u"");
    DefaultRecordFile(l.wszRecordFile, index);
  }
  r.count += recordBad;
}

// The numeric fields are tested one by one, except the four dwLane fields, which are judged
// together. The index serves only the default name of the record file.
void CheckLine(TLineCfg& l, DWORD index, Repair& r) {
  r.Outside(l.dwFxsFlashMs, 60, 1000, 100);
  r.Above(l.dwReserved1, 4, 0);
  r.Outside(l.dwFxsOffHookMs, 150, 5000, 250);
  r.Outside(l.dwFxsOnHookMs, 150, 5000, 800);
  r.Above(l.dwBreakMode, 2, 0);
  r.Above(l.dwBreakThreshold, 15, 3);
  r.Above(l.dwDtmfDialLevel, 15, 15);
  r.Above(l.dwPbxToneLevel, 15, 15);
  r.Above(l.dwToneLevel, 15, 15);
  r.Above(l.dwDtmfSensitivity, 15, 12);
  r.Above(l.dwOffHookThreshold, 15, 8);
  r.Above(l.dwReserved16, 2, 0);
  r.Above(l.dwRecordCoder, 8, 3);
  r.Above(l.dwVoxLevel, 15, 3);
  r.Above(l.dwVoxTime, 15, 2);
  r.Above(l.dwRecordGain, 15, 5);
  r.Above(l.dwGainMode, 1, 0);
  r.Above(l.dwDtmfDetectorMode, 1, 0);
  r.Above(l.dwPlayVolume, 15, 9);
  r.Above(l.dwRecAgcRange, 15, 0);
  r.Above(l.dwRecAgcTime, 15, 14);
  r.Above(l.dwRecAgcThreshold, 15, 8);
  r.Above(l.dwPlayAgcRange, 15, 0);
  r.Above(l.dwPlayAgcTime, 15, 14);
  r.Above(l.dwAonMode, 5, 1);
  r.Above(l.dwAonAmplitude, 15, 15);
  r.Above(l.dwAonDelay, 15, 3);
  r.Above(l.dwAonDuration, 15, 3);
  r.Above(l.dwAonRetries, 15, 3);
  r.Above(l.dwAccuStartLevel, 15, 8);
  r.Above(l.dwAccuStopTime, 15, 2);
  r.Above(l.dwVadThreshold, 15, 1);
  r.Above(l.dwReserved48, 15, 8);
  CheckLineTexts(l, index, r);
  r.Above(l.dwCpc, 255, 10);
  r.Above(l.dwNoiseThreshold, 96, 9);
  // Uses the signed overload: -96 to 96 pass, and 97 becomes -45.
  r.Outside(l.dwNoiseVolume, -96, 96, -45);
  r.Above(l.dwNoiseType, 2, 1);
  r.Outside(l.dwFxsPulseMs, 20, 250, 50);
  r.Outside(l.dwFxsPauseMs, 20, 250, 30);
  r.Outside(l.dwFxoOffHookOutMs, 150, 5000, 250);
  r.Outside(l.dwFxoOffHookInMs, 150, 5000, 500);
  r.Outside(l.dwFxoOnHookMs, 150, 5000, 800);
  r.Outside(l.dwFxoPulseMs, 20, 250, 60);
  r.Outside(l.dwFxoPauseMs, 20, 250, 40);
  r.Outside(l.iGainIn, -9, 6, 0);
  r.Outside(l.iGainOut, -14, 1, 0);
  // Stream 31 is the last one allowed, so 32 turns into KORVET_H100_NONE.
  r.H100(l.dwH100RxStream, 31);
  r.H100(l.dwH100RxSlot, 127);
  r.H100(l.dwH100TxStream, 31);
  r.H100(l.dwH100TxSlot, 127);
  // There is a lower limit only: 39 becomes 80, while a large value stays.
  r.Below(l.dwDtmfMs, 40, 80);
  r.Below(l.dwDtmfPauseMs, 30, 250);
  r.Outside(l.dwRingFilterMs, 40, 2000, 200);
  // At least one of the four must be non-zero. If none is, dwLaneUs is set to 1; any other
  // combination is left alone.
  r.Fix(!l.dwLaneW0 && !l.dwLaneW1 && !l.dwLaneUW && !l.dwLaneUs, l.dwLaneUs, DWORD{1});
  r.Above(l.dwPassiveVoltage, 3, 0);
}

}  // namespace

// The record is changed in place and must be of the type that dwSection stands for. A result of 0
// means that nothing was changed.
DWORD CTConfig::dwCheckData(void* pRecord, DWORD dwSection, DWORD dwIndex) {
  Repair repair;
  switch (dwSection) {
    case CFG_SECTION_WINDOW: CheckWindow(*static_cast<TWindowCfg*>(pRecord), repair); break;
    case CFG_SECTION_DRIVER:
      // Boards count from 0, so the last valid number is KORVET_CFG_BOARDS - 1.
      repair.Above(static_cast<TDriverCfg*>(pRecord)->dwMasterBoard, KORVET_CFG_BOARDS - 1, 0);
      break;
    case CFG_SECTION_BOARD: CheckBoard(*static_cast<TBoardCfg*>(pRecord), repair); break;
    case CFG_SECTION_LINE: CheckLine(*static_cast<TLineCfg*>(pRecord), dwIndex, repair); break;
    default: break;
  }
  return repair.count;
}
