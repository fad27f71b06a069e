// A commands-pipe message as a client sends it: accepted only when it is whole command records
// of at most 1024 bytes; the replay's split of a command buffer never cuts a record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "PipeMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PipeMessageCheck check = checkPipeMessage(data, size);
  std::vector<std::uint16_t> words(size / 2);
  if (!words.empty()) std::memcpy(words.data(), data, words.size() * 2);
  if (check.ok) {
    if (size == 0 || size > kMaxPipeMessageBytes || size % 2 != 0 || check.records == 0) std::abort();
    std::size_t pos = 0;
    for (std::size_t i = 0; i < check.records; ++i) {
      if (words[pos] != 0xCC00 && words[pos] != 0xCC01) std::abort();
      pos += 4u + words[pos + 3];
    }
    if (pos != words.size()) std::abort();
    if (commandRecordsWithin(words.data(), words.size(), kMaxPipeMessageBytes / 2) != words.size()) std::abort();
  } else if (check.problem.empty()) {
    std::abort();
  }
  std::size_t pos = 0;
  while (pos < words.size()) {
    std::size_t take = commandRecordsWithin(words.data() + pos, words.size() - pos, kMaxPipeMessageBytes / 2);
    if (take == 0) break;
    if (take > kMaxPipeMessageBytes / 2 || take > words.size() - pos) std::abort();
    if (!checkPipeMessage(words.data() + pos, take * 2).ok) {
      // Whole records within a message pass the check unless one has no command words.
      bool empty = false;
      for (std::size_t at = pos; at < pos + take; at += 4u + words[at + 3]) empty = empty || words[at + 3] == 0;
      if (!empty) std::abort();
    }
    pos += take;
  }
  return 0;
}
