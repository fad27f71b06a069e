// korvet: the test application. "--dir FOLDER" names the folder of Korvet.cfg
// and GlobalError.log (else $KORVET_DIR, else the program's folder).
#include <CTMainWindow.h>
#include <KorvetPaths.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::u16string Widen(const char* pszText) {
  int n = MultiByteToWideChar(CP_UTF8, 0, pszText, -1, nullptr, 0);
  std::u16string text(static_cast<size_t>(n > 0 ? n : 1), u'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, pszText, -1, text.data(), n);
  text.resize(text.size() - 1);
  return text;
}

int Usage(const char* pszProgram) {
  std::fprintf(stderr, "usage: %s [--dir FOLDER]\n", pszProgram);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::u16string folder;
  for (int i = 1; i < argc; ++i) {
    if ((std::strcmp(argv[i], "--dir") == 0 || std::strcmp(argv[i], "-d") == 0) && i + 1 < argc) {
      folder = Widen(argv[++i]);
    } else {
      return Usage(argv[0]);
    }
  }
  if (!folder.empty()) SetKorvetFolder(folder.c_str());
  char szCommandLine[] = "";
  return WinMain(nullptr, nullptr, szCommandLine, 1);
}
