// Bytes from the wire shown in a trace annotation or a main-log line: a control byte would end
// or forge the line and a NUL would cut it, so each becomes '?'.
#pragma once

#include <string>
#include <string_view>

std::string traceText(std::string_view wire);

// A main-log line showing text from the wire: format holds one "%s", for the text.
void logWireText(const char* format, std::string_view wire);
