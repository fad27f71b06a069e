// The texts of the board error dialog.
#include <CTBoardErrorDialog.h>

#include <CTMessages.h>

#include <quill/enums.h>

#include <iterator>

namespace {

// Turns board error codes and debug data into Russian text for the user. BoardErrorCodeText joins
// the number with the system's message for it, and BoardErrorDebugText prints the raw debug fields
// and adds the explanation found by LoadTraceText. That one tries a table first, then the codes
// whose text needs more data, and ends with a fixed text for unknown codes. Both results are cut
// to kTextMax characters.
constexpr size_t kTextMax = 2047;  // a buffer of 2048 characters

// One row of either table; in kInitTexts the number is compared with lpwPack[0] and not with the
// load trace.
struct TTraceText {
  DWORD dwLoadTrace;
  const char* pszText;
};

constexpr TTraceText kLoadTraceTexts[] = {
    {10005, "Устройство уже используется функциями прямого ввода-вывода 'DirectIo'"},
    {10010, "Ошибка регистрации ID процесса в данных устройства. Вероятно слишком много процессов используют устройство."},
    {10020, "Невозможно найти устройство с таким базовым портом."},
    {10021, "Неизвестная модель устройства."},
    {10025, "Слишком много открытых устройств. Невозможно выделить дескриптор платы."},
    {10026, "Ошибка поиска параметров ввода-вывода во внутренних данных. Ошибка драйвера."},
    {10029, "Некорректный буфер в программе. Ошибка блокировки буфера в памяти. Ошибка программы."},
    {10121, "Ошибка вызова функции 'dwCalculateBoardResource'для расчета общего ресурса устройства."},
    {10160, "Ошибка выделения памяти для буфера команд."},
    {10500, "Ошибка создания виртуального файла голосового ресурса."},
    {10700, "Ошибка регистрации процесса в драйвере. Перезагрузите эту программу - может помочь."},
    {10800, "Ошибка определения типа сигнализации Е1 в файле образа для загрузки. Либо драйвер на поддерживает такую "
            "сигнализацию Е1, либо кривой образ."},
    {10900, "Ошибка установки режима работы устройства с шиной Н.100 (Maser или Slave)."},
    {11000, "Ошибка установки режима терминатора устройства на шине Н.100."},
    {11100, "Ошибка установки типа сигнализации Е1."},
    {11200, "Ошибка вызова функции 'dwInitE1ByDefault'."},
};

// The board's own reason for a failed initialisation, by the first diagnostic word.
constexpr TTraceText kInitTexts[] = {
    {1281, "Принято ошибочное сообщение от платы."},
    {1282, "Ошибка алгоритма инициализации платы. Либо количество сообщений 0x0Exxxxxx не соответствует заданному, L"
           "либо количество элементов карты ресурсов не соответствует исходному значению."},
    {1296, "Функция '_UnpackBrdConfigQvt' вернула ошибку. Не смогла обработать сообщшение 0x0Exxxxxx."},
    {1297, "Слишком много сообщений с элементами карты ресурсов. "},
    {1298, "Неожиданный номер элемента карты ресурсов. "},
    {1299, "Плата 'упала' в 'ASSERT'. "},
};

// This code and those below are kept out of kLoadTraceTexts because their texts also depend on
// other debug fields or on the code itself.
constexpr DWORD kImageLoadFailed = 10028;
constexpr DWORD kInitFailed = 10120;
constexpr DWORD kFirstLineTrace = 10190;
constexpr DWORD kLastLineTrace = 10499;

// Returns the table's own constant text, which nobody frees, or nullptr so that the caller can go
// on to another source.
const char* FindText(std::span<const TTraceText> table, DWORD dwCode) {
  for (const TTraceText& entry : table) {
    if (entry.dwLoadTrace == dwCode) return entry.pszText;
  }
  return nullptr;
}

// Wraps the arguments in order for FormatMessageText. The array takes its size from them, so at
// least one is needed.
template <typename... TArgs>
std::u16string Format(const char16_t* pwszFormat, const TArgs&... args) {
  const CTMessageArg list[] = {CTMessageArg(args)...};
  return FormatMessageText(pwszFormat, list, kTextMax);
}

std::u16string Utf16(const char* pszText) { return CTMessageArg(pszText).GetText(); }

std::u16string LoadTraceText(const TDebugData& debug) {
  const DWORD dwTrace = debug.dwLoadTrace;
  if (const char* pszText = FindText(kLoadTraceTexts, dwTrace)) return Utf16(pszText);
  if (dwTrace == kImageLoadFailed) {
    // dwPack is passed twice, once for the hexadecimal field and once for the decimal one.
    return Utf16("Ошибка загрузки платы.") + Format(u"Код ошибки функций 'HDMA'= %08X(%d).", debug.dwPack, debug.dwPack);
  }
  if (dwTrace == kInitFailed) {
    std::u16string text = Utf16("Ошибка инициализации платы. Расширенный код ошибки в поле 'lpwPack[0]'. ");
    // A word that the table lacks leaves just the general sentence.
    if (const char* pszInit = FindText(kInitTexts, debug.lpwPack[0])) text += Utf16(pszInit);
    return text;
  }
  if (dwTrace >= kFirstLineTrace && dwTrace <= kLastLineTrace) {
    return Format(u"Ошибка выделения памяти при инициализации линии %d.", dwTrace - kFirstLineTrace);
  }
  return Utf16("Неизвестная ошибка, такой быть не должно.");
}

// Needed after joining: a system message may fill the limit alone, and the text in front of it
// makes the sum longer.
std::u16string Bounded(std::u16string text) {
  if (text.size() > kTextMax) text.resize(kTextMax);
  return text;
}

}  // namespace

std::u16string BoardErrorCodeText(DWORD dwError) {
  std::u16string text = Format(u"Код ошибки %d. ", dwError);
  WCHAR wszSystem[kTextMax + 1] = {};
  // The system's messages can hold placeholders such as %1. No arguments are passed for them, so
  // inserts must be ignored.
  const DWORD dwLength = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError,
                                        0, wszSystem, static_cast<DWORD>(std::size(wszSystem)), nullptr);
  // The length is 0 if the system has no text for the code, and then only the number is shown.
  text.append(wszSystem, dwLength);
  return Bounded(std::move(text));
}

std::u16string BoardErrorDebugText(const TDebugData& debug) {
  std::u16string text =
      Format(u"dwDebug=%d, dwLoadTrace=%d, dwPack=%08X(%d), IDMA=%08X(%d), lpwPack= %04X %04X %04X %04X ",
             debug.dwDebug, debug.dwLoadTrace, debug.dwPack, debug.dwPack, debug.dwIDMA, debug.dwIDMA,
             debug.lpwPack[0], debug.lpwPack[1], debug.lpwPack[2], debug.lpwPack[3]);
  // The raw fields come first, so a cut takes the end of the explanation and not the numbers.
  return Bounded(text + LoadTraceText(debug));
}
