// CTQuillMBoard::dwSetISDNMParameters: the board's ISDNM parameter file, parsed by
// TalvikConfig and sent command by command; each command is logged beside the file.
#include <CTQuillMBoard.h>

#include <TalvikConfig.h>
#include <spindlex.h>

#include <KorvetIds.h>

#include <memory>
#include <string>

namespace {

constexpr DWORD kLongCommand = '0';  // top byte of the first word: a three-word command

}  // namespace

DWORD CTQuillMBoard::_dwSendIsdnmCommands(const TIcNode* pFirst) {
  for (const TIcNode* pNode = pFirst; pNode; pNode = pNode->next) {
    TIsdnmCommand command = {};
    command.dwSize = (pNode->w1 >> 24) == kLongCommand ? 12 : 4;
    command.dwCommand[0] = pNode->w1;
    command.dwCommand[1] = pNode->w2;
    command.dwCommand[2] = pNode->w3;
    if (DWORD dwError = dwSendISDNMCommand(&command)) return dwError;
  }
  return 0;
}


DWORD CTQuillMBoard::dwSetISDNMParameters() {
  if (!m_dwHasIsdnmLine || !blIsOpen()) return 0;
  auto pConfig = std::make_unique<TBoardCfg>();
  if (DWORD dwError = dwGetBoardConfig(pConfig.get())) return dwError;
  if (pConfig->szIsdnmFile[0] == 0) return 0;

  const std::u16string logPath = std::u16string(pConfig->szIsdnmFile) + u".log";
  CLogger log(logPath.c_str(), CLOGGER_REPLACE);
  m_dwIsdnmLogCount = 0;
  m_dwParserError = 0;
  TIcNode* pFirst = nullptr;
  DWORD dwError = ic_parsing_file(pConfig->szIsdnmFile, &pFirst);
  if (dwError != 0) {
    m_dwParserError = dwError;
    ic_clear_list();
    return _dwFail(IDS_ISDNM_PARAMS_FAILED, ERROR_INVALID_PARAMETER);
  }
  m_pIsdnmLog = &log;
  dwError = _dwSendIsdnmCommands(pFirst);
  m_pIsdnmLog = nullptr;
  ic_clear_list();
  return dwError;
}
