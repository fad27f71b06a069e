#include "DriverQS.h"

#include <cstring>

#include "CPipes/Exception.h"
#include "IniSettings.h"
#include "LogerISDNM.h"
#include "ReplayClock.h"
#include "StreamRecords.h"

namespace {

constexpr std::string_view kReadDirection = "    ";

bool carriesBoardHandle(std::uint16_t tag) {
  return tag == ISDN_STREAM_DATA || tag == ISDN_STREAM_BOARD || tag == ISDN_STREAM_CONTROL ||
         tag == ISDN_STREAM_LINE_CMD;
}

void logTooShort(const char* what, int nWords) {
  writeLog(formatLog("Error %s record of %d words is too short, dropped", what, nWords));
}

}  // namespace

DriverQS::DriverQS()
    : driverText_("DriverText", false),
      driverLog_("Driver", true),
      boardLogs_("QuillS_D", true),
      checkTubeLogs_("QuillS_chekTube", false),
      rawLogs_("QuillS_RAW", false) {}

DriverQS::~DriverQS() { releaseBoards(); }

void DriverQS::releaseBoards() {
  boards_.clear();
  checkTubes_.clear();
}

Board* DriverQS::board(std::uint16_t handle) const {
  auto found = boards_.find(handle);
  return found == boards_.end() ? nullptr : found->second.get();
}

void DriverQS::tryProcess(std::uint16_t* words, int nWords) {
  try {
    process(words, nWords);
  } catch (const Exception&) {
    writeLog(formatLog("ERROR DriverQS::tryProcess() detect exception %X", nWords > 0 ? words[0] : 0u));
  } catch (...) {
    writeLog(formatLog("ERROR DriverQS::tryProcess() unknown exception"));
  }
}

void DriverQS::process(std::uint16_t* words, int nWords) {
  if (nWords < 1) return;
  try {
    logMessage(words, static_cast<std::size_t>(nWords), kReadDirection);
    dispatch(words, nWords);
  } catch (const Exception& e) {
    writeLog(formatLog("ERROR: THROW %s", e.text().c_str()));
  } catch (...) {
    writeLog(formatLog("ERROR: THROW unknown"));
  }
}

void DriverQS::logMessage(const std::uint16_t* words, std::size_t nWords, std::string_view direction) {
  Hold hold(commandLock());
  bool perBoard = nWords >= 2 && carriesBoardHandle(words[0]) && words[1] < kMaxBoardHandle;
  if (!loggingOn()) {  // a gated write while off closes the file; skip building the line
    driverLog_.write({});
    if (perBoard) boardLogs_.get(words[1]).write({});
    return;
  }
  std::string line = currentTime().toString();
  line += direction;
  line += wordsToHex({}, words, nWords);
  line += "\r\n";
  driverLog_.write(line);
  if (perBoard) boardLogs_.get(words[1]).write(line);
}

void DriverQS::dispatch(std::uint16_t* words, int nWords) {
  switch (words[0]) {
    case ISDN_STREAM_TEXT:
      processText(words, nWords);
      break;
    case ISDN_STREAM_DATA:
      processData(words, nWords);
      break;
    case ISDN_STREAM_BOARD:
      processBoardState(words, nWords);
      break;
    default:
      break;
  }
}

void DriverQS::processText(const std::uint16_t* words, int nWords) {
  if (nWords < 2) return logTooShort("Driver text", nWords);
  if (nWords != words[1] + 2) {
    writeLog(formatLog("Error Driver text record of %d words says %u words of text, not written", nWords,
                       static_cast<unsigned>(words[1])));
    return;
  }
  const char* text = reinterpret_cast<const char*>(words + 2);
  std::size_t length = strnlen(text, static_cast<std::size_t>(words[1]) * 2);
  std::string line = currentTime().toString();
  line.append(text, length);
  line += "\r\n";
  driverText_.write(line);
}

void DriverQS::processData(std::uint16_t* words, int nWords) {
  if (nWords < 5) return logTooShort("Board data", nWords);
  std::uint16_t handle = words[1];
  Board* target = board(handle);
  if (target == nullptr) {
    writeLog(formatLog("Error Board not instance! handle = 0x%04X", handle));
    return;
  }
  switch (words[4]) {
    case STREAM_DATA_LINE_PACKET:
      if (nWords < 6) return logTooShort("Line packet", nWords);
      target->routePacket(words[2], words + 4, nWords - 4);
      break;
    case STREAM_DATA_RAW:
      if (nWords < 6) return logTooShort("Raw data", nWords);
      rawLogs_.get(handle).writeWords(words + 6, static_cast<std::size_t>(nWords - 6));
      break;
    case STREAM_DATA_LINE_SETUP:
      if (nWords < 6) return logTooShort("Line set-up", nWords);
      target->createLines(words[2], words[5] >> 8, static_cast<std::uint8_t>(words[5] & 0xFF));
      break;
    case STREAM_DATA_CHECK_TUBE:
      checkTube(handle, words + 5, static_cast<std::size_t>(nWords - 5));
      break;
    case STREAM_DATA_IDLE_D1A0:
    case STREAM_DATA_IDLE_DEBA:
    case STREAM_DATA_IDLE_EEEE:
      break;
    default:
      writeLog(formatLog("%s", wordsToHex("Unknown data type ", words + 4, static_cast<std::size_t>(nWords - 4)).c_str()));
      break;
  }
}

void DriverQS::processBoardState(const std::uint16_t* words, int nWords) {
  if (nWords < 3) return logTooShort("Board state", nWords);
  if (words[2] == ISDN_STREAM_BOARD_CLOSED)
    boardRemoved(words[1]);
  else
    boardAdded(words[1], words[2]);
}

void DriverQS::checkTube(std::uint16_t handle, const std::uint16_t* words, std::size_t n) {
  if (checkTubes_[handle].feed(words, n))
    writeLog(formatLog("Check Tube errors = %d", checkTubes_[handle].errors()));
  checkTubeLogs_.get(handle).write(wordsToHex({}, words, n) + "\r\n");
}

void DriverQS::boardAdded(std::uint16_t handle, std::uint16_t lineCount) {
  if (board(handle) != nullptr) return;
  if (handle >= kMaxBoardHandle) {
    writeLog(formatLog("Error Board handle 0x%04X out of range, board not registered", handle));
    return;
  }
  boards_[handle] = std::make_unique<Board>(this, handle, lineCount);
  for (int group = 0; group < lineCount / 4; ++group) {
    Hold hold(commandLock());
    appendControl(handle, static_cast<std::uint16_t>(4 * group), 1);
    sendCommands();
  }
}

void DriverQS::boardRemoved(std::uint16_t handle) {
  auto found = boards_.find(handle);
  if (found == boards_.end()) return;
  boards_.erase(found);
  checkTubes_.erase(handle);
}
