// PCI identities of the Quill boards: what the boards answer in configuration space
// and in their bridge EEPROM, and what the driver's PnP matching accepts.
#pragma once

#include <ntdef.h>

// The board maker's vendor identifier.
inline constexpr USHORT QUILL_PCI_VENDOR_ID = 0x1E6B;

// QuillMX (board type 161) and QuillNX (162) behind the PLX bridge.
inline constexpr USHORT QUILL_PCI_DEVICE_MX = 0x0A61;
inline constexpr USHORT QUILL_PCI_DEVICE_NX = 0x0A62;
// The NX variant that the host-access library accepts as DeviceType 2.
inline constexpr USHORT QUILL_PCI_DEVICE_NX_LEGACY = 0x0A60;

// QuillMW, QuillMK, QuillMR (164, 165, 166): the DSP's own PCI port.
inline constexpr USHORT QUILL_PCI_DEVICE_MW = 0x0001;
inline constexpr USHORT QUILL_PCI_DEVICE_MK = 0x0002;
inline constexpr USHORT QUILL_PCI_DEVICE_MR = 0x0003;

// A QuillMW that still answers with the DSP maker's identity.
inline constexpr USHORT QUILL_PCI_VENDOR_DSP = 0x104C;
inline constexpr USHORT QUILL_PCI_DEVICE_DSP_C6412 = 0x9065;

// The bridge EEPROM's identity word as the host-access library reads it:
// vendor identifier in the low 16 bits, device identifier in the high 16 bits.
constexpr ULONG dwQuillPlxVenDevId(USHORT wDeviceId) {
  return static_cast<ULONG>(wDeviceId) << 16 | QUILL_PCI_VENDOR_ID;
}
