// The library's assertion report, raised by decoders whose guard words are damaged. It never
// ends the client process and never waits for a user: it logs the report and hands it to a
// replaceable hook, and the caller goes on.
#pragma once

#include <string>

// source: the reporting module's name (such as "ProtocolDefinity"); text: the report line.
using AssertionHook = void (*)(const char* source, int line, const std::string& text);

// "\nASSERT(0) with 'source(line)' ", cut to 255 characters.
std::string assertionText(const char* source, int line);

// Writes "Talvik Assertion Failed" with the report text to the main log, then calls the hook.
void assertionFailed(int line, const char* source);

// Installs a hook (none: the report is only logged); returns the one it replaces.
AssertionHook setAssertionHook(AssertionHook hook);
