/*
 * Formats the report into a fixed buffer that cuts long text, logs it, then calls the hook held in
 * one atomic pointer.
 */
#include "Assertion.h"

#include <atomic>
#include <cstdio>

#include "LogerISDNM.h"

namespace {

constexpr std::size_t kMaxText = 255;

std::atomic<AssertionHook> gHook{nullptr};

}  // namespace

std::string assertionText(const char* source, int line) {
  char text[kMaxText + 1];
  std::snprintf(text, sizeof text, "\nASSERT(%s) with '%s(%d)' ", "0", source != nullptr ? source : "", line);
  return text;
}

void assertionFailed(int line, const char* source) {
  std::string text = assertionText(source, line);
  writeLog(formatLog("Talvik Assertion Failed%s", text.c_str()));
  // Loaded once, so that a hook removed meanwhile cannot turn the tested pointer null.
  AssertionHook hook = gHook.load();
  if (hook != nullptr) hook(source != nullptr ? source : "", line, text);
}

AssertionHook setAssertionHook(AssertionHook hook) { return gHook.exchange(hook); }
