// What the library's files share: the global block, the checks every call makes, the
// error history, the driver's logger and waits, and the transfer primitives.
#pragma once

#include "HDMA.h"

extern SHDMAGlobal* g_pHDMAGlobal;

// The channel record, or null when the block is missing or the channel is 16 or above.
inline SHDMAChannel* HDMA_Channel(uint32_t u32Channel) {
  return g_pHDMAGlobal && u32Channel < HDMACOUNT_CHANNELS ? &g_pHDMAGlobal->Channels[u32Channel] : nullptr;
}
// 153 without the block, 99 for channel >= 16, else 0.
inline uint32_t HDMA_CheckChannel(uint32_t u32Channel) {
  if (!g_pHDMAGlobal) return HDMAERROR_NO_GLOBAL;
  return u32Channel < HDMACOUNT_CHANNELS ? HDMAERROR_SUCCESS : HDMAERROR_CHANNEL;
}
// 99 unless every slot of the channel's table is filled (HDMA_Init fills them all).
inline uint32_t HDMA_CheckOps(uint32_t u32Channel) {
  if (const uint32_t u32Error = HDMA_CheckChannel(u32Channel)) return u32Error;
  const SHDMAOps& o = g_pHDMAGlobal->Channels[u32Channel].Ops;
  const bool blFull = o.pfnWriteBlock && o.pfnReadBlock && o.pfnCompareBlock && o.pfnSetBlock && o.pfnCheckBlock &&
                      o.pfnResetCPU && o.pfnIsHostToCPUInt && o.pfnSetHostToCPUInt && o.pfnIsPCIInt &&
                      o.pfnClrPCIInt && o.pfnCtrlPCIInt && o.pfnIsCPUToHostInt && o.pfnClrCPUToHostInt &&
                      o.pfnCtrlCPUToHostInt && o.pfnGetBoardNumber && o.pfnFastCPUMode && o.pfnSlowCPUMode &&
                      o.pfnStartCPU && o.pfnGetOption;
  return blFull ? HDMAERROR_SUCCESS : HDMAERROR_CHANNEL;
}
inline void HDMA_ClearLastError(uint32_t u32Channel) {
  if (SHDMAChannel* p = HDMA_Channel(u32Channel)) p->u32ErrorHistory = 0;
}
inline uint32_t HDMA_FrameKind(uint32_t u32FrameType) { return u32FrameType & HDMA_FRAME_KIND_MASK; }
inline uint32_t HDMA_Round4(uint32_t u32Size) { return (u32Size + 3u) & ~3u; }

// The driver's services (HDMA_SetHostServices), under the names the library calls them
// by; internal to the library so that they never clash with the driver's own.
extern PFN_HDMA_LOGV g_pfnHDMALogV;
extern PFN_HDMA_BUSYWAIT g_pfnHDMABusyWaitMs;
extern PFN_HDMA_SLEEP g_pfnHDMASleepMs;
static inline void LogPrintf(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  g_pfnHDMALogV(pszFormat, args);
  va_end(args);
}
static inline void BusyWaitMs(uint32_t u32Ms) { g_pfnHDMABusyWaitMs(u32Ms); }
static inline uint32_t dwSleepMs(uint32_t u32Ms) { return g_pfnHDMASleepMs(u32Ms); }
// A frame address as the %p of the log texts wants it.
inline void* HDMA_P(uint64_t u64Address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(u64Address)); }

// L2 memory of the DSP by channel option.
struct SHDMAL2 {
  uint32_t u32Base;
  uint32_t u32Size;
};
SHDMAL2 HDMA_L2ForOption(uint32_t u32Option);

// Default operations of a channel that no family claimed.
void HDMA_InstallDefaultOps(SHDMAOps* pOps);
// Family operation tables.
void HDMAMX_InstallOps(SHDMAOps* pOps);
void HDMAMJ_InstallOps(SHDMAOps* pOps);
void HDMANX_InstallOps(SHDMAOps* pOps);
uint32_t HDMANX_ResetCpu(uint32_t u32Channel, uint32_t u32Flags);

// The bridge's interrupt control/status register (16 bits at 0x4C of frame 0).
uint32_t HDMAHard_PlxGetIntCsr(uint32_t u32Channel, uint16_t* pw);
uint32_t HDMAHard_PlxPutIntCsr(uint32_t u32Channel, uint16_t w);
// Writes the acknowledge value; then up to 16 times reads the register, stopping when
// the given bits no longer all read set and writing the value again otherwise. 11 when
// the interrupt stays.
uint32_t HDMAHard_PlxAckInt(uint32_t u32Channel, uint16_t wAck, uint16_t wBits);

// Transfer primitives over one address: u32Kind is the frame kind (HDMA_FRAME_*);
// u32ElemBytes 1, 2, 3 (word pair) or 4, or 8 for the 8-byte memory path.
void HDMAPrim_Out(uint32_t u32Kind, uint32_t u32ElemSize, uint64_t u64Address, uint32_t u32Size, const uint8_t* pb);
void HDMAPrim_In(uint32_t u32Kind, uint32_t u32ElemSize, uint64_t u64Address, uint32_t u32Size, uint8_t* pb);
uint32_t HDMAPrim_Cmp(uint32_t u32Kind, uint32_t u32ElemSize, uint64_t u64Address, uint32_t u32Size,
                      const uint8_t* pb);
void HDMAPrim_Set(uint32_t u32Kind, uint32_t u32ElemSize, uint64_t u64Address, uint32_t u32Size, uint32_t u32Value);
uint32_t HDMAPrim_Xor(uint32_t u32Kind, uint32_t u32ElemSize, uint64_t u64Address, uint32_t u32Size,
                      uint32_t u32Value);

bool HDMA_IsBoardRegistered(uint32_t u32Index);
