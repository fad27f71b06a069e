#include "GuardWords.h"

#include <string>

#include "Assertion.h"
#include "LogerISDNM.h"

bool checkGuardWords(std::initializer_list<std::uint32_t> words, const GuardReport& report) {
  bool intact = true;
  for (std::uint32_t word : words) intact = intact && word == kGuardWord;
  if (intact) return true;
  std::string prefix = report.prefixed ? std::string(report.source) + ": " : std::string();
  writeLog(formatLog("%sFATAL ERROR!", prefix.c_str()));
  int index = 1;
  for (std::uint32_t word : words)
    writeLog(formatLog("%sCHECK_WORD_%d = 0x%08x!", prefix.c_str(), index++, static_cast<unsigned>(word)));
  assertionFailed(report.line, report.source);
  return false;
}
