// The records of Korvet.cfg: five fixed sections of fixed-size records,
// little-endian, text as NUL-terminated UTF-16 in fixed arrays.
#pragma once

#include <cstddef>

#include <windows.h>

// Maps the configuration file onto plain structs, so that a record has the same bytes in memory as
// on disk. The sections follow each other in TConfigSection order with nothing between them: one
// window, one columns and one driver record, then 16 boards and 1024 lines. Because counts and
// sizes are fixed, the place of a record follows from its index alone. The static asserts at the
// end stop the build when an edit moves a checked field or changes a record's size.
#define KORVET_CFG_NAME u"Korvet.cfg"
#define KORVET_CFG_BOARDS 16
#define KORVET_CFG_LINES 1024
#define KORVET_CFG_E1_LINES 4
#define KORVET_CFG_FILE_SIZE 10647320u
#define KORVET_H100_NONE 65535u

// The sections start at bytes 0, 8, 88, 600 and 108312, each start being the sum of the sizes
// before it.
enum TConfigSection : DWORD {
  CFG_SECTION_WINDOW = 0,
  CFG_SECTION_COLUMNS = 1,
  CFG_SECTION_DRIVER = 2,
  CFG_SECTION_BOARD = 3,
  CFG_SECTION_LINE = 4,
};

struct TWindowCfg {
  LONG dwWidth;   // signed
  LONG dwHeight;  // signed
};

struct TColumnsCfg {
  DWORD dwColumnWidth[20];  // lines list columns, 17 used
};

struct TDriverCfg {
  DWORD dwMasterBoard;  // board index
  DWORD dwAutoStart;    // start the devices at program start
  // Fills the record up to 512 bytes: 2 used and 126 reserved DWORDs make 128. A new setting put
  // in front must shorten this array by one.
  DWORD dwReserved[126];
};

// The number in a reserved field's name is its byte offset, here and in TBoardCfg: dwReserved68
// lies at byte 68, just before dwDpc at 72.
struct TE1LineCfg {
  DWORD dwSynchroType;  // 1 CRC4, 0 NOCRC4
  DWORD dwLineCode;     // 0 HDB3, 1 AMI
  DWORD dwReserved8[2];
  DWORD dwT302;
  DWORD dwDChannelMode;  // 0 slave, 1 master
  DWORD dwReserved24[2];
  DWORD dwForwardInd;
  DWORD dwBackwardInd;
  DWORD dwNumPlan;
  DWORD dwInn;
  DWORD dwMonitorMode;  // 0 none, 1 Q.921, 2 Q.931, 3 all
  DWORD dwApri;
  DWORD dwTmr;
  DWORD dwSs7Cpc;
  DWORD dwNi;
  DWORD dwReserved68;
  DWORD dwDpc;
  DWORD dwOpc;
  DWORD dwSlc;
  DWORD dwHighCic;
  DWORD dwKindPrior;
  DWORD dwCallingType;
  DWORD dwScreening;
  DWORD dwPresentation;
  DWORD dwCalledType;
  DWORD dwSs7Screening;
  DWORD dwAlerting;  // 0 automatically, 1 by the user
  DWORD dwProgressInd;
  DWORD dwVoiceWithoutConnection;
  DWORD dwLineLength;    // 0 not given, 1 long, 2 short
  DWORD dwTimeSlotMask;  // bits 0-29
  DWORD dwTraceMask;     // bits 0-3
  DWORD dwReserved136[256];
};

struct TBoardCfg {
  DWORD dwUsed;
  // Holds at most 255 characters, because the terminator must fit into the array too.
  WCHAR szLoaderFile[256];
  WCHAR szIsdnmFile[256];
  DWORD dwSynchroSource;  // 0 from the board, 1 from an E1 line
  DWORD dwSynchroAttic;
  DWORD dwSynchroLine;
  TE1LineCfg E1Line[KORVET_CFG_E1_LINES];  // mezzanine x 2 + line
  DWORD dwNoH100;
  DWORD dwSdramTest;
  DWORD dwNoResetAfterClose;
  DWORD dwIgnoreWeights;
  DWORD dwH100Terminator;
  DWORD dwDspType;  // 0 TMS6713, 1 TMS6412
  DWORD dwShowH100Lines;
  DWORD dwReserved5708[256];
};

struct TLineCfg {
  DWORD dwFxsFlashMs;
  DWORD dwReserved1;
  DWORD dwFxsOffHookMs;
  DWORD dwFxsOnHookMs;
  DWORD dwBreakMode;  // 0 ignore, 1 report, 2 treat as on-hook
  DWORD dwBreakThreshold;
  DWORD dwDtmfDialLevel;
  DWORD dwPbxToneLevel;
  DWORD dwToneLevel;
  DWORD dwDtmfSensitivity;
  DWORD dwKeypadTarget;
  DWORD dwPlayLoop;
  DWORD dwRingThreshold;
  DWORD dwOffHookThreshold;
  DWORD dwPolarityDetection;
  DWORD dwDtmfFiltering;
  DWORD dwReserved16;
  DWORD dwLock;
  DWORD dwRecordEnable;
  DWORD dwRecordCoder;  // 0-8
  DWORD dwVoxOn;
  DWORD dwVoxLevel;
  DWORD dwVoxTime;
  DWORD dwRecordGain;
  DWORD dwGainMode;
  DWORD dwDtmfDetectorMode;  // 0 only off-hook, 1 always
  DWORD dwPlayVolume;
  DWORD dwRecAgcOn;
  DWORD dwRecAgcRange;
  DWORD dwRecAgcTime;
  DWORD dwRecAgcThreshold;
  DWORD dwPlayAgcOn;
  DWORD dwPlayAgcRange;
  DWORD dwPlayAgcTime;
  // A stored step of 70 stands for 10 x 70 + 300 = 1000 Hz.
  DWORD dwToneFrequency;  // step: 10 x step + 300 Hz
  DWORD dwPbxTone;        // exchange tone code 0-8
  DWORD dwAonMode;
  DWORD dwAonAmplitude;
  DWORD dwAonDelay;
  DWORD dwAonDuration;
  DWORD dwAonRetries;
  DWORD dwEchoCanceller;
  DWORD dwResidualEcho;
  DWORD dwAccuOn;
  DWORD dwAccuStartLevel;
  DWORD dwAccuStopTime;
  DWORD dwVadThreshold;
  DWORD dwToneDial;  // 1 tone, 0 pulse dialling
  DWORD dwReserved48;
  WCHAR wszDialNumber[128];
  WCHAR wszOriginator[128];
  DWORD dwDtmfDetector;
  WCHAR wszPlayFile[256];
  WCHAR wszRecordFile[256];
  DWORD dwCallerIdMethod;  // 0 none, 1 SDMF, 2 MDMF
  DWORD dwNoNumberReason;
  DWORD dwNoNameReason;
  WCHAR wszUserName[16];
  DWORD dwReserved1780[50];
  DWORD dwCpc;
  DWORD dwDiskWriteMode;  // 0 stamped files, 1 one file, 2 none
  DWORD dwDirectSwitch;
  DWORD dwNoiseThreshold;
  LONG dwNoiseVolume;  // signed
  DWORD dwNoiseType;   // 0 none, 1 white, 2 spectral
  DWORD dwFxsPulseMs;
  DWORD dwFxsPauseMs;
  DWORD dwFxoOffHookOutMs;
  DWORD dwFxoOffHookInMs;
  DWORD dwFxoOnHookMs;
  DWORD dwFxoPulseMs;
  DWORD dwFxoPauseMs;
  LONG iGainIn;   // dB
  LONG iGainOut;  // dB
  DWORD dwFxsVoltage;
  DWORD dwH100RxStream;
  DWORD dwH100RxSlot;
  DWORD dwH100TxStream;
  DWORD dwH100TxSlot;
  DWORD dwSumOnRecord;
  DWORD dwH100IntValue;
  DWORD dwDtmfMs;
  DWORD dwDtmfPauseMs;
  DWORD dwRingFilterMs;
  DWORD dwOscillogram;
  DWORD dwLaneW0;
  DWORD dwLaneW1;
  DWORD dwLaneUW;
  DWORD dwLaneUs;
  DWORD dwFxsPolarity;
  DWORD dwPassiveVoltage;
  DWORD dwPulseDialVoltage;
  // New line settings can take their space from here: each added DWORD shortens the array by one,
  // which keeps the record at 2112 + 2045 x 4 = 10292 bytes.
  DWORD dwReserved2112[2045];
};

// A record that grew by 4 bytes would shift every record behind it, and existing files would then
// be read at wrong places.
static_assert(sizeof(TWindowCfg) == 8);
static_assert(sizeof(TColumnsCfg) == 80);
static_assert(sizeof(TDriverCfg) == 512);
static_assert(sizeof(TE1LineCfg) == 1160);
static_assert(sizeof(TBoardCfg) == 6732);
static_assert(sizeof(TLineCfg) == 10292);

// The sizes alone would not notice two fields swapped or a field added at the cost of a reserved
// one further on, so these offsets pin points inside the records. They also fix WCHAR at two
// bytes: szIsdnmFile at 516 is 4 + 256 x 2.
static_assert(offsetof(TE1LineCfg, dwT302) == 16 && offsetof(TE1LineCfg, dwForwardInd) == 32);
static_assert(offsetof(TE1LineCfg, dwDpc) == 72 && offsetof(TE1LineCfg, dwTraceMask) == 132);
static_assert(offsetof(TBoardCfg, szLoaderFile) == 4 && offsetof(TBoardCfg, szIsdnmFile) == 516);
static_assert(offsetof(TBoardCfg, dwSynchroSource) == 1028 && offsetof(TBoardCfg, E1Line) == 1040);
static_assert(offsetof(TBoardCfg, dwNoH100) == 5680 && offsetof(TBoardCfg, dwShowH100Lines) == 5704);
static_assert(offsetof(TLineCfg, dwRecordCoder) == 76 && offsetof(TLineCfg, dwToneFrequency) == 136);
static_assert(offsetof(TLineCfg, dwReserved48) == 192 && offsetof(TLineCfg, wszDialNumber) == 196);
static_assert(offsetof(TLineCfg, wszOriginator) == 452 && offsetof(TLineCfg, dwDtmfDetector) == 708);
static_assert(offsetof(TLineCfg, wszPlayFile) == 712 && offsetof(TLineCfg, wszRecordFile) == 1224);
static_assert(offsetof(TLineCfg, dwCallerIdMethod) == 1736 && offsetof(TLineCfg, wszUserName) == 1748);
static_assert(offsetof(TLineCfg, dwCpc) == 1980 && offsetof(TLineCfg, dwNoiseVolume) == 1996);
static_assert(offsetof(TLineCfg, iGainIn) == 2032 && offsetof(TLineCfg, dwH100RxStream) == 2044);
static_assert(offsetof(TLineCfg, dwDtmfMs) == 2068 && offsetof(TLineCfg, dwLaneW0) == 2084);
static_assert(offsetof(TLineCfg, dwLaneUs) == 2096 && offsetof(TLineCfg, dwPulseDialVoltage) == 2108);

// The 600 bytes are the window, columns and driver records, 8 + 80 + 512; the 16 boards add
// 107712.
static_assert(600 + KORVET_CFG_BOARDS * sizeof(TBoardCfg) == 108312);
static_assert(108312 + KORVET_CFG_LINES * sizeof(TLineCfg) == KORVET_CFG_FILE_SIZE);
