// Stored "Driver" logs read back: one text line per stream record,
//   "YYYY.MM.DD hh:mm:ss.mmm" + "    " (a record read) or " to " (a command sent) + "0x%04X " per word,
// and older lines that carry "driver:" and their words from the ninth character on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The fields of a line's time stamp.
struct StoredStamp {
  std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
};

enum class StoredLineKind {
  Record,     // words of one whole stream record, to be replayed
  Command,    // a command line: not replayed (the decoders make the commands again)
  NoWords,    // nothing to replay
  Malformed,  // refused: see problem
};

struct StoredLine {
  StoredLineKind kind = StoredLineKind::NoWords;
  bool stamped = false;  // the line's stamp is to become the replay clock
  StoredStamp stamp;
  std::string problem;
};

// The stamp at the start of text, in the long format with every field in range; false when it
// does not read.
bool parseStoredStamp(std::string_view text, StoredStamp& stamp);

// Words of "0x%04X " slots: text.size() / 7 of them, slot i at 7 * i. False, with the index of
// the first slot that does not read, when one does not.
bool parseLogWords(std::string_view text, std::vector<std::uint16_t>& words, std::size_t& badSlot);

// One line (without its line end); the record's words go to words.
StoredLine parseStoredLine(std::string_view line, std::vector<std::uint16_t>& words);

// Lines of a stored log, read in large blocks. Line ends are "\n" or "\r\n"; a line longer
// than kMaxLine is passed over whole and reported as overlong.
class StoredLogReader {
 public:
  // The longest line of a stream record (65539 words), with room to spare.
  static constexpr std::size_t kMaxLine = 512 * 1024;

  explicit StoredLogReader(std::FILE* file);

  // The next line; false at the end of the file. An overlong line gives an empty view.
  bool next(std::string_view& line, bool& overlong);
  std::size_t lineNumber() const { return lineNumber_; }
  std::size_t bytesRead() const { return bytesRead_; }

 private:
  bool fill();
  // The line of length bytes at the read position; used bytes (its line end too) are taken.
  void take(std::size_t length, std::size_t used, std::string_view& line, bool& overlong);

  std::FILE* file_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;  // left uninitialised: only what was read is looked at
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t scanned_ = 0;  // bytes from begin_ known to hold no line end
  bool eof_ = false;
  bool skipping_ = false;  // inside an overlong line
  std::size_t lineNumber_ = 0;
  std::size_t bytesRead_ = 0;
};
