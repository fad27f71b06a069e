// The driver's state: everything lives in the main device's extension TMainExt. Nothing is
// allocated per request; rings and exchange buffers hang from the records.
//
// Lock order (a path never takes an earlier lock while it holds a later one):
//   0. the board-lifetime lock (evBoardLifetime), taken at PASSIVE_LEVEL with no fast mutex
//      held by board open and close, direct open and close, interrupt start and stop and
//      the last close's shutdown; held across their PASSIVE_LEVEL steps (connecting and
//      disconnecting the interrupt, creating and deleting voice devices), which run with
//      every fast mutex released
//   1. the driver open mutex (fmOpen): CREATE and CLOSE of the main and ISDNM devices,
//      around the shared open count and the last close's shutdown
//   2. the ISDNM device's fast mutex
//   3. the board-table fast mutex (board open, close, shutdown; the PnP list, its records
//      and their power state)
//   4. the ISDN stream device's fast mutex
//   5. a board's fast mutex, held by every board or line request for its whole run
//   6. the process-context fast mutex
//   7. the monitor's and the tracer's fast mutexes
//   then at DISPATCH_LEVEL:
//   8. a board's in-stack queued spin lock (shared by the DPC and the request paths)
//   9. a process context's spin lock
//  10. a side device's spin lock; the monitor's comes after the others' (every path logs)
//  11. the cancel spin lock
// Locks that span boards are taken in board-handle order, through the helpers of
// board_locks.h (which give the order among the boards' locks). Boards left without a process
// are closed after the process-context mutex has been released.
#pragma once

#include <wdm.h>

#include <quill/board_receipts.h>
#include <quill/e1_records.h>
#include <quill/enums.h>
#include <quill/interface_records.h>
#include <quill/ioctl_codes.h>

#include "line_params.h"
#include "mem_block.h"

inline constexpr ULONG QUILLMX_PROCESS_CONTEXTS = 32;
inline constexpr ULONG QUILLMX_BOARD_PROCESS_SLOTS = 32;
inline constexpr ULONG QUILLMX_PNP_RECORDS = 16;
inline constexpr ULONG QUILLMX_VOICE_RESOURCES = 1024;
inline constexpr ULONG QUILLMX_BOARD_RESOURCES = 4096;
inline constexpr ULONG QUILLMX_MAX_ATTICS = 16;
inline constexpr ULONG QUILLMX_LAST_COMMAND_WORDS = 2048 / sizeof(ULONG);
inline constexpr ULONG QUILLMX_LINK_NAME_BYTES = 128;
inline constexpr ULONG QUILLMX_REGISTRY_PATH_BYTES = 1024;
inline constexpr ULONG QUILLMX_NO_LINE = 0xFFFF;  // link partners, voice resource, H.100 streams

inline constexpr ULONG COMMAND_RING_SIZE = 128 * 1024;  // mbDpcTmsQueue, mbIoctlTmsQueue
inline constexpr ULONG LINE_RING_SIZE = 32 * 1024;      // mbRecLineBuf, mbPlayLineBuf
inline constexpr ULONG EVENT_RING_SIZE = 64 * 1024;     // a process context's event ring
inline constexpr ULONG QUILLMX_MAX_ATTIC_DSPS = TMS_MAX_COUNT - 1;  // the main DSP is the last
inline constexpr ULONG QUILLMX_MAX_H100_INTERFACES = 512;

// Board states (TBoard::dwState).
inline constexpr ULONG BOARD_STATE_FREE = 0;
inline constexpr ULONG BOARD_STATE_DIRECT_IO = 1;
inline constexpr ULONG BOARD_STATE_RUNNING = 2;
inline constexpr ULONG BOARD_STATE_RUNNING_DIRECT_IO = 3;

struct TMainExt;
struct TRingDeviceContext;

// A counted name in a fixed buffer of the record that owns it.
template <ULONG Bytes>
struct TCountedName {
  UNICODE_STRING usName;
  WCHAR awBuffer[Bytes / sizeof(WCHAR)];
};

// One client process of the main or ISDNM device.
struct TProcessContext {
  PEPROCESS lpProcess;  // the key; null = free
  TMemBlock mbEvents;
  PIRP lpPendingEventRead;
  ULONG dwPendingEventLength;
  ULONG dwEnabled;
  KSPIN_LOCK slLock;
  UCHAR abEventRecord[256];
};


struct TAtticEntry {
  ULONG dwID;
  ULONG dwPosition;
  ULONG dwType;  // TAtticType
};

// One E1 time slot of the board's time-slot table (sorted by resource ID): the line that
// carries its commands, its resource, attic and trunk. E1 call control adds to it.
struct TE1TsInfo {
  ULONG dwLine;
  ULONG dwResourceID;
  ULONG dwAtticIndex;
  ULONG dwTrunkIndex;
};

// Configuration bytes of a trunk (TE1Line::abConfig).
inline constexpr ULONG E1_CONFIG_BYTES = 6;
inline constexpr ULONG E1_CONFIG_ENABLE = 0;        // 1 from board open on
inline constexpr ULONG E1_CONFIG_LINEAR_CODE = 1;   // 1 or 2
inline constexpr ULONG E1_CONFIG_SYNCHRO_TYPE = 2;  // 1 or 2
inline constexpr ULONG E1_CONFIG_SIGNALLING = 3;    // 1 EDSS1 and SS7, 2 R1.5 and R2
inline constexpr ULONG E1_CONFIG_CLOCK_SOURCE = 4;  // 1, or 1 + the clock-source request's value
inline constexpr ULONG E1_CONFIG_RESERVED = 5;
// EDSS1 bytes of a trunk (TE1Line::abEdss1), in the order of the EDSS1 message.
inline constexpr ULONG E1_EDSS1_BYTES = 8;
inline constexpr ULONG E1_EDSS1_D_CHANNEL_MODE = 0;  // 1 or 2
inline constexpr ULONG E1_EDSS1_CALLING_TYPE = 1;
inline constexpr ULONG E1_EDSS1_SCREENING = 2;
inline constexpr ULONG E1_EDSS1_PRESENTATION = 3;
inline constexpr ULONG E1_EDSS1_CALLED_TYPE = 4;
inline constexpr ULONG E1_EDSS1_T302 = 5;
// SS7 fields of a trunk, in the order of TSs7Params from dwOpc on.
inline constexpr ULONG E1_SS7_FIELDS = 14;

// One E1 trunk: its resource, the address of its configuration messages and of new
// outgoing SETUPs, the range of lines its time slots occupy, and its configuration as the
// driver last sent it.
struct TE1Line {
  ULONG dwResourceWord;
  ULONG dwControlAddress;
  ULONG dwFirstLine;
  ULONG dwEndLine;    // one past the last
  ULONG dwOptionWord; // 0: incoming calls are alerted at once; 1: when the CCP asks
  UCHAR abConfig[E1_CONFIG_BYTES];
  UCHAR abEdss1[E1_EDSS1_BYTES];
  ULONG adwSs7[E1_SS7_FIELDS];
};

// One E1 attic and its trunks.
struct TE1Attic {
  ULONG dwID;
  ULONG dwTrunkCount;  // 1 or 2
  ULONG dwPosition;
  ULONG dwReserved;
  TE1Line Lines[E1_MAX_TRUNKS_PER_ATTIC];
};

// DSP resource accounting of one board. DSP indexes: with dwTspVersion 0 the attic DSPs are
// 0 .. count-2 and the main DSP is 8; otherwise 0 .. count-1 with the main DSP last.
inline constexpr ULONG TSP_RESOURSES_AMOUNT = 2048;
inline constexpr ULONG TSP_CHANNELS = 1024;       // interface channels (lines) and voice channels
inline constexpr ULONG TSP_SLOTS = 32;            // ICOS and voice slots per DSP
inline constexpr ULONG TSP_ICOS_PROPERTIES = 8;   // property bits of an ICOS mask
inline constexpr ULONG TSP_CODECS = 24;
inline constexpr ULONG TSP_CONFERENCES = 120;
inline constexpr SHORT TSP_CONFERENCE_CLOSED = -1;

// One charged resource: ICOS (property mask) or voice (coder, decoder), its DSP and slot.
struct TTspResourse {
  TTspResourse* prev;
  TTspResourse* next;
  USHORT num;
  ULONG dwProperty;
  BYTE _wr_compr;
  BYTE _pl_compr;
  BYTE mez_num;
  USHORT slot;
  USHORT channel;
};

struct TTspControl {
  ULONG dwTspVersion;
  ULONG dwTmsCount;  // main DSP and attic DSPs, at most TMS_MAX_COUNT
  ULONG dwNoCheck;
  TTspResourse Resourses[TSP_RESOURSES_AMOUNT];
  TTspResourse* lpFree;
  TTspResourse* IntfsChnPvtProperties[TSP_CHANNELS];
  TTspResourse* VoiceChnPvtProperties[TSP_CHANNELS];
  TTspResourse* IcosSlots[TMS_MAX_COUNT][TSP_SLOTS];
  TTspResourse* VoiceSlots[TMS_MAX_COUNT][TSP_SLOTS];
  LONG lIcosSlotCount[TMS_MAX_COUNT];
  LONG lCoderCount[TMS_MAX_COUNT];
  LONG lDecoderCount[TMS_MAX_COUNT];
  LONG lConfServerCount[TMS_MAX_COUNT];
  LONG lSummServerCount[TMS_MAX_COUNT];
  SHORT swConstSystemWeight[TMS_MAX_COUNT];
  SHORT swIcosWeight[TMS_MAX_COUNT][TSP_ICOS_PROPERTIES];
  SHORT swCoderWeight[TMS_MAX_COUNT][TSP_CODECS];
  SHORT swDecoderWeight[TMS_MAX_COUNT][TSP_CODECS];
  SHORT swConfServerWeight[TMS_MAX_COUNT];
  SHORT swSummServerWeight[TMS_MAX_COUNT];
  LONG lLoad[TMS_MAX_COUNT];
  SHORT swConfMembers[TSP_CONFERENCES];
};

struct TMemoryFrame {
  PHYSICAL_ADDRESS paAddress;
  ULONG dwSize;
  PVOID lpMapped;
};

// A line's fax session over its voice resource (record mode 17 receives, 18 transmits).
struct TFaxState {
  ULONG dwFaxStatus;     // 0 running, FAX_STATUS_ENDED
  USHORT wFaxResult;     // the DSP's result code; FAX_RESULT_CANCELLED when a stop ended it
  ULONG dwFaxPages;      // pages started (receive) or sent (transmit)
  UCHAR abTxDcs[4];      // DCS of the page to send
  ULONG dwTxCredit;      // bytes the DSP will take, at most FAX_MAX_TX_CREDIT
  BOOLEAN blTxStarted;   // the page's start command went out
  BOOLEAN blTxStopped;   // the stop command went out
  BOOLEAN blWaitNextDcs; // a page ended and the ring holds no next "*DCS" yet
  BOOLEAN blRxDataLost;  // received data found the record ring full: the reader is told once
};

inline constexpr ULONG FAX_MAX_TX_CREDIT = 512;

// One line of a board. Records at and beyond the board's dwMaxLines are zero.
// Stored line parameters, fax state, the ICOS resource and the E1 channel words join this
// record with the requests that use them.
struct TLine {
  ULONG dwNumber;
  TLineStatus Status;
  ULONG dwCurRecMode;  // record mode in effect: 0 none, 1..8 codec, 17, 18 fax, 128 oscilloscope
  ULONG dwLock;        // non-zero: line requests fail with 0xC0000055
  BYTE bKind;          // TLineKind
  TMemBlock mbRecLineBuf;
  TMemBlock mbPlayLineBuf;
  ULONG dwSrcLinkLine;
  ULONG dwDstLinkLine;
  ULONG dwH100SrcLinkLine;
  ULONG dwH100DstLinkLine;
  ULONG dwPlayMode;
  ULONG dwRecMode;      // requested record mode (same values)
  ULONG dwSampleCount;  // VoxSampleCount
  ULONG dwAddressID;
  ULONG VoiceAddressID;
  ULONG dwVoiceResource;  // QUILLMX_NO_LINE: none
  ULONG dwE1CallState;
  ULONG dwE1FirstLine;
  ULONG dwE1EndLine;
  ULONG dwLineWord;
  ULONG dwPlayTick;
  ULONG dwHardwareMask;
  PDEVICE_OBJECT lpVoiceDevice;
  TProcessContext* lpOwner;  // written under the process-context mutex, read atomically
  TE1TsInfo* lpE1TsInfo;
  ULONG dwCrn;
  ULONG dwStateStamp;  // FXO supervision: tick at which the line began waiting (caller ID); 0 none
  ULONG dwIsdnmEmuBlockSize;
  ULONG dwOwnRealLine;
  ULONG dwH100RxStream;
  ULONG dwH100TxStream;
  ULONG dwH100RxSlot;
  ULONG dwH100TxSlot;
  // Line switching, conferences and the H.100 bus (QUILLMX_NO_LINE: none). dwSrcLinkLine is
  // the feeder, dwDstLinkLine the line fed, dwH100SrcLinkLine the receiving and
  // dwH100DstLinkLine the sending H.100 interface line; dwH100Rx/Tx* are an H.100 line's
  // direct bus slots.
  ULONG dwSrcLinkBoard;      // the feeder's board when it feeds over H.100
  ULONG dwDstLinkBoard;      // the fed line's board when it is fed over H.100
  ULONG dwLinkRecordOption;  // 0..15; non-zero: record the ICOS output or the conference mix
  ULONG dwConference;
  ULONG dwH100StreamLink;    // 1 while IOCTL_H100_SET_COMMUTATION links the line to the bus
  ULONG dwH100SrcLine;       // its receive pair (stream, time slot)
  ULONG dwH100SrcTs;
  ULONG dwH100DstLine;       // its send pair
  ULONG dwH100DstTs;
  ULONG adwH100IntParams[4]; // an H.100 line's echo canceller, DTMF, tone detector, level mode
  // Line requests and line receipts.
  TLineParameters Params;       // stored values, sent again when the line's resources are rebuilt
  ULONG dwIcos;                 // property mask of the attached ICOS resource; 0: none
  ULONG dwDigitFlag;            // a dial-done or connect report came while answered
  ULONG dwPulseDigitCount;      // characters in Status.szDialDigits
  ULONG dwDtmfDigitCount;       // characters in Status.szDtmfDigits
  ULONG dwCallingNumberLength;  // E1 call control's calling number
  // E1 call control.
  ULONG dwE1ManualAlerting;     // 1: an incoming call is alerted by IOCTL_E1_ALERTING only
  ULONG dwE1ProgressInd;        // non-zero: sent in SETUP ACKNOWLEDGE
  ULONG dwE1InService;          // 1 while the trunk is synchronised
  ULONG dwE1DisconnectCause;    // the last cause item the CCP sent
  ULONG dwCalledNumberLength;   // called digits in Status.szDialDigits
  ULONG VoxMode;                // 0 none, 1 voice resumed, 2 silence began
  ULONG dwRecordedBytes;        // voice counters: recorded, read by the caller,
  ULONG dwUserReadBytes;        //   played, written by the caller
  ULONG dwPlayedBytes;
  ULONG dwUserWrittenBytes;
  ULONG dwRecordLostBytes;      // recorded bytes a full record ring had no room for
  // The voice engine: dwPlayMode is the play mode in effect.
  ULONG dwVoiceStreamMode;      // non-zero: the play pump waits for data instead of stopping
  ULONG dwVoiceStreamBlocks;
  ULONG dwPlaySequence;         // 0..65534
  ULONG dwRecGsmHalf;           // GSM frames staged for the next 65-byte block
  USHORT awRecGsmFrames[2][17];
  ULONG dwPlayGsmHalf;          // GSM frame of the current block to send next
  UCHAR abPlayGsmFrames[2][33];
  TFaxState Fax;
};

inline constexpr BYTE CONF_MAP_FREE = 255;
inline constexpr ULONG GLOBAL_CONF_BOARDS = 16;
inline constexpr ULONG GLOBAL_CONF_MEMBERS = 256;
inline constexpr ULONG GLOBAL_CONF_PAIRS = 128;

// One H.100 pair of a global conference: an interface line on each of two member boards,
// each sending its board conference to the other. QUILLMX_NO_LINE: free.
struct TGlobalConfPair {
  ULONG dwBoardB;
  ULONG dwLineB;
  ULONG dwBoardA;
  ULONG dwLineA;
};

// A conference across boards: the member boards, the members (board << 16 | line) and the
// pairs that join the boards' conferences. Free entries are QUILLMX_NO_LINE.
struct TGlobalConference {
  ULONG dwUsed;
  ULONG dwMemberCount;
  ULONG dwBoardCount;
  ULONG dwBoards[GLOBAL_CONF_BOARDS];
  ULONG dwMembers[GLOBAL_CONF_MEMBERS];
  TGlobalConfPair Pairs[GLOBAL_CONF_PAIRS];
};
static_assert(sizeof(TGlobalConference) == 3148);

// One board slot; the index is the board handle. A slot is free while its handle is
// QUILLMX_INVALID_HANDLE. Opening writes the real handle as its last step, so a slot whose
// handle is set is complete; closing writes QUILLMX_INVALID_HANDLE first, under the slot's
// spin lock, and then releases the slot's memory.
// Resource ownership tables, H.100 tables, the DSP accounting record and the E1 records
// join this record with the families that use them.
// Words of the largest receipt the DPC takes from a board.
inline constexpr ULONG BOARD_RECEIPT_WORDS = 1024 / sizeof(ULONG);

struct TBoard {
  ULONG dwHandle;
  ULONG64 qwRawPort[2];
  ULONG64 qwTranslatedPort[2];
  ULONG dwIrq;
  ULONG dwBus;
  ULONG dwBoardType;  // TBoardType
  ULONG dwState;      // BOARD_STATE_*
  ULONG dwPortBase[2];
  ULONG dwPortSize[2];  // bytes of each port frame
  ULONG dwPciIndex;
  TMemoryFrame Frame[2];
  ULONG64 qwExchangeTimeSum;
  ULONG dwMaxLines;
  ULONG dwVoiceResourceCount;
  ULONG dwReceiptWord[2];
  ULONG dwHardwareVersion;
  TMemBlock mbDpcTmsQueue;
  TMemBlock mbIoctlTmsQueue;
  TMainExt* lpMainExt;
  ULONG dwResourceMode;  // TResourceMode
  ULONG DeviceNumber;
  ULONG ImageVersion;  // a.b.c.d packed 4, 4, 8, 16 bits
  BYTE bInterruptOwner;
  BYTE bH100Present;
  TLine Lines[QUILLMX_MAX_LINES];
  ULONG dwIoRxBufferSize;
  PUCHAR lpbIoRxBuffer;
  ULONG dwIoBufferReadedInBytes;
  ULONG dwIoRxReadOffset;
  ULONG dwIoTxBufferSize;
  PUCHAR lpbIoTxBuffer;
  ULONG dwIoTxBytes;
  // The receipt being dispatched, in words; zero beyond its bytes, and all zero between
  // receipts. The DPC's, under the board lock.
  ULONG adwReceiptWords[BOARD_RECEIPT_WORDS];
  ULONG dwNoResetOnClose;
  ULONG dwFxsLines;
  ULONG dwFxoLines;  // FXO and FXOM
  ULONG dwIsdnmLines;
  TBoardResource Resources[QUILLMX_BOARD_RESOURCES];
  ULONG dwInterfaceResourceID[QUILLMX_MAX_LINES];
  ULONG dwVoiceResourceID[QUILLMX_VOICE_RESOURCES];
  ULONG dwHardwareMask[QUILLMX_MAX_LINES];
  ULONG dwSwitchID;
  ULONG adwLastDpcCommand[QUILLMX_LAST_COMMAND_WORDS];
  ULONG dwLastDpcCommandWords;
  ULONG adwLastIoctlCommand[QUILLMX_LAST_COMMAND_WORDS];
  ULONG dwLastIoctlCommandWords;
  TProcessContext* lpProcess[QUILLMX_BOARD_PROCESS_SLOTS];
  ULONG dwTmsKind[TMS_MAX_COUNT];
  ULONG dwIsdnmLineAmount;
  ULONG dwIsdnmLineID[QUILLMX_MAX_LINES];
  ULONG dwChannelOption;
  ULONG dwAtticCount;
  TAtticEntry Attics[QUILLMX_MAX_ATTICS];
  ULONG dwH100Lines;
  ULONG dwH100LineCount;  // H.100 interface lines, numbered dwMaxLines .. dwMaxLines + count - 1
  TTspControl Tsp;
  ULONG dwExtraFrameWord;
  // Board open and the stream exchange.
  ULONG dwIoMailboxSize;    // the host-access buffer: the most one exchange moves each way
  ULONG dwExchangeCount;    // exchanges since the last time report
  ULONG dwPassErrorState;   // the board failure a packet of the DPC's current pass reported; 0: none
  BYTE bDspLoaded;          // the image is in the DSP: closing resets it
  BYTE bWeightsFromImage;   // the image carried the DSP weights
  BYTE bH100Master;         // the elected H.100 clock master
  ULONG dwH100Mode;         // from the open request
  ULONG dwConfigReceipts;   // DSP configuration receipts read at open
  // E1 trunks and time slots as the resource receipts give them.
  ULONG dwE1Signalling;     // TE1Signalling
  ULONG dwE1ChannelCount;   // E1 time-slot lines; 0: the board has no E1
  ULONG dwE1AtticCount;
  TE1Attic E1Attics[E1_MAX_ATTICS];
  ULONG dwE1TsCount;
  TE1TsInfo E1TsInfo[QUILLMX_MAX_LINES];
  TE1Status E1Status[E1_MAX_ATTICS];  // written by the DPC under the board's spin lock
  ULONG dwE1Crn;                      // the last call reference taken (1 .. 65534)
  ULONG dwE1RestartIndication;        // the indication item of the last restart acknowledgement
  // The raw E1 channel: in raw mode class-10 packets go into its receive ring and the DPC
  // sends its transmit ring after the command rings. The raw device itself is the main
  // extension's (it may outlive the board's open while a program holds it).
  BYTE bE1RawMode;   // read by the DPC
  TMemBlock mbE1RawTx;
  TMemBlock mbE1RawRx;
  // The voice pool: 0xFF for a resource a line holds; the play command built by the pump.
  BYTE bVoiceOwner[QUILLMX_VOICE_RESOURCES];
  // Switching: the H.100 interface pool (1 = in use, index = bus index) and the board
  // conferences' membership, [conference][line or interface line] = the conference number
  // when a member, CONF_MAP_FREE otherwise.
  BYTE abH100InterfaceLineMap[QUILLMX_MAX_H100_INTERFACES];
  BYTE abConfMap[TSP_CONFERENCES][QUILLMX_MAX_LINES + QUILLMX_MAX_H100_INTERFACES];
  ULONG adwPlayCommand[3 + 160];
};

// The fast mutex, spin lock and context of one side device (monitor, tracer, ISDNM, ISDN
// stream). The context is the device's extension; null while the device does not exist.
struct TSideDevice {
  FAST_MUTEX fmMutex;
  KSPIN_LOCK slLock;
  TRingDeviceContext* lpContext;
};

// The main device's extension.
struct TMainExt {
  ULONG dwTag;  // DEVICE_TAG_MAIN
  PDRIVER_OBJECT lpDriverObject;
  PDEVICE_OBJECT lpDeviceObject;
  TCountedName<QUILLMX_LINK_NAME_BYTES> DosName;
  PKINTERRUPT lpInterrupt;
  ULONG dwIrqCount;  // interrupts claimed since the first open
  ULONG dwDebug;     // TDebugCode
  ULONG dwIDMA;
  ULONG dwPack;
  USHORT lpwPack[40];
  ULONG dwDpcStop;
  ULONG dwLastServiceTick;  // tick of the last 100-tick service of the side readers
  BYTE bInterruptStuck;     // the owner board's interrupt would not clear: its PCI interrupt is off
  ULONG dwStuckError;       // the host-access error that ClrPCIInt gave
  ULONG dwStartedPnpBoards;
  ULONG dwPnpRecords;
  PVOID lpPnpDevices[QUILLMX_PNP_RECORDS];
  TCountedName<QUILLMX_REGISTRY_PATH_BYTES> RegistryPath;
  FAST_MUTEX fmProcessContexts;
  TProcessContext ProcessContexts[QUILLMX_PROCESS_CONTEXTS];
  ULONG dwLoadTrace;        // TLoadTraceCode
  ULONG dwDeviceErrorState; // non-zero blocks most control codes
  FAST_MUTEX fmOpen;
  LONG lOpenCount;          // open handles of the main and ISDNM devices together
  BYTE bInterruptConnected;
  ULONG dwOwnerIrq;
  // A synchronization event used as the board-lifetime lock (signalled: free).
  KEVENT evBoardLifetime;
  // Left by the locked steps of the lifetime lock's holder for its PASSIVE_LEVEL steps: an
  // interrupt taken from the driver, each slot's voice devices taken from its lines, and
  // whether the interrupt is to move to the next running board.
  PKINTERRUPT lpRetiredInterrupt;
  PDEVICE_OBJECT lpRetiredVoiceDevices[QUILLMX_MAX_BOARDS][QUILLMX_MAX_LINES];
  BYTE bHandOverPending;
  PKTHREAD lpDpcThread;     // the thread running the DPC's board pass; null outside it
  KSPIN_LOCK slBoard[QUILLMX_MAX_BOARDS];
  PKTHREAD lpBoardLockOwner[QUILLMX_MAX_BOARDS];  // thread holding the slot's spin lock
  FAST_MUTEX fmBoard[QUILLMX_MAX_BOARDS];
  TBoard Boards[QUILLMX_MAX_BOARDS];
  // Each slot's raw E1 device; null when none. Changed under the slot's fast mutex and spin
  // lock; one that is still open when its raw mode ends goes with its last handle.
  PDEVICE_OBJECT lpE1RawDevice[QUILLMX_MAX_BOARDS];
  FAST_MUTEX fmBoardTable;
  // Conferences across boards; changed with every board's spin lock held (a hang-up in the
  // DPC's pass or a conference request), so any one board's spin lock reads them.
  TGlobalConference GlobalConferences[TSP_CONFERENCES];
  TSideDevice Monitor;
  TSideDevice Tracer;
  TSideDevice Isdnm;
  TSideDevice Stream;
};

// The driver's main extension while the driver is loaded (the logger reaches it from any
// routine); null before DriverEntry and after DriverUnload.
extern TMainExt* g_lpMainExt;
