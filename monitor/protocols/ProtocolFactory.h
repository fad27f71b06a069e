// The protocol factory: the decoders by protocol code (the low byte of a line set-up word).
// Each decoder is one row of the table in ProtocolTable.cpp; a code whose decoder is not built
// yet has no maker, and its lines drop their packets.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "IProtocol.h"

class ExecSM;

using ProtocolMaker = std::unique_ptr<IProtocol> (*)();

struct ProtocolKind {
  std::uint8_t code;
  const char* name;
  ProtocolMaker make;  // none: no decoder yet
};

template <typename Decoder>
std::unique_ptr<IProtocol> makeProtocol() {
  return std::make_unique<Decoder>();
}

// The table of the library's protocols.
std::span<const ProtocolKind> protocolTable();

// The kind of a protocol code (a test kind first), or none for an unsupported code.
std::optional<ProtocolKind> findProtocol(std::uint8_t code);

// A new decoder; none after "Error: unsupported protocol 0x%04X" for an unsupported code, and
// none for a code whose decoder is not built.
std::unique_ptr<IProtocol> createProtocol(std::uint8_t code);

// A new call state machine in state idle for a supported code; otherwise none after
// "Error: unsupported protocol 0x%04X. Connection not instance!".
std::unique_ptr<ExecSM> createExecSM(std::uint8_t code);

// A kind in force while the object lives, in front of the table (test decoders).
class ScopedProtocolKind {
 public:
  explicit ScopedProtocolKind(ProtocolKind kind);
  ~ScopedProtocolKind();
  ScopedProtocolKind(const ScopedProtocolKind&) = delete;
  ScopedProtocolKind& operator=(const ScopedProtocolKind&) = delete;

 private:
  std::uint8_t code_;
};
