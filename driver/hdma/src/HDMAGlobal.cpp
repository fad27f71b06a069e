// The global block, library start and unload, the error history and the default
// operations of unclaimed channels.
#include <wdm.h>

#include "HDMAInternal.h"

// Keeps the pointer to the block that the driver supplies and manages its life. HDMA_AttachGlobal
// takes the block over, then HDMA_Init gives each channel stub operations that refuse the call,
// which a family's table can replace. HDMA_CloseAll closes what is open, frees the block and
// clears the pointer, so a later HDMA_Init or HDMA_GetOption answers HDMAERROR_NO_GLOBAL until
// another attach. In between, each channel packs its last four error codes into one word.
SHDMAGlobal* g_pHDMAGlobal = nullptr;

namespace {

uint32_t Undefined(const char* pszOperation, uint32_t u32Channel) {
  LogPrintf("Can't %s, HDMA channel %u undefined", pszOperation, u32Channel);
  return HDMAERROR_CHANNEL_STATE;
}

// The stubs ignore their arguments, so a caller's output stays as it was, except in
// DefGetBoardNumber and DefGetOption, which zero it before they refuse.
uint32_t DefWriteBlock(uint32_t ch, uint32_t, const void*, uint32_t) { return Undefined("WriteBlock", ch); }
uint32_t DefReadBlock(uint32_t ch, uint32_t, void*, uint32_t) { return Undefined("ReadBlock", ch); }
uint32_t DefCompareBlock(uint32_t ch, uint32_t, const void*, uint32_t) { return Undefined("CompareBlock", ch); }
uint32_t DefSetBlock(uint32_t ch, uint32_t, uint32_t, uint32_t) { return Undefined("SetBlock", ch); }
uint32_t DefCheckBlock(uint32_t ch, uint32_t, uint32_t, uint32_t) { return Undefined("CheckBlock", ch); }
uint32_t DefResetCPU(uint32_t ch, uint32_t) { return Undefined("ResetCPU", ch); }
uint32_t DefIsHostToCPUInt(uint32_t ch, uint32_t*) { return Undefined("IsHostToCPUInt", ch); }
uint32_t DefSetHostToCPUInt(uint32_t ch) { return Undefined("SetHostToCPUInt", ch); }
uint32_t DefIsPCIInt(uint32_t ch, uint32_t*) { return Undefined("IsPCIInt", ch); }
uint32_t DefClrPCIInt(uint32_t ch) { return Undefined("ClrPCIInt", ch); }
uint32_t DefCtrlPCIInt(uint32_t ch, uint32_t) { return Undefined("CtrlPCIInt", ch); }
uint32_t DefIsCPUToHostInt(uint32_t ch, uint32_t*) { return Undefined("IsCPUToHostInt", ch); }
uint32_t DefClrCPUToHostInt(uint32_t ch) { return Undefined("ClrCPUToHostInt", ch); }
uint32_t DefCtrlCPUToHostInt(uint32_t ch, uint32_t) { return Undefined("CtrlCPUToHostInt", ch); }
uint32_t DefGetBoardNumber(uint32_t ch, uint32_t* pu32Number) {
  if (pu32Number) *pu32Number = 0;
  return Undefined("GetBoardNumber", ch);
}
uint32_t DefFastCPUMode(uint32_t ch) { return Undefined("FastCPUMode", ch); }
uint32_t DefSlowCPUMode(uint32_t ch) { return Undefined("SlowCPUMode", ch); }
uint32_t DefStartCPU(uint32_t ch) { return Undefined("StartCPU", ch); }
// Refuses without a log line, unlike the other stubs.
uint32_t DefGetOption(uint32_t, uint32_t* pu32Option) {
  if (pu32Option) *pu32Option = 0;
  return HDMAERROR_CHANNEL_STATE;
}

}  // namespace

void HDMA_InstallDefaultOps(SHDMAOps* pOps) {
  *pOps = SHDMAOps{DefWriteBlock,      DefReadBlock,      DefCompareBlock,     DefSetBlock,   DefCheckBlock,
                   DefResetCPU,        DefIsHostToCPUInt, DefSetHostToCPUInt,  DefIsPCIInt,   DefClrPCIInt,
                   DefCtrlPCIInt,      DefIsCPUToHostInt, DefClrCPUToHostInt,  DefCtrlCPUToHostInt,
                   DefGetBoardNumber,  DefFastCPUMode,    DefSlowCPUMode,      DefStartCPU,   DefGetOption};
}

uint32_t HDMA_AttachGlobal(void* pBlock, uint32_t u32BlockSize) {
  // A larger block is accepted. It must come from pool memory, because HDMA_CloseAll hands it to
  // ExFreePool.
  if (!pBlock || u32BlockSize < sizeof(SHDMAGlobal)) return HDMAERROR_NO_GLOBAL;
  g_pHDMAGlobal = static_cast<SHDMAGlobal*>(pBlock);
  return HDMAERROR_SUCCESS;
}

uint32_t HDMA_Init() {
  if (!g_pHDMAGlobal) return HDMAERROR_NO_GLOBAL;
  // Fills in the operation tables and nothing else; the other channel fields keep what the block
  // held when it was attached.
  for (SHDMAChannel& channel : g_pHDMAGlobal->Channels) HDMA_InstallDefaultOps(&channel.Ops);
  return HDMAERROR_SUCCESS;
}

// Closes every channel, even after a failure, so that nothing stays open and the block
// is always freed; answers the first failure.
uint32_t HDMA_CloseAll() {
  if (!g_pHDMAGlobal) return HDMAERROR_NO_GLOBAL;
  uint32_t u32First = HDMAERROR_SUCCESS;
  for (uint32_t ch = 0; ch < HDMACOUNT_CHANNELS; ++ch) {
    if (!g_pHDMAGlobal->Channels[ch].u32MailboxStart) continue;
    const uint32_t u32Error = HDMA_CloseChannel(ch);
    if (!u32First) u32First = u32Error;
  }
  // A second pass, so that all mailbox channels are closed before any board access goes. It tests
  // the device type instead of the mailbox, and so also reaches boards whose channel was never
  // opened.
  for (uint32_t ch = 0; ch < HDMACOUNT_CHANNELS; ++ch) {
    if (!g_pHDMAGlobal->Channels[ch].Board.u32DeviceType) continue;
    const uint32_t u32Error = HDMAIO_CloseChannel(ch);
    if (!u32First) u32First = u32Error;
  }
  ExFreePool(g_pHDMAGlobal);
  // Cleared at once, since HDMA_Channel and HDMA_CheckChannel take a non-null pointer as a usable
  // block.
  g_pHDMAGlobal = nullptr;
  return u32First;
}

uint32_t HDMA_GetLastError(uint32_t u32Channel) {
  if (const uint32_t u32Error = HDMA_CheckChannel(u32Channel)) return u32Error;
  return g_pHDMAGlobal->Channels[u32Channel].u32ErrorHistory;
}

void HDMA_SetLastError(uint32_t u32Channel, uint32_t u32Code) {
  // The newest code enters the top byte and the oldest falls out at the bottom: from 0, code 99
  // gives 0x63000000, and 153 after it gives 0x99630000. Codes are cut to 8 bits.
  if (SHDMAChannel* p = HDMA_Channel(u32Channel)) p->u32ErrorHistory = p->u32ErrorHistory >> 8 | (u32Code & 0xFF) << 24;
}

const SHDMAChannel* HDMA_GetChannel(uint32_t u32Channel) { return HDMA_Channel(u32Channel); }

SHDMAL2 HDMA_L2ForOption(uint32_t u32Option) {
  switch (u32Option) {
    case 1:
    case 2: return {0, 0x40000};
    case 3: return {0x10800000, 0x20000};
    // Size 0 tells the caller that the option has no known L2 range.
    default: return {0, 0};
  }
}

uint32_t HDMA_GetOption(uint32_t u32Channel, uint32_t* pu32Option) {
  if (const uint32_t u32Error = HDMA_CheckChannel(u32Channel)) return u32Error;
  if (pu32Option) *pu32Option = g_pHDMAGlobal->Channels[u32Channel].u32Option;
  return HDMAERROR_SUCCESS;
}
