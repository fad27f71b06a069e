// Message boxes with the program's string-table texts, and the board error log.
//
// A message text is formatted by a checked formatter: each conversion takes the
// next argument only when its kind fits (a number for %d %u %x %X %c, a text for
// %s); a conversion without a fitting argument is shown as written, so a text
// and its arguments that disagree never reach undefined behaviour.
#pragma once

#include <span>
#include <string>
#include <type_traits>

#include <gantrel.h>
#include <windows.h>

class CTQuillMBoard;

// Kinds of iShowMessage.
enum TMessageKind : DWORD {
  MSG_INFORMATION = 0,
  MSG_ERROR = 1,
  MSG_QUESTION = 2,  // Yes/No; compare the answer with IDYES
  MSG_INFORMATION_ICON = 3,
  MSG_WARNING = 4,
};

class CTMessageArg {
 public:
  template <typename T>
    requires std::is_integral_v<T> || std::is_enum_v<T>
  CTMessageArg(T value) : m_blText(false), m_llValue(static_cast<long long>(value)) {}
  CTMessageArg(const WCHAR* pwszText) : m_blText(true), m_Text(pwszText ? pwszText : u"") {}
  CTMessageArg(const std::u16string& text) : m_blText(true), m_Text(text) {}
  CTMessageArg(const char* pszText);  // UTF-8

  BOOL blIsText() const { return m_blText; }
  long long llGetValue() const { return m_llValue; }
  const std::u16string& GetText() const { return m_Text; }

 private:
  bool m_blText;
  long long m_llValue = 0;
  std::u16string m_Text;
};

// Formats a printf-style text (%d %i %u %x %X %c %s %%, flags, width, precision,
// h/l/ll) with checked arguments; at most cchMax characters.
std::u16string FormatMessageText(const WCHAR* pwszFormat, std::span<const CTMessageArg> args, size_t cchMax = 255);

// The message box text of a message: the string-table text formatted, "%s. %s"
// with the caption, and for message 97 the sentence of its code. Empty when the
// string table has no such message.
std::u16string ComposeMessage(HINSTANCE hInstance, const WCHAR* pwszCaption, DWORD dwMessageId,
                              std::span<const CTMessageArg> args);

int iShowMessageV(HWND hOwner, HINSTANCE hInstance, const WCHAR* pwszCaption, DWORD dwKind, DWORD dwMessageId,
                  std::span<const CTMessageArg> args);

template <typename... TArgs>
int iShowMessage(HWND hOwner, HINSTANCE hInstance, const WCHAR* pwszCaption, DWORD dwKind, DWORD dwMessageId,
                 const TArgs&... args) {
  const CTMessageArg list[] = {CTMessageArg(args)..., CTMessageArg(0)};
  return iShowMessageV(hOwner, hInstance, pwszCaption, dwKind, dwMessageId, std::span(list, sizeof...(TArgs)));
}

// Writes the board's report to "GlobalError.log" in the program's folder; 0.
DWORD dwWriteErrorLog(CTQuillMBoard* pBoard, DWORD dwError);
