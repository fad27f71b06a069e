// Object manager: the namespace of devices, symbolic links and device interfaces, and
// the registry of kernel objects that pointer probes consult.
#include <cstdio>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "kernel.h"
#include "qk/object.h"
#include "qk/probe.h"

namespace qk {
namespace {

// Resolves names to device objects and checks addresses against registered kernel memory. Devices,
// links and interfaces sit in three maps under ObjectMutex, keyed by folded names so that
// different spellings meet in one key. ObjectResolve walks these maps from the longest prefix to
// the shortest, restarting when it meets a link; an interface takes part only while it is enabled.
// Address ranges have their own map and a shared mutex, so probes do not wait for name lookups.
struct Interface {
  PDEVICE_OBJECT physicalDevice;
  GUID guid;
  bool enabled;
  std::u16string name;  // as registered, "\??\..."
};

struct Namespace {
  std::map<std::u16string, PDEVICE_OBJECT> devices;  // folded name -> device
  std::map<std::u16string, std::u16string> links;    // folded link name -> target
  std::map<std::u16string, Interface> interfaces;    // folded link name -> interface
};

Namespace& Names() {
  static Namespace* names = new Namespace;
  return *names;
}

struct Ranges {
  std::shared_mutex mutex;
  // Base address -> length in bytes. Ordered, so that a probe can find the nearest base at or
  // below its address.
  std::map<uintptr_t, size_t> ranges;
};

Ranges& TheRanges() {
  static Ranges* ranges = new Ranges;
  return *ranges;
}

bool StartsWith(const std::u16string& s, const std::u16string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Folds the case and the aliases of the DOS devices directory.
std::u16string Canonical(const std::u16string& name) {
  std::u16string n = FoldCase(name);
  static const std::u16string aliases[] = {u"\\DOSDEVICES\\GLOBAL\\", u"\\GLOBAL??\\", u"\\DOSDEVICES\\",
                                           u"\\\\.\\", u"\\\\?\\"};
  for (const auto& alias : aliases) {
    if (StartsWith(n, alias)) return u"\\??\\" + n.substr(alias.size());
  }
  if (StartsWith(n, u"\\??\\GLOBAL\\")) return u"\\??\\" + n.substr(11);
  return n;
}

std::u16string GuidText(const GUID& g) {
  // The text takes 38 characters and a terminator.
  char text[40];
  snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
           g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return std::u16string(text, text + strlen(text));
}

// The buffer comes from pool and passes to the caller. Length leaves out the terminator,
// MaximumLength includes it.
NTSTATUS AllocateName(const std::u16string& name, PUNICODE_STRING out) {
  size_t bytes = (name.size() + 1) * sizeof(WCHAR);
  // 0xFFFE is the largest even count a USHORT holds, which allows 32766 characters and the
  // terminator.
  if (bytes > 0xFFFE) return STATUS_INVALID_PARAMETER;
  out->Buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, 0x20746E49 /* "Int " */));
  if (!out->Buffer) return STATUS_INSUFFICIENT_RESOURCES;
  memcpy(out->Buffer, name.c_str(), bytes);
  out->Length = static_cast<USHORT>(name.size() * sizeof(WCHAR));
  out->MaximumLength = static_cast<USHORT>(bytes);
  return STATUS_SUCCESS;
}

}  // namespace

std::mutex& ObjectMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

NTSTATUS ObjectInsertDevice(const std::u16string& name, PDEVICE_OBJECT device) {
  std::lock_guard lock(ObjectMutex());
  std::u16string key = Canonical(name);
  Namespace& ns = Names();
  if (ns.devices.count(key) || ns.links.count(key)) return STATUS_OBJECT_NAME_COLLISION;
  ns.devices[key] = device;
  return STATUS_SUCCESS;
}

void ObjectRemoveDevice(const std::u16string& name) {
  std::lock_guard lock(ObjectMutex());
  Names().devices.erase(Canonical(name));
}

PDEVICE_OBJECT ObjectResolve(const std::u16string& name, std::u16string* remainder) {
  Namespace& ns = Names();
  std::u16string path = Canonical(name);
  // The bound ends link cycles: a device is found after at most seven links.
  for (int depth = 0; depth < 8; ++depth) {
    // The prefix loop needs this leading backslash, as rfind then comes down to 0 and ends it;
    // without one it would return npos.
    if (path.empty() || path[0] != u'\\') return nullptr;
    bool followed = false;
    for (size_t end = path.size(); end > 0; end = path.rfind(u'\\', end - 1)) {
      std::u16string prefix = path.substr(0, end);
      std::u16string rest = path.substr(end);
      if (auto d = ns.devices.find(prefix); d != ns.devices.end()) {
        // Cut by length from the caller's spelling, so the remainder keeps its original case. This
        // relies on folding not changing the length of the tail.
        if (remainder) *remainder = name.substr(name.size() - rest.size());
        return d->second;
      }
      auto l = ns.links.find(prefix);
      if (l != ns.links.end()) {
        path = Canonical(l->second) + FoldCase(rest);
        followed = true;
        break;
      }
      auto i = ns.interfaces.find(prefix);
      // A disabled interface is passed over and shorter prefixes are still tried.
      if (i != ns.interfaces.end() && i->second.enabled) {
        if (remainder) *remainder = name.substr(name.size() - rest.size());
        return i->second.physicalDevice;
      }
    }
    if (!followed) return nullptr;
  }
  return nullptr;
}

PDEVICE_OBJECT ObjectFindDevice(const std::u16string& name) {
  std::lock_guard lock(ObjectMutex());
  return ObjectResolve(name, nullptr);
}

std::vector<std::u16string> ObjectListInterfaces(const GUID& interfaceClass) {
  std::lock_guard lock(ObjectMutex());
  std::vector<std::u16string> names;
  for (const auto& [key, i] : Names().interfaces) {
    if (i.enabled && memcmp(&i.guid, &interfaceClass, sizeof(GUID)) == 0) names.push_back(u"\\\\?\\" + i.name.substr(4));
  }
  return names;
}

// Registering the same base again replaces its length.
void ObjectRegisterRange(const void* base, size_t length) {
  Ranges& r = TheRanges();
  std::unique_lock lock(r.mutex);
  r.ranges[reinterpret_cast<uintptr_t>(base)] = length;
}

void ObjectUnregisterRange(const void* base) {
  Ranges& r = TheRanges();
  std::unique_lock lock(r.mutex);
  r.ranges.erase(reinterpret_cast<uintptr_t>(base));
}

// The shared lock is held through the copy, so ObjectUnregisterRange waits for it. Memory must
// therefore be unregistered before it is released.
bool ProbeKernelRead(const void* address, size_t length, void* buffer) {
  Ranges& r = TheRanges();
  std::shared_lock lock(r.mutex);
  auto a = reinterpret_cast<uintptr_t>(address);
  // Finds the first base above the address; one step back is the only candidate. With a range at
  // 0x1000 of length 0x100, a probe of 0x10 bytes at 0x10F0 ends at 0x1100 and passes, while 0x11
  // bytes fail.
  auto it = r.ranges.upper_bound(a);
  if (it == r.ranges.begin()) return false;
  --it;
  // The first test rejects a length that wraps past the top of the address space.
  if (a + length < a || a + length > it->first + it->second) return false;
  memcpy(buffer, address, length);
  return true;
}

}  // namespace qk

using namespace qk;

extern "C" {

NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING SymbolicLinkName, PUNICODE_STRING DeviceName) {
  if (VerifierIrqlAbove(PASSIVE_LEVEL, "IoCreateSymbolicLink", QK_CALLER)) return STATUS_INVALID_DEVICE_STATE;
  std::u16string key = Canonical(ToU16(SymbolicLinkName));
  if (key.empty() || key[0] != u'\\') return STATUS_OBJECT_NAME_INVALID;
  std::lock_guard lock(ObjectMutex());
  Namespace& ns = Names();
  if (ns.links.count(key) || ns.devices.count(key) || ns.interfaces.count(key)) return STATUS_OBJECT_NAME_COLLISION;
  // The target is stored as given and not looked up, so a link may be made before its device
  // exists.
  ns.links[key] = ToU16(DeviceName);
  return STATUS_SUCCESS;
}

NTSTATUS IoCreateUnprotectedSymbolicLink(PUNICODE_STRING SymbolicLinkName, PUNICODE_STRING DeviceName) {
  return IoCreateSymbolicLink(SymbolicLinkName, DeviceName);
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING SymbolicLinkName) {
  if (VerifierIrqlAbove(PASSIVE_LEVEL, "IoDeleteSymbolicLink", QK_CALLER)) return STATUS_INVALID_DEVICE_STATE;
  std::lock_guard lock(ObjectMutex());
  return Names().links.erase(Canonical(ToU16(SymbolicLinkName))) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT PhysicalDeviceObject, const GUID* InterfaceClassGuid,
                                   PUNICODE_STRING ReferenceString, PUNICODE_STRING SymbolicLinkName) {
  if (VerifierIrqlAbove(PASSIVE_LEVEL, "IoRegisterDeviceInterface", QK_CALLER)) return STATUS_INVALID_DEVICE_STATE;
  std::u16string instance = PnpInstancePath(PhysicalDeviceObject);
  if (instance.empty()) return STATUS_INVALID_DEVICE_REQUEST;
  // Backslashes separate path components, so they are replaced to make the instance a single one.
  for (auto& c : instance)
    if (c == u'\\') c = u'#';
  std::u16string name = u"\\??\\" + instance + u"#" + GuidText(*InterfaceClassGuid);
  if (ReferenceString && ReferenceString->Length) name += u"\\" + ToU16(ReferenceString);
  {
    std::lock_guard lock(ObjectMutex());
    std::u16string key = FoldCase(name);
    auto& interfaces = Names().interfaces;
    // Registering again keeps the existing entry and its enabled state, and the caller still gets
    // the name. New entries start disabled.
    if (!interfaces.count(key)) interfaces[key] = Interface{PhysicalDeviceObject, *InterfaceClassGuid, false, name};
  }
  return AllocateName(name, SymbolicLinkName);
}

NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING SymbolicLinkName, BOOLEAN Enable) {
  if (VerifierIrqlAbove(PASSIVE_LEVEL, "IoSetDeviceInterfaceState", QK_CALLER)) return STATUS_INVALID_DEVICE_STATE;
  std::lock_guard lock(ObjectMutex());
  auto& interfaces = Names().interfaces;
  auto it = interfaces.find(FoldCase(ToU16(SymbolicLinkName)));
  if (it == interfaces.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
  if (Enable) {
    // This status is informational, so NT_SUCCESS accepts a second enable; a second disable gets
    // an error.
    if (it->second.enabled) return STATUS_OBJECT_NAME_EXISTS;
    it->second.enabled = true;
    return STATUS_SUCCESS;
  }
  if (!it->second.enabled) return STATUS_OBJECT_NAME_NOT_FOUND;
  it->second.enabled = false;
  return STATUS_SUCCESS;
}

}  // extern "C"
