// Messages: the checked formatter, the texts of iShowMessage and "GlobalError.log".
#include <SWTest.h>

#include <CTHardParams.h>
#include <CTMessages.h>
#include <CTVoiceFiles.h>
#include <KorvetIds.h>
#include <KorvetResources.h>
#include <TWavFile.h>

#include <fstream>
#include <sstream>

#include "korvet_fixture.h"

namespace {

// The first call has no buffer and returns the byte count, the second fills a string of exactly
// that size. The text length is passed explicitly, so no terminator is counted. Comparing in UTF-8
// lets a failed check print readable text.
std::string Utf8(const std::u16string& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
  return bytes;
}

TEST(MessageFormat, ConversionsTakeOnlyArgumentsOfTheirKind) {
  struct Case {
    const char16_t* format;
    std::vector<CTMessageArg> args;
    const char16_t* expected;
  };
  // In the second row 4294967295 must print as unsigned and not as -1, and %08X pads 0x83 to
  // 00000083. In the fifth, %5d puts three spaces before 42, after the one already in the format,
  // and %-4d pads 7 on the right.
  const Case cases[] = {
      {u"код %d", {-5}, u"код -5"},
      {u"%u %x %X %08X %04X", {4294967295u, 255, 255, 0x83, 0x1F}, u"4294967295 ff FF 00000083 001F"},
      {u"файл '%s' код %d", {u"a.wav", 2}, u"файл 'a.wav' код 2"},
      {u"%c%c/%c%c", {'1', '2', '0', '3'}, u"12/03"},
      {u"100%% %5d|%-4d|", {42, 7}, u"100%    42|7   |"},
      {u"%.3s", {u"abcdef"}, u"abc"},
      // Missing or unfitting arguments leave the conversion as written; extra ones are unused.
      {u"%d и %d", {1}, u"1 и %d"},
      {u"%s", {3}, u"%s"},
      {u"%d", {u"text"}, u"%d"},
      {u"без аргументов", {1, 2, 3}, u"без аргументов"},
      {u"конец %", {}, u"конец %"},
  };
  for (const Case& c : cases) {
    // All rows share one check, so the trace tells which format failed.
    SCOPED_TRACE(Utf8(c.format));
    EXPECT_EQ(Utf8(FormatMessageText(c.format, c.args)), Utf8(c.expected));
  }
  // A limit of 0 leaves no room for text, so the result is empty although the argument fits.
  EXPECT_EQ(FormatMessageText(u"%d", std::vector<CTMessageArg>{1}, 0), u"");
  std::u16string longText(400, u'я');
  // Without a given limit, 400 letters are cut to 255, what a buffer of 256 holds beside its
  // terminator. Each letter here is one UTF-16 unit, so the size counts letters.
  EXPECT_EQ(FormatMessageText(u"%s", std::vector<CTMessageArg>{longText}).size(), 255u);
}

TEST(Messages, TextsCarryTheCaptionAndTheSentenceOfTheirCode) {
  RegisterKorvetResources();
  std::vector<CTMessageArg> code1813 = {1813};
  // Code 1813 brings a sentence of its own after the number, while 5 below ends with the number. A
  // null caption drops the caption together with its full stop and space.
  EXPECT_EQ(Utf8(ComposeMessage(nullptr, u"CTQuillMBoard::dwSetHook", IDS_DEVICE_IO_FAILED, code1813)),
            "CTQuillMBoard::dwSetHook. Ошибка вызова DeviceIoControl. Системный код ошибки 1813. Некорректный "
            "загрузчик для этой конфигурации платы.");
  std::vector<CTMessageArg> code5 = {5};
  EXPECT_EQ(Utf8(ComposeMessage(nullptr, nullptr, IDS_DEVICE_IO_FAILED, code5)),
            "Ошибка вызова DeviceIoControl. Системный код ошибки 5.");
  // Message 43 takes eight arguments.
  std::vector<CTMessageArg> open = {31, 10120, 3004, 0x83, 0x83, 12, 1282, 0xAB};
  // The values are used in order. 0x83 is passed twice because the text shows it in hexadecimal,
  // 00000083, and in decimal, 131; 1282 is 0x502 and prints as 0502.
  EXPECT_EQ(Utf8(ComposeMessage(nullptr, u"CTQuillMBoard::dwOpen", IDS_BOARD_OPEN_FAILED, open)),
            "CTQuillMBoard::dwOpen. Ошибка открытия платы. Системный код ошибки 31.\nЗначение dwLoadTrace: 10120, "
            "dwDebug: 3004, dwPack: 00000083( 131), dwIDMA: 12.\nlpwPack[0]: 0502 lpwPack[1]: 00AB\n");
  // An unknown id composes to empty text; the fallback sentence for it comes from iShowMessage.
  EXPECT_EQ(ComposeMessage(nullptr, nullptr, 9999, {}), u"");
}

TEST(Messages, KindsGiveTitleButtonsAndIcon) {
  RegisterKorvetResources();
  std::vector<SWTest::MessageBoxCall> shown;
  SWTest::SetMessageBoxHandler([&](const SWTest::MessageBoxCall& call) {
    shown.push_back(call);
    // The mask keeps only the button bits, so the question icon in uType does not hide MB_YESNO.
    // The IDYES reply is what the first call must pass back.
    return (call.uType & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
  });
  EXPECT_EQ(iShowMessage(nullptr, nullptr, nullptr, MSG_QUESTION, IDS_CONFIRM_EXIT), IDYES);
  iShowMessage(nullptr, nullptr, u"CTDriver::dwOpen", MSG_ERROR, IDS_DRIVER_OPEN_FAILED, 2);
  iShowMessage(nullptr, nullptr, nullptr, MSG_INFORMATION, IDS_STOP_BOARD);
  iShowMessage(nullptr, nullptr, nullptr, MSG_INFORMATION_ICON, IDS_STOP_BOARD);
  iShowMessage(nullptr, nullptr, nullptr, MSG_WARNING, IDS_STOP_BOARD);
  // An unknown kind still shows its text, with an empty title and a plain OK button.
  iShowMessage(nullptr, nullptr, nullptr, 9, IDS_STOP_BOARD);
  // A missing text outweighs the kind: the title becomes "Error", the icon is dropped and a fixed
  // sentence is shown.
  iShowMessage(nullptr, nullptr, nullptr, MSG_ERROR, 9999, 1);
  // The handler refers to the local vector, so it is removed before the assertion that may leave
  // the test early.
  SWTest::SetMessageBoxHandler(nullptr);
  struct Expected {
    const char* caption;
    UINT uType;
  };
  const Expected expected[] = {
      {"Подтвердить", MB_YESNO | MB_ICONQUESTION}, {"Ошибка", MB_OK | MB_ICONERROR},
      {"Информация", MB_OK},                       {"Информация", MB_OK | MB_ICONINFORMATION},
      {"Предупреждение", MB_OK | MB_ICONWARNING},  {"", MB_OK},
      {"Error", MB_OK},
  };
  // The rows are matched to the calls by index, so the sizes must agree before either array is
  // read.
  ASSERT_EQ(shown.size(), std::size(expected));
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].caption, expected[i].caption) << i;
    EXPECT_EQ(shown[i].uType, expected[i].uType) << i;
  }
  EXPECT_EQ(shown[0].text, "Завершить работу программы?");
  EXPECT_EQ(shown[1].text,
            "CTDriver::dwOpen. Ошибка открытия драйвера 'QuillMX'. Дальнейшая работа невозможна. Системный код "
            "ошибки 2. Проверьте установлен ли драйвер 'QuillMX' в системе.");
  EXPECT_EQ(shown[6].text, "Unable load resourse string");
}

using ErrorLogTest = KorvetTest;

// Binary mode keeps the \r\n pairs that the expected log spells out. A file that cannot be opened
// gives an empty string, which then fails the comparison.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST_F(ErrorLogTest, ReportNamesTheBoardTheCodeTheDriverErrorAndTheDebugRecord) {
  Configure({0});
  fake->dwDriverError = 0xC0000185;
  // In the report 77 appears as dwIrqCount, 3004 as dwDebug, 12 as dwIDMA, 0x83 as dwPack and
  // 10120 as dwLoadTrace; the pack words not given are zero.
  fake->debug = {77, 3004, 12, 0x83, 10120, {0x502, 0xAB}};
  auto driver = MakeDriver();
  ASSERT_EQ(driver->dwOpen(), 0u);
  WCHAR caption[256] = u"";
  ASSERT_EQ(driver->dwStart(caption), 0u);
  CTQuillMBoard* board = driver->lpGetBoard(0);
  // This report and the later one with code 0 go to the same file one after the other, so a single
  // read at the end checks both and their order.
  EXPECT_EQ(dwWriteErrorLog(board, 31), 0u);
  EXPECT_EQ(board->dwGetDriverError(), 0xC0000185u);  // the board is no longer polled
  // From here both driver queries fail. The second report must still be written and return 0, with
  // a note in place of each part it could not get.
  fake->Fail(IOCTL_GET_LAST_ERROR, ERROR_GEN_FAILURE);
  fake->Fail(IOCTL_GET_DEBUG_DATA, ERROR_INVALID_FUNCTION);
  EXPECT_EQ(dwWriteErrorLog(board, 0), 0u);

  std::string pack = " db.lpwPack:     0502 00AB ";
  // Two words are set and 38 zeros follow, 40 in all.
  for (int i = 2; i < 40; ++i) pack += "0000 ";
  const std::string board0 =
      "*** Error log for dwBoardHandle: 3\r\n"
      "Board type:\t0xA1\r\nBus type:\t2\r\nBasePort:\t0xD000\r\nPciBus:\t\t1\r\nSCbus found:\t0\r\n"
      "SCbus master:\t0\r\nIrq:\t\t11\r\nIrqMaster:\t0\r\nFactoryNumber:\t1000(0x3E8)\r\n"
      "Loader version:\t305419896(0x12345678)\r\nE1Lines:\t0\r\nE1 ldr version:\t0.0.0\r\nE1STS:\t\t0x0\r\n"
      "Resource Mode:\t0\r\n\r\n";
  // The two 31s have different sources: the first is the code passed to dwWriteErrorLog, the
  // second is ERROR_GEN_FAILURE from the failed driver error query.
  const std::string expected = board0 +
                               "*** System Error: 31\r\n"
                               "*** Driver error: C0000185\r\n"
                               " db.dwIrqCount:  77\r\n db.dwDebug:     3004\r\n db.dwIDMA:      12\r\n"
                               " db.dwPack:      00000083\r\n db.dwLoadTrace: 10120\r\n" +
                               pack + "\r\n\r\n" + board0 +
                               "*** System Error: 0\r\n"
                               " Error execute 'blGetDriverError'. System Error: 31\r\n\r\n"
                               " Error execute 'blGetDebugData'. System Error: 1\r\n\r\n";
  EXPECT_EQ(ReadFile(dir / "GlobalError.log"), expected);
}

}  // namespace

namespace {

using VoiceFileTest = ConfigFolder;

// What the play dialogs show of a chosen file, and the line levels of the FXS dialogs.
TEST_F(VoiceFileTest, FilesAreDescribedByCodecOrFaxWithTheirSizeAndLevelsConvertToVolts) {
  auto wav = [&](const char* name, WORD channels) {
    const std::u16string path = (dir / name).u16string();
    TWavFile file;
    EXPECT_EQ(file.dwCreate(path.c_str(), WAVE_FORMAT_PCM), 0u);
    file.wChannels = channels;
    file.wBitsPerSample = 16;
    file.wBlockAlign = static_cast<WORD>(2 * channels);
    file.dwAvgBytesPerSec = 16000u * channels;
    file.dwCodec = 4;
    const std::vector<BYTE> data(3200, 0);
    DWORD done = 0;
    EXPECT_EQ(file.dwWrite(data.data(), static_cast<DWORD>(data.size()), &done), 0u);
    file.dwClose();
    return path;
  };
  const std::u16string fax = (dir / "send.hfm").u16string();
  {
    std::ofstream out(dir / "send.hfm", std::ios::binary);
    out << "*DCS" << std::string(96, '\x55');
  }
  const struct {
    std::u16string path;
    const char* name;
    DWORD size;
  } cases[] = {
      {wav("pcm.wav", 1), "PCM", 3200},
      {wav("stereo.wav", 2), "", 3200},
      {fax, "FAX", 100},
  };
  for (const auto& c : cases) {
    WCHAR name[33] = {};
    DWORD size = 0;
    EXPECT_EQ(dwGetVoiceFileInfo(c.path.c_str(), name, 33, &size), 0u);
    EXPECT_EQ(Utf8(name), c.name) << Utf8(c.path);
    EXPECT_EQ(size, c.size) << Utf8(c.path);
  }
  EXPECT_NEAR(GetUrms(-3), 0.7746, 0.0001);
  EXPECT_NEAR(GetUpp(-3), 2.191, 0.001);
}

}  // namespace
