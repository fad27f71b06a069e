// Fuzz target of the driver's bounded formatter and of LogPrintf: format strings built from
// the input, with arguments of a fixed set of types that match their conversions. Checks
// that output stays within the buffer, is terminated, and that a log line never exceeds
// 1024 bytes with its NUL.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "monitor_log.h"
#include "text_format.h"

namespace {

// The argument list every call passes, in this order; a conversion in the format takes the
// next slot and must be of the slot's kind.
enum class Slot { Int, UInt, U64, Str };
constexpr Slot kSlots[] = {Slot::Int, Slot::UInt, Slot::U64, Slot::Str, Slot::Int, Slot::Str,
                           Slot::U64, Slot::UInt, Slot::Int, Slot::Str, Slot::U64, Slot::UInt};
constexpr size_t kSlotCount = sizeof(kSlots) / sizeof(kSlots[0]);

const std::string kLongString(300, 'S');
const char* const kStrings[] = {"", "short", "with %d and %s inside", kLongString.c_str(), nullptr};

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint64_t Word(size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value = value << 8 | Byte();
    return value;
  }
  bool More() const { return at < size; }
};

char ConversionFor(Slot slot, uint8_t choice) {
  switch (slot) {
    case Slot::Int: return "dc"[choice % 2];
    case Slot::UInt: return "uxX"[choice % 3];
    case Slot::U64: return 'p';
    case Slot::Str: return 's';
  }
  return 'd';
}

// A format string whose conversions consume the slots in order.
std::string BuildFormat(Input& in) {
  std::string format;
  size_t slot = 0;
  while (in.More() && format.size() < 1500) {
    const uint8_t b = in.Byte();
    switch (b % 8) {
      case 0:
        if (slot < kSlotCount) {
          format += '%';
          for (uint8_t digits = in.Byte() % 4; digits > 0; --digits) format += static_cast<char>('0' + in.Byte() % 10);
          format += ConversionFor(kSlots[slot++], in.Byte());
        }
        break;
      case 1:
        format += "%%";
        break;
      case 2:
      case 3:
        // Conversions that take no argument, after a width of up to 4 digits (the fourth
        // digit is itself such a conversion).
        format += '%';
        for (uint8_t digits = in.Byte() % 5; digits > 0; --digits) format += '9';
        if (!in.More()) return format;  // a width at the very end
        format += "qwyzABZ!#"[in.Byte() % 9];
        break;
      default:
        format += static_cast<char>(b == '%' || b == 0 ? 'x' : b);
        break;
    }
  }
  return format;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::vector<std::string> g_lines;

void Capture(PVOID, PCSTR text) { g_lines.emplace_back(text); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const ULONG bufferSize = 1 + static_cast<ULONG>(in.Word(2) % 1100);
  int i0 = static_cast<int>(in.Word(4)), i4 = static_cast<int>(in.Word(4)), i8 = static_cast<int>(in.Word(4));
  unsigned u1 = static_cast<unsigned>(in.Word(4)), u7 = static_cast<unsigned>(in.Word(4)),
           u11 = static_cast<unsigned>(in.Word(4));
  ULONG64 p2 = in.Word(8), p6 = in.Word(8), p10 = in.Word(8);
  const char* s3 = kStrings[in.Byte() % 5];
  const char* s5 = kStrings[in.Byte() % 5];
  const char* s9 = kStrings[in.Byte() % 5];
  const std::string format = BuildFormat(in);

  std::vector<char> buffer(bufferSize);  // exactly the size given: ASan sees any overrun
  const ULONG length =
      dwFormatText(buffer.data(), bufferSize, format.c_str(), i0, u1, p2, s3, i4, s5, p6, u7, i8, s9, p10, u11);
  Check(length < bufferSize);
  Check(buffer[length] == '\0');
  Check(std::strlen(buffer.data()) == length);

  g_lines.clear();
  QuillMxSetLogSink(Capture, nullptr);
  LogPrintf(format.c_str(), i0, u1, p2, s3, i4, s5, p6, u7, i8, s9, p10, u11);
  QuillMxSetLogSink(nullptr, nullptr);
  Check(g_lines.size() == 1);
  Check(g_lines[0].size() + 1 <= 1024);
  return 0;
}
