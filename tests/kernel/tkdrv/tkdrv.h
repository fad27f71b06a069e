// The kernel tests' driver: its control codes, records and entry point.
#pragma once

#include <wdm.h>

#define TK_DEVICE_TYPE 0x8123u
#define IOCTL_TK_ECHO CTL_CODE(TK_DEVICE_TYPE, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_TK_STATS CTL_CODE(TK_DEVICE_TYPE, 0x801, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_TK_READ_USER CTL_CODE(TK_DEVICE_TYPE, 0x802, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_TK_WRITE_USER CTL_CODE(TK_DEVICE_TYPE, 0x803, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_TK_PROBE_USER CTL_CODE(TK_DEVICE_TYPE, 0x804, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_TK_MISBEHAVE CTL_CODE(TK_DEVICE_TYPE, 0x805, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_TK_WRITE_ACCESS CTL_CODE(TK_DEVICE_TYPE, 0x806, METHOD_BUFFERED, FILE_WRITE_ACCESS)

// IOCTL_TK_STATS output.
struct TkStats {
  uint32_t creates;
  uint32_t cleanups;
  uint32_t closes;
  uint32_t isrCount;
  uint32_t dpcCount;
  uint32_t is32bit;
  uint32_t shutdowns;
  uint32_t started;
  uint32_t powerState;   // the device state last set (DEVICE_POWER_STATE)
  uint32_t hardwareIdOk; // AddDevice read the hardware ID property
  uint32_t lastReadFlags;
  uint32_t reserved;
};
static_assert(sizeof(TkStats) == 48);

// IOCTL_TK_READ_USER / IOCTL_TK_WRITE_USER / IOCTL_TK_PROBE_USER input: a user
// pointer and a length, then (write) the data.
struct TkUserBuffer {
  uint64_t address;
  uint32_t length;
  uint32_t reserved;
};
static_assert(sizeof(TkUserBuffer) == 16);

// IOCTL_TK_MISBEHAVE: each case makes one mistake the verifier must catch.
enum TkMistake : uint32_t {
  TkWaitAtDispatch,
  TkDelayAtDispatch,
  TkPagedCodeAtDispatch,
  TkFastMutexAtDispatch,
  TkFastMutexReleaseUnowned,
  TkFastMutexTwice,
  TkSpinLockAboveDispatch,
  TkSpinLockAtDpcLevelFromPassive,
  TkSpinLockTwice,
  TkSpinLockReleaseTwice,
  TkSpinLockReleaseAtPassive,
  TkRaiseToLower,
  TkReturnAtDispatch,
  TkDpcReturnsAtPassive,
  TkCompleteTwice,
  TkCompleteWithCancelRoutine,
  TkPendingUnmarked,
  TkNoStackLocation,
  TkCreateDeviceAtDispatch,
  TkPoolFreeTwice,
  TkPoolFreeForeign,
  TkPoolWrongTag,
  TkRegisterOutsideIoSpace,
  TkContiguousFreeForeign,
  TkUnlockUnlockedPages,
  TkLeakPool,    // found at unload
  TkLeakMdl,     // found at unload
  TkLeakDevice,  // found at unload
  TkLowerUnderFastMutex,
  TkFastMutexReleasedOutOfOrder,
  TkMistakeCount
};

extern "C" NTSTATUS TkDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

// The device interface the driver registers for each PnP device.
inline constexpr GUID kTkInterface = {0x6c1a2f10, 0x44d3, 0x4b7e, {0x9a, 0x11, 0x20, 0x31, 0x5e, 0x7c, 0x88, 0x01}};

// Registers of the test board's first memory BAR.
inline constexpr uint32_t kTkRegStatus = 0;  // read: interrupt pending; write: acknowledge
inline constexpr uint32_t kTkRegScratch = 4;
