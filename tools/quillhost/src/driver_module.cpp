/*
 * Starts a kernel driver in this process, either from an entry point linked into the program or
 * from a shared module, and unloads it again. Load fetches the optional log hook and board query
 * before it runs the driver. Unload undoes whatever part of Load was reached, so the failures
 * after the module is open go through it too.
 */
#include "quillhost/driver_module.h"

#include <dlfcn.h>

#include <cstdio>

#include "qk/loader.h"
#include "wdm.h"

namespace quillhost {
namespace {

std::string StatusText(NTSTATUS status) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

}  // namespace

LoadedDriver::~LoadedDriver() { Unload(); }

bool LoadedDriver::Load(const DriverSpec& spec, DriverLogSink sink, void* context, std::string* error) {
  if (driver_) {
    *error = "a driver is loaded already";
    return false;
  }
  NTSTATUS status;
  if (spec.entry) {
    origin_ = "linked entry point";
    hook_ = spec.logHook;
    query_ = spec.boardQuery;
    if (hook_) hook_(sink, context);
    status = qk::LoadDriver(spec.entry, spec.service, &driver_);
  } else {
    origin_ = "module " + spec.modulePath;
    module_ = dlopen(spec.modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) {
      const char* why = dlerror();
      *error = "cannot load the driver module: " + std::string(why ? why : spec.modulePath);
      return false;
    }
    if (!dlsym(module_, "DriverEntry")) {
      *error = "the driver module " + spec.modulePath + " has no DriverEntry";
      Unload();
      return false;
    }
    hook_ = reinterpret_cast<DriverLogHook>(dlsym(module_, kDriverLogHookName));
    query_ = reinterpret_cast<PQUILLMX_BOARD_QUERY>(dlsym(module_, QUILLMX_BOARD_QUERY_NAME));
    // Set before the driver runs, so that lines logged by DriverEntry itself arrive.
    if (hook_) hook_(sink, context);
    status = qk::LoadDriverModule(spec.modulePath, spec.service, &driver_);
  }
  if (!NT_SUCCESS(status)) {
    // Cleared so that Unload does not unload a driver that never came up.
    driver_ = nullptr;
    *error = "DriverEntry failed with status " + StatusText(status) + " (" + origin_ + ")";
    Unload();
    return false;
  }
  return true;
}

void LoadedDriver::Unload() {
  // The driver goes first and can still log while it unloads; the hook is reset before dlclose
  // because its code may live in the module.
  if (driver_) qk::UnloadDriver(driver_);
  driver_ = nullptr;
  if (hook_) hook_(nullptr, nullptr);
  hook_ = nullptr;
  query_ = nullptr;
  if (module_) dlclose(module_);
  module_ = nullptr;
}

bool LoadedDriver::QueryBoard(uint32_t portBase, TQuillMxBoardQuery* query) const {
  return driver_ && query_ && query_(portBase, query);
}

}  // namespace quillhost
