// DSP host-access library: the driver's hardware layer. One channel per open board
// (numbered by the board handle), each with a table of 19 operations filled in by the
// board's family; boot, mailbox exchange and interrupt acknowledge are written once
// against the table. Every board access goes through the HAL's port and register
// accessors at the exact width.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define HDMACOUNT_CHANNELS 16u
#define HDMACOUNT_FRAMES 3u
#define HDMA_GLOBAL_BLOCK_SIZE 8192u

// Frame types: the top two bits; bit 0 names the PnP resource of its kind (0 first, 1 second).
#define HDMA_FRAME_MEMORY 0x00000000u
#define HDMA_FRAME_PORT 0x40000000u
#define HDMA_FRAME_FIXED 0x80000000u
#define HDMA_FRAME_KIND_MASK 0xC0000000u

// Error codes (HDMAERROR): single bytes, 0 = success.
enum : uint32_t {
  HDMAERROR_SUCCESS = 0,
  HDMAERROR_PLX_CHIP = 2,
  HDMAERROR_DEVICE_TYPE = 3,
  HDMAERROR_CHANNEL_STATE = 5,
  HDMAERROR_BOARD_MISMATCH = 6,
  HDMAERROR_MJ_NOT_READY = 7,
  HDMAERROR_NX_OPTION = 8,
  HDMAERROR_MJ_EEPROM_TIMEOUT = 9,
  HDMAERROR_NO_MEM_FRAME = 10,
  HDMAERROR_PCI_INT_ACTIVE = 11,
  HDMAERROR_NX_READ_TIMEOUT = 21,
  HDMAERROR_IN_ARGS = 22,
  HDMAERROR_NX_WRITE_TIMEOUT = 37,
  HDMAERROR_OUT_ARGS = 38,
  HDMAERROR_NX_CMP_TIMEOUT = 53,
  HDMAERROR_COMPARE = 54,
  HDMAERROR_CMP_ARGS = 55,
  HDMAERROR_NX_SET_TIMEOUT = 69,
  HDMAERROR_SET_ARGS = 70,
  HDMAERROR_NX_CHECK_TIMEOUT = 75,
  HDMAERROR_CHECK = 76,
  HDMAERROR_XOR_ARGS = 77,
  HDMAERROR_NX_WATCHDOG = 80,
  HDMAERROR_RESET = 81,
  HDMAERROR_NX_SETINT_TIMEOUT = 82,
  HDMAERROR_NX_ISINT_TIMEOUT = 83,
  HDMAERROR_NX_CLRINT_TIMEOUT = 84,
  HDMAERROR_NX_ISCPUINT_TIMEOUT = 85,
  HDMAERROR_IMAGE_SIZE = 96,
  HDMAERROR_IMAGE_HEADER = 97,
  HDMAERROR_IMAGE_FILES = 98,
  HDMAERROR_CHANNEL = 99,
  HDMAERROR_BOOT_OUTFILE = 101,
  HDMAERROR_BOOT_RESET = 102,
  HDMAERROR_BOOT_L2 = 103,
  HDMAERROR_BOOT_HOSTINT = 104,
  HDMAERROR_BOOT_START = 105,
  HDMAERROR_BOOT_SDRAM = 107,
  HDMAERROR_BOOT_FSINFO = 108,
  HDMAERROR_BOOT_FILES = 109,
  HDMAERROR_BOOT_CONTINUE = 110,
  HDMAERROR_BOOT_PROCNUM = 112,
  HDMAERROR_BOOT_SECTION = 113,
  HDMAERROR_BOOT_MAILBOX = 115,
  HDMAERROR_BOOT_IMAGE = 117,
  HDMAERROR_BOOT_SDRAM_TEST = 119,
  HDMAERROR_BOOT_BOARD_TYPE = 120,
  HDMAERROR_BOOT_L2_PATTERN = 122,
  HDMAERROR_BOARD_INDEX = 123,
  HDMAERROR_FRAME_TYPE = 124,
  HDMAERROR_NO_RX_BUFFER = 128,
  HDMAERROR_CHANNEL_NOTCONFIG = 131,
  HDMAERROR_TX_OVERSIZE = 132,
  HDMAERROR_RX_OVERSIZE = 133,
  HDMAERROR_TX_FORMAT = 134,
  HDMAERROR_RX_SIZE = 135,
  HDMAERROR_NO_GLOBAL = 153,
};

// DeviceType values.
enum : uint32_t {
  HDMA_DEVICE_MX_PORT = 1,
  HDMA_DEVICE_NX_LEGACY = 2,
  HDMA_DEVICE_NX_PORT = 3,
  HDMA_DEVICE_MW = 4,
  HDMA_DEVICE_MK = 5,
  HDMA_DEVICE_MR = 6,
  HDMA_DEVICE_MX_MEMORY = 7,
  HDMA_DEVICE_NX_MEMORY = 8,
  HDMA_DEVICE_MX_PORT_LINT2 = 9,
  HDMA_DEVICE_MX_MEMORY_LINT2 = 10,
};

#pragma pack(push, 4)

struct SHDMABoardDesc {
  uint32_t u32DeviceType;  // 0 in a channel: not open
  uint64_t au64FrameAddr[HDMACOUNT_FRAMES];  // frame 0: the control frame (CtrlAddr)
  uint32_t au32FrameSize[HDMACOUNT_FRAMES];
  uint32_t au32FrameType[HDMACOUNT_FRAMES];
  uint32_t u32Zero;
};

typedef uint32_t (*PFN_HDMA_WRITEBLOCK)(uint32_t u32Channel, uint32_t u32DspAddr, const void* pBuffer,
                                         uint32_t u32Size);
typedef uint32_t (*PFN_HDMA_READBLOCK)(uint32_t u32Channel, uint32_t u32DspAddr, void* pBuffer, uint32_t u32Size);
typedef uint32_t (*PFN_HDMA_COMPAREBLOCK)(uint32_t u32Channel, uint32_t u32DspAddr, const void* pBuffer,
                                           uint32_t u32Size);
typedef uint32_t (*PFN_HDMA_FILLBLOCK)(uint32_t u32Channel, uint32_t u32DspAddr, uint32_t u32Value,
                                        uint32_t u32Size);
typedef uint32_t (*PFN_HDMA_CHANNEL)(uint32_t u32Channel);
typedef uint32_t (*PFN_HDMA_CHANNEL_ARG)(uint32_t u32Channel, uint32_t u32Arg);
typedef uint32_t (*PFN_HDMA_CHANNEL_OUT)(uint32_t u32Channel, uint32_t* pu32Out);

struct SHDMAOps {
  PFN_HDMA_WRITEBLOCK pfnWriteBlock;        // 0
  PFN_HDMA_READBLOCK pfnReadBlock;          // 1
  PFN_HDMA_COMPAREBLOCK pfnCompareBlock;    // 2
  PFN_HDMA_FILLBLOCK pfnSetBlock;           // 3
  PFN_HDMA_FILLBLOCK pfnCheckBlock;         // 4
  PFN_HDMA_CHANNEL_ARG pfnResetCPU;         // 5 (flags)
  PFN_HDMA_CHANNEL_OUT pfnIsHostToCPUInt;   // 6
  PFN_HDMA_CHANNEL pfnSetHostToCPUInt;      // 7
  PFN_HDMA_CHANNEL_OUT pfnIsPCIInt;         // 8
  PFN_HDMA_CHANNEL pfnClrPCIInt;            // 9
  PFN_HDMA_CHANNEL_ARG pfnCtrlPCIInt;       // 10 (on)
  PFN_HDMA_CHANNEL_OUT pfnIsCPUToHostInt;   // 11
  PFN_HDMA_CHANNEL pfnClrCPUToHostInt;      // 12
  PFN_HDMA_CHANNEL_ARG pfnCtrlCPUToHostInt; // 13 (on)
  PFN_HDMA_CHANNEL_OUT pfnGetBoardNumber;   // 14
  PFN_HDMA_CHANNEL pfnFastCPUMode;          // 15
  PFN_HDMA_CHANNEL pfnSlowCPUMode;          // 16
  PFN_HDMA_CHANNEL pfnStartCPU;             // 17
  PFN_HDMA_CHANNEL_OUT pfnGetOption;        // 18
};

struct SHDMAChannel {
  SHDMABoardDesc Board;  // copy made at open; DeviceType non-zero while the frames are open
  uint32_t u32Result;    // result of the last frame compare or check
  SHDMAOps Ops;
  uint32_t u32Option;         // 1, 2, or 3 (the 16-bit DM6424 variant): selects the L2 memory
  uint32_t u32MailboxStart;   // DSP address of the mailbox; 0 = not configured
  uint32_t u32MailboxEnd;     // one past the mailbox
  uint32_t u32ErrorHistory;   // last four error codes, the newest in bits 31-24
};

struct SHDMAGlobal {
  uint32_t u32DeviceCount;  // boards registered
  SHDMABoardDesc Boards[HDMACOUNT_CHANNELS];
  SHDMAChannel Channels[HDMACOUNT_CHANNELS];
};

#pragma pack(pop)

static_assert(sizeof(SHDMABoardDesc) == 56);
static_assert(sizeof(SHDMAOps) == 19 * sizeof(void*));
static_assert(sizeof(void*) != 8 || sizeof(SHDMAChannel) == 228);
static_assert(sizeof(void*) != 8 || sizeof(SHDMAGlobal) == 4548);
static_assert(sizeof(SHDMAGlobal) <= HDMA_GLOBAL_BLOCK_SIZE);

// Records the firmware publishes at L2 base + 512 during the boot.
struct SCPUFSInfo {
  uint32_t pFileStore;
  uint32_t FileStoreSize;
};
struct SHDMACPUBufConfig {
  uint32_t u32MailboxAddr;
  uint32_t u32MailboxSize;
  uint32_t u32ProcessorWord;
};
static_assert(sizeof(SCPUFSInfo) == 8 && sizeof(SHDMACPUBufConfig) == 12);

// ---- Library control ----
// Hands the library the zeroed global block (HDMA_GLOBAL_BLOCK_SIZE bytes of non-paged
// pool); the library owns it from here on and frees it in HDMA_CloseAll.
uint32_t HDMA_AttachGlobal(void* pBlock, uint32_t u32BlockSize);
uint32_t HDMA_Init();
uint32_t HDMA_CloseAll();
uint32_t HDMA_GetLastError(uint32_t u32Channel);
void HDMA_SetLastError(uint32_t u32Channel, uint32_t u32Code);

// ---- Board registry ----
uint32_t HDMAIO_RegisterBoard(uint32_t u32Index, uint32_t u32DeviceType, uint64_t u64PortAddr1, uint32_t u32PortSize1,
                              uint64_t u64PortAddr2, uint32_t u32PortSize2, uint64_t u64MemAddr1,
                              uint32_t u32MemSize1, uint64_t u64MemAddr2, uint32_t u32MemSize2);
uint32_t HDMAIO_UnregisterBoard(uint32_t u32Index);
uint32_t HDMAIO_ManualChangeMemAddress(uint32_t u32Index, uint64_t u64OldAddr, uint64_t u64NewAddr);
uint32_t HDMAIO_GetBoardOptions(uint32_t u32Index, uint32_t* pu32DeviceType, uint64_t* pu64CtrlAddr);

// ---- Channels ----
uint32_t HDMAIO_OpenChannel(uint32_t u32Channel, uint32_t u32Index, uint32_t u32DeviceType, uint64_t u64CtrlAddr);
uint32_t HDMAIO_CloseChannel(uint32_t u32Channel);
uint32_t HDMAHard_OpenChannel(uint32_t u32Channel, uint32_t u32Index, uint32_t u32DeviceType, uint64_t u64CtrlAddr,
                              uint32_t u32Option);
uint32_t HDMA_CloseChannel(uint32_t u32Channel);
// The channel's record (read-only), null without the block or for channel >= 16.
const SHDMAChannel* HDMA_GetChannel(uint32_t u32Channel);

// Checked dispatchers of the operation table.
uint32_t HDMA_WriteBlock(uint32_t u32Channel, uint32_t u32DspAddr, const void* pBuffer, uint32_t u32Size);
uint32_t HDMA_ReadBlock(uint32_t u32Channel, uint32_t u32DspAddr, void* pBuffer, uint32_t u32Size);
uint32_t HDMAHard_ResetCPU(uint32_t u32Channel, uint32_t u32Flags);
uint32_t HDMA_IsHostToCPUInt(uint32_t u32Channel, uint32_t* pu32Pending);
uint32_t HDMA_CtrlPCIInt(uint32_t u32Channel, uint32_t u32On);
uint32_t HDMA_IsPCIInt(uint32_t u32Channel, uint32_t* pu32Active);
uint32_t HDMA_ClrPCIInt(uint32_t u32Channel);
uint32_t HDMA_GetBoardNumber(uint32_t u32Channel, uint32_t* pu32Number);
uint32_t HDMA_GetOption(uint32_t u32Channel, uint32_t* pu32Option);

// ---- Mailbox and interrupts ----
bool HDMA_IsChannelActive(uint32_t u32Channel);
uint32_t HDMA_GetBufferSize(uint32_t u32Channel, uint32_t* pu32Size);
uint32_t HDMA_GetChannelReady(uint32_t u32Channel, uint32_t* pu32Ready);
uint32_t HDMA_Exchange(uint32_t u32Channel, const uint32_t* pTxBuf, uint32_t u32TxSize, uint8_t* pRxBuf,
                       uint32_t u32RxBufSize, uint32_t* pu32RxSize);
uint32_t HDMA_AckPlxInterrupt(uint32_t u32Channel);

// ---- Board image and DSP boot ----
uint32_t HDMA_LoadChannel(uint32_t u32Channel, const void* pImage, uint32_t u32ImageSize, uint32_t u32Flags);
uint32_t HDMA_CheckImageHeader(const void* pImage, uint32_t u32ImageSize);

// ---- Frame I/O ----
uint32_t HDMAIO_Out(uint32_t u32Channel, uint32_t u32ElemSize, uint32_t u32IOSpace, uint32_t u32Offset,
                    uint32_t u32Size, const void* pBuffer);
uint32_t HDMAIO_In(uint32_t u32Channel, uint32_t u32ElemSize, uint32_t u32IOSpace, uint32_t u32Offset,
                   uint32_t u32Size, void* pBuffer);
uint32_t HDMAIO_Cmp(uint32_t u32Channel, uint32_t u32ElemSize, uint32_t u32IOSpace, uint32_t u32Offset,
                    uint32_t u32Size, const void* pBuffer);
uint32_t HDMAIO_Set(uint32_t u32Channel, uint32_t u32ElemSize, uint32_t u32IOSpace, uint32_t u32Offset,
                    uint32_t u32Size, uint32_t u32Value);
uint32_t HDMAIO_Xor(uint32_t u32Channel, uint32_t u32ElemSize, uint32_t u32IOSpace, uint32_t u32Offset,
                    uint32_t u32Size, uint32_t u32Value);

// Direct calls: a raw address, no checks. Kind 0 I/O port, 1 memory, 2 fixed-address memory.
#define HDMA_DIRECT_PORT 0u
#define HDMA_DIRECT_MEMORY 1u
#define HDMA_DIRECT_FIXED 2u
#define HDMA_DIRECT_UNSUPPORTED 0xCCCCCCCCu
void HDMAIO_DirectOut(uint32_t u32Kind, uint32_t u32ElemSize, uint64_t u64Address, uint32_t u32Size,
                      const void* pBuffer);
void HDMAIO_DirectIn(uint32_t u32Kind, uint32_t u32ElemSize, uint64_t u64Address, uint32_t u32Size, void* pBuffer);
uint32_t HDMAIO_DirectCmp(uint32_t u32Kind, uint32_t u32ElemSize, uint64_t u64Address, uint32_t u32Size,
                          const void* pBuffer);
void HDMAIO_DirectSet(uint32_t u32Kind, uint32_t u32ElemSize, uint64_t u64Address, uint32_t u32Size,
                      uint32_t u32Value);
uint32_t HDMAIO_DirectXor(uint32_t u32Kind, uint32_t u32ElemSize, uint64_t u64Address, uint32_t u32Size,
                          uint32_t u32Value);

// ---- PLX bridge ----
uint32_t HDMAHard_CheckPlxChip(uint32_t u32Channel);
uint32_t HDMAHard_PlxEepromReadDword(uint32_t u32Channel, uint32_t u32WordAddr, uint32_t* pu32Value);
uint32_t HDMAHard_PlxSoftReset(uint32_t u32Channel, uint32_t u32Flag);
uint32_t HDMAHard_PlxSetSlowBus(uint32_t u32Channel);
uint32_t HDMAHard_PlxSetFastBus(uint32_t u32Channel);

// ---- NX access port ----
// The board logic's command-driven port into the DSP (frame 1): each routine returns the
// first failing access's code. Option 3 (the DM6424) moves 32-bit values as word pairs.
uint32_t HDMAHardNX_SetAddress(uint32_t u32Channel, uint32_t u32DspAddr);
uint32_t HDMAHardNX_GetAddress(uint32_t u32Channel, uint32_t* pu32DspAddr);
uint32_t HDMAHardNX_PutControl(uint32_t u32Channel, uint32_t u32Value);
uint32_t HDMAHardNX_GetControl(uint32_t u32Channel, uint32_t* pu32Value);
uint32_t HDMAHardNX_PutLastWord(uint32_t u32Channel, uint32_t u32Value);
uint32_t HDMAHardNX_GetLastWord(uint32_t u32Channel, uint32_t* pu32Value);
uint32_t HDMAHardNX_SetAutoIncrement(uint32_t u32Channel);
// Reads the status byte; with code 0 only that, else the code when the DSP timed out.
uint32_t HDMAHardNX_CheckCpuTimeout(uint32_t u32Channel, uint32_t u32Code);
uint32_t HDMAHardNX_Delay(uint32_t u32Channel, uint32_t u32Count);
uint32_t HDMAHardNX_WriteWord(uint32_t u32Channel, uint32_t u32DspAddr, uint32_t u32Value);
uint32_t HDMAHardNX_ReadWord(uint32_t u32Channel, uint32_t u32DspAddr, uint32_t* pu32Value, uint32_t u32NoPrime);
uint32_t HDMAHardNX_HardReset(uint32_t u32Channel, uint32_t u32Flags);

// ---- The driver's services the library calls back ----
// The driver hands in its logger and waits once at start; null restores the defaults
// (DbgPrint, KeStallExecutionProcessor, KeDelayExecutionThread).
typedef void (*PFN_HDMA_LOGV)(const char* pszFormat, va_list args);
typedef void (*PFN_HDMA_BUSYWAIT)(uint32_t u32Ms);
typedef uint32_t (*PFN_HDMA_SLEEP)(uint32_t u32Ms);
void HDMA_SetHostServices(PFN_HDMA_LOGV pfnLogV, PFN_HDMA_BUSYWAIT pfnBusyWaitMs, PFN_HDMA_SLEEP pfnSleepMs);
