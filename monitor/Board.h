// One board that the stream reported, with the line groups that its set-up records declared:
// each group has the protocol decoder chosen by its code, and each channel a call state machine
// with its chain. The packet router hands every line packet to the decoder of its line.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DriverInterfaces.h"
#include "LineChannel.h"
#include "protocols/IProtocol.h"

struct LineEntry {
  std::uint16_t line = 0;  // the group's first line
  int channels = 0;
  std::uint8_t protocolCode = 0;
  // Declared before the decoder, so that the decoder goes first.
  std::vector<LineChannel> connections;
  // None while the protocol's decoder is not built: the group's packets are dropped.
  std::unique_ptr<IProtocol> protocol;
  int mappedLines = 0;  // lines of the board that still lead here
};

class Board {
 public:
  // owner receives the line commands of the event chains; it may be null.
  Board(IDriverWrite* owner, std::uint16_t handle, std::uint16_t lineCount);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // Sets up 4 / channelsPerLine line groups from firstLine on; 0 channels sets up nothing.
  void createLines(std::uint16_t firstLine, int channelsPerLine, std::uint8_t protocolCode);
  // One group; none when the code is unsupported (then nothing is registered).
  std::unique_ptr<LineEntry> createLine(int channels, int line, std::uint8_t protocolCode);
  // One line packet: words from w4 of its record (subtype, header, packet words), n of them.
  // The packet words are put in byte order in place.
  void routePacket(std::uint16_t line, std::uint16_t* words, int n);

  std::uint16_t handle() const { return handle_; }
  std::uint16_t lineCount() const { return lineCount_; }
  const std::string& name() const { return name_; }
  IDriverWrite* owner() const { return owner_; }
  const LineEntry* lineEntry(int line) const;
  std::size_t entryCount() const { return entries_.size(); }

 private:
  void addEntry(std::unique_ptr<LineEntry> entry);
  // Writes the calls still open on the entry's channels, then destroys it.
  void release(std::unique_ptr<LineEntry> entry);

  std::string name_;
  IDriverWrite* owner_;
  std::uint16_t handle_;
  std::uint16_t lineCount_;
  std::vector<std::unique_ptr<LineEntry>> entries_;
  std::map<int, LineEntry*> lines_;
};
