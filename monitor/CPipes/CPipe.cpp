/*
 * Ties one auto-reset event to the OVERLAPPED record; the pipe is closed before that event.
 */
#include "CPipe.h"

CPipe::CPipe() {
  event_.handle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  overlapped_.hEvent = event_.handle;
}

CPipe::~CPipe() {
  closePipe();
  if (event_.handle != nullptr) CloseHandle(event_.handle);
}

void CPipe::closePipe() {
  if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
  pipe_ = INVALID_HANDLE_VALUE;
}
