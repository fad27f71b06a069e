// The handlers of the line receipt types, called by dwDispatchPacket for the line a
// receipt concerns, under the board's spin lock in the DPC's pass.
#pragma once

#include "driver_state.h"

// A receipt: word 0 (code, type, resource number) and the words after it, copied out of the
// packet, with the bytes the packet carries from word 0 on; words beyond the packet read 0.
struct TReceipt {
  ULONG dwCode;
  ULONG dwType;
  ULONG dwResource;
  const ULONG* lpdwPacket;  // the whole packet, header first
  ULONG dwPacketBytes;
  const ULONG* lpdwWords;   // from word 0
  ULONG dwBytes;
};

inline constexpr ULONG RECEIPT_LINE_STATE = 0x01;
inline constexpr ULONG RECEIPT_VOICE_DATA = 0x02;
inline constexpr ULONG RECEIPT_PULSE_DIGIT = 0x03;
inline constexpr ULONG RECEIPT_CALLER_ID = 0x04;
inline constexpr ULONG RECEIPT_SILENCE = 0x06;
inline constexpr ULONG RECEIPT_DTMF = 0x07;
inline constexpr ULONG RECEIPT_LEVEL = 0x08;
inline constexpr ULONG RECEIPT_FAX_CREDIT = 0x09;
inline constexpr ULONG RECEIPT_POLARITY = 0x0A;
inline constexpr ULONG RECEIPT_LINE_EVENT = 0x0F;

// Device error state of a board that reported its own failure.
inline constexpr ULONG BOARD_FAILURE_ERROR_STATE = 0xFF02;
inline constexpr ULONG BOARD_FAILURE_DEBUG_CODE = 11;

void DispatchLineStateReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt);
void DispatchLineEventReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt);
void DispatchCallerIdReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt);
// Pulse and DTMF digits, level, polarity (line_digit_receipts.cpp).
void DispatchPulseDigitReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt);
void DispatchDtmfReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt);
void DispatchLevelReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt);
void DispatchPolarityReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt);
// Voice resource receipts (line_voice_receipts.cpp).
void DispatchSilenceReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt);
void DispatchVoiceDataReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt);
void DispatchFaxCreditReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const TReceipt* lpReceipt);
