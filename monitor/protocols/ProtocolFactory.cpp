#include "ProtocolFactory.h"

#include <map>
#include <mutex>

#include "ExecSM.h"
#include "LogerISDNM.h"

namespace {

std::mutex gOverrideLock;
std::map<std::uint8_t, ProtocolKind>& overrides() {
  static std::map<std::uint8_t, ProtocolKind> kinds;
  return kinds;
}

}  // namespace

std::optional<ProtocolKind> findProtocol(std::uint8_t code) {
  {
    std::lock_guard<std::mutex> hold(gOverrideLock);
    auto found = overrides().find(code);
    if (found != overrides().end()) return found->second;
  }
  for (const ProtocolKind& kind : protocolTable())
    if (kind.code == code) return kind;
  return std::nullopt;
}

std::unique_ptr<IProtocol> createProtocol(std::uint8_t code) {
  std::optional<ProtocolKind> kind = findProtocol(code);
  if (!kind) {
    writeLog(formatLog("Error: unsupported protocol 0x%04X", static_cast<unsigned>(code)));
    return nullptr;
  }
  return kind->make != nullptr ? kind->make() : nullptr;
}

std::unique_ptr<ExecSM> createExecSM(std::uint8_t code) {
  if (!findProtocol(code)) {
    writeLog(formatLog("Error: unsupported protocol 0x%04X. Connection not instance!", static_cast<unsigned>(code)));
    return nullptr;
  }
  return std::make_unique<ExecSM>();
}

ScopedProtocolKind::ScopedProtocolKind(ProtocolKind kind) : code_(kind.code) {
  std::lock_guard<std::mutex> hold(gOverrideLock);
  overrides()[code_] = kind;
}

ScopedProtocolKind::~ScopedProtocolKind() {
  std::lock_guard<std::mutex> hold(gOverrideLock);
  overrides().erase(code_);
}
