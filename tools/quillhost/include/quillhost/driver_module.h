// The driver the host runs: loaded from a module or from an entry point linked into the
// program, with the driver's log hook connected before DriverEntry runs.
#pragma once

#include <cstdint>
#include <string>

#include "ntdef.h"
#include "quill/board_query.h"

// Kernel types by name only: programs and tests that include windows.h include this too.
struct _DRIVER_OBJECT;
struct _UNICODE_STRING;

namespace quillhost {

// DriverEntry's type (PDRIVER_INITIALIZE).
using DriverEntryFn = NTSTATUS (*)(_DRIVER_OBJECT* driver, _UNICODE_STRING* registryPath);

// The driver's log hook: the driver calls `sink` with each text line it logs
// (NUL-terminated, at up to DISPATCH_LEVEL); a null sink removes it.
using DriverLogSink = void (*)(void* context, const char* text);
using DriverLogHook = void (*)(DriverLogSink sink, void* context);
// The hook's name among a module's exports.
inline constexpr char kDriverLogHookName[] = "QuillMxSetLogSink";

struct DriverSpec {
  std::string modulePath{};            // a module exporting DriverEntry (and maybe the log hook)...
  DriverEntryFn entry = nullptr;       // ...or an entry point linked into the program
  DriverLogHook logHook = nullptr;     // the entry point's log hook, if it has one
  PQUILLMX_BOARD_QUERY boardQuery = nullptr;  // the entry point's board query, if it has one
  std::u16string service = u"QuillMX";
};

class LoadedDriver {
 public:
  LoadedDriver() = default;
  ~LoadedDriver();  // unloads
  LoadedDriver(const LoadedDriver&) = delete;
  LoadedDriver& operator=(const LoadedDriver&) = delete;

  // Loads the driver and runs DriverEntry; its log lines go to sink(context) from the
  // first one on. False with the reason in *error.
  bool Load(const DriverSpec& spec, DriverLogSink sink, void* context, std::string* error);
  // DriverUnload, the verifier's leak checks, then the log hook is disconnected.
  void Unload();

  _DRIVER_OBJECT* object() const { return driver_; }
  bool hasLogHook() const { return hook_ != nullptr; }
  // The driver's word on the board with that port base (the module's QuillMxQueryBoard);
  // false when the driver has no such query.
  bool QueryBoard(uint32_t portBase, TQuillMxBoardQuery* query) const;
  // "module PATH" or "linked entry point".
  const std::string& origin() const { return origin_; }

 private:
  _DRIVER_OBJECT* driver_ = nullptr;
  void* module_ = nullptr;  // our own reference, so that the hook outlives the kernel's
  DriverLogHook hook_ = nullptr;
  PQUILLMX_BOARD_QUERY query_ = nullptr;
  std::string origin_;
};

}  // namespace quillhost
