// The machine's PCI devices as the PnP manager enumerates them for a driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qk {

struct PnpResource {
  enum class Kind : uint8_t { Port, Memory, Interrupt };
  Kind kind;
  uint64_t start = 0;   // port or memory: bus address
  uint64_t length = 0;  // port or memory: bytes
  uint32_t level = 0;   // interrupt: raw level (IRQ) or translated IRQL
  uint32_t vector = 0;  // interrupt: vector, the line's name on the bus
  uint64_t affinity = 1;
};

struct PnpDevice {
  std::u16string hardwareId;  // "PCI\VEN_xxxx&DEV_xxxx&SUBSYS_xxxxxxxx&REV_xx"
  uint16_t vendorId = 0;
  uint16_t deviceId = 0;
  uint32_t busNumber = 0;
  uint32_t slotNumber = 0;
  std::vector<PnpResource> raw;
  std::vector<PnpResource> translated;
};

}  // namespace qk
