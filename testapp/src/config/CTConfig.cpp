// Reading and writing the records of Korvet.cfg.
#include <CTConfig.h>
#include <CTText.h>
#include <KorvetPaths.h>
#include <TFile.h>

#include <memory>
#include <string>

namespace {

// Keeps settings in one file of fixed size, with each record at an offset worked out from its
// section and index. A read gives back the stored record, a repaired one or defaults, so a caller
// can often carry on despite an error code. A missing file is created from defaults, and one of
// the wrong size is first moved aside. Each access opens the file anew by the name in
// m_wszFileName, which CreateDefaultFile relies on when it redirects writes to a temporary file.
// The free functions at the end wrap single reads and writes.
constexpr DWORD kBoardsOffset = 600;
constexpr DWORD kLinesOffset = 108312;

// Size and offset are filled in even for an index past the end, so the result must be checked
// before they are used.
bool Locate(DWORD section, DWORD index, DWORD& size, DWORD& offset) {
  switch (section) {
    case CFG_SECTION_WINDOW: size = sizeof(TWindowCfg); offset = 0; return index == 0;
    case CFG_SECTION_COLUMNS: size = sizeof(TColumnsCfg); offset = 8; return index == 0;
    case CFG_SECTION_DRIVER: size = sizeof(TDriverCfg); offset = 88; return index == 0;
    case CFG_SECTION_BOARD:
      size = sizeof(TBoardCfg);
      // Records lie back to back: board 0 is at 600, board 2 at 600 + 2 * sizeof(TBoardCfg).
      // Changing the size of a record shifts the ones after it and makes existing files
      // unreadable.
      offset = kBoardsOffset + index * sizeof(TBoardCfg);
      return index < KORVET_CFG_BOARDS;
    case CFG_SECTION_LINE:
      size = sizeof(TLineCfg);
      offset = kLinesOffset + index * sizeof(TLineCfg);
      return index < KORVET_CFG_LINES;
    default: return false;
  }
}

}  // namespace

// A folder whose path does not fit is refused rather than left for the current folder's file: the
// name alone stays for the messages.
CTConfig::CTConfig() {
  if (blKorvetFilePath(KORVET_CFG_NAME, m_wszFileName, 256)) return;
  CopyPath(m_wszFileName, KORVET_CFG_NAME);
  m_dwPathError = ERROR_INVALID_NAME;
}

CTConfig::CTConfig(const WCHAR* pwszFileName) { CopyPath(m_wszFileName, pwszFileName ? pwszFileName : KORVET_CFG_NAME); }

DWORD CTConfig::dwGetSectionPlace(DWORD dwSection, DWORD dwIndex, DWORD* pdwSize, DWORD* pdwOffset) {
  DWORD size = 0, offset = 0;
  if (!Locate(dwSection, dwIndex, size, offset)) {
    m_dwMessageId = IDS_CFG_OPEN_DEFAULTS;
    return ERROR_INVALID_DATA;
  }
  if (pdwSize) *pdwSize = size;
  if (pdwOffset) *pdwOffset = offset;
  return 0;
}

DWORD CTConfig::_Defaults(void* pRecord, DWORD dwSection, DWORD dwIndex, DWORD dwMessageId, DWORD dwResult) {
  // Gives the caller a usable record along with the error, which is passed through unchanged.
  FillDefaults(pRecord, dwSection, dwIndex);
  m_dwMessageId = dwMessageId;
  return dwResult;
}

DWORD CTConfig::dwGetConfigData(void* pRecord, DWORD dwSection, DWORD dwIndex) {
  m_dwMessageId = 0;
  DWORD size = 0, offset = 0;
  if (DWORD error = dwGetSectionPlace(dwSection, dwIndex, &size, &offset)) return error;
  if (m_dwPathError) return _Defaults(pRecord, dwSection, dwIndex, IDS_CFG_OPEN_DEFAULTS, m_dwPathError);
  TFile file;
  if (DWORD error = file.dwOpen(m_wszFileName, TFILE_READ)) {
    // Only a missing file is made anew; any other failure leaves the operator's file alone.
    if (error == ERROR_FILE_NOT_FOUND) CreateDefaultFile();
    return _Defaults(pRecord, dwSection, dwIndex, IDS_CFG_OPEN_DEFAULTS, error);
  }
  DWORD fileSize = 0;
  if (DWORD error = file.dwGetSize(&fileSize)) return _Defaults(pRecord, dwSection, dwIndex, IDS_CFG_OPEN_DEFAULTS, error);
  if (fileSize != KORVET_CFG_FILE_SIZE) {
    file.Close();
    if (DWORD error = _KeepAside()) return _Defaults(pRecord, dwSection, dwIndex, IDS_CFG_OPEN_DEFAULTS, error);
    CreateDefaultFile();
    return _Defaults(pRecord, dwSection, dwIndex, IDS_CFG_OPEN_DEFAULTS, ERROR_BAD_FORMAT);
  }
  DWORD done = 0;
  DWORD error = file.dwSetPointer(static_cast<LONG>(offset), FILE_BEGIN);
  if (!error) error = file.dwRead(pRecord, size, &done);
  if (!error && done != size) error = ERROR_HANDLE_EOF;
  if (error) return _Defaults(pRecord, dwSection, dwIndex, IDS_CFG_OPEN_DEFAULTS, error);
  file.Close();
  if (dwCheckData(pRecord, dwSection, dwIndex) == 0) return 0;
  dwPutConfigData(pRecord, dwSection, dwIndex);
  m_dwMessageId = IDS_CFG_REPAIRED;
  return ERROR_BAD_FORMAT;
}

DWORD CTConfig::dwPutConfigData(const void* pRecord, DWORD dwSection, DWORD dwIndex) {
  DWORD size = 0, offset = 0;
  if (DWORD error = dwGetSectionPlace(dwSection, dwIndex, &size, &offset)) return error;
  if (m_dwPathError) {
    m_dwMessageId = IDS_FILE_OPEN_FAILED;
    return m_dwPathError;
  }
  TFile file;
  if (DWORD error = file.dwOpen(m_wszFileName, TFILE_WRITE)) {
    m_dwMessageId = IDS_FILE_OPEN_FAILED;
    return error;
  }
  // A file of another size is not ours to write into (it may be one that could not be kept aside).
  DWORD fileSize = 0;
  if (!m_blBuilding && (file.dwGetSize(&fileSize) != 0 || fileSize != KORVET_CFG_FILE_SIZE)) {
    m_dwMessageId = IDS_CFG_SAVE_FAILED;
    return ERROR_BAD_FORMAT;
  }
  DWORD done = 0;
  DWORD error = file.dwSetPointer(static_cast<LONG>(offset), FILE_BEGIN);
  if (!error) error = file.dwWrite(pRecord, size, &done);
  if (error) {
    m_dwMessageId = IDS_FILE_WRITE_FAILED;
    return error;
  }
  if (done != size) {
    m_dwMessageId = IDS_CFG_SAVE_FAILED;
    return ERROR_BAD_FORMAT;
  }
  return 0;
}

DWORD CTConfig::SetDefaultData(void* pRecord, DWORD dwSection, DWORD dwIndex) {
  FillDefaults(pRecord, dwSection, dwIndex);
  return dwPutConfigData(pRecord, dwSection, dwIndex);
}

// Fills a file from front to back, section by section, and stops at the first error. One board and
// one line object on the heap are reused for the whole run.
DWORD CTConfig::SetAllDefaultData() {
  TWindowCfg window;
  TColumnsCfg columns;
  TDriverCfg driver;
  DWORD error = SetDefaultData(&window, CFG_SECTION_WINDOW, 0);
  if (!error) error = SetDefaultData(&columns, CFG_SECTION_COLUMNS, 0);
  if (!error) error = SetDefaultData(&driver, CFG_SECTION_DRIVER, 0);
  auto board = std::make_unique<TBoardCfg>();
  for (DWORD i = 0; !error && i < KORVET_CFG_BOARDS; ++i) error = SetDefaultData(board.get(), CFG_SECTION_BOARD, i);
  auto line = std::make_unique<TLineCfg>();
  for (DWORD i = 0; !error && i < KORVET_CFG_LINES; ++i) error = SetDefaultData(line.get(), CFG_SECTION_LINE, i);
  return error;
}

// The defaults are written under a temporary name of this process and thread and moved into place
// once complete, so that no reader meets a file of a partial size and two creators never write
// into one temporary file.
DWORD CTConfig::CreateDefaultFile() {
  if (m_dwPathError) return m_dwPathError;
  std::u16string target = m_wszFileName;
  const std::string suffix = ".new-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetCurrentThreadId());
  std::u16string temporary = target + std::u16string(suffix.begin(), suffix.end());
  if (temporary.size() >= 256) temporary = target;
  TFile file;
  if (DWORD error = file.dwCreate(temporary.c_str())) return error;
  file.Close();
  CopyPath(m_wszFileName, temporary.c_str());
  m_blBuilding = TRUE;
  DWORD error = SetAllDefaultData();
  m_blBuilding = FALSE;
  CopyPath(m_wszFileName, target.c_str());
  if (temporary == target) return error;
  if (error) {
    DeleteFileW(temporary.c_str());
    return error;
  }
  if (blFileExists(target.c_str()) || !MoveFileW(temporary.c_str(), target.c_str())) {
    error = blFileExists(target.c_str()) ? 0 : GetLastError();
    DeleteFileW(temporary.c_str());
  }
  return error;
}

// Moves a file that is not ours to read aside: "Korvet.cfg.damaged", ".damaged.2", ...
DWORD CTConfig::_KeepAside() {
  std::u16string base = std::u16string(m_wszFileName) + u".damaged";
  // Tries up to 99 names and takes the first that is free, so earlier copies are not overwritten.
  // With none free the file stays in place and ERROR_ALREADY_EXISTS is returned.
  for (int n = 1; n < 100; ++n) {
    std::u16string name = base;
    if (n > 1) {
      std::string suffix = "." + std::to_string(n);
      name += std::u16string(suffix.begin(), suffix.end());
    }
    if (name.size() >= 256) return ERROR_INVALID_NAME;
    if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    if (!MoveFileW(m_wszFileName, name.c_str())) return GetLastError();
    // Remembers where the file went; m_wszFileName still has the original name, for the new
    // default file.
    CopyPath(m_wszKeptFileName, name.c_str());
    return 0;
  }
  return ERROR_ALREADY_EXISTS;
}

namespace {

// Runs one call on a short-lived CTConfig with the default file name. The message id is copied out
// before that object is gone; pass nullptr if it is not wanted.
template <typename Call>
DWORD WithConfig(DWORD* pdwMessageId, Call call) {
  CTConfig config;
  DWORD result = call(config);
  if (pdwMessageId) *pdwMessageId = config.dwGetLastMessageId();
  return result;
}

}  // namespace

DWORD dwGetDriverConfigData(TDriverCfg* pConfig, DWORD* pdwMessageId) {
  return WithConfig(pdwMessageId, [&](CTConfig& c) { return c.dwGetConfigData(pConfig, CFG_SECTION_DRIVER, 0); });
}

DWORD dwPutDriverConfigData(const TDriverCfg* pConfig, DWORD* pdwMessageId) {
  return WithConfig(pdwMessageId, [&](CTConfig& c) { return c.dwPutConfigData(pConfig, CFG_SECTION_DRIVER, 0); });
}

DWORD dwGetBoardConfigData(TBoardCfg* pConfig, DWORD dwBoard, DWORD* pdwMessageId) {
  return WithConfig(pdwMessageId, [&](CTConfig& c) { return c.dwGetConfigData(pConfig, CFG_SECTION_BOARD, dwBoard); });
}

DWORD dwPutBoardConfigData(const TBoardCfg* pConfig, DWORD dwBoard, DWORD* pdwMessageId) {
  return WithConfig(pdwMessageId, [&](CTConfig& c) { return c.dwPutConfigData(pConfig, CFG_SECTION_BOARD, dwBoard); });
}

DWORD dwPutLineConfigData(const TLineCfg* pConfig, DWORD dwLine, DWORD* pdwMessageId) {
  // dwLine is the number across boards, not the line within one board.
  return WithConfig(pdwMessageId, [&](CTConfig& c) { return c.dwPutConfigData(pConfig, CFG_SECTION_LINE, dwLine); });
}
