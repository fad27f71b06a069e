// Config.ini text of any bytes: lines stay inside the text and no token is empty or holds a blank.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ConfigText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::string_view line : splitConfigLines(text))
    if (line.data() < text.data() || line.data() + line.size() > text.data() + text.size()) std::abort();
  ConfigValues values = parseConfigText(text);
  if (values.aonSkip)
    for (const std::string& token : *values.aonSkip)
      if (token.empty() || token.find_first_of(" \t\r\n") != std::string::npos) std::abort();
  return 0;
}
