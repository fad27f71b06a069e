// The two sides of a driver adapter: command records going to the board driver, and framed
// stream records coming from it.
#pragma once

#include <cstdint>

class IDriverWrite {
 public:
  virtual void sendCommands() = 0;
  // Appends ready-made command records; returns the words taken (0 when refused).
  virtual int appendRaw(const void* bytes, int nBytes) = 0;
  // Appends {0xCC00 or 0xCC01, handle, line, count, words}; false when refused.
  virtual bool appendCommand(std::uint16_t handle, std::uint16_t line, const std::uint16_t* words, int count,
                             bool isControl) = 0;
  virtual void sendDataCommand(int type, const std::uint8_t* bytes, std::uint16_t len, std::uint16_t handle,
                               std::uint16_t line) = 0;
  virtual void sendCharCommand(int type, std::uint8_t ch, std::uint16_t handle, std::uint16_t line) = 0;
  virtual void sendEventCommand(int type, std::uint16_t handle, std::uint16_t line) = 0;
  virtual ~IDriverWrite() = default;
  virtual void boardRemoved(std::uint16_t handle) = 0;
  virtual void boardAdded(std::uint16_t handle, std::uint16_t lineCount) = 0;
};

class IDriverRead {
 public:
  // One framed record, in place in the read buffer (the packet router reorders payload bytes).
  virtual void tryProcess(std::uint16_t* words, int nWords) = 0;

 protected:
  ~IDriverRead() = default;
};
