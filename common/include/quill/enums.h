// Enumerations shared by the driver, the test application and the monitoring library.
// Records carry these values in u32 fields (or bytes where the record says so).
#pragma once

#include <ntdef.h>

// First u32 of every device extension of the driver.
enum TDeviceTag : ULONG {
  DEVICE_TAG_MAIN = 1,
  DEVICE_TAG_PNP = 2,
  DEVICE_TAG_E1_RAW = 3,
  DEVICE_TAG_VOICE = 4,
  DEVICE_TAG_MONITOR = 5,
  DEVICE_TAG_TRACER = 6,
  DEVICE_TAG_ISDNM = 7,
  DEVICE_TAG_ISDN_STREAM = 8,
};

// Kind of a board line, one byte per line in the open result and the board properties.
enum TLineKind : BYTE {
  LINE_KIND_FXOM = 0,
  LINE_KIND_ACCU = 1,
  LINE_KIND_FXO = 2,
  LINE_KIND_FXS = 3,
  LINE_KIND_E1TS = 4,
  LINE_KIND_E1MON = 5,
  LINE_KIND_ISDNM = 6,
  LINE_KIND_H100 = 7,
};

// Board model, from the board's PCI identity.
enum TBoardType : ULONG {
  BOARD_TYPE_QUILLMX = 161,  // QuillMX T6713
  BOARD_TYPE_QUILLNX = 162,  // QuillNX T6713
  BOARD_TYPE_163 = 163,      // takes the "QUILLMX," image label; no PCI identity maps to it
  BOARD_TYPE_QUILLMW = 164,  // QuillMW T6412
  BOARD_TYPE_QUILLMK = 165,  // QuillMK T6412
  BOARD_TYPE_QUILLMR = 166,  // QuillMR T6412
};

// Bus type word of the board properties.
inline constexpr ULONG BOARD_BUS_TYPE_PCI = 2;

// E1 signalling of a board, named by its image label.
enum TE1Signalling : ULONG {
  E1_SIGNALLING_NONE = 0,
  E1_SIGNALLING_R15 = 16,
  E1_SIGNALLING_R2 = 32,
  E1_SIGNALLING_EDSS1 = 48,
  E1_SIGNALLING_QSIG = 64,
  E1_SIGNALLING_V5 = 80,
  E1_SIGNALLING_SS7 = 112,
};

// The set of DSP resources every line of the board can be served with.
enum TResourceMode : ULONG {
  RESOURCE_MODE_I = 0,    // PCM + G.711
  RESOURCE_MODE_E = 1,    // PCM + G.711 + echo cancelling
  RESOURCE_MODE_C = 2,    // PCM + G.711 + GSM 06.10
  RESOURCE_MODE_EC = 3,   // PCM + G.711 + GSM 06.10 + echo cancelling
  RESOURCE_MODE_ECX = 4,  // PCM + G.711 + GSM 06.10 + G.729 + G.723.1 + echo cancelling
  RESOURCE_MODE_UNDEFINED = 0xFFFFFFFF,
};

// Kind of an E1 attic (mezzanine) in TE1HardwareInfo.
enum TE1AtticKind : ULONG {
  E1_ATTIC_KIND_TWO_TRUNKS = 132,
  E1_ATTIC_KIND_ONE_TRUNK = 134,
  E1_ATTIC_KIND_MONITOR = 135,  // a monitoring mezzanine: its trunks only listen
};

// Type of an attic module in the board's attic table.
enum TAtticType : ULONG {
  ATTIC_TYPE_FXS = 0x3101,
  ATTIC_TYPE_FXO = 0x3102,
  ATTIC_TYPE_FXOM = 0x3103,
  ATTIC_TYPE_E1 = 0x3104,
  ATTIC_TYPE_ISDNM = 0x3107,
  ATTIC_TYPE_VOICE_T6713 = 0x3108,
  ATTIC_TYPE_VOICE_T6412 = 0x3109,
  ATTIC_TYPE_VOICE_TMS6412SURF = 0x310C,
  ATTIC_TYPE_VOICE_AUDIOCODES = 0x310D,
};

// Values of TDebugData.dwLoadTrace: the board-open step that failed (0 after a good open),
// or a stream diagnostic while boards run.
enum TLoadTraceCode : ULONG {
  LOAD_TRACE_OK = 0,
  LOAD_TRACE_DIRECT_IO_ONLY = 10005,
  LOAD_TRACE_ATTACH_RUNNING = 10010,
  LOAD_TRACE_NO_PNP_BOARD = 10020,
  LOAD_TRACE_PNP_RECORD = 10021,
  LOAD_TRACE_NO_FREE_HANDLE = 10025,
  LOAD_TRACE_IO_PARAMETERS = 10026,
  LOAD_TRACE_NO_IMAGE = 10027,
  LOAD_TRACE_LOAD_DSP = 10028,
  LOAD_TRACE_LOCK_IMAGE = 10029,
  LOAD_TRACE_BOARD_INIT = 10120,
  LOAD_TRACE_RESOURCE_CALC = 10121,
  LOAD_TRACE_COMMAND_RINGS = 10160,
  LOAD_TRACE_LINE_INIT = 10190,  // + the line that failed
  LOAD_TRACE_VOICE_DEVICES = 10500,
  LOAD_TRACE_PROCESS_CONTEXT = 10700,
  LOAD_TRACE_E1_SIGNALLING_LABEL = 10800,
  LOAD_TRACE_H100_BOARD_MODE = 10900,
  LOAD_TRACE_H100_TERMINATOR = 11000,
  LOAD_TRACE_E1_SIGNALLING_CONFIG = 11100,
  LOAD_TRACE_E1_DEFAULTS = 11200,
  LOAD_TRACE_IMAGE_LABEL = 11300,
  LOAD_TRACE_PACKET_TOO_LONG = 770001,
  LOAD_TRACE_TOO_MANY_PACKETS = 770002,
  LOAD_TRACE_PACKET_OVER_1024 = 770003,
  LOAD_TRACE_BOARD_ASSERTION = 770005,
  LOAD_TRACE_SHORT_STREAM_DATA = 770013,
};

// lpwPack[0] after LOAD_TRACE_BOARD_INIT: why the board's initialisation failed.
enum TBoardInitFailure : USHORT {
  BOARD_INIT_RECEIPT_READ = 1281,
  BOARD_INIT_NO_RECEIPT = 1282,
  BOARD_INIT_BAD_RECEIPT = 1296,
  BOARD_INIT_TOO_MANY_MAP_ELEMENTS = 1297,
  BOARD_INIT_MAP_ELEMENT_ORDER = 1298,
  BOARD_INIT_ASSERTION = 1299,
};

// Values of TDebugData.dwDebug set by the board paths.
enum TDebugCode : ULONG {
  DEBUG_CODE_BATCH_TOO_LONG = 2009,
  DEBUG_CODE_UNKNOWN_OPCODE = 2010,
  DEBUG_CODE_TX_FILL_FAILED = 3003,
  DEBUG_CODE_HPI_EXCHANGE_FAILED = 3004,
  DEBUG_CODE_INTERRUPT_MOVE_FAILED = 3010,
  DEBUG_CODE_E1_RAW_RING_BROKEN = 85001,
  DEBUG_CODE_STREAM_RING_READ = 87177,
  DEBUG_CODE_STREAM_RING_HEADER = 87178,
};

// Bits of the event word and the state word of TLineStatus: in the event word a bit means
// "changed since the last IOCTL_GET_LINE_STATUS", in the state word "is".
enum TLineStatusBits : ULONG {
  LINE_STATUS_ACTIVE = 1u << 0,
  LINE_STATUS_ACCUMULATOR = 1u << 1,
  LINE_STATUS_LEVEL = 1u << 2,
  LINE_STATUS_INCOMING_CALL = 1u << 3,
  LINE_STATUS_ANSWERED = 1u << 4,   // hook state: an incoming call answered
  LINE_STATUS_CONNECTED = 1u << 5,  // hook state: the line connected
  LINE_STATUS_REPORT_4 = 1u << 6,
  LINE_STATUS_DIAL_TONE = 1u << 7,
  LINE_STATUS_RING_BACK = 1u << 8,
  LINE_STATUS_BUSY = 1u << 9,
  LINE_STATUS_CALLER_ID = 1u << 10,
  LINE_STATUS_PULSE_DIGITS = 1u << 11,
  LINE_STATUS_DTMF_DIGITS = 1u << 12,
  LINE_STATUS_DIAL_DONE = 1u << 13,
  LINE_STATUS_RECORDED_DATA = 1u << 14,
  LINE_STATUS_PLAY_QUEUE = 1u << 15,
  LINE_STATUS_UNDETERMINED = 1u << 16,
  LINE_STATUS_VOX = 1u << 17,
  LINE_STATUS_VOICE_STATE_19 = 1u << 19,
  LINE_STATUS_OUTGOING_TIME_SLOT = 1u << 20,
  LINE_STATUS_VOICE_STATE_21 = 1u << 21,
  LINE_STATUS_VOICE_READY = 1u << 22,
  LINE_STATUS_FLASH = 1u << 23,
  LINE_STATUS_LOCKED = 1u << 24,
  LINE_STATUS_OUT_OF_SERVICE = 1u << 25,  // E1 trunk not synchronised; its clearing asks for the line's parameters again
  LINE_STATUS_PLAY_ENDED = 1u << 26,
  LINE_STATUS_POLARITY_REVERSAL = 1u << 27,
  LINE_STATUS_RELEASE = 1u << 28,
  LINE_STATUS_LINE_BREAK = 1u << 29,
  LINE_STATUS_TIME_SLOT_READY = 1u << 30,
  LINE_STATUS_BOARD_FAILED = 1u << 31,
};
