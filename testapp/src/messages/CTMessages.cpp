// iShowMessage: string-table messages in message boxes.
#include <CTMessages.h>

#include <KorvetIds.h>

namespace {

// Turns a string-table id and its arguments into a message box. ComposeMessage loads the format,
// fills it in and adds the caption and, for a failed device request, a sentence explaining the
// code. iShowMessageV picks the title and icons by kind and shows the result. An empty composed
// text signals that the string could not be loaded.
#define MESSAGE_CHARS 256

// Sentences that explain the Win32 code of a failed DeviceIoControl (message 97).
struct TCodeSentence {
  DWORD dwCode;
  const char16_t* pwszSentence;
};

// The keys are Win32 error codes. A code without a row adds no sentence, and a new row needs no
// change elsewhere.
constexpr TCodeSentence kDeviceIoSentences[] = {
    {1, u" Неразрешенная операция для этой конфигурации платы."},
    {6, u" Неправильный дескриптор платы. Ошибка драйвера или программы."},
    {8, u" Ошибка распределения памяти драйвером."},
    {33, u" Линия заблокирована. В таком состоянии для динии нельзя вызывать эту функцию."},
    {50, u" Драйвер не поддерживает эту функцию. Это системная ошибка, вероятно некорректная версия драйвера."},
    {87, u" Некорректный параметр для функции драйвера.Ошибка драйвера или программы."},
    {122, u" Неправильный размер входного или выходного буфера при вызове функции драйвера."},
    {1813, u" Некорректный загрузчик для этой конфигурации платы."},
};

struct TKindStyle {
  DWORD dwTitleId;  // 0: no title
  UINT uType;
};

// An unknown kind still gets a plain OK box, with title id 0 for an empty title.
TKindStyle StyleOf(DWORD dwKind) {
  switch (dwKind) {
    case MSG_INFORMATION: return {IDS_TITLE_INFORMATION, MB_OK};
    case MSG_ERROR: return {IDS_TITLE_ERROR, MB_OK | MB_ICONERROR};
    case MSG_QUESTION: return {IDS_TITLE_CONFIRM, MB_YESNO | MB_ICONQUESTION};
    case MSG_INFORMATION_ICON: return {IDS_TITLE_INFORMATION, MB_OK | MB_ICONINFORMATION};
    case MSG_WARNING: return {IDS_TITLE_WARNING, MB_OK | MB_ICONWARNING};
    default: return {0, MB_OK};
  }
}

std::u16string LoadText(HINSTANCE hInstance, DWORD dwId) {
  WCHAR wszText[MESSAGE_CHARS];
  // LoadStringW cuts the text to 255 characters plus the terminator and returns 0 for a missing
  // string, which becomes an empty text here.
  int n = LoadStringW(hInstance, dwId, wszText, MESSAGE_CHARS);
  return std::u16string(wszText, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace

std::u16string ComposeMessage(HINSTANCE hInstance, const WCHAR* pwszCaption, DWORD dwMessageId,
                              std::span<const CTMessageArg> args) {
  std::u16string format = LoadText(hInstance, dwMessageId);
  if (format.empty()) return {};
  std::u16string text = FormatMessageText(format.c_str(), args, MESSAGE_CHARS - 1);
  // The caption is added after formatting, so a percent sign in it is not read as a conversion and
  // its length does not count towards the 255-character limit.
  if (pwszCaption) text = std::u16string(pwszCaption) + u". " + text;
  // The first argument has to be the numeric error code; a text there skips the lookup. Code 87,
  // for example, appends the sentence about an incorrect parameter.
  if (dwMessageId == IDS_DEVICE_IO_FAILED && !args.empty() && !args[0].blIsText()) {
    for (const TCodeSentence& entry : kDeviceIoSentences) {
      if (entry.dwCode == static_cast<DWORD>(args[0].llGetValue())) text += entry.pwszSentence;
    }
  }
  return text;
}

// Returns MessageBoxW's result, so MSG_QUESTION gives IDYES or IDNO.
int iShowMessageV(HWND hOwner, HINSTANCE hInstance, const WCHAR* pwszCaption, DWORD dwKind, DWORD dwMessageId,
                  std::span<const CTMessageArg> args) {
  std::u16string text = ComposeMessage(hInstance, pwszCaption, dwMessageId, args);
  // This text is built in, because the string table has just failed to supply one; dwKind is not
  // used here.
  if (text.empty()) return MessageBoxW(hOwner, u"Unable load resourse string", u"Error", MB_OK);
  TKindStyle style = StyleOf(dwKind);
  std::u16string title = style.dwTitleId ? LoadText(hInstance, style.dwTitleId) : std::u16string();
  return MessageBoxW(hOwner, text.c_str(), title.c_str(), style.uType);
}
