#include "SimpleProcessLog.h"

#include "LogerISDNM.h"

void SimpleProcessLog::process() {
  writeStdout("ERROR emulation failed: log replay is not available in this build\r\n");
}
