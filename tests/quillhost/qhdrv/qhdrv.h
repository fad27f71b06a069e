// The machine host tests' driver: its control codes, records and entry point, for the
// driver and for programs alike (no kernel header needed). One named device: reads pend
// until a write hands them data, each open handle owns a pool context, and requests
// report the caller's process as the kernel sees it. Boards of the machine get a bare
// function device each, so that the host's PnP sequence can be watched.
#pragma once

#include <cstdint>

#include "devioctl.h"
#include "ntdef.h"

struct _DRIVER_OBJECT;
struct _UNICODE_STRING;

#define QH_DEVICE_TYPE 0x8124u
#define IOCTL_QH_ECHO CTL_CODE(QH_DEVICE_TYPE, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_QH_WHOAMI CTL_CODE(QH_DEVICE_TYPE, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_QH_STATS CTL_CODE(QH_DEVICE_TYPE, 0x802, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_QH_PUT_USER CTL_CODE(QH_DEVICE_TYPE, 0x803, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_QH_LEAK CTL_CODE(QH_DEVICE_TYPE, 0x804, METHOD_BUFFERED, FILE_ANY_ACCESS)  // pool never freed

inline constexpr char kQhUserName[] = "\\\\.\\QHTEST";

// IOCTL_QH_WHOAMI output.
struct QhWho {
  uint32_t processId;  // PsGetCurrentProcessId of the request
  uint32_t is32bit;    // IoIs32bitProcess
};
static_assert(sizeof(QhWho) == 8);

// IOCTL_QH_STATS output.
struct QhStats {
  uint32_t openFiles;        // file contexts not yet closed
  uint32_t pendingReads;
  uint32_t cancelledReads;
  uint32_t creates;
  uint32_t cleanups;
  uint32_t closes;
  uint32_t foreignCleanups;  // CLEANUPs run outside the context of the process that opened the handle
  uint32_t shutdowns;
};
static_assert(sizeof(QhStats) == 32);

// IOCTL_QH_PUT_USER input: the driver writes `value` at the caller's `address`.
struct QhPutUser {
  uint64_t address;
  uint32_t value;
  uint32_t reserved;
};
static_assert(sizeof(QhPutUser) == 16);

extern "C" NTSTATUS QhDriverEntry(_DRIVER_OBJECT* driver, _UNICODE_STRING* registryPath);
// The driver's log hook, as the machine host connects it; the driver logs "QhDrv: loaded"
// from DriverEntry and "QhDrv: unloading" from its unload routine.
typedef void (*QhLogSink)(void* context, const char* text);
extern "C" void QhSetLogSink(QhLogSink sink, void* context);
// What the driver saw since it was loaded, for tests that link it.
struct QhLifetime {
  uint32_t shutdowns;      // IRP_MJ_SHUTDOWN
  uint32_t boardsAdded;    // AddDevice
  uint32_t boardsStarted;  // START_DEVICE
  uint32_t boardsQueried;  // QUERY_REMOVE_DEVICE
  uint32_t boardsRemoved;  // REMOVE_DEVICE
};
QhLifetime QhLifetimeCounts();
