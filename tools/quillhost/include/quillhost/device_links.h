// The device names of the other board driver, which the monitoring library opens: when no such
// driver is installed, they are linked to the QuillMX devices of the same formats, so that the
// library monitors the simulated boards. Links are made once the driver has loaded and removed
// before it unloads.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "quillhost/host_log.h"

namespace quillhost {

struct DeviceLink {
  const char16_t* link;    // "\DosDevices\X"
  const char16_t* device;  // "\Device\Y"
};

// \DosDevices\QS_ISDN_STREAM to \Device\QM_ISDN_STREAM, \DosDevices\QUILLS_MONITOR to
// \Device\QUILLMX_MONITOR.
std::span<const DeviceLink> MonitoringLinks();

class DeviceLinks {
 public:
  DeviceLinks() = default;
  ~DeviceLinks();  // removes
  DeviceLinks(const DeviceLinks&) = delete;
  DeviceLinks& operator=(const DeviceLinks&) = delete;

  // Links each name that is free to its device, when the device is there; one log line a
  // link, saying what was done.
  void Create(std::span<const DeviceLink> links, const LogFn& log);
  // Removes the links this object made.
  void Remove();

 private:
  std::vector<std::u16string> made_;
};

}  // namespace quillhost
