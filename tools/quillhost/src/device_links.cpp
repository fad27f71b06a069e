/*
 * Gives devices of the loaded driver a second name in the kernel's object namespace, and takes
 * those names away again. Create tests each pair, skips it with a log line where it cannot be
 * linked, and records the links it made; Remove deletes just those.
 */
#include "quillhost/device_links.h"

#include <cstdio>

#include "qk/object.h"
#include "quill/device_names.h"
#include "wdm.h"

namespace quillhost {
namespace {

constexpr DeviceLink kMonitoringLinks[] = {
    {QS_ISDN_STREAM_DOS_NAME, QM_ISDN_STREAM_DEVICE_NAME},
    {QUILLS_MONITOR_DOS_NAME, QUILLMX_MONITOR_DEVICE_NAME},
};

std::string Narrow(const std::u16string& text) {
  // For log lines: a code unit outside ASCII becomes '?', so a surrogate pair shows as two.
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? char(c) : '?';
  return out;
}

UNICODE_STRING Counted(const std::u16string& text) {
  UNICODE_STRING s;
  // The result points into text without copying it, so text must outlive it.
  RtlInitUnicodeString(&s, reinterpret_cast<PCWSTR>(text.c_str()));
  return s;
}

}  // namespace

std::span<const DeviceLink> MonitoringLinks() { return kMonitoringLinks; }

DeviceLinks::~DeviceLinks() { Remove(); }

void DeviceLinks::Create(std::span<const DeviceLink> links, const LogFn& log) {
  for (const DeviceLink& l : links) {
    const std::u16string link = l.link;
    const std::u16string device = l.device;
    const std::string names = Narrow(link) + " -> " + Narrow(device);
    // Tested first, so a name that already resolves is left to its owner.
    if (qk::ObjectFindDevice(link) != nullptr) {
      log("quillhost: " + Narrow(link) + " belongs to an installed driver; not linked");
      continue;
    }
    if (qk::ObjectFindDevice(device) == nullptr) {
      log("quillhost: no " + Narrow(device) + "; " + Narrow(link) + " not linked");
      continue;
    }
    UNICODE_STRING linkName = Counted(link);
    UNICODE_STRING deviceName = Counted(device);
    const NTSTATUS status = IoCreateSymbolicLink(&linkName, &deviceName);
    if (!NT_SUCCESS(status)) {
      char code[16];
      snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
      log("quillhost: linking " + names + " failed with " + code);
      continue;
    }
    made_.push_back(link);
    log("quillhost: linked " + names);
  }
}

void DeviceLinks::Remove() {
  for (const std::u16string& link : made_) {
    UNICODE_STRING name = Counted(link);
    IoDeleteSymbolicLink(&name);
  }
  // Emptied so that the destructor, after an explicit Remove, deletes nothing twice.
  made_.clear();
}

}  // namespace quillhost
