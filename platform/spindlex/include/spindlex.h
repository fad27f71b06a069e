// The base library: threads, events, locks, logs and files over Win32.
#pragma once

#include <CCriticalSection.h>
#include <CEvent.h>
#include <CLogger.h>
#include <CThread.h>
#include <TFile.h>
#include <TWavFile.h>
