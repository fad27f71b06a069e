// The command side of DriverQS: the records that line events, digits and caller text become.
#include <cstring>

#include "DriverQS.h"
#include "ExecCode.h"
#include "LogerISDNM.h"
#include "StreamRecords.h"

namespace {

// A symbol's index is its code in the tone word: 'A' is 3, '*' is 12, '#' is 14, 'D' is 15.
constexpr char kToneSymbols[] = "123A456B789C*0#D";

// Puts the high half of ch in bits 12-15 and the low half in bits 4-7: 0x41 with kind 0xA00 gives
// 0x4A10.
std::uint16_t charWord(std::uint8_t ch, std::uint16_t kind) {
  return static_cast<std::uint16_t>(((ch >> 4) << 12) | kind | ((ch & 15) << 4));
}

}  // namespace

int DriverQS::appendRaw(const void* bytes, int nBytes) {
  if (nBytes <= 0) return 0;
  // Bytes are taken as whole words, so an odd last byte is dropped: 7 bytes give 3 words.
  std::size_t count = static_cast<std::size_t>(nBytes) / 2;
  Hold hold(commandLock());
  // What already waits goes out first, which makes room and keeps the order of the records.
  if (count > commands_.room() && !commands_.empty()) sendCommands();
  if (!commands_.appendBytes(bytes, count)) {
    writeLog(formatLog("ERROR Command message of %d bytes does not fit the command buffer, dropped", nBytes));
    return 0;
  }
  return static_cast<int>(count);
}

bool DriverQS::appendCommand(std::uint16_t handle, std::uint16_t line, const std::uint16_t* words, int count,
                             bool isControl) {
  // A negative count would become a huge size in the cast below.
  if (count < 0) return false;
  std::uint16_t tag = isControl ? ISDN_STREAM_CONTROL : ISDN_STREAM_LINE_CMD;
  auto n = static_cast<std::size_t>(count);
  Hold hold(commandLock());
  if (commands_.appendRecord(tag, handle, line, words, n)) return true;
  // A second try makes sense only after a send; with an empty buffer the record is simply too
  // long.
  if (!commands_.empty()) {
    sendCommands();
    if (commands_.appendRecord(tag, handle, line, words, n)) return true;
  }
  writeLog(formatLog("ERROR Command record of %d words does not fit the command buffer, dropped", count + 4));
  return false;
}

bool DriverQS::appendLine(std::uint16_t handle, std::uint16_t line, std::uint16_t word) {
  return appendCommand(handle, line, &word, 1, false);
}

bool DriverQS::appendControl(std::uint16_t handle, std::uint16_t line, std::uint16_t word) {
  return appendCommand(handle, line, &word, 1, true);
}

void DriverQS::sendEventCommand(int type, std::uint16_t handle, std::uint16_t line) {
  struct EventWords {
    std::uint16_t control;
    std::uint16_t lineBits;
  };
  EventWords words{};
  switch (type) {
    case EXEC_LINE_RESET: words = {13, 0}; break;
    case EXEC_INCOMING_ANSWERED: words = {3, 0x3100}; break;
    case EXEC_OUTGOING_STARTED: words = {4, 0x2100}; break;
    case EXEC_HOOK_ON: words = {5, 0x0100}; break;
    case EXEC_RING: words = {2, 0x1100}; break;
    // Both words stay 0, so no record is added and only what already waits is sent.
    case EXEC_GROUP_END: break;
    default:
      writeLog(formatLog("FATAL Error command type 1 %d", type));
      return;
  }
  // Held until the send, so that no other thread's record gets between the control record and the
  // line record.
  Hold hold(commandLock());
  if (words.control != 0) appendControl(handle, line, words.control);
  if (words.lineBits != 0) appendLine(handle, line, static_cast<std::uint16_t>(line | words.lineBits));
  sendCommands();
}

void DriverQS::sendCharCommand(int type, std::uint8_t ch, std::uint16_t handle, std::uint16_t line) {
  std::uint16_t word = 0;
  switch (type) {
    case EXEC_KEY_DIGIT:
      if (ch >= '0' && ch <= '9') {
        word = static_cast<std::uint16_t>(((ch & 15) << 12) | 0x300 | (line & 0xFF));
      } else {
        // strchr also finds the closing zero of the string, so a ch of 0 has to be ruled out
        // first.
        const char* at = ch != 0 ? std::strchr(kToneSymbols, ch) : nullptr;
        if (at == nullptr) {
          writeLog(formatLog("line=%d, Unsupported tone symbol [%c]", line, ch));
          return;
        }
        word = static_cast<std::uint16_t>(((at - kToneSymbols) << 12) | 0x700 | (line & 0xFF));
      }
      break;
    case EXEC_OUTPUT_CHAR: word = charWord(ch, 0xA00); break;
    case EXEC_INPUT_CHAR: word = charWord(ch, 0x900); break;
    default:
      writeLog(formatLog("FATAL Error command type 2 %d", type));
      return;
  }
  Hold hold(commandLock());
  appendLine(handle, line, word);
  sendCommands();
}

void DriverQS::sendDataCommand(int type, const std::uint8_t* bytes, std::uint16_t len, std::uint16_t handle,
                               std::uint16_t line) {
  if (type != EXEC_INPUT_TEXT) {
    writeLog(formatLog("FATAL Error command type 3 %d", type));
    return;
  }
  Hold hold(commandLock());
  // Each character becomes a record of its own, 4 header words and 1 data word, so 3 characters
  // take 15 words. The lock keeps them together, though a full buffer is sent partway through.
  for (std::uint16_t i = 0; i < len; ++i) appendLine(handle, line, charWord(bytes[i], 0x900));
  sendCommands();
}
