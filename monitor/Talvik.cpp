// The library's static objects and its two exported functions. The objects come up in the order
// of their declaration when the library is loaded and go down in the reverse order at unload:
// the restart watcher stops first, then monitoring stops (its device and threads with it), the
// seance table and the DECT handset table go, the main logger closes its file and the settings
// object stops its reload thread last.
// No thread is started while the library loads (a loader holds its lock then, and a new thread
// may need it): the settings reload thread starts with the client's first call.
#include "IniSettings.h"
#include "IsdnMonitoring.h"
#include "LogFileSeance.h"
#include "LogerISDNM.h"
#include "RestartWatcher.h"
#include "SimpleProcessLog.h"
#include "Talvik.h"
#include "WorkerThread.h"
#include "protocols/DectHandsetTable.h"

namespace {

struct TalvikRuntime {
  IniSettings settings;
  LogerISDNM mainLogger;
  DectHandsetTable dectHandsets;
  // The replay clock needs no construction (ReplayClock.cpp).
  // The seance table outlives every board, so that calls open at a board's release are written.
  LogFileSeance seances;
  IsdnMonitoring monitoring;
  SimpleProcessLog processLog;
  RestartWatcher watcher{monitoring};
  // Goes down first: from then on a late thread is waited for, since its code is about to go.
  struct UnloadMark {
    ~UnloadMark() { WorkerThread::beginUnload(); }
  } unloadMark;
};

TalvikRuntime runtime;

}  // namespace

extern "C" TALVIK_API IMonitoring* InstanceMonitoring() {
  runtime.settings.startReloading();
  runtime.watcher.start();
  return &runtime.monitoring;
}

extern "C" TALVIK_API IProcessLog* InstanceProcessLog() {
  runtime.settings.startReloading();
  return &runtime.processLog;
}
