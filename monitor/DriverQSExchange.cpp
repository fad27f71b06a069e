#include "DriverQSExchange.h"

#include "DriverInterfaces.h"
#include "LogerISDNM.h"
#include "RestartWatcher.h"

DriverQSExchange::DriverQSExchange(std::unique_ptr<IStreamDevice> device) : device_(std::move(device)) {}

DriverQSExchange::~DriverQSExchange() { stop(); }

DWORD DriverQSExchange::Initialisation(IDriverRead* sink) {
  try {
    sink_ = sink;
    if (startEvent_ == nullptr) startEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ResetEvent(startEvent_);
    opened_ = false;
    lastError_ = 0;
    // The reader stores its own failure in lastError_ as soon as it runs: the start's result
    // is kept apart from it.
    const DWORD startError = reader_.start(&DriverQSExchange::readerRoutine, this);
    if (startError != 0) {
      lastError_ = startError;
      stop();
      writeLog(formatLog("FATAL ERROR> 'DriverQSExchange::Initialisation'. Cannot create 'ReaderThread. System error=%u",
                         static_cast<unsigned>(startError)));
      return startError;
    }
    if (WaitForSingleObject(startEvent_, kStartTimeoutMs) != WAIT_OBJECT_0) {
      stop();
      writeLog(formatLog("FATAL ERROR> 'DriverQSExchange::Initialisation'. Start 'ReaderThread timeout error by %d sec",
                         static_cast<int>(kStartTimeoutMs / 1000)));
      return kNotStarted;
    }
    if (opened_) return lastError_;
    writeLog(formatLog("ERROR> Cannot open 'ISDN_STREAM' driver file "));
    return kNotStarted;
  } catch (...) {
    stop();
    return lastError_;
  }
}

void DriverQSExchange::stop() {
  reader_.stop();
  device_->close();
  if (startEvent_ != nullptr) CloseHandle(startEvent_);
  startEvent_ = nullptr;
}

DWORD WINAPI DriverQSExchange::readerRoutine(void* self) {
  auto* exchange = static_cast<DriverQSExchange*>(self);
  exchange->readerLoop();
  exchange->reader_.signalFinished();
  return 0;
}

void DriverQSExchange::readerLoop() {
  DWORD error = device_->open();
  if (error != 0 && error != 1) {
    lastError_ = error;
    writeLog(formatLog("ERROR> 'DriverQSExchange::_dwReaderRoutine'. Cannot open file 'ISDN_STREAM'"));
    SetEvent(startEvent_);
    return;
  }
  reader_.setWaitList({device_->readEvent()});
  opened_ = true;
  SetEvent(startEvent_);
  restartFlag() = 0;
  try {
    serveReads();
  } catch (...) {
    writeLog(formatLog("Error>'DriverQSExchange::_dwReaderRoutine'. Thread fall by unkonwn exception..."));
    restartFlag() = 1;
  }
  device_->close();
}

void DriverQSExchange::serveReads() {
  if (DWORD error = issueRead(); error != 0) {
    writeLog(formatLog("Error>'DriverQSExchange::_dwReaderRoutine'. First call of '_dwReadQuery' return error= %u",
                       static_cast<unsigned>(error)));
    return readerFailed();
  }
  for (;;) {
    DWORD which = reader_.wait(INFINITE);
    if (which == WAIT_OBJECT_0) {
      device_->cancelRead();
      return;
    }
    if (which != WAIT_OBJECT_0 + 1) {
      writeLog(formatLog("Error>'DriverQSExchange::_dwReaderRoutine'. Wait failed, result= %u",
                         static_cast<unsigned>(which)));
      return readerFailed();
    }
    bool empty = false;
    DWORD result = checkDataReady(empty);
    if (result == ERROR_OPERATION_ABORTED) {
      writeLog(formatLog("Error>'DriverQSExchange::_dwReaderRoutine'. Success end of routine..."));
      return;
    }
    if (result != 0) {
      writeLog(formatLog("Error>'DriverQSExchange::_dwReaderRoutine'. Call of '_dwCheckDataReady' return error= %u",
                         static_cast<unsigned>(result)));
      return readerFailed();
    }
    // A driver that answers empty reads at once would otherwise keep this thread spinning.
    if (empty && WaitForSingleObject(reader_.stopEvent(), kEmptyReadPauseMs) == WAIT_OBJECT_0) return;
    if (DWORD error = issueRead(); error != 0) {
      writeLog(formatLog("Error>'DriverQSExchange::_dwReaderRoutine'. Call of '_dwReadQuery' return error= %u",
                         static_cast<unsigned>(error)));
      return readerFailed();
    }
  }
}

DWORD DriverQSExchange::issueRead() { return device_->beginRead(buffer_, kReadBytes); }

// A reader that can no longer read asks the restart watcher for a new device.
void DriverQSExchange::readerFailed() { restartFlag() = 1; }

DWORD DriverQSExchange::checkDataReady(bool& empty) {
  DWORD bytes = 0;
  if (DWORD error = device_->finishRead(bytes); error != 0) {
    lastError_ = error;
    return error;
  }
  if (bytes > kReadBytes) bytes = kReadBytes;
  std::size_t nWords = bytes / 2;
  empty = nWords == 0;
  if (empty) return 0;
  OutputBatch batch;  // the read's lines are written out together, at its end
  FrameResult result = frameChunk(buffer_, nWords, sink_);
  if (result.error != FrameError::None) reportFraming(result, nWords);
  if (bytes % 2 != 0)
    writeLog(formatLog("Error>'DriverQSExchange::_dwCheckDataReady'. Odd byte at the end of a %u-byte read dropped",
                       static_cast<unsigned>(bytes)));
  return 0;
}

void DriverQSExchange::reportFraming(const FrameResult& result, std::size_t nWords) {
  switch (result.error) {
    case FrameError::UnknownTag:
      writeLog(formatLog("Error>'DriverQSExchange::_dwCheckDataReady'. Unknown command from driver %04X", result.tag));
      break;
    case FrameError::Overrun:
      writeLog(formatLog("Error>'DriverQSExchange::_dwCheckDataReady'. Record %04X of %zu words runs past the end of "
                         "the read",
                         result.tag, result.length));
      break;
    case FrameError::ShortTail:
      writeLog(formatLog("Error>'DriverQSExchange::_dwCheckDataReady'. Record %04X cut short after %zu words",
                         result.tag, result.dropped));
      break;
    case FrameError::None:
      return;
  }
  writeLog(formatLog("Error>'DriverQSExchange::_dwCheckDataReady'. %zu of %zu words dropped after %zu records, "
                     "reading goes on",
                     result.dropped, nWords, result.records));
}
