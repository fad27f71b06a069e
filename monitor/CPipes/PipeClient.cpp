/*
 * Opens the pipe for blocking writes, dropping an earlier connection first, so connect() can be
 * called again after a failure.
 */
#include "PipeClient.h"

#include "LogerISDNM.h"

bool PipeClient::connect(const char* name) {
  closePipe();
  if (!WaitNamedPipeA(name, NMPWAIT_USE_DEFAULT_WAIT)) {
    writeLog(formatLog("Cannot OPEN pipe"));
    return false;
  }
  pipe_ = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (pipe_ == INVALID_HANDLE_VALUE) {
    writeLog(formatLog("Cannot create file of pipe"));
    return false;
  }
  return true;
}

bool PipeClient::write(const void* bytes, std::size_t size) {
  if (!isOpen()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  DWORD written = 0;
  if (!WriteFile(pipe_, bytes, static_cast<DWORD>(size), &written, nullptr)) return false;
  if (written == size) return true;
  // A short write counts as success for the system, so the error must be set here.
  SetLastError(ERROR_WRITE_FAULT);
  return false;
}
