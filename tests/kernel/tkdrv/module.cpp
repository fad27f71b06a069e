// The test driver as a loadable module.
#include "tkdrv.h"

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver,
                                                                       PUNICODE_STRING registryPath) {
  return TkDriverEntry(driver, registryPath);
}
