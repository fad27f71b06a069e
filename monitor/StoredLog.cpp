#include "StoredLog.h"

#include <cstring>

#include "StreamFraming.h"

namespace {

constexpr std::size_t kSlot = 7;
constexpr std::size_t kStampLength = 23;  // "YYYY.MM.DD hh:mm:ss.mmm"
constexpr std::size_t kDriverWordsAt = 8;
constexpr std::size_t kBlock = 1024 * 1024;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool digits(std::string_view text, std::size_t at, std::size_t count, std::uint16_t& value) {
  unsigned v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + static_cast<unsigned>(text[i] - '0');
  }
  value = static_cast<std::uint16_t>(v);
  return true;
}

// Checks the words against the length the record's head gives.
bool wholeRecord(const std::vector<std::uint16_t>& words, std::string& problem) {
  std::size_t head = streamHeadWords(words[0]);
  if (head == 0) {
    problem = "the record's tag is not one the stream carries";
    return false;
  }
  if (words.size() < head) {
    problem = "the record is shorter than its head";
    return false;
  }
  std::size_t length = streamRecordWords(words.data());
  if (length != words.size()) {
    problem = "the line has " + std::to_string(words.size()) + " words, its record " + std::to_string(length);
    return false;
  }
  return true;
}

StoredLine recordLine(std::string_view text, std::vector<std::uint16_t>& words, StoredLine line) {
  std::size_t badSlot = 0;
  if (!parseLogWords(text, words, badSlot)) {
    line.kind = StoredLineKind::Malformed;
    line.problem = "word " + std::to_string(badSlot + 1) + " does not read as 0xXXXX";
    return line;
  }
  if (words.empty()) {
    line.kind = StoredLineKind::NoWords;
    return line;
  }
  if (!wholeRecord(words, line.problem)) {
    line.kind = StoredLineKind::Malformed;
    return line;
  }
  line.kind = StoredLineKind::Record;
  return line;
}

}  // namespace

bool parseStoredStamp(std::string_view text, StoredStamp& s) {
  if (text.size() < kStampLength) return false;
  if (text[4] != '.' || text[7] != '.' || text[10] != ' ' || text[13] != ':' || text[16] != ':' || text[19] != '.')
    return false;
  StoredStamp t;
  if (!digits(text, 0, 4, t.year) || !digits(text, 5, 2, t.month) || !digits(text, 8, 2, t.day) ||
      !digits(text, 11, 2, t.hour) || !digits(text, 14, 2, t.minute) || !digits(text, 17, 2, t.second) ||
      !digits(text, 20, 3, t.milliseconds))
    return false;
  if (t.year == 0 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
      t.second > 59)
    return false;
  s = t;
  return true;
}

bool parseLogWords(std::string_view text, std::vector<std::uint16_t>& words, std::size_t& badSlot) {
  std::size_t count = text.size() / kSlot;
  words.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const char* slot = text.data() + i * kSlot;
    int d0 = hexValue(slot[2]), d1 = hexValue(slot[3]), d2 = hexValue(slot[4]), d3 = hexValue(slot[5]);
    if (slot[0] != '0' || (slot[1] != 'x' && slot[1] != 'X') || (d0 | d1 | d2 | d3) < 0 || slot[6] != ' ') {
      badSlot = i;
      words.clear();
      return false;
    }
    words[i] = static_cast<std::uint16_t>((d0 << 12) | (d1 << 8) | (d2 << 4) | d3);
  }
  return true;
}

StoredLine parseStoredLine(std::string_view text, std::vector<std::uint16_t>& words) {
  words.clear();
  StoredLine line;
  if (text.find("driver:") != std::string_view::npos)
    return recordLine(text.size() > kDriverWordsAt ? text.substr(kDriverWordsAt) : std::string_view{}, words, line);
  if (text.find("to") != std::string_view::npos) {
    line.kind = StoredLineKind::Command;
    return line;
  }
  std::size_t first = text.find("0x");
  if (first == std::string_view::npos) return line;
  if (!parseStoredStamp(text, line.stamp)) {
    line.kind = StoredLineKind::Malformed;
    line.problem = "the line does not start with a time stamp";
    return line;
  }
  line.stamped = true;
  return recordLine(text.substr(first), words, line);
}

StoredLogReader::StoredLogReader(std::FILE* file)
    : file_(file), capacity_(kMaxLine + kBlock), buffer_(new char[capacity_]) {}

bool StoredLogReader::fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  std::size_t room = capacity_ - end_;
  std::size_t got = room > 0 ? std::fread(buffer_.get() + end_, 1, room, file_) : 0;
  if (got == 0) {
    eof_ = true;
    return false;
  }
  end_ += got;
  bytesRead_ += got;
  return true;
}

bool StoredLogReader::next(std::string_view& line, bool& overlong) {
  for (;;) {
    const char* from = buffer_.get() + begin_ + scanned_;
    const void* found = std::memchr(from, '\n', end_ - begin_ - scanned_);
    if (found != nullptr) {
      std::size_t length = static_cast<std::size_t>(static_cast<const char*>(found) - (buffer_.get() + begin_));
      take(length, length + 1, line, overlong);
      return true;
    }
    scanned_ = end_ - begin_;
    if (scanned_ > kMaxLine) {  // keep nothing of a line that can no longer be used
      skipping_ = true;
      begin_ = end_;
      scanned_ = 0;
    }
    if (!fill()) break;
  }
  if (begin_ == end_ && !skipping_) return false;
  take(end_ - begin_, end_ - begin_, line, overlong);  // the last line, without a line end
  return true;
}

void StoredLogReader::take(std::size_t length, std::size_t used, std::string_view& line, bool& overlong) {
  std::size_t start = begin_;
  begin_ += used;
  scanned_ = 0;
  ++lineNumber_;
  overlong = skipping_ || length > kMaxLine;
  skipping_ = false;
  while (length > 0 && buffer_[start + length - 1] == '\r') --length;
  line = overlong ? std::string_view{} : std::string_view(buffer_.get() + start, length);
}
