// korvet: the test application. "--dir FOLDER" names the folder of Korvet.cfg
// and GlobalError.log (else $KORVET_DIR, else the program's folder).
#include <CTMainWindow.h>
#include <CTText.h>
#include <KorvetPaths.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Usage(const char* pszProgram) {
  std::fprintf(stderr, "usage: %s [--dir FOLDER]\n", pszProgram);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::u16string folder;
  for (int i = 1; i < argc; ++i) {
    if ((std::strcmp(argv[i], "--dir") == 0 || std::strcmp(argv[i], "-d") == 0) && i + 1 < argc) {
      folder = Utf16(argv[++i]);
    } else {
      return Usage(argv[0]);
    }
  }
  if (!folder.empty()) SetKorvetFolder(folder.c_str());
  char szCommandLine[] = "";
  return WinMain(nullptr, nullptr, szCommandLine, 1);
}
