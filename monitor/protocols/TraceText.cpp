#include "TraceText.h"

std::string traceText(std::string_view wire) {
  std::string text(wire);
  for (char& c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return text;
}
