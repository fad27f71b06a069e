// The test driver as a loadable module, with its log hook under the name the host looks for.
#include <wdm.h>

#include "qhdrv.h"

extern "C" __attribute__((visibility("default"))) NTSTATUS DriverEntry(PDRIVER_OBJECT driver,
                                                                       PUNICODE_STRING registryPath) {
  return QhDriverEntry(driver, registryPath);
}

extern "C" __attribute__((visibility("default"))) void QuillMxSetLogSink(QhLogSink sink, void* context) {
  QhSetLogSink(sink, context);
}
