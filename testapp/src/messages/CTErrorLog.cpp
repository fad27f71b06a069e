// "GlobalError.log": a board's state when one of its requests failed during
// the start or the poll.
#include <CTMessages.h>

#include <spindlex.h>

#include <CTDriver.h>
#include <CTErrorLogThrottle.h>
#include <CTQuillMBoard.h>
#include <KorvetPaths.h>

namespace {

// Appends a snapshot of a failing board to the log: its properties, the system error, the driver's
// own last error and the driver's debug record. dwWriteErrorLog runs these parts in order, and the
// two helpers write the board and debug sections. A driver request that fails is noted in the log
// in place of its data, and writing goes on. Besides logging, it stores the driver error in the
// board, which affects later polling.
void WriteBoard(CLogger& log, const TBoardProperties& p, DWORD dwHandle) {
  log.PrintString("*** Error log for dwBoardHandle: %d\r\n", dwHandle);
  log.PrintString("Board type:\t0x%X\r\n", p.dwBoardType);
  log.PrintString("Bus type:\t%d\r\n", p.dwBusType);
  log.PrintString("BasePort:\t0x%X\r\n", p.dwPort2 ? p.dwPort2 : p.dwPort1);
  log.PrintString("PciBus:\t\t%d\r\n", p.dwBus);
  log.PrintString("SCbus found:\t%d\r\n", p.dwH100Present);
  log.PrintString("SCbus master:\t%d\r\n", p.dwH100Master);
  log.PrintString("Irq:\t\t%d\r\n", p.dwIrq);
  log.PrintString("IrqMaster:\t%d\r\n", p.dwInterruptOwner);
  log.PrintString("FactoryNumber:\t%d(0x%X)\r\n", p.dwDeviceNumber, p.dwDeviceNumber);
  log.PrintString("Loader version:\t%d(0x%X)\r\n", p.dwImageVersion, p.dwImageVersion);
  log.PrintString("E1Lines:\t%d\r\n", p.dwE1ChannelCount);
  // The outer numbers are the two low nibbles of dwReserved48, with dwReserved52 between them:
  // 0x21 and 5 print as 2.5.1.
  log.PrintString("E1 ldr version:\t%d.%d.%d\r\n", (p.dwReserved48 >> 4) & 0xF, p.dwReserved52, p.dwReserved48 & 0xF);
  log.PrintString("E1STS:\t\t0x%X\r\n", p.dwE1Signalling);
  log.PrintString("Resource Mode:\t%d\r\n\r\n", p.dwResourceMode);
}

void WriteDebugData(CLogger& log, CTDriver* pDriver) {
  TDebugData data = {};
  DWORD dwError = pDriver->dwGetDebugData(&data);
  // The record is zeroed after a failure, so the error is logged instead of fields that would look
  // like real zeros.
  if (dwError != 0) {
    log.PrintString(" Error execute 'blGetDebugData'. System Error: %d\r\n\r\n", dwError);
    return;
  }
  log.PrintString(" db.dwIrqCount:  %d\r\n", data.dwIrqCount);
  log.PrintString(" db.dwDebug:     %d\r\n", data.dwDebug);
  log.PrintString(" db.dwIDMA:      %d\r\n", data.dwIDMA);
  log.PrintString(" db.dwPack:      %08X\r\n", data.dwPack);
  log.PrintString(" db.dwLoadTrace: %d\r\n", data.dwLoadTrace);
  log.PrintString(" db.lpwPack:     ");
  // The words go on one line as four hex digits each; the line ends after the loop.
  for (USHORT wPack : data.lpwPack) log.PrintString("%04X ", wPack);
  log.PrintString("\r\n\r\n");
}

}  // namespace

// Returns 0 in each case, so the result does not tell whether a log was written. With no usable
// path it leaves early, and the driver error is then neither read nor stored in the board.
DWORD dwWriteErrorLog(CTQuillMBoard* pBoard, DWORD dwError) {
  WCHAR wszPath[MAX_PATH];
  if (!blKorvetFilePath(u"GlobalError.log", wszPath, MAX_PATH)) return 0;
  // Append mode keeps the records of earlier failures.
  CLogger log(wszPath, CLOGGER_APPEND);
  WriteBoard(log, pBoard->GetProperties(), pBoard->dwGetBoardHandle());
  log.PrintString("*** System Error: %d\r\n", dwError);
  CTDriver* pDriver = pBoard->lpGetDriver();
  DWORD dwDriverError = 0;
  // This is a device request of its own: dwReadError tells whether it worked, dwDriverError what
  // the driver reported.
  DWORD dwReadError = pDriver->drvQMXGetLastError(&dwDriverError);
  if (dwReadError == 0) {
    // A board whose driver reports an error is no longer polled.
    pBoard->SetDriverError(dwDriverError);
    log.PrintString("*** Driver error: %08X\r\n", dwDriverError);
  } else {
    log.PrintString(" Error execute 'blGetDriverError'. System Error: %d\r\n\r\n", dwReadError);
  }
  WriteDebugData(log, pDriver);
  return 0;
}

void CTErrorLogThrottle::Failed(CTQuillMBoard* pBoard, DWORD dwError) {
  if (m_blFailing && dwError == m_dwError) {
    ++m_dwRepeats;
    return;
  }
  if (m_blFailing && m_dwRepeats != 0) _WriteRepeats(pBoard, FALSE);
  m_blFailing = TRUE;
  m_dwError = dwError;
  m_dwRepeats = 0;
  dwWriteErrorLog(pBoard, dwError);
}

void CTErrorLogThrottle::Ended(CTQuillMBoard* pBoard) {
  if (!m_blFailing) return;
  _WriteRepeats(pBoard, TRUE);
  m_blFailing = FALSE;
  m_dwRepeats = 0;
}

void CTErrorLogThrottle::_WriteRepeats(CTQuillMBoard* pBoard, BOOL blEnded) {
  WCHAR wszPath[MAX_PATH];
  if (!blKorvetFilePath(u"GlobalError.log", wszPath, MAX_PATH)) return;
  CLogger log(wszPath, CLOGGER_APPEND);
  log.PrintString("*** Error log for dwBoardHandle: %d\r\n", pBoard->dwGetBoardHandle());
  log.PrintString("*** System Error: %d repeated %d more times, then %s\r\n\r\n", m_dwError, m_dwRepeats,
                  blEnded ? "it ended" : "it changed");
}
