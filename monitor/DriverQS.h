// The adapter to a board driver's ISDN stream. Read side: logs every framed record and
// dispatches it by tag and subtype (driver text, board data, board added or removed). Write
// side: builds command records in the command buffer and sends them (sendCommands).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

#include "Board.h"
#include "CheckTube.h"
#include "CommandBuffer.h"
#include "DriverInterfaces.h"
#include "LogFileWriter.h"

class DriverQS : public IDriverWrite, public IDriverRead {
 public:
  // Board handles at or above this are not boards: no registry entry, no per-board files.
  static constexpr std::uint32_t kMaxBoardHandle = 256;

  DriverQS();
  ~DriverQS() override;
  DriverQS(const DriverQS&) = delete;
  DriverQS& operator=(const DriverQS&) = delete;

  void tryProcess(std::uint16_t* words, int nWords) override;

  int appendRaw(const void* bytes, int nBytes) override;
  bool appendCommand(std::uint16_t handle, std::uint16_t line, const std::uint16_t* words, int count,
                     bool isControl) override;
  void sendDataCommand(int type, const std::uint8_t* bytes, std::uint16_t len, std::uint16_t handle,
                       std::uint16_t line) override;
  void sendCharCommand(int type, std::uint8_t ch, std::uint16_t handle, std::uint16_t line) override;
  void sendEventCommand(int type, std::uint16_t handle, std::uint16_t line) override;
  void boardRemoved(std::uint16_t handle) override;
  void boardAdded(std::uint16_t handle, std::uint16_t lineCount) override;

  Board* board(std::uint16_t handle) const;
  std::size_t boardCount() const { return boards_.size(); }
  // Held for each append-and-send sequence, and by the commands pipe around its forwarding.
  CriticalSection& commandLock() { return commands_.lock(); }

 protected:
  void process(std::uint16_t* words, int nWords);
  // One "Driver" line and one "QuillS_D" line of the record's board; direction "    " or " to ".
  void logMessage(const std::uint16_t* words, std::size_t nWords, std::string_view direction);
  void releaseBoards();

  CommandBuffer commands_;

 private:
  void dispatch(std::uint16_t* words, int nWords);
  void processText(const std::uint16_t* words, int nWords);
  void processData(std::uint16_t* words, int nWords);
  void processBoardState(const std::uint16_t* words, int nWords);
  void checkTube(std::uint16_t handle, const std::uint16_t* words, std::size_t n);
  bool appendLine(std::uint16_t handle, std::uint16_t line, std::uint16_t word);
  bool appendControl(std::uint16_t handle, std::uint16_t line, std::uint16_t word);

  std::map<std::uint16_t, std::unique_ptr<Board>> boards_;
  LogFileWriter driverText_;
  LogFileWriter driverLog_;
  LogFileSet boardLogs_;
  LogFileSet checkTubeLogs_;
  LogFileSet rawLogs_;
  std::map<std::uint16_t, CheckTube> checkTubes_;
};
