// One board that the stream reported, with the line groups that its set-up records declared.
// Lines are served by the protocol decoders of the registry; a line without one drops its packets.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DriverQS;

struct LineEntry {
  std::uint16_t line = 0;
  int channels = 0;
  std::uint8_t protocolCode = 0;
};

class Board {
 public:
  Board(DriverQS* owner, std::uint16_t handle, std::uint16_t lineCount);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // Sets up 4 / channelsPerLine line groups from firstLine on.
  void createLines(std::uint16_t firstLine, int channelsPerLine, std::uint8_t protocolCode);
  // One line packet: words from w4 of its record (subtype, header, packet bytes), n of them.
  void routePacket(std::uint16_t line, std::uint16_t* words, int n);

  std::uint16_t handle() const { return handle_; }
  std::uint16_t lineCount() const { return lineCount_; }
  const std::string& name() const { return name_; }
  DriverQS* owner() const { return owner_; }
  const LineEntry* lineEntry(int line) const;

 private:
  std::string name_;
  DriverQS* owner_;
  std::uint16_t handle_;
  std::uint16_t lineCount_;
  std::vector<std::unique_ptr<LineEntry>> entries_;
  std::map<int, LineEntry*> lines_;
};
