// CTConfig: reads and writes one record of Korvet.cfg at a time, creates the
// file with defaults when it is missing, and repairs out-of-range fields of
// every record it reads. Each reader or writer builds a short-lived one.
//
// The operator's file is never lost: a file that cannot be opened for another
// reason than its absence, or cannot be read, is left as it is (the caller's
// record gets the defaults); a file of the wrong size is kept aside under a new
// name (pwszGetKeptFileName) before a new one is made. Nothing is written into a file of the wrong
// size, nor anywhere but the program's folder: a folder whose path does not fit refuses every
// read and write with ERROR_INVALID_NAME.
#pragma once

#include <KorvetCfg.h>

// String-table messages the callers show with the file name.
#define IDS_CFG_OPEN_DEFAULTS 8  // "Ошибка открытия файла '%s'. Конфигурация будет установлена по умолчанию."
#define IDS_CFG_SAVE_FAILED 9    // "Ошибка сохранения конфигурации в файл '%s'. ..."
#define IDS_CFG_REPAIRED 46      // "Данные в конфигурационном файлу %s ошибочны. ..."
#define IDS_FILE_OPEN_FAILED 86  // "Ошибка открытия файла '%s'. Код ошибки %d."
#define IDS_FILE_WRITE_FAILED 95 // "Ошибка записи в файл '%s'. Системный код ошибки %d."

class CTConfig {
 public:
  CTConfig();  // Korvet.cfg in the program's folder (KorvetPaths.h)
  explicit CTConfig(const WCHAR* pwszFileName);

  // Size and offset of record dwIndex of a section; 13 with message 8 for a place outside the file.
  DWORD dwGetSectionPlace(DWORD dwSection, DWORD dwIndex, DWORD* pdwSize, DWORD* pdwOffset);
  // 0, a Win32 code, or 11 (repaired or recreated); the record is always usable afterwards.
  DWORD dwGetConfigData(void* pRecord, DWORD dwSection, DWORD dwIndex);
  // 0, a Win32 code, or 11 (short write, or a file of the wrong size: message 9); the caller's
  // record is never changed.
  DWORD dwPutConfigData(const void* pRecord, DWORD dwSection, DWORD dwIndex);
  // Fills the record with its defaults and writes it; the write's result.
  DWORD SetDefaultData(void* pRecord, DWORD dwSection, DWORD dwIndex);
  DWORD SetAllDefaultData();
  DWORD CreateDefaultFile();
  // Repairs out-of-range fields; the number of fields repaired.
  DWORD dwCheckData(void* pRecord, DWORD dwSection, DWORD dwIndex);

  DWORD dwGetLastMessageId() const { return m_dwMessageId; }
  const WCHAR* pwszGetFileName() const { return m_wszFileName; }
  const WCHAR* pwszGetKeptFileName() const { return m_wszKeptFileName; }  // empty unless a file was kept aside

 private:
  DWORD _Defaults(void* pRecord, DWORD dwSection, DWORD dwIndex, DWORD dwMessageId, DWORD dwResult);
  DWORD _KeepAside();

  WCHAR m_wszFileName[256];
  DWORD m_dwPathError = 0;  // the folder's path did not fit m_wszFileName
  BOOL m_blBuilding = FALSE;  // the defaults go into a new file that grows record by record
  DWORD m_dwMessageId = 0;
  WCHAR m_wszKeptFileName[256] = {};
};

// Fills a record with the defaults of its section (a line record also with "%d.wav" of its index).
void FillDefaults(void* pRecord, DWORD dwSection, DWORD dwIndex);
// "%d.wav" of a global line into a wchar[256] field.
void DefaultRecordFile(WCHAR* pwszRecordFile, DWORD dwLine);

// Wrappers over a temporary CTConfig; the message id of a failure goes to pdwMessageId.
DWORD dwGetDriverConfigData(TDriverCfg* pConfig, DWORD* pdwMessageId = nullptr);
DWORD dwPutDriverConfigData(const TDriverCfg* pConfig, DWORD* pdwMessageId = nullptr);
DWORD dwGetBoardConfigData(TBoardCfg* pConfig, DWORD dwBoard, DWORD* pdwMessageId = nullptr);
DWORD dwPutBoardConfigData(const TBoardCfg* pConfig, DWORD dwBoard, DWORD* pdwMessageId = nullptr);
DWORD dwPutLineConfigData(const TLineCfg* pConfig, DWORD dwLine, DWORD* pdwMessageId = nullptr);
