/*
 * Brings the host-access library up and down with the driver. The services are installed before
 * the other library calls, and at stop they are withdrawn only after the channels are closed.
 */
#include "hdma_glue.h"

#include <HDMA.h>
#include <wdm.h>

#include "kernel_utils.h"
#include "monitor_log.h"

namespace {

constexpr ULONG kGlobalBlockTag = 0x474D4448;  // "HDMG" in memory

uint32_t dwHostSleepMs(uint32_t dwMilliseconds) { return static_cast<uint32_t>(dwSleepMs(dwMilliseconds)); }

}  // namespace

void StartHostAccess() {
  HDMA_SetHostServices(LogPrintfV, BusyWaitMs, dwHostSleepMs);
  if (HDMA_GetChannel(0) == nullptr) {
    PVOID lpBlock = ExAllocatePoolWithTag(NonPagedPool, HDMA_GLOBAL_BLOCK_SIZE, kGlobalBlockTag);
    if (lpBlock == nullptr) {
      LogPrintf("ERROR>'DriverEntry'. No memory for the host-access global block.");
      return;
    }
    RtlZeroMemory(lpBlock, HDMA_GLOBAL_BLOCK_SIZE);
    if (HDMA_AttachGlobal(lpBlock, HDMA_GLOBAL_BLOCK_SIZE) != HDMAERROR_SUCCESS) {
      // A refused block still belongs to this function; once attached it must not be freed here.
      ExFreePool(lpBlock);
      return;
    }
  }
  HDMA_Init();
}

void StopHostAccess() {
  HDMA_CloseAll();
  HDMA_SetHostServices(nullptr, nullptr, nullptr);
}
