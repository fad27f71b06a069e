// Control codes of the QuillMX main device (and the few the ISDNM device answers).
// Every code is CTL_CODE(0xABF0, function, METHOD_BUFFERED, FILE_ANY_ACCESS); input and
// output share the system buffer.
#pragma once

#include <ntdef.h>
#include <devioctl.h>

// Device type of every device object the driver creates.
#define FILE_DEVICE_QUILLMX 0xABF0

// CTL_CODE puts the device type in bits 31-16, the access in bits 15-14, the function in bits 13-2
// and the method in bits 1-0. METHOD_BUFFERED and FILE_ANY_ACCESS are both 0, so a code is
// 0xABF00000 plus four times the function number: 0x010 gives 0xABF00040. A function number must
// fit 12 bits, or it would spill into the access bits.
#define QUILLMX_CTL_CODE(Function) CTL_CODE(FILE_DEVICE_QUILLMX, (Function), METHOD_BUFFERED, FILE_ANY_ACCESS)

// The one list of codes: X(name, function number).
#define QUILLMX_IOCTL_LIST(X)                     \
  X(IOCTL_GET_VERSION, 0x004)                     \
  X(IOCTL_GET_BOARD_TYPE_BY_PORT, 0x008)          \
  X(IOCTL_GET_LAST_ERROR, 0x00C)                  \
  X(IOCTL_OPEN_BOARD, 0x010)                      \
  X(IOCTL_CLOSE_BOARD, 0x014)                     \
  X(IOCTL_START_INTERRUPT, 0x018)                 \
  X(IOCTL_STOP_INTERRUPT, 0x01C)                  \
  X(IOCTL_RESERVED_020, 0x020)                    \
  X(IOCTL_GET_LINE_STATUS, 0x024)                 \
  X(IOCTL_SET_PHONE_PARAMS, 0x028)                \
  X(IOCTL_PUT_VOICE_DATA, 0x02C)                  \
  X(IOCTL_SET_VOLUME_PARAMS, 0x030)               \
  X(IOCTL_RING, 0x034)                            \
  X(IOCTL_LOCK_LINE, 0x038)                       \
  X(IOCTL_SET_AGC_PLAY_PARAMS, 0x03C)             \
  X(IOCTL_SET_RECORD_MODE, 0x040)                 \
  X(IOCTL_GET_VOICE_DATA, 0x044)                  \
  X(IOCTL_SET_GAIN_PARAMS, 0x048)                 \
  X(IOCTL_SET_AGC_REC_PARAMS, 0x04C)              \
  X(IOCTL_SET_VOX_PARAMS, 0x050)                  \
  X(IOCTL_GEN_TONE, 0x054)                        \
  X(IOCTL_GEN_PBX_TONE, 0x058)                    \
  X(IOCTL_SET_VAD_PARAMS, 0x05C)                  \
  X(IOCTL_SET_AON_PARAMS, 0x060)                  \
  X(IOCTL_SET_ECHO_CANCELLER, 0x064)              \
  X(IOCTL_SET_LEVEL_MODE, 0x068)                  \
  X(IOCTL_SET_ACCU_PARAMS, 0x06C)                 \
  X(IOCTL_SET_CONNECT_MODE, 0x070)                \
  X(IOCTL_SET_HOOK, 0x074)                        \
  X(IOCTL_DIAL, 0x078)                            \
  X(IOCTL_SET_VOICE_STREAM, 0x07C)                \
  X(IOCTL_LINK_LINES, 0x080)                      \
  X(IOCTL_SET_PLAY_OPTION, 0x084)                 \
  X(IOCTL_RESERVED_088, 0x088)                    \
  X(IOCTL_GET_PCI_BOARD_AMOUNT, 0x08C)            \
  X(IOCTL_GET_PCI_BOARD_INFO, 0x090)              \
  X(IOCTL_SET_E1_RAW_MODE, 0x094)                 \
  X(IOCTL_GET_E1_STATUS, 0x098)                   \
  X(IOCTL_READ_E1_RAW, 0x09C)                     \
  X(IOCTL_WRITE_E1_RAW, 0x0A0)                    \
  X(IOCTL_SET_E1_SYNCHRO_TYPE, 0x0A4)             \
  X(IOCTL_SET_E1_LINEAR_CODE, 0x0A8)              \
  X(IOCTL_GET_E1_HARDWARE_INFO, 0x0AC)            \
  X(IOCTL_RESERVED_0B0, 0x0B0)                    \
  X(IOCTL_SET_EDSS1_MODE, 0x0B4)                  \
  X(IOCTL_SET_E1_VOICE_SYNCHRO, 0x0B8)            \
  X(IOCTL_RESERVED_0BC, 0x0BC)                    \
  X(IOCTL_SET_DTMF_DETECTOR, 0x0C0)               \
  X(IOCTL_E1_TONE_GENERATOR, 0x0C4)               \
  X(IOCTL_SET_CONFERENCE, 0x0C8)                  \
  X(IOCTL_SET_COMMUTATION, 0x0CC)                 \
  X(IOCTL_SET_DTMF_FILTERING, 0x0D0)              \
  X(IOCTL_SET_NOISE_CANCELER_PARAMS, 0x0D4)       \
  X(IOCTL_SET_POLARITY_REVERSAL, 0x0D8)           \
  X(IOCTL_SET_E1_LINE_OPTION, 0x0E0)              \
  X(IOCTL_RESERVED_0E4, 0x0E4)                    \
  X(IOCTL_RESERVED_0E8, 0x0E8)                    \
  X(IOCTL_RESERVED_0EC, 0x0EC)                    \
  X(IOCTL_RESERVED_0F0, 0x0F0)                    \
  X(IOCTL_GET_BOARD_PROPERTIES, 0x0F4)            \
  X(IOCTL_PING, 0x0F8)                            \
  X(IOCTL_FLASH, 0x0FC)                           \
  X(IOCTL_SET_BREAK_DETECTION_PARAMS, 0x100)      \
  X(IOCTL_SET_DTMF_DIAL_LEVEL, 0x104)             \
  X(IOCTL_SET_PBX_TONE_LEVEL, 0x108)              \
  X(IOCTL_SET_TONE_LEVEL, 0x10C)                  \
  X(IOCTL_SET_DTMF_SENSIBILITY, 0x110)            \
  X(IOCTL_SET_GAIN_MODE, 0x114)                   \
  X(IOCTL_SET_DTMF_DETECTOR_MODE, 0x118)          \
  X(IOCTL_SET_EDSS1_PARAMS, 0x124)                \
  X(IOCTL_SET_SS7_PARAMS, 0x128)                  \
  X(IOCTL_H100_SET_BOARD_MODE, 0x12C)             \
  X(IOCTL_H100_SET_COMMUTATION, 0x130)            \
  X(IOCTL_ISDNM_COMMAND, 0x134)                   \
  X(IOCTL_SET_SIMPLEX_LINK, 0x138)                \
  X(IOCTL_SET_E1_PROPERTIES, 0x184)               \
  X(IOCTL_E1_ALERTING, 0x188)                     \
  X(IOCTL_SET_FXS_PARAMETERS, 0x18C)              \
  X(IOCTL_SET_FXO_PARAMETERS, 0x190)              \
  X(IOCTL_H100_SET_LINE_PROPERTIES, 0x194)        \
  X(IOCTL_H100_SET_INT_PARAMS, 0x198)             \
  X(IOCTL_E1_ANSWER, 0x19C)                       \
  X(IOCTL_SET_E1_CHANNEL_PARAMS, 0x1A0)           \
  X(IOCTL_E1_RESTART, 0x1A4)                      \
  X(IOCTL_OPEN_BOARD_EX, 0x1A8)                   \
  X(IOCTL_PUT_VOICE_DATA_EX, 0x1AC)               \
  X(IOCTL_RESERVED_1C0, 0x1C0)                    \
  X(IOCTL_RESERVED_1C4, 0x1C4)                    \
  X(IOCTL_GET_DEBUG_DATA, 0x1C8)                  \
  X(IOCTL_SET_E1_MONITOR_MODE, 0x1D0)             \
  X(IOCTL_GET_TMS_LOAD, 0x1D4)                    \
  X(IOCTL_RESERVED_1D8, 0x1D8)                    \
  X(IOCTL_GET_E1_MONITOR_CONNECTION, 0x1DC)       \
  X(IOCTL_SET_LINE_WORD, 0x1E0)                   \
  X(IOCTL_DIRECT_GET_PCI_BOARD_INFO, 0x204)       \
  X(IOCTL_DIRECT_OPEN_BOARD, 0x208)               \
  X(IOCTL_DIRECT_CLOSE_BOARD, 0x20C)              \
  X(IOCTL_DIRECT_WRITE_PORT, 0x210)               \
  X(IOCTL_DIRECT_READ_PORT, 0x214)                \
  X(IOCTL_DIRECT_COMPARE_PORT, 0x218)             \
  X(IOCTL_DIRECT_WRITE_MEMORY, 0x21C)             \
  X(IOCTL_DIRECT_READ_MEMORY, 0x220)              \
  X(IOCTL_DIRECT_COMPARE_MEMORY, 0x224)           \
  X(IOCTL_DEVICE_TEST, 0x240)

// Turns one list entry into a typed constant: X(IOCTL_PING, 0x0F8) becomes a ULONG IOCTL_PING of
// value 0xABF003E0. The constants are inline so that several source files can include this header
// without duplicate definitions.
#define QUILLMX_IOCTL_DEFINE(Name, Function) inline constexpr ULONG Name = QUILLMX_CTL_CODE(Function);
// No semicolon follows because the macro body ends each definition itself. A name listed twice
// stops the build here as a redefinition, but two names sharing a function number would still
// compile.
QUILLMX_IOCTL_LIST(QUILLMX_IOCTL_DEFINE)
#undef QUILLMX_IOCTL_DEFINE

// Every code with its name, in function-number order (logs, tests, fuzz targets).
struct TIoctlCodeName {
  // The full 32-bit control code as a caller sends it, not the bare function number.
  ULONG dwCode;
  // The constant's own identifier as a string literal: it lives as long as the program or driver
  // image and must not be freed or written to.
  PCSTR lpszName;
};

// Name serves twice, as the constant's value and, through #Name, as its spelling; Function is
// ignored. The constants must therefore be defined before this macro is expanded.
#define QUILLMX_IOCTL_ENTRY(Name, Function) {Name, #Name},
// Built from the same list as the constants, so a new X entry gets its table row without a second
// edit. The comma after the last row is legal in an initialiser.
inline constexpr TIoctlCodeName g_aIoctlCodeNames[] = {QUILLMX_IOCTL_LIST(QUILLMX_IOCTL_ENTRY)};
#undef QUILLMX_IOCTL_ENTRY

inline constexpr ULONG QUILLMX_IOCTL_COUNT = sizeof(g_aIoctlCodeNames) / sizeof(g_aIoctlCodeNames[0]);
// Adding or removing a list entry stops the build until this number is changed too, so an
// accidental edit of the list cannot pass unnoticed.
static_assert(QUILLMX_IOCTL_COUNT == 104);

// The name of a code, or null for a code outside the table.
constexpr PCSTR lpszGetIoctlName(ULONG dwCode) {
  // A linear search, because function numbers have gaps and cannot serve as an index: 0x0D8 is
  // followed by 0x0E0.
  for (const TIoctlCodeName& entry : g_aIoctlCodeNames) {
    // Compares the whole word, so a listed function number with another device type, access or
    // method does not match. Were two entries to share a code, the earlier one's name would be
    // returned.
    if (entry.dwCode == dwCode) {
      return entry.lpszName;
    }
  }
  // Function 0x0DC, for instance, gives code 0xABF00370, which has no row and ends here. Callers
  // must test for null before printing the name.
  return nullptr;
}

// These checks pin literal values from several places in the list, since programs built separately
// send the codes as plain numbers. Changing the device type, method or access, or one of the
// function numbers checked here, breaks the build: 0x004 * 4 = 0x10.
static_assert(IOCTL_GET_VERSION == 0xABF00010 && IOCTL_OPEN_BOARD == 0xABF00040);
// The first of these follows the gap at 0x0DC, so it would catch a renumbering that closed it:
// 0x0E0 * 4 = 0x380.
static_assert(IOCTL_SET_E1_LINE_OPTION == 0xABF00380 && IOCTL_GET_BOARD_PROPERTIES == 0xABF003D0);
static_assert(IOCTL_SET_EDSS1_PARAMS == 0xABF00490 && IOCTL_SET_E1_PROPERTIES == 0xABF00610);
static_assert(IOCTL_OPEN_BOARD_EX == 0xABF006A0 && IOCTL_GET_DEBUG_DATA == 0xABF00720);
// Here the list jumps from 0x1E0 to 0x204, where the IOCTL_DIRECT_ group begins: 0x204 * 4 =
// 0x810.
static_assert(IOCTL_SET_LINE_WORD == 0xABF00780 && IOCTL_DIRECT_GET_PCI_BOARD_INFO == 0xABF00810);
// The end of the IOCTL_DIRECT_ group and the last entry of the list, 0x240 * 4 = 0x900.
static_assert(IOCTL_DIRECT_COMPARE_MEMORY == 0xABF00890 && IOCTL_DEVICE_TEST == 0xABF00900);
