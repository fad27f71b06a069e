// The driver's logger and waits, with defaults over the kernel's services until the
// driver hands in its own.
#include <wdm.h>

#include <cstdio>

#include "HDMAInternal.h"

namespace {

// Supplies working log and wait routines from the start, which HDMA_SetHostServices can replace
// one by one.
void DefaultLogV(const char* pszFormat, va_list args) {
  char szText[1024];
  vsnprintf(szText, sizeof szText, pszFormat, args);
  // The finished text goes in as an argument, so a percent sign in it is not read as a format.
  DbgPrint("%s\n", szText);
}

void DefaultBusyWaitMs(uint32_t u32Ms) {
  for (uint32_t i = 0; i < u32Ms; ++i) KeStallExecutionProcessor(1000);
}

uint32_t DefaultSleepMs(uint32_t u32Ms) {
  LARGE_INTEGER liInterval;
  // Negative means relative, in 100 ns units: 5 ms gives -50000. The cast precedes the minus to
  // keep it signed.
  liInterval.QuadPart = -static_cast<LONGLONG>(u32Ms) * 10000;
  return static_cast<uint32_t>(KeDelayExecutionThread(KernelMode, FALSE, &liInterval));
}

}  // namespace

PFN_HDMA_LOGV g_pfnHDMALogV = DefaultLogV;
PFN_HDMA_BUSYWAIT g_pfnHDMABusyWaitMs = DefaultBusyWaitMs;
PFN_HDMA_SLEEP g_pfnHDMASleepMs = DefaultSleepMs;

void HDMA_SetHostServices(PFN_HDMA_LOGV pfnLogV, PFN_HDMA_BUSYWAIT pfnBusyWaitMs, PFN_HDMA_SLEEP pfnSleepMs) {
  g_pfnHDMALogV = pfnLogV ? pfnLogV : DefaultLogV;
  g_pfnHDMABusyWaitMs = pfnBusyWaitMs ? pfnBusyWaitMs : DefaultBusyWaitMs;
  g_pfnHDMASleepMs = pfnSleepMs ? pfnSleepMs : DefaultSleepMs;
}
