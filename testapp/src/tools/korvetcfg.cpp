// korvetcfg: writes the Korvet.cfg records that start boards at once, for a
// machine whose boards and images are known (the run scripts use it).
//   korvetcfg --dir FOLDER [--master N] [--no-auto-start] --board N IMAGE [--board N IMAGE ...]
// Records not named keep their values; a missing file is created with defaults.
#include <CTConfig.h>
#include <CTText.h>
#include <KorvetPaths.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: korvetcfg --dir FOLDER [--master N] [--no-auto-start] --board N IMAGE [--board N IMAGE ...]\n");
  return 2;
}

bool ParseIndex(const char* pszText, DWORD* pdwIndex) {
  char* pszEnd = nullptr;
  unsigned long ulValue = std::strtoul(pszText, &pszEnd, 10);
  if (!*pszText || *pszEnd || ulValue >= KORVET_CFG_BOARDS) return false;
  *pdwIndex = static_cast<DWORD>(ulValue);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::u16string folder;
  DWORD dwMaster = 0;
  DWORD dwAutoStart = 1;
  std::vector<std::pair<DWORD, std::u16string>> boards;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--dir" && i + 1 < argc) {
      folder = Utf16(argv[++i]);
    } else if (option == "--master" && i + 1 < argc) {
      if (!ParseIndex(argv[++i], &dwMaster)) return Usage();
    } else if (option == "--no-auto-start") {
      dwAutoStart = 0;
    } else if (option == "--board" && i + 2 < argc) {
      DWORD dwIndex = 0;
      if (!ParseIndex(argv[++i], &dwIndex)) return Usage();
      std::u16string image = Utf16(argv[++i]);
      if (image.empty() || image.size() > 255) return Usage();
      boards.emplace_back(dwIndex, image);
    } else {
      return Usage();
    }
  }
  if (folder.empty() || boards.empty()) return Usage();
  SetKorvetFolder(folder.c_str());
  CTConfig config;
  TDriverCfg driver = {};
  config.dwGetConfigData(&driver, CFG_SECTION_DRIVER, 0);  // creates the file when it is missing
  driver.dwMasterBoard = dwMaster;
  driver.dwAutoStart = dwAutoStart;
  DWORD dwError = config.dwPutConfigData(&driver, CFG_SECTION_DRIVER, 0);
  auto pBoard = std::make_unique<TBoardCfg>();
  for (const auto& [dwIndex, image] : boards) {
    if (dwError != 0) break;
    config.dwGetConfigData(pBoard.get(), CFG_SECTION_BOARD, dwIndex);
    pBoard->dwUsed = 1;
    CopyPath(pBoard->szLoaderFile, image.c_str());
    dwError = config.dwPutConfigData(pBoard.get(), CFG_SECTION_BOARD, dwIndex);
  }
  if (dwError != 0) {
    std::fprintf(stderr, "korvetcfg: cannot write Korvet.cfg (error %u)\n", dwError);
    return 1;
  }
  return 0;
}
