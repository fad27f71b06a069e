// Default values of every record of Korvet.cfg.
#include <CTConfig.h>
#include <CTText.h>

#include <cstring>
#include <string>

namespace {

// Fills a configuration record with its starting values. FillDefaults picks the record type by the
// section number and passes boards and lines to their own routines, which zero the record and then
// set the fields whose default is not zero. A board also resets its E1 lines, and the index of a
// line goes into the name of its record file.
void E1LineDefaults(TE1LineCfg& e1) {
  e1 = {};
  e1.dwT302 = 15;
  e1.dwForwardInd = 96;
  e1.dwBackwardInd = 1040;
  e1.dwNumPlan = 1;
  e1.dwTmr = 3;
  e1.dwSs7Cpc = 10;
  e1.dwNi = 2;
  e1.dwDpc = 2;
  e1.dwOpc = 1;
  e1.dwPresentation = 1;
  e1.dwTimeSlotMask = 0x3FFFFFFF;
}

void BoardDefaults(TBoardCfg& board) {
  std::memset(&board, 0, sizeof board);
  CopyPath(board.szLoaderFile, u"qmxEDSS1T.BIN");
  // Has to follow the memset, which would wipe these values.
  for (TE1LineCfg& e1 : board.E1Line) E1LineDefaults(e1);
}

void LineDefaults(TLineCfg& line, DWORD index) {
  std::memset(&line, 0, sizeof line);
  line.dwFxsFlashMs = 100;
  line.dwFxsOffHookMs = 250;
  line.dwFxsOnHookMs = 800;
  line.dwBreakThreshold = 3;
  line.dwDtmfDialLevel = 15;
  line.dwPbxToneLevel = 15;
  line.dwToneLevel = 15;
  line.dwDtmfSensitivity = 12;
  line.dwKeypadTarget = 1;
  line.dwOffHookThreshold = 8;
  line.dwRecordCoder = 3;
  line.dwVoxLevel = 3;
  line.dwVoxTime = 2;
  line.dwRecordGain = 5;
  line.dwPlayVolume = 9;
  line.dwRecAgcTime = 14;
  line.dwRecAgcThreshold = 8;
  line.dwPlayAgcTime = 14;
  line.dwAonMode = 1;
  line.dwAonAmplitude = 15;
  line.dwAonDelay = 3;
  line.dwAonDuration = 3;
  line.dwAonRetries = 3;
  line.dwEchoCanceller = 1;
  line.dwAccuStartLevel = 8;
  line.dwAccuStopTime = 2;
  line.dwVadThreshold = 1;
  line.dwReserved48 = 8;
  line.dwDtmfDetector = 1;
  DefaultRecordFile(line.wszRecordFile, index);
  line.dwCpc = 1;
  line.dwFxsPulseMs = 50;
  line.dwFxsPauseMs = 30;
  line.dwFxoOffHookOutMs = 250;
  line.dwFxoOffHookInMs = 500;
  line.dwFxoOnHookMs = 800;
  line.dwFxoPulseMs = 60;
  line.dwFxoPauseMs = 40;
  // Set explicitly because the zero left by the memset would be a valid stream or slot, not
  // "none".
  line.dwH100RxStream = KORVET_H100_NONE;
  line.dwH100RxSlot = KORVET_H100_NONE;
  line.dwH100TxStream = KORVET_H100_NONE;
  line.dwH100TxSlot = KORVET_H100_NONE;
  line.dwDtmfMs = 80;
  line.dwDtmfPauseMs = 250;
  line.dwRingFilterMs = 200;
  line.dwLaneUs = 1;
}

}  // namespace

void DefaultRecordFile(WCHAR* pwszRecordFile, DWORD dwLine) {
  std::string name = std::to_string(dwLine) + ".wav";
  std::u16string wide(name.begin(), name.end());
  CopyPath(pwszRecordFile, wide.c_str());
}

// pRecord must point to the type that belongs to dwSection, as the casts are unchecked. An unknown
// section leaves the record untouched.
void FillDefaults(void* pRecord, DWORD dwSection, DWORD dwIndex) {
  switch (dwSection) {
    case CFG_SECTION_WINDOW:
      *static_cast<TWindowCfg*>(pRecord) = {800, 600};
      break;
    case CFG_SECTION_COLUMNS:
      *static_cast<TColumnsCfg*>(pRecord) = {};
      break;
    case CFG_SECTION_DRIVER:
      *static_cast<TDriverCfg*>(pRecord) = {};
      break;
    case CFG_SECTION_BOARD:
      BoardDefaults(*static_cast<TBoardCfg*>(pRecord));
      break;
    case CFG_SECTION_LINE:
      LineDefaults(*static_cast<TLineCfg*>(pRecord), dwIndex);
      break;
    default:
      break;
  }
}
