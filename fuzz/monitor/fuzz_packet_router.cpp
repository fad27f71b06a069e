// Random stream records through the driver adapter's dispatch and the packet router to decoders
// over the decoder base: boards come and go, line groups are set up again and again, packets of
// any size and direction arrive. No crash, the registry stays bounded, and once every board is
// gone no DECT connection is left in the table.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DriverQS.h"
#include "IniSettings.h"
#include "LogerISDNM.h"
#include "ProbeProtocol.h"
#include "protocols/BaseProtocolDect6.h"
#include "protocols/DectHandsetTable.h"

namespace {

// Stands in for a decoder over the DECT base. A non-empty packet from the set rings one of three
// calls, picked by its first byte, and that gives the factor 3 in the table bound of check().
class DectProbe final : public BaseProtocolDect6 {
 public:
  DectProbe() : BaseProtocolDect6("DectProbe") {}
  void onAtsPacket(const std::uint8_t* data, int len) override { trace("ATS ", data, len); }
  void onTaPacket(const std::uint8_t* data, int len) override {
    if (len > 0) call(data[0] % 3).ring();
    trace("TA  ", data, len);
  }
};

class FuzzDriver final : public DriverQS {
 public:
  // The boards go while this object is still a FuzzDriver; in the base destructor a virtual call
  // such as sendCommands() would no longer reach the override below.
  ~FuzzDriver() override { releaseBoards(); }
  // Throws the queued commands away under the command lock, so that nothing is sent and the queue
  // does not grow.
  void sendCommands() override {
    Hold hold(commandLock());
    commands_.clear();
  }
  void feed(std::vector<std::uint16_t>& record) { tryProcess(record.data(), static_cast<int>(record.size())); }
};

constexpr std::uint8_t kCodes[] = {talvik_test::ProbeProtocol::kCode, 0xE4, 0x60, 0x90};
constexpr std::uint16_t kBoards = 4;

struct Process {
  Process() {
    char folder[] = "/tmp/talvik-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    setenv("TALVIK_LOG_DIR", folder, 1);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  }
  IniSettings settings;  // no Config.ini: logging stays off
  LogerISDNM logger;
  DectHandsetTable dect;
  ScopedProtocolKind probe{talvik_test::ProbeProtocol::kind()};
  ScopedProtocolKind dectProbe{{0xE4, "DectProbe", makeProtocol<DectProbe>}};
};

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  // Past the end it yields 0, so an input cut short still builds a complete record.
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t word() { return static_cast<std::uint16_t>(byte() << 8 | byte()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The bounds follow from the input. A first line is one byte and a group set reaches at most three
// lines further, so lines run from 0 to 258. Each entry keeps at least one line, hence at most 259
// entries a board, and 4 * 259 * 3 = 3108 calls in the DECT table.
void check(FuzzDriver& driver) {
  for (std::uint16_t handle = 0; handle < kBoards; ++handle) {
    Board* board = driver.board(handle);
    if (board != nullptr && board->entryCount() > 256 + 3) std::abort();
  }
  if (processDectTable()->size() > kBoards * (256 + 3) * 3) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Process process;
  FuzzDriver driver;
  Input in(data, size);
  while (in.more()) {
    std::uint8_t op = in.byte();
    auto handle = static_cast<std::uint16_t>(in.byte() % kBoards);
    std::vector<std::uint16_t> record;
    switch (op % 4) {
      case 0:
        record = {0xEC00, handle, in.byte(), 0};
        break;
      case 1:
        record = {0xEC00, handle, 0xFFFF, 0};
        break;
      case 2: {
        std::uint16_t line = in.byte();
        std::uint8_t channels = in.byte() % 6;
        std::uint8_t code = kCodes[in.byte() % std::size(kCodes)];
        // The fourth word counts the words after it. The last one packs channels above code: 2
        // channels of 0xE4 give 0x02E4.
        record = {0xDC00, handle, line, 2, 0x1111, static_cast<std::uint16_t>(channels << 8 | code)};
        break;
      }
      default: {
        std::uint16_t line = in.byte();
        std::uint16_t header = in.word();
        std::size_t words = in.byte() % 80;
        // The header is drawn apart from the word count, so its length byte may claim more bytes
        // than the record carries.
        record = {0xDC00, handle, line, static_cast<std::uint16_t>(words + 2), 0x1002, header};
        for (std::size_t i = 0; i < words; ++i) record.push_back(in.word());
        break;
      }
    }
    driver.feed(record);
    check(driver);
  }
  // Every handle is removed while the driver still lives, because the table outlasts this input
  // and the next one must start with it empty.
  for (std::uint16_t handle = 0; handle < kBoards; ++handle) driver.boardRemoved(handle);
  if (processDectTable()->size() != 0) std::abort();
  return 0;
}
