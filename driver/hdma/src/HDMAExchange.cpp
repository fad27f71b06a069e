// The mailbox exchange and the calls the driver makes on every interrupt.
#include "HDMAInternal.h"

namespace {

constexpr uint32_t kIntCsr = 0x4C;
constexpr uint16_t kLint1Active = 0x04;
constexpr uint16_t kPciEnabled = 0x40;
// Limits each of the two waits in HDMA_AckPlxInterrupt separately, so together they make at most
// 1024 register reads.
constexpr uint32_t kAckPolls = 512;

// Zero is reserved as the unset mark, so a mailbox cannot be placed at DSP address 0.
bool Configured(const SHDMAChannel& c) { return c.u32MailboxStart != 0; }

// Takes the DSP's message, if any, into the receive buffer.
uint32_t ReceiveHalf(uint32_t ch, SHDMAChannel& c, uint8_t* pRxBuf, uint32_t u32RxBufSize, uint32_t* pu32RxSize) {
  uint32_t n = 0;
  // The first dword of the mailbox is the message length, not counting itself. It is read alone so
  // that the size can be checked before anything goes into pRxBuf.
  if (const uint32_t e = c.Ops.pfnReadBlock(ch, c.u32MailboxStart, &n, sizeof n)) return e;
  // Zero length means no message; the caller's received size stays 0.
  if (!n) return HDMAERROR_SUCCESS;
  // Added in 64 bits because the length comes from the DSP. In 32 bits 0xFFFFFFFC + 4 would wrap
  // to 0 and fit any buffer.
  const uint64_t u64Length = uint64_t(n) + 4;
  if (u64Length > u32RxBufSize) {
    LogPrintf("ERROR>'HDMA_Exchange'. Rx buffer oversize %u bytes (available %u bytes in memory)", uint32_t(u64Length),
              u32RxBufSize);
    return HDMAERROR_RX_OVERSIZE;
  }
  if (n % 4) {
    LogPrintf("ERROR>'HDMA_Exchange'. Rx buffer invalid size %u bytes (must be 4*n)", uint32_t(u64Length));
    return HDMAERROR_RX_SIZE;
  }
  // Reads again from the start, so pRxBuf begins with the length word. For n = 8 the caller gets
  // 12 bytes and a size of 12. The sum cannot wrap here, as it was found to fit u32RxBufSize.
  if (const uint32_t e = c.Ops.pfnReadBlock(ch, c.u32MailboxStart, pRxBuf, n + 4)) return e;
  *pu32RxSize = n + 4;
  return HDMAERROR_SUCCESS;
}

// Writes the reply over the same mailbox that ReceiveHalf read. The buffer must carry its own
// length in the first dword, and u32TxSize counts that dword: for 12 bytes, pTxBuf[0] must be 8.
uint32_t TransmitHalf(uint32_t ch, SHDMAChannel& c, const uint32_t* pTxBuf, uint32_t u32TxSize) {
  const uint32_t u32Mailbox = c.u32MailboxEnd - c.u32MailboxStart;
  if (u32TxSize > u32Mailbox) {
    LogPrintf("ERROR>'HDMA_Exchange'. Tx buffer oversize %u bytes (available %u bytes)", u32TxSize, u32Mailbox);
    return HDMAERROR_TX_OVERSIZE;
  }
  // Sending nothing still writes a zero length. Otherwise the length just received would stay in
  // the mailbox and could be taken for a new message at the next exchange.
  if (!u32TxSize) {
    const uint32_t u32Empty = 0;
    return c.Ops.pfnWriteBlock(ch, c.u32MailboxStart, &u32Empty, sizeof u32Empty);
  }
  if (!pTxBuf) {
    LogPrintf("ERROR>'HDMA_Exchange'. Zero pointer pTxBuf, but TxSize is %u bytes", u32TxSize);
    return HDMAERROR_TX_FORMAT;
  }
  // The size test comes first: it keeps pTxBuf[0] from being read out of a buffer shorter than a
  // dword, and keeps u32TxSize - 4 from wrapping.
  if (u32TxSize < 4 || pTxBuf[0] != u32TxSize - 4) {
    LogPrintf("ERROR>'HDMA_Exchange'. Invalid TxBuffer format");
    return HDMAERROR_TX_FORMAT;
  }
  return c.Ops.pfnWriteBlock(ch, c.u32MailboxStart, pTxBuf, u32TxSize);
}

}  // namespace

bool HDMA_IsChannelActive(uint32_t u32Channel) {
  const SHDMAChannel* c = HDMA_Channel(u32Channel);
  return c && Configured(*c);
}

// The error history is cleared first, so the returned value belongs to this call. On an
// unconfigured channel *pu32Size is left unwritten; a null pu32Size is accepted.
uint32_t HDMA_GetBufferSize(uint32_t u32Channel, uint32_t* pu32Size) {
  if (const uint32_t e = HDMA_CheckChannel(u32Channel)) return e;
  SHDMAChannel& c = g_pHDMAGlobal->Channels[u32Channel];
  c.u32ErrorHistory = 0;
  if (Configured(c)) {
    if (pu32Size) *pu32Size = c.u32MailboxEnd - c.u32MailboxStart;
  } else {
    HDMA_SetLastError(u32Channel, HDMAERROR_CHANNEL_NOTCONFIG);
  }
  return c.u32ErrorHistory;
}

// Ready is the inverse of a pending host-to-CPU interrupt, the one HDMA_Exchange raises as its
// last step.
uint32_t HDMA_GetChannelReady(uint32_t u32Channel, uint32_t* pu32Ready) {
  if (const uint32_t e = HDMA_CheckOps(u32Channel)) return e;
  SHDMAChannel& c = g_pHDMAGlobal->Channels[u32Channel];
  c.u32ErrorHistory = 0;
  if (!Configured(c)) {
    LogPrintf("ERROR>'HDMA_GetChannelReady'. HDMA channel not configured. Channel=%d", u32Channel);
    HDMA_SetLastError(u32Channel, HDMAERROR_CHANNEL_NOTCONFIG);
    return c.u32ErrorHistory;
  }
  // Starts as pending, so a query that fails without writing a value reports "not ready". The
  // error is recorded and *pu32Ready is still set.
  uint32_t u32Pending = 1;
  if (const uint32_t e = c.Ops.pfnIsHostToCPUInt(u32Channel, &u32Pending)) HDMA_SetLastError(u32Channel, e);
  if (pu32Ready) *pu32Ready = u32Pending ? 0 : 1;
  return c.u32ErrorHistory;
}

// Receives before it transmits because both halves use one mailbox, and writing first would
// destroy the DSP's message. The interrupt is raised last, when the new contents are in place. A
// receive buffer is required even if no message is waiting.
uint32_t HDMA_Exchange(uint32_t u32Channel, const uint32_t* pTxBuf, uint32_t u32TxSize, uint8_t* pRxBuf,
                       uint32_t u32RxBufSize, uint32_t* pu32RxSize) {
  if (const uint32_t e = HDMA_CheckOps(u32Channel)) return e;
  SHDMAChannel& c = g_pHDMAGlobal->Channels[u32Channel];
  if (!Configured(c)) return HDMAERROR_CHANNEL_NOTCONFIG;
  if (!pRxBuf) return HDMAERROR_NO_RX_BUFFER;
  uint32_t u32RxSize = 0;
  const uint32_t u32Error = ReceiveHalf(u32Channel, c, pRxBuf, u32RxBufSize, &u32RxSize);
  // Stored before the error test: it is 0 after a failed receive, and still gives the message size
  // when the transmit half fails later.
  if (pu32RxSize) *pu32RxSize = u32RxSize;
  if (u32Error) return u32Error;
  if (const uint32_t e = TransmitHalf(u32Channel, c, pTxBuf, u32TxSize)) return e;
  return c.Ops.pfnSetHostToCPUInt(u32Channel);
}

// Acknowledges the bridge interrupt of the board that owns it and turns the PCI interrupt
// on again. The ISR's ClrPCIInt turned it off; it is turned on even when the DSP has no
// interrupt pending, so that a tick the DSP withdrew cannot leave every board silent.
uint32_t HDMA_AckPlxInterrupt(uint32_t u32Channel) {
  if (const uint32_t e = HDMA_CheckOps(u32Channel)) return e;
  SHDMAChannel& c = g_pHDMAGlobal->Channels[u32Channel];
  const uint32_t t = c.Board.u32DeviceType;
  // Other types, the raised types 9 and 10 among them, return success with their interrupt state
  // untouched.
  if (t != HDMA_DEVICE_MX_PORT && t != HDMA_DEVICE_NX_PORT && t != HDMA_DEVICE_MX_MEMORY && t != HDMA_DEVICE_NX_MEMORY) {
    return HDMAERROR_SUCCESS;
  }
  uint32_t u32Pending = 0;
  if (const uint32_t e = c.Ops.pfnIsCPUToHostInt(u32Channel, &u32Pending)) return e;
  if (u32Pending) {
    uint16_t w = 0;
    // Waits for the LINT1 bit to show, but carries on after the last poll even if it never did.
    for (uint32_t i = 0; i < kAckPolls; ++i) {
      if (const uint32_t e = HDMAIO_In(u32Channel, 2, 0, kIntCsr, 2, &w)) return e;
      if (w & kLint1Active) break;
    }
    // Starts from the word the first loop read last, so no further read is made if the PCI enable
    // bit is already clear.
    for (uint32_t i = 0; i < kAckPolls && (w & kPciEnabled); ++i) {
      if (const uint32_t e = HDMAIO_In(u32Channel, 2, 0, kIntCsr, 2, &w)) return e;
    }
    // The DSP's interrupt is cleared before the PCI interrupt is enabled below, so the one being
    // acknowledged is not still pending at that moment.
    if (const uint32_t e = c.Ops.pfnClrCPUToHostInt(u32Channel)) return e;
  }
  return c.Ops.pfnCtrlPCIInt(u32Channel, 1);
}
