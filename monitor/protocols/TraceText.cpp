#include "TraceText.h"

#include "LogerISDNM.h"

std::string traceText(std::string_view wire) {
  std::string text(wire);
  for (char& c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return text;
}

void logWireText(const char* format, std::string_view wire) { writeLog(formatLog(format, traceText(wire).c_str())); }
