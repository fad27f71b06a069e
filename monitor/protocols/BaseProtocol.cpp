#include "BaseProtocol.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "LogerISDNM.h"
#include "TraceText.h"

std::string bytesToHex(std::string_view prefix, const std::uint8_t* data, int len) {
  std::string text(prefix);
  if (len <= 0) return text;
  // Each byte takes three characters, the blank after the last one included: 0A FF gives "0A FF ".
  text.reserve(prefix.size() + static_cast<std::size_t>(len) * 3);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < len; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 15];
    text += ' ';
  }
  return text;
}

BaseProtocol::BaseProtocol(const char* name, int connectionSlots)
    : slots_(connectionSlots < 1 ? 1 : connectionSlots > kMaxConnections ? kMaxConnections : connectionSlots),
      name_(name) {}

bool BaseProtocol::setConnection(int channel, ISM* sm, std::uint16_t) {
  if (channel < 0 || channel >= slots_) return false;
  connections_[static_cast<std::size_t>(channel)] = sm;
  return true;
}

void BaseProtocol::setLabel(const char* label) { label_ = label != nullptr ? label : ""; }

ISM* BaseProtocol::connection(int channel) const {
  if (channel < 0 || channel >= slots_) return nullptr;
  return connections_[static_cast<std::size_t>(channel)];
}

void BaseProtocol::annotatef(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // vsnprintf returns the length the full text would have, so a longer text is cut to the 1023
  // characters that were written; a negative result adds nothing.
  if (n > 0) annotation_.append(text, static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : sizeof text - 1);
}

void BaseProtocol::annotateVersion(VersionMark mark, int count) {
  const auto& v = kLibraryVersion;
  if (mark == VersionMark::LibVer1024 && count % 1024 == 0)
    annotatef("[lib_ver=%d.%d.%d.%d] ", v[0], v[1], v[2], v[3]);
  else if ((mark == VersionMark::Ver2048 && count % 2048 == 0) ||
           (mark == VersionMark::Ver2048First && count % 2048 == 1))
    annotatef("[ver=%d.%d.%d.%d] ", v[0], v[1], v[2], v[3]);
}

void BaseProtocol::logPacket(std::string_view direction, int len, const std::uint8_t* data,
                             std::string_view annotation) const {
  // "label direction annotation hex", the annotation (wire text made safe) padded to its width;
  // the label and the direction end at a NUL, as a printed string would.
  auto upToNul = [](std::string_view part) { return part.substr(0, part.find('\0')); };
  std::string shown = traceText(annotation);
  std::string text(upToNul(label_));
  text.reserve(text.size() + direction.size() + std::max<std::size_t>(shown.size(), kAnnotationWidth) +
               static_cast<std::size_t>(std::max(len, 0)) * 3 + 3);
  text += ' ';
  text += upToNul(direction);
  text += ' ';
  text += shown;
  if (shown.size() < kAnnotationWidth) text.append(kAnnotationWidth - shown.size(), ' ');
  text += ' ';
  text = bytesToHex(text, data, len);
  std::string line = logLine(text);
  writeStdout(line);
  writeLogFile(line);
}

void BaseProtocol::trace(std::string_view direction, const std::uint8_t* data, int len) {
  logPacket(direction, len, data, annotation_);
  annotation_.clear();
}

int BaseProtocol::traceLength(const PacketRules& rules, int len) {
  // The trim comes before the limit: with a trim of 2 and a limit of 32, 40 bytes show 32, 20 show
  // 18 and 1 shows none.
  int shown = len - rules.traceTrim;
  if (rules.traceMax > 0 && shown > rules.traceMax) shown = rules.traceMax;
  return shown < 0 ? 0 : shown;
}

std::string BaseProtocol::statisticsLine(const char* kind, const PacketCounters& counters,
                                         std::initializer_list<Counter> shown) const {
  // Only the low 32 bits of the object's address are kept, to fit the eight hex digits; they tell
  // decoder instances apart in the log.
  auto address = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this) & 0xFFFFFFFFu);
  std::string text = formatText("-*- %s (0x%08x) : (ALL=%08d, ERR={", kind, address, counters.packets);
  const char* separator = "";
  for (Counter counter : shown) {
    int value = 0;
    switch (counter) {
      case Counter::SizeErrors: value = counters.sizeErrors; break;
      case Counter::CheckErrors: value = counters.checkErrors; break;
      case Counter::SequenceErrors: value = counters.sequenceErrors; break;
      case Counter::FillErrors: value = counters.fillErrors; break;
      // Zero holds a column without a counter: with two size errors, SizeErrors and Zero print as
      // "ERR={00000002, 00000000}".
      case Counter::Zero: break;
    }
    text += formatText("%s%08d", separator, value);
    separator = ", ";
  }
  return text + "})";
}

void BaseProtocol::logStatistics(std::initializer_list<Counter> ta, std::initializer_list<Counter> ats) const {
  writeLog(formatLog("%s", statisticsLine("TEL_STAT", counters(Direction::Ta), ta).c_str()));
  writeLog(formatLog("%s", statisticsLine("ATS_STAT", counters(Direction::Ats), ats).c_str()));
}

PacketVerdict BaseProtocol::reject(Direction direction, const PacketRules& rules, const std::uint8_t* data, int len,
                                   PacketVerdict verdict) {
  PacketCounters& count = packetCounters(direction);
  if (verdict == PacketVerdict::SizeError)
    ++count.sizeErrors;
  else
    ++count.checkErrors;
  if (rules.numberRejected) checkSequence(direction, rules, data, len, false);
  if (rules.traceRejected)
    trace(rules.rejectDirection != nullptr ? rules.rejectDirection : rules.direction, data,
          rules.traceMax > 0 && len > rules.traceMax ? rules.traceMax : len);
  else
    clearAnnotation();
  return verdict;
}

PacketVerdict BaseProtocol::admitPacket(Direction direction, const PacketRules& rules, const std::uint8_t* data,
                                        int len) {
  clearAnnotation();
  annotateVersion(rules.version, countPacket(direction));
  bool sizeOk = len >= rules.minLength && len >= 0 && (rules.maxLength == 0 || len <= rules.maxLength) &&
                (!rules.lengthInFirstByte || (len > 0 && data[0] == len));
  if (!sizeOk) {
    if (rules.sizeError != nullptr) annotatef(rules.sizeError, len);
    return reject(direction, rules, data, len, PacketVerdict::SizeError);
  }
  CheckResult check = checkIntegrity(rules.integrity, data, len);
  if (!check.ok) {
    if (rules.checkError != nullptr) annotatef(rules.checkError, check.stored, check.computed);
    return reject(direction, rules, data, len, PacketVerdict::CheckError);
  }
  checkSequence(direction, rules, data, len, true);
  return PacketVerdict::Passed;
}

void BaseProtocol::checkSequence(Direction direction, const PacketRules& rules, const std::uint8_t* data, int len,
                                 bool passed) {
  if (rules.sequenceNumber == nullptr) return;
  int number = rules.sequenceNumber(data, len);
  if (number < 0) return;
  std::optional<SequenceCheck>& sequence = sequences_[index(direction)];
  if (!sequence) sequence.emplace(rules.sequence);
  int previous = sequence->previous();
  if (sequence->accept(number) || !passed) return;
  if (rules.sequenceError != nullptr) annotatef(rules.sequenceError, number, previous);
  ++packetCounters(direction).sequenceErrors;
}
