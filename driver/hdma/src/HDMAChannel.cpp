// Channel open and close, and the checked dispatchers of the operation table.
#include "quill/pci_ids.h"

#include "HDMAInternal.h"

namespace {

// First argument after the channel in ProbePlx's calls to HDMAHard_PlxEepromReadDword: this one
// fetches the identity, the next one the hardware flags.
constexpr uint32_t kEepromVenDevId = 0;
constexpr uint32_t kEepromHardwareFlags = 252;
constexpr uint32_t kErasedDword = 0xFFFFFFFF;

// A range test, so it depends on the numeric order of the HDMA_DEVICE constants: types below
// HDMA_DEVICE_MW and from HDMA_DEVICE_MX_MEMORY upward are probed as PLX boards. Type 0 would pass
// too, but HDMAHard_OpenChannel rejects it before asking. A new type has to be numbered on the
// right side of these limits.
bool IsPlxBridged(uint32_t u32DeviceType) { return u32DeviceType < HDMA_DEVICE_MW || u32DeviceType >= HDMA_DEVICE_MX_MEMORY; }

// The identity the bridge EEPROM carries for each DeviceType group.
uint32_t ExpectedVenDevId(uint32_t u32DeviceType) {
  switch (u32DeviceType) {
    case HDMA_DEVICE_NX_LEGACY: return dwQuillPlxVenDevId(QUILL_PCI_DEVICE_NX_LEGACY);
    case HDMA_DEVICE_NX_PORT:
    case HDMA_DEVICE_NX_MEMORY: return dwQuillPlxVenDevId(QUILL_PCI_DEVICE_NX);
    // The LINT2 types land here as well, so a board raised from 1 to 9 is still compared with the
    // same MX identity.
    default: return dwQuillPlxVenDevId(QUILL_PCI_DEVICE_MX);
  }
}

// Chip check, identity and (MX) hardware flags of the bridge; raises DeviceType 1 and 7
// to 9 and 10 when the flags ask for it.
uint32_t ProbePlx(uint32_t u32Channel) {
  SHDMAChannel& c = g_pHDMAGlobal->Channels[u32Channel];
  // Nothing is read from the EEPROM until the chip check has passed.
  uint32_t u32Error = HDMAHard_CheckPlxChip(u32Channel);
  if (u32Error) {
    LogPrintf("ERROR> 'HDMAHard_OpenChannel'. Не найдена микросхема PLX.");
    return u32Error;
  }
  uint32_t u32VenDevId = 0;
  // The chip check is repeated directly before each EEPROM read, and a failed check skips the
  // read. Both failures share one message and return the code of the step that failed.
  u32Error = HDMAHard_CheckPlxChip(u32Channel);
  if (!u32Error) u32Error = HDMAHard_PlxEepromReadDword(u32Channel, kEepromVenDevId, &u32VenDevId);
  if (u32Error) {
    LogPrintf("ERROR> 'HDMAHard_OpenChannel'. Не удалось прочитать VenDevID из микросхемы PLX.");
    return u32Error;
  }
  // The type as it was before any raise. NX types, and boards already listed with a LINT2 type,
  // skip the flags read and keep their type.
  const uint32_t u32Type = c.Board.u32DeviceType;
  if (u32Type == HDMA_DEVICE_MX_PORT || u32Type == HDMA_DEVICE_MX_MEMORY) {
    uint32_t u32Flags = 0;
    u32Error = HDMAHard_CheckPlxChip(u32Channel);
    if (!u32Error) u32Error = HDMAHard_PlxEepromReadDword(u32Channel, kEepromHardwareFlags, &u32Flags);
    if (u32Error) {
      LogPrintf("ERROR> 'HDMAHard_OpenChannel'. Не удалось прочитать HardwareFlags из микросхемы PLX.");
      return u32Error;
    }
    // An erased dword has every bit set, so without this line a blank flags word would pass the
    // bit 0 test below and turn type 1 into 9.
    if (u32Flags == kErasedDword) u32Flags = 0;
    if (u32Flags & 1) {
      // Only the channel's copy of the descriptor changes; the entry in Boards keeps the
      // registered type.
      c.Board.u32DeviceType = u32Type == HDMA_DEVICE_MX_PORT ? HDMA_DEVICE_MX_PORT_LINT2 : HDMA_DEVICE_MX_MEMORY_LINT2;
    }
  }
  // A different identity is only logged; the probe still returns success and the open goes on.
  if (u32VenDevId != ExpectedVenDevId(c.Board.u32DeviceType)) {
    LogPrintf("ERROR> 'HDMAHard_OpenChannel'. Прочитанный из PLX VenDevID не совпадает с заданным типом платы.");
  }
  return HDMAERROR_SUCCESS;
}

}  // namespace

// Claims a channel for a registered board by copying the board's descriptor into it. Every refusal
// returns before the copy, so a failed call leaves the channel as it was. No hardware operation is
// installed here; HDMAHard_OpenChannel does that afterwards.
uint32_t HDMAIO_OpenChannel(uint32_t u32Channel, uint32_t u32Index, uint32_t u32DeviceType, uint64_t u64CtrlAddr) {
  if (!g_pHDMAGlobal) return HDMAERROR_NO_GLOBAL;
  if (u32Channel >= HDMACOUNT_CHANNELS) {
    LogPrintf("ERROR>'HDMAIO_OpenChannel'. Channel>= HDMACOUNT_CHANNELS. Channel=%d", u32Channel);
    return HDMAERROR_CHANNEL;
  }
  SHDMAChannel& c = g_pHDMAGlobal->Channels[u32Channel];
  // A nonzero device type is the mark of an open channel; CheckArgs in the frame operations tests
  // the same field.
  if (c.Board.u32DeviceType) {
    LogPrintf("ERROR>'HDMAIO_OpenChannel'. Already opened. Channel=%d", u32Channel);
    return HDMAERROR_CHANNEL_STATE;
  }
  // Has to pass before u32Index is used to index Boards below.
  if (!HDMA_IsBoardRegistered(u32Index)) {
    LogPrintf("HDMAIO>'HDMAIO_OpenChannel()'. Index=%u out of exists boards count %u", u32Index,
              g_pHDMAGlobal->u32DeviceCount);
    return HDMAERROR_BOARD_INDEX;
  }
  const SHDMABoardDesc& d = g_pHDMAGlobal->Boards[u32Index];
  // Type 0 accepts whatever board sits at the index and ignores u64CtrlAddr. Otherwise both the
  // type and the address of frame 0 must equal the registered ones.
  if (u32DeviceType && (u32DeviceType != d.u32DeviceType || u64CtrlAddr != d.au64FrameAddr[0])) {
    LogPrintf(
        "HDMAIO>'HDMAIO_OpenChannel()' setted DeviceType=0x%08X unequal board DeviceType=0x%08X, or setted "
        "CtrlAddr=%p unequal board CtrlAddr=%p",
        u32DeviceType, d.u32DeviceType, HDMA_P(u64CtrlAddr), HDMA_P(d.au64FrameAddr[0]));
    return HDMAERROR_BOARD_MISMATCH;
  }
  // Copied by value, so a type raised later by ProbePlx stays in the channel. A board registered
  // as 1 and running as 9 can be closed and opened again as type 1, because the comparison above
  // still sees 1.
  c.Board = d;
  return HDMAERROR_SUCCESS;
}

// Releases the descriptor only. The mailbox range is not touched here; HDMA_CloseChannel resets it
// once this call has succeeded.
uint32_t HDMAIO_CloseChannel(uint32_t u32Channel) {
  if (!g_pHDMAGlobal) return HDMAERROR_NO_GLOBAL;
  if (u32Channel >= HDMACOUNT_CHANNELS) {
    LogPrintf("ERROR>'HDMAIO_CloseChannel'.( Channel>= HDMACOUNT_CHANNELS). Channel=%d", u32Channel);
    return HDMAERROR_CHANNEL;
  }
  SHDMAChannel& c = g_pHDMAGlobal->Channels[u32Channel];
  if (!c.Board.u32DeviceType) {
    LogPrintf("ERROR>'HDMAIO_CloseChannel'.Already closed. Channel=%d", u32Channel);
    return HDMAERROR_CHANNEL_STATE;
  }
  c.Board = SHDMABoardDesc{};
  return HDMAERROR_SUCCESS;
}

// Settles the type, claims the channel, probes the bridge where there is one, then installs the
// operation table. The table comes last because the probe may change the type it is chosen by.
uint32_t HDMAHard_OpenChannel(uint32_t u32Channel, uint32_t u32Index, uint32_t u32DeviceType, uint64_t u64CtrlAddr,
                              uint32_t u32Option) {
  if (const uint32_t u32Error = HDMA_CheckChannel(u32Channel)) return u32Error;
  // With type 0 both the type and the control address come from the board's own record, replacing
  // whatever address the caller passed.
  if (!u32DeviceType) {
    if (const uint32_t u32Error = HDMAIO_GetBoardOptions(u32Index, &u32DeviceType, &u64CtrlAddr)) return u32Error;
  }
  // Applies to looked-up types as well as the caller's. The limit is the highest type, 10, so 11
  // is refused before the channel is claimed.
  if (!u32DeviceType || u32DeviceType > HDMA_DEVICE_MX_MEMORY_LINT2) {
    LogPrintf("ERROR> 'HDMAHard_OpenChannel'. Неизвестный DeviceType, работа с платой невозможна. DeviceType=%0X",
              u32DeviceType);
    return HDMAERROR_DEVICE_TYPE;
  }
  if (const uint32_t u32Error = HDMAIO_OpenChannel(u32Channel, u32Index, u32DeviceType, u64CtrlAddr)) return u32Error;
  SHDMAChannel& c = g_pHDMAGlobal->Channels[u32Channel];
  c.Board.u32DeviceType = u32DeviceType;
  c.u32Option = u32Option;
  if (IsPlxBridged(u32DeviceType)) {
    if (const uint32_t u32Error = ProbePlx(u32Channel)) return u32Error;
  }
  // Switches on the channel's field, not on the argument, since ProbePlx may have raised it. Types
  // 9 and 10 use the same installer as 1 and 7.
  switch (c.Board.u32DeviceType) {
    case HDMA_DEVICE_MX_PORT:
    case HDMA_DEVICE_MX_MEMORY:
    case HDMA_DEVICE_MX_PORT_LINT2:
    case HDMA_DEVICE_MX_MEMORY_LINT2: HDMAMX_InstallOps(&c.Ops); break;
    case HDMA_DEVICE_NX_LEGACY:
    case HDMA_DEVICE_NX_PORT:
    case HDMA_DEVICE_NX_MEMORY: HDMANX_InstallOps(&c.Ops); break;
    case HDMA_DEVICE_MW:
    case HDMA_DEVICE_MK:
    case HDMA_DEVICE_MR: HDMAMJ_InstallOps(&c.Ops); break;
    default: break;
  }
  return HDMAERROR_SUCCESS;
}

// Runs the board's slow-mode operation while the descriptor is still in place, then releases the
// channel. If that operation fails, the channel stays open with its mailbox range intact, so the
// close can be tried again.
uint32_t HDMA_CloseChannel(uint32_t u32Channel) {
  if (const uint32_t u32Error = HDMA_CheckChannel(u32Channel)) return u32Error;
  SHDMAChannel& c = g_pHDMAGlobal->Channels[u32Channel];
  if (!c.Ops.pfnSlowCPUMode) return HDMAERROR_CHANNEL;
  if (const uint32_t u32Error = c.Ops.pfnSlowCPUMode(u32Channel)) return u32Error;
  if (const uint32_t u32Error = HDMAIO_CloseChannel(u32Channel)) return u32Error;
  // A zero start is what the exchange code reads as "not configured", so HDMA_IsChannelActive is
  // false from here on.
  c.u32MailboxStart = c.u32MailboxEnd = 0;
  return HDMAERROR_SUCCESS;
}

// Checked dispatchers: 153 without the block, 99 for channel >= 16 or an empty slot.
#define HDMA_DISPATCH(slot, ...)                                          \
  if (const uint32_t u32Error = HDMA_CheckChannel(u32Channel)) return u32Error; \
  SHDMAOps& ops = g_pHDMAGlobal->Channels[u32Channel].Ops;                \
  if (!ops.slot) return HDMAERROR_CHANNEL;                                \
  return ops.slot(u32Channel __VA_OPT__(, ) __VA_ARGS__)

// The macro is the whole body, returns included, and the result of the board's own function is
// handed back unchanged.
uint32_t HDMA_WriteBlock(uint32_t u32Channel, uint32_t u32DspAddr, const void* pBuffer, uint32_t u32Size) {
  HDMA_DISPATCH(pfnWriteBlock, u32DspAddr, pBuffer, u32Size);
}
uint32_t HDMA_ReadBlock(uint32_t u32Channel, uint32_t u32DspAddr, void* pBuffer, uint32_t u32Size) {
  HDMA_DISPATCH(pfnReadBlock, u32DspAddr, pBuffer, u32Size);
}
uint32_t HDMAHard_ResetCPU(uint32_t u32Channel, uint32_t u32Flags) { HDMA_DISPATCH(pfnResetCPU, u32Flags); }
// If the channel check fails or the slot is empty, *pu32Pending is not written, so look at the
// return code before using it.
uint32_t HDMA_IsHostToCPUInt(uint32_t u32Channel, uint32_t* pu32Pending) {
  HDMA_DISPATCH(pfnIsHostToCPUInt, pu32Pending);
}
uint32_t HDMA_CtrlPCIInt(uint32_t u32Channel, uint32_t u32On) { HDMA_DISPATCH(pfnCtrlPCIInt, u32On); }
uint32_t HDMA_IsPCIInt(uint32_t u32Channel, uint32_t* pu32Active) { HDMA_DISPATCH(pfnIsPCIInt, pu32Active); }
// With no further arguments __VA_OPT__ drops the comma, and the call becomes
// ops.pfnClrPCIInt(u32Channel).
uint32_t HDMA_ClrPCIInt(uint32_t u32Channel) { HDMA_DISPATCH(pfnClrPCIInt); }
uint32_t HDMA_GetBoardNumber(uint32_t u32Channel, uint32_t* pu32Number) {
  HDMA_DISPATCH(pfnGetBoardNumber, pu32Number);
}
