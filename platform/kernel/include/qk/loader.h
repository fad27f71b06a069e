// Loading and unloading drivers.
#pragma once

#include <string>

#include "wdm.h"

namespace qk {

// service: a service name ("QuillMX") or a full registry path. The driver object is
// named after the service under \Driver; DriverEntry gets the service's key under
// \Registry\Machine\System\CurrentControlSet\Services. Devices created by
// DriverEntry are ready when it returns.
NTSTATUS LoadDriver(PDRIVER_INITIALIZE driverEntry, const std::u16string& service, PDRIVER_OBJECT* driver);
// Loads a module (dlopen) and calls its exported `DriverEntry`.
NTSTATUS LoadDriverModule(const std::string& path, const std::u16string& service, PDRIVER_OBJECT* driver);
// Calls DriverUnload, then checks that the driver left no pool, MDLs or device objects
// (verifier), and frees the driver object (and closes its module).
void UnloadDriver(PDRIVER_OBJECT driver);

}  // namespace qk
