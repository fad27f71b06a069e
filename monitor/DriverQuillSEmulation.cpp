#include "DriverQuillSEmulation.h"

#include <stdexcept>

#include "CPipes/PipeError.h"
#include "LogerISDNM.h"
#include "PipeMessage.h"

DriverQuillSEmulation::DriverQuillSEmulation(bool pipeMode) : pipeMode_(pipeMode) {}

DriverQuillSEmulation::~DriverQuillSEmulation() { endReplay(); }

bool DriverQuillSEmulation::connect(const char* pipeName) {
  client_ = std::make_unique<PipeClient>();
  return client_->connect(pipeName);
}

void DriverQuillSEmulation::endReplay() {
  releaseBoards();
  client_.reset();
}

void DriverQuillSEmulation::sendCommands() {
  Hold hold(commandLock());
  if (commands_.empty()) return;
  if (!pipeMode_) {
    writeLog(formatLog("%s", wordsToHex("Emulation -> ", commands_.data(), commands_.words()).c_str()));
    commands_.clear();
    return;
  }
  writeToPipe();
}

// Whole records, as many as fit in one pipe message, a message at a time. The buffer is
// emptied whatever happens.
void DriverQuillSEmulation::writeToPipe() {
  const std::uint16_t* words = commands_.data();
  std::size_t count = commands_.words();
  std::size_t pos = 0;
  bool written = true;
  while (pos < count && written) {
    std::size_t take = commandRecordsWithin(words + pos, count - pos, kMaxPipeMessageBytes / 2);
    if (take == 0) {
      commands_.clear();
      writeLog(formatLog("ERROR Emulation: %u command words do not make records of a pipe message, not sent",
                         static_cast<unsigned>(count - pos)));
      return;
    }
    written = client_ != nullptr && client_->write(words + pos, take * 2);
    pos += take;
  }
  commands_.clear();
  if (!written) throw makePipeWriteError();
}

void DriverQuillSEmulation::sendToLines(std::uint16_t handle, std::uint16_t lineCount, std::uint16_t word) {
  Hold hold(commandLock());
  for (std::uint16_t line = 0; line < lineCount; ++line) appendCommand(handle, line, &word, 1, true);
  sendCommands();
}

void DriverQuillSEmulation::boardAdded(std::uint16_t handle, std::uint16_t lineCount) {
  if (board(handle) != nullptr) return;
  DriverQS::boardAdded(handle, lineCount);
  if (pipeMode_ && board(handle) != nullptr) sendToLines(handle, lineCount, kLineAttach);
}

void DriverQuillSEmulation::boardRemoved(std::uint16_t handle) {
  if (pipeMode_) {
    Board* removed = board(handle);
    // The dispatch reports this as an unknown error, and nothing is removed.
    if (removed == nullptr) throw std::invalid_argument("board not registered");
    try {
      sendToLines(handle, removed->lineCount(), kLineDetach);
    } catch (...) {
      DriverQS::boardRemoved(handle);  // the board goes even when its lines could not be told
      throw;
    }
  }
  DriverQS::boardRemoved(handle);
}
