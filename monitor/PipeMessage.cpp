#include "PipeMessage.h"

#include <cstdio>
#include <cstring>

#include "StreamRecords.h"

namespace {

constexpr std::size_t kHeadWords = 4;

bool isCommandTag(std::uint16_t tag) { return tag == ISDN_STREAM_CONTROL || tag == ISDN_STREAM_LINE_CMD; }

std::string describe(const char* format, std::size_t a, unsigned b = 0) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace

PipeMessageCheck checkPipeMessage(const void* bytes, std::size_t size) {
  PipeMessageCheck check;
  if (size == 0) {
    check.problem = "empty message";
    return check;
  }
  if (size > kMaxPipeMessageBytes) {
    check.problem = describe("longer than %zu bytes", kMaxPipeMessageBytes);
    return check;
  }
  if (size % 2 != 0) {
    check.problem = "odd byte count";
    return check;
  }
  std::uint16_t words[kMaxPipeMessageBytes / 2];
  std::memcpy(words, bytes, size);
  std::size_t count = size / 2;
  std::size_t pos = 0;
  while (pos < count) {
    std::size_t record = check.records + 1;
    if (count - pos < kHeadWords) {
      check.problem = describe("record %zu is cut short in its head", record);
      return check;
    }
    if (!isCommandTag(words[pos])) {
      check.problem = describe("record %zu has the tag 0x%04X, not a command record", record, words[pos]);
      return check;
    }
    std::size_t length = kHeadWords + words[pos + 3];
    if (words[pos + 3] == 0) {
      check.problem = describe("record %zu has no command words", record);
      return check;
    }
    if (length > count - pos) {
      check.problem = describe("record %zu runs past the end of the message", record);
      return check;
    }
    pos += length;
    ++check.records;
  }
  check.ok = true;
  return check;
}

std::size_t commandRecordsWithin(const std::uint16_t* words, std::size_t count, std::size_t maxWords) {
  std::size_t pos = 0;
  while (pos + kHeadWords <= count && isCommandTag(words[pos])) {
    std::size_t length = kHeadWords + words[pos + 3];
    if (length > count - pos || pos + length > maxWords) break;
    pos += length;
  }
  return pos;
}
