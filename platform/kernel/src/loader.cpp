// Driver loading: a driver object, DriverEntry with the service's registry path, and
// at unload DriverUnload followed by the verifier's checks for what the driver left.
#include "qk/loader.h"

#include <dlfcn.h>

#include <cstdio>

#include "kernel.h"

namespace qk {
namespace {

// Creates a driver object, runs the driver's entry point and tears the object down again. The
// block owns the strings that the object's UNICODE_STRINGs point into, so it has to stay at one
// address while the driver is loaded. LoadDriverModule opens a shared library and hands its entry
// point to LoadDriver; UnloadDriver runs the driver's unload routine. Failed loads and unloads
// both check for leftovers and destroy the block only if there are none.
struct DriverBlock {
  DRIVER_OBJECT object{};  // first: a PDRIVER_OBJECT is a DriverBlock*
  DRIVER_EXTENSION extension{};
  std::u16string name;
  std::u16string serviceKey;
  std::u16string registryPath;
  void* module = nullptr;
};

// Points at the text without copying, so the text must outlive the string and not be resized.
// Lengths are in bytes without a terminator: the 12 characters of "\Driver\disk" give 24.
void SetString(UNICODE_STRING* s, std::u16string& text) {
  s->Buffer = text.data();
  s->Length = static_cast<USHORT>(text.size() * sizeof(WCHAR));
  s->MaximumLength = s->Length;
}

// True when the driver left nothing behind.
bool CheckLeftovers(PDRIVER_OBJECT driver, const char* when) {
  bool clean = true;
  std::string sample;
  if (size_t n = PoolCountOwnedBy(driver, &sample)) {
    VerifierReportViolation(VerifierCheck::PoolLeak, when, nullptr,
                            std::to_string(n) + " allocation(s) not freed: " + sample);
    clean = false;
  }
  if (size_t n = MdlCountOwnedBy(driver)) {
    VerifierReportViolation(VerifierCheck::MdlLeak, when, nullptr, std::to_string(n) + " MDL(s) not freed");
    clean = false;
  }
  if (driver->DeviceObject) {
    size_t n = 0;
    std::string names;
    for (PDEVICE_OBJECT d = driver->DeviceObject; d; d = d->NextDevice, ++n) {
      std::u16string name = DeviceName(d);
      names += (names.empty() ? "" : ", ") + (name.empty() ? std::string("(unnamed)") : ToUtf8(name));
    }
    VerifierReportViolation(VerifierCheck::DeviceLeak, when, nullptr,
                            std::to_string(n) + " device object(s) not deleted: " + names);
    clean = false;
  }
  return clean;
}

void Destroy(DriverBlock* block) {
  ObjectUnregisterRange(block);
  // Read before the block is deleted. The library is closed last, once the object with pointers
  // into its code is gone.
  void* module = block->module;
  delete block;
  if (module) dlclose(module);
}

}  // namespace

NTSTATUS LoadDriver(PDRIVER_INITIALIZE driverEntry, const std::u16string& service, PDRIVER_OBJECT* driver) {
  *driver = nullptr;
  auto* block = new DriverBlock;
  std::u16string key = service;
  size_t slash = service.rfind(u'\\');
  // A full registry path is kept as the path and its last component becomes the key; a bare name
  // such as "disk" is placed under the Services key instead.
  if (slash != std::u16string::npos) key = service.substr(slash + 1);
  block->serviceKey = key;
  block->name = u"\\Driver\\" + key;
  block->registryPath =
      slash != std::u16string::npos ? service : u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + key;
  PDRIVER_OBJECT d = &block->object;
  d->Type = IO_TYPE_DRIVER;
  d->Size = sizeof(DRIVER_OBJECT);
  d->DriverExtension = &block->extension;
  block->extension.DriverObject = d;
  SetString(&block->extension.ServiceKeyName, block->serviceKey);
  SetString(&d->DriverName, block->name);
  d->DriverInit = driverEntry;
  // Set before DriverEntry, so majors the driver leaves alone are completed as invalid requests.
  for (auto& dispatch : d->MajorFunction) dispatch = IrpInvalidDeviceRequest;
  ObjectRegisterRange(block, sizeof(DriverBlock));
  UNICODE_STRING registryPath;
  // The driver gets a copy that lasts until this function returns, so it must copy the path to
  // keep it, and changes to it do not reach the block.
  std::u16string pathCopy = block->registryPath;
  SetString(&registryPath, pathCopy);
  NTSTATUS status;
  {
    DriverCall call(d, "DriverEntry");
    status = driverEntry(d, &registryPath);
  }
  if (!NT_SUCCESS(status)) {
    // With leftovers the block stays, since devices still point to the driver object.
    if (CheckLeftovers(d, "DriverEntry (failed)")) Destroy(block);
    return status;
  }
  DeviceClearInitializing(d);
  *driver = d;
  return status;
}

NTSTATUS LoadDriverModule(const std::string& path, const std::u16string& service, PDRIVER_OBJECT* driver) {
  *driver = nullptr;
  // RTLD_NOW makes an unresolved symbol fail here rather than in a later driver call. RTLD_LOCAL
  // keeps one driver's symbols from resolving another's.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    fprintf(stderr, "LoadDriverModule: %s\n", dlerror());
    return STATUS_DLL_NOT_FOUND;
  }
  auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(module, "DriverEntry"));
  if (!entry) {
    fprintf(stderr, "LoadDriverModule: %s has no DriverEntry\n", path.c_str());
    dlclose(module);
    return STATUS_ENTRYPOINT_NOT_FOUND;
  }
  NTSTATUS status = LoadDriver(entry, service, driver);
  if (!NT_SUCCESS(status)) {
    dlclose(module);
    return status;
  }
  // Set after success: until then the block's module is null, so Destroy does not close the
  // library and the failure path above does it once.
  reinterpret_cast<DriverBlock*>(*driver)->module = module;
  return status;
}

void UnloadDriver(PDRIVER_OBJECT driver) {
  if (!driver) return;
  if (driver->DriverUnload) {
    DriverCall call(driver, "DriverUnload");
    driver->DriverUnload(driver);
  }
  // Leftover devices may still lead to the driver's code, so in that case both the block and its
  // library stay.
  if (CheckLeftovers(driver, "DriverUnload")) Destroy(reinterpret_cast<DriverBlock*>(driver));
}

}  // namespace qk
