// A tiny WDM driver for tests of programs through the wire and the real kernel:
// "\\.\WIRETEST" echoes controls, queues written bytes for reads, and pends a read
// (one at a time) until data comes.
#pragma once

#include <cstdint>

#include "devioctl.h"

#define WIRE_DEVICE_TYPE 0x8A00u
#define IOCTL_WIRE_ECHO CTL_CODE(WIRE_DEVICE_TYPE, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_WIRE_CALLER CTL_CODE(WIRE_DEVICE_TYPE, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_WIRE_PENDING CTL_CODE(WIRE_DEVICE_TYPE, 0x802, METHOD_BUFFERED, FILE_ANY_ACCESS)  // out: u32, 1 while a read pends

// IOCTL_WIRE_CALLER output: who the kernel says sent the request.
struct WireCaller {
  uint64_t processId;
  uint32_t is32bit;
  uint32_t reserved;
};
static_assert(sizeof(WireCaller) == 16);

// Loads the driver into this process's kernel, and unloads it (the verifier then reports
// anything it left behind).
bool LoadWireDriver();
void UnloadWireDriver();
