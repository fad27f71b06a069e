// The base of every decoder: its name, label and channel connections, the annotation and trace
// line of each packet, per-direction counters with their statistics lines, and the per-packet
// skeleton that counts, checks and traces a packet around the decoder's own decoding.
#pragma once

#include <array>
#include <optional>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "CallReporter.h"
#include "IProtocol.h"
#include "LogFormat.h"
#include "PacketChecks.h"

enum class Direction { Ta = 0, Ats = 1 };

struct PacketCounters {
  int packets = 0;
  int sizeErrors = 0;
  int checkErrors = 0;  // CRC, checksum, parity or vote failures
  int sequenceErrors = 0;
  int fillErrors = 0;
};

// The error counters that a statistics line shows after ALL, in order.
enum class Counter { SizeErrors, CheckErrors, SequenceErrors, FillErrors, Zero };

// The version annotation: "[lib_ver=1.4.1.17] " on every 1024th packet of a direction, or
// "[ver=1.4.1.17] " on every 2048th; Ver2048First counts the packets before this one, so the
// first packet carries it too.
enum class VersionMark { None, LibVer1024, Ver2048, Ver2048First };

// What one direction's packets must pass before they are decoded, and how rejections show.
struct PacketRules {
  const char* direction = "ATS ";        // trace text of a packet that passes
  const char* rejectDirection = nullptr;  // trace text of a rejected packet (none: direction)
  int minLength = 0;
  int maxLength = 0;                 // 0: no upper bound
  bool lengthInFirstByte = false;    // byte 0 must equal the packet's length
  const char* sizeError = nullptr;   // annotation of a size error, printf with the length
  Integrity integrity = Integrity::None;
  const char* checkError = nullptr;  // annotation of a check error, printf with the stored and computed values
  bool traceRejected = true;
  VersionMark version = VersionMark::None;
  // Packet number of a frame, or -1 for frames that carry none; none: no sequence check.
  int (*sequenceNumber)(const std::uint8_t* data, int len) = nullptr;
  SequenceRule sequence{};
  const char* sequenceError = nullptr;  // printf with the number and the previous one
  bool numberRejected = false;          // a rejected packet's number is stored all the same
  int traceTrim = 0;                    // bytes at the end left out of a passed packet's trace line
  int traceMax = 0;                     // longest trace line in bytes; 0: every byte
};

// The outcome of the checks of one packet.
enum class PacketVerdict { Passed, SizeError, CheckError };

class BaseProtocol : public IProtocol {
 public:
  static constexpr int kMaxConnections = 3;
  static constexpr int kAnnotationWidth = 64;
  static constexpr std::array<int, 4> kLibraryVersion = {1, 4, 1, 17};

  BaseProtocol(const char* name, int connectionSlots = 2);

  bool setConnection(int channel, ISM* sm, std::uint16_t boardId) override;
  void setLabel(const char* label) override;
  const char* getName() const override { return name_.c_str(); }
  void onOtherPacket(const std::uint8_t*, int) override {}
  int connectionCapacity() const override { return slots_; }

  const std::string& label() const { return label_; }
  ISM* connection(int channel) const;
  const PacketCounters& counters(Direction direction) const { return counters_[index(direction)]; }
  const std::string& annotation() const { return annotation_; }

  // The trace line of one packet: label, direction text, annotation padded to 64 columns, the
  // bytes in hex; to standard output and the main log. Annotations carry text from the wire, so
  // their control bytes are shown as '?' here, where every trace line passes.
  void logPacket(std::string_view direction, int len, const std::uint8_t* data, std::string_view annotation) const;

 protected:
  // The channel's call, as events to its connection.
  CallReporter call(int channel = 0) const { return CallReporter(connection(channel)); }

  void annotate(std::string_view text) { annotation_ += text; }
  // The annotation replaced by the text.
  void setAnnotation(std::string_view text) { annotation_.assign(text); }
  void annotatef(const char* format, ...) TALVIK_PRINTF(2, 3);
  void clearAnnotation() { annotation_.clear(); }
  // Appends the version annotation when count is due for it.
  void annotateVersion(VersionMark mark, int count);

  PacketCounters& packetCounters(Direction direction) { return counters_[index(direction)]; }
  // Counts one packet of the direction; returns the new count.
  int countPacket(Direction direction) { return ++packetCounters(direction).packets; }
  // The "-*- TEL_STAT" line (TA counters) and the "-*- ATS_STAT" line (ATS counters).
  void logStatistics(std::initializer_list<Counter> ta, std::initializer_list<Counter> ats) const;

  // Writes the trace line with the current annotation over the first len bytes, then empties it.
  void trace(std::string_view direction, const std::uint8_t* data, int len);

  // The skeleton's checks: empties the annotation, counts the packet, adds the version
  // annotation, tests size, integrity and sequence as the rules say; a rejected packet is
  // counted, annotated and (when the rules say so) traced over all its bytes, up to traceMax. A
  // sequence break is annotated and counted and the packet still passes.
  PacketVerdict admitPacket(Direction direction, const PacketRules& rules, const std::uint8_t* data, int len);

  // One packet: admitPacket, then decode(data, len), which returns whether the packet is
  // traced, then the trace line over the bytes the rules show.
  template <typename Decode>
  PacketVerdict handlePacket(Direction direction, const PacketRules& rules, const std::uint8_t* data, int len,
                             Decode&& decode) {
    PacketVerdict verdict = admitPacket(direction, rules, data, len);
    if (verdict != PacketVerdict::Passed) return verdict;
    if (decode(data, len))
      trace(rules.direction, data, traceLength(rules, len));
    else
      clearAnnotation();
    return verdict;
  }

  static int traceLength(const PacketRules& rules, int len);

 private:
  // Stores the packet's number; a break in a passed packet is annotated and counted.
  void checkSequence(Direction direction, const PacketRules& rules, const std::uint8_t* data, int len, bool passed);
  static std::size_t index(Direction direction) { return static_cast<std::size_t>(direction); }
  PacketVerdict reject(Direction direction, const PacketRules& rules, const std::uint8_t* data, int len,
                       PacketVerdict verdict);
  std::string statisticsLine(const char* kind, const PacketCounters& counters,
                             std::initializer_list<Counter> shown) const;

  std::array<ISM*, kMaxConnections> connections_{};
  int slots_;
  std::string name_;
  std::string label_;
  std::string annotation_;
  std::array<PacketCounters, 2> counters_{};
  std::array<std::optional<SequenceCheck>, 2> sequences_{};  // from the first numbered frame
};

// prefix followed by "%02X " for each byte.
std::string bytesToHex(std::string_view prefix, const std::uint8_t* data, int len);
