/*
 * Builds packets with their check bytes and the stream records around them, and turns decoder
 * events into text that tests compare. An event entering a RecordingConnection is noted in
 * reported_, then run through the state machine, whose output lands in passed_ and, once
 * recordSeances was called, in a seance recorder. The fixture part holds process-wide state, the
 * replay clock and the assertion hook, so set-up and tear-down must stay paired.
 */
#include "DecoderHarness.h"

#include <bit>
#include <cstdio>
#include <mutex>

#include "ExecCode.h"
#include "ReplayClock.h"
#include "protocols/PacketChecks.h"

namespace talvik_test {

Bytes withCrc16X25(Bytes frame) {
  std::uint16_t crc = crc16X25(static_cast<std::uint32_t>(frame.size()), frame.data());
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

// The sum wraps at 256: {0x10, 0x20} gets 0x2F, and an empty frame gets 0xFF.
Bytes withSum8(Bytes frame) {
  std::uint8_t sum = 0;
  for (std::uint8_t byte : frame) sum = static_cast<std::uint8_t>(sum + byte);
  frame.push_back(static_cast<std::uint8_t>(sum - 1));
  return frame;
}

Bytes withParity2(Bytes frame) {
  if (frame.empty()) return frame;
  unsigned ones = 0;
  for (std::size_t i = 0; i + 1 < frame.size(); ++i) ones += static_cast<unsigned>(std::popcount(frame[i]));
  // Only the bytes before the last are counted. The two bits of v go in swapped, its high bit to
  // bit 6 and its low bit to bit 7: {0x07, 0xC5} has three ones, so v is 1 and the last byte
  // becomes 0x85.
  unsigned v = (ones + 2) % 4;
  std::uint8_t& last = frame.back();
  last = static_cast<std::uint8_t>((last & 0x3F) | ((v >> 1) << 6) | ((v & 1) << 7));
  return frame;
}

// Words are packed high bits first, so even ones start on a byte and odd ones on a half byte, and
// each branch keeps its neighbour's half: 0xABC, 0x123 become AB C1 23.
Bytes tripleWords(const std::uint16_t (&words)[6]) {
  Bytes bytes(9, 0);
  for (int i = 0; i < 6; ++i) {
    int bit = 12 * i;
    std::size_t at = static_cast<std::size_t>(bit / 8);
    std::uint16_t w = words[i] & 0x0FFF;
    if (bit % 8 == 0) {
      bytes[at] = static_cast<std::uint8_t>(w >> 4);
      bytes[at + 1] = static_cast<std::uint8_t>((bytes[at + 1] & 0x0F) | ((w & 0x0F) << 4));
    } else {
      bytes[at] = static_cast<std::uint8_t>((bytes[at] & 0xF0) | (w >> 8));
      bytes[at + 1] = static_cast<std::uint8_t>(w & 0xFF);
    }
  }
  return bytes;
}

Bytes tripleWords(std::uint16_t header, std::uint16_t value) {
  return tripleWords({header, header, header, value, value, value});
}

// An odd last byte is padded with zero, and the length still tells the true size: {0x12, 0x34,
// 0x56} with direction 0x80 gives the payload 0x1002, 0x8003, 0x1234, 0x5600. The record's fourth
// word counts those payload words, here 4, without the four before them.
Words linePacketRecord(std::uint16_t handle, std::uint16_t line, std::uint8_t direction, const Bytes& packet) {
  Words payload = {0x1002, static_cast<std::uint16_t>((direction << 8) | (packet.size() & 0xFF))};
  for (std::size_t k = 0; k < packet.size(); k += 2) {
    std::uint16_t low = k + 1 < packet.size() ? packet[k + 1] : 0;
    payload.push_back(static_cast<std::uint16_t>((packet[k] << 8) | low));
  }
  Words record = {0xDC00, handle, line, static_cast<std::uint16_t>(payload.size())};
  record.insert(record.end(), payload.begin(), payload.end());
  return record;
}

Words lineSetupRecord(std::uint16_t handle, std::uint16_t firstLine, std::uint8_t channelsPerLine,
                      std::uint8_t protocolCode) {
  return {0xDC00, handle, firstLine, 2, 0x1111, static_cast<std::uint16_t>((channelsPerLine << 8) | protocolCode)};
}

Words boardAddedRecord(std::uint16_t handle, std::uint16_t lineCount) { return {0xEC00, handle, lineCount, 0}; }

// Shares its first word with the added record; 0xFFFF in place of the line count marks the
// removal.
Words boardRemovedRecord(std::uint16_t handle) { return {0xEC00, handle, 0xFFFF, 0}; }

namespace {

const char* codeName(int code) {
  switch (code) {
    case EXEC_LINE_RESET: return "LineReset";
    case EXEC_HOOK_OFF: return "HookOff";
    case EXEC_INCOMING_ANSWERED: return "IncomingAnswered";
    case EXEC_OUTGOING_STARTED: return "OutgoingStarted";
    case EXEC_HOOK_ON: return "HookOn";
    case EXEC_RING: return "Ring";
    case EXEC_KEY_DIGIT: return "KeyDigit";
    case EXEC_OUTPUT_CHAR: return "OutputChar";
    case EXEC_INPUT_TEXT: return "InputText";
    case EXEC_INPUT_CHAR: return "InputChar";
    case EXEC_GROUP_END: return "GroupEnd";
    default: return "Code";
  }
}

}  // namespace

std::string describeEvent(int code) {
  std::string text = codeName(code);
  // "Code" is codeName's answer for an unlisted code; the number keeps such codes apart.
  if (text == "Code") text += " " + std::to_string(code);
  return text;
}

std::string describeChar(int code, int ch) {
  char quoted[8];
  std::snprintf(quoted, sizeof quoted, " '%c'", static_cast<char>(ch));
  return describeEvent(code) + quoted;
}

// Null data or a length of zero or less gives empty quotes. Zero bytes inside the data are kept,
// since the length is passed on.
std::string describeData(int code, const std::uint8_t* data, int len) {
  std::string bytes = data != nullptr && len > 0 ? std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(len)) : "";
  return describeEvent(code) + " \"" + bytes + "\"";
}

// Recorded before it is forwarded, so the entry exists whatever the next sink does.
void RecordingSink::onData(int type, const std::uint8_t* data, int len) {
  events_.push_back(describeData(type, data, len));
  if (next_ != nullptr) next_->onData(type, data, len);
}

void RecordingSink::onChar(int type, int ch) {
  events_.push_back(describeChar(type, ch));
  if (next_ != nullptr) next_->onChar(type, ch);
}

void RecordingSink::onEvent(int type) {
  events_.push_back(describeEvent(type));
  if (next_ != nullptr) next_->onEvent(type);
}

// passed_ gets a bare pointer, so seance_ must keep the recorder alive. Events passed earlier are
// not replayed to it.
void RecordingConnection::recordSeances() {
  seance_ = std::make_unique<ExecSeance>();
  passed_.forwardTo(seance_.get());
}

void RecordingConnection::onData(int type, const std::uint8_t* data, int len) {
  reported_.onData(type, data, len);
  sm_.onData(type, data, len);
}

void RecordingConnection::onChar(int type, int ch) {
  reported_.onChar(type, ch);
  sm_.onChar(type, ch);
}

void RecordingConnection::onEvent(int type) {
  reported_.onEvent(type);
  sm_.onEvent(type);
}

// Empties the two lists only; the state machine keeps its state and the seance recorder stays
// attached.
void RecordingConnection::clear() {
  reported_.clear();
  passed_.clear();
}

// These values must match kStamp, which logTexts strips from the lines.
FixedClock::FixedClock() {
  SYSTEMTIME time{};
  time.wYear = 2024;
  time.wMonth = 5;
  time.wDay = 17;
  time.wHour = 10;
  time.wMinute = 20;
  time.wSecond = 30;
  time.wMilliseconds = 400;
  replayClock().set(time);
}

FixedClock::~FixedClock() { replayClock().clear(); }

namespace {

std::mutex gReportsLock;
std::vector<AssertionReport> gReports;

void recordReport(const char* source, int line, const std::string& text) {
  std::lock_guard<std::mutex> hold(gReportsLock);
  gReports.push_back({source, line, text});
}

}  // namespace

// The list is shared by all captures, so a nested one wipes the outer one's reports. Each restores
// the hook it found, so they must end in reverse order.
AssertionCapture::AssertionCapture() : previous_(setAssertionHook(recordReport)) {
  std::lock_guard<std::mutex> hold(gReportsLock);
  gReports.clear();
}

AssertionCapture::~AssertionCapture() { setAssertionHook(previous_); }

const std::vector<AssertionReport>& AssertionCapture::reports() const { return gReports; }

void HarnessFixture::SetUp() {
  LibraryFixture::SetUp();
  clock_ = std::make_unique<FixedClock>();
  assertions_ = std::make_unique<AssertionCapture>();
  // Marked last, so that log lines from the set-up stay out of the results.
  markLog();
}

void HarnessFixture::TearDown() {
  assertions_.reset();
  clock_.reset();
  LibraryFixture::TearDown();
}

void HarnessFixture::markLog() { mark_ = mainLog().size(); }

std::vector<std::string> HarnessFixture::logLines() const {
  std::string log = mainLog();
  std::vector<std::string> lines;
  std::size_t at = mark_ < log.size() ? mark_ : log.size();
  while (at < log.size()) {
    std::size_t end = log.find("\r\n", at);
    if (end == std::string::npos) end = log.size();
    lines.push_back(log.substr(at, end - at));
    // Skips the "\r\n". After a last line without one this passes the end and stops the loop:
    // "a\r\nbc" gives "a" and "bc".
    at = end + 2;
  }
  return lines;
}

std::vector<std::string> HarnessFixture::logTexts() const {
  std::string prefix = std::string(FixedClock::kStamp) + " ";
  std::vector<std::string> texts;
  for (const std::string& line : logLines())
    texts.push_back(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line);
  return texts;
}

// The file is rewritten whole from config_, so earlier settings survive, while only the new line
// is parsed now.
void HarnessFixture::setting(const std::string& line) {
  config_ += line + "\r\n";
  dir_->writeFile("Config.ini", config_);
  settings_->parseLine(line);
}

}  // namespace talvik_test
