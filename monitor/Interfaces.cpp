// The exported interface classes: their constructors and assignment only set the table pointer.
#include "Talvik.h"

IMonitoring::IMonitoring() = default;
IMonitoring::IMonitoring(const IMonitoring&) {}
IMonitoring& IMonitoring::operator=(const IMonitoring&) { return *this; }

IProcessLog::IProcessLog() = default;
IProcessLog::IProcessLog(const IProcessLog&) {}
IProcessLog& IProcessLog::operator=(const IProcessLog&) { return *this; }
