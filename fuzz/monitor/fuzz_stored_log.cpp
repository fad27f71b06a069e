// A stored "Driver" log as the replay reads it: lines of any length and content. Every line that
// is handed on as a record is exactly one whole stream record; overlong lines are passed over.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "StoredLog.h"
#include "StreamFraming.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  StoredLogReader reader(file);
  std::vector<std::uint16_t> words;
  std::string_view text;
  bool overlong = false;
  std::size_t consumed = 0;
  while (reader.next(text, overlong)) {
    if (overlong && !text.empty()) std::abort();
    if (text.size() > StoredLogReader::kMaxLine) std::abort();
    consumed += text.size();
    StoredLine line = parseStoredLine(text, words);
    if (line.kind == StoredLineKind::Record) {
      if (words.empty() || streamHeadWords(words[0]) == 0 || words.size() < streamHeadWords(words[0])) std::abort();
      if (streamRecordWords(words.data()) != words.size()) std::abort();
    } else if (line.kind == StoredLineKind::Malformed && line.problem.empty()) {
      std::abort();
    }
  }
  std::fclose(file);
  if (consumed > size) std::abort();
  return 0;
}
