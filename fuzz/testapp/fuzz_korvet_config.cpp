// Any bytes as a record of Korvet.cfg: after the repair every text field is
// terminated within its array and a second check repairs nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <CTConfig.h>
#include <CTText.h>

namespace {

template <typename Record>
void Check(const std::uint8_t* data, std::size_t size, DWORD section, DWORD index, void (*texts)(const Record&)) {
  // A heap block of exactly the record's size, so that a sanitizer can catch an access beyond it.
  auto record = std::make_unique<Record>();
  std::memset(record.get(), 0, sizeof(Record));
  // A short input leaves the rest of the record zero; a long one is cut to the record.
  std::memcpy(record.get(), data, std::min(size, sizeof(Record)));
  CTConfig config(u"/nonexistent/Korvet.cfg");
  config.dwCheckData(record.get(), section, index);
  // The first call may repair anything; the second must return 0, or the repair did not settle.
  if (config.dwCheckData(record.get(), section, index) != 0) std::abort();
  if (texts) texts(*record);
}

// Beyond termination, the record file name must not be empty after the repair.
void LineTexts(const TLineCfg& l) {
  if (!blIsStringTerminated(l.wszDialNumber, 128) || !blIsStringTerminated(l.wszOriginator, 128) ||
      !blIsStringTerminated(l.wszPlayFile, 256) || !blIsStringTerminated(l.wszRecordFile, 256) ||
      !blIsStringTerminated(l.wszUserName, 16) || l.wszRecordFile[0] == 0) {
    std::abort();
  }
}

void BoardTexts(const TBoardCfg& b) {
  if (!blIsStringTerminated(b.szLoaderFile, 256) || !blIsStringTerminated(b.szIsdnmFile, 256) || b.szLoaderFile[0] == 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Index and section come from the same byte: 0x1B gives index 11 and the line section, as 27 %
  // 16 = 11 and 27 % 4 = 3.
  DWORD index = data[0] % 16;
  switch (data[0] % 4) {
    case 0: Check<TWindowCfg>(data + 1, size - 1, CFG_SECTION_WINDOW, 0, nullptr); break;
    case 1: Check<TDriverCfg>(data + 1, size - 1, CFG_SECTION_DRIVER, 0, nullptr); break;
    case 2: Check<TBoardCfg>(data + 1, size - 1, CFG_SECTION_BOARD, index, BoardTexts); break;
    default: Check<TLineCfg>(data + 1, size - 1, CFG_SECTION_LINE, index, LineTexts); break;
  }
  return 0;
}
