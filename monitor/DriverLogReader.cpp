/*
 * Reads the log device from a worker thread, one overlapped read at a time, and turns what arrives
 * into log lines. After open has started the thread, readerLoop alternates readUntilError and
 * reopen until the stop. The bytes of each read go through writeRecords and walkDriverLog to a
 * LineWriter, which writes to the log file. device_, buffer_ and overlapped_ are used by the
 * running thread without a lock, so stop ends the thread before it closes the handles.
 */
#include "DriverLogReader.h"

#include "DriverLogRecords.h"
#include "IniSettings.h"
#include "LogerISDNM.h"
#include "ReplayClock.h"

namespace {

// Writes the records' lines; what cannot be walked goes to the main log.
class LineWriter final : public DriverLogVisitor {
 public:
  // loggingOn is asked once per object, so the records of one read are either all passed to the
  // writer or all skipped.
  explicit LineWriter(LogFileWriter& writer) : writer_(writer), on_(loggingOn()) {}

  void record(const DriverLogRecord& record) override {
    if (!on_) return;
    // The time is taken at the first record, so a read without records needs none.
    if (stamp_.empty()) stamp_ = currentTime().toString();
    writer_.write(driverLogLine(stamp_, record));
  }

  void problem(DriverLogProblem problem, std::uint32_t value) override {
    switch (problem) {
      case DriverLogProblem::BadMedia:
        writeLog(formatLog("Incorrect message from driver log-device file. Message->dwMedia= %08X", value));
        break;
      case DriverLogProblem::BadMajor:
        writeLog(formatLog("Incorrect message from driver log-device file. Message->dwMajor= %d",
                           static_cast<int>(value)));
        break;
      case DriverLogProblem::BadLength:
        writeLog(formatLog("Incorrect message from driver log-device file. Message->dwLenInBytes= %u, shorter "
                           "than its header; the rest of the read is dropped",
                           value));
        break;
      case DriverLogProblem::Overrun:
        writeLog(formatLog("Incorrect message from driver log-device file. Message->dwLenInBytes= %u, beyond the "
                           "read; the rest of the read is dropped",
                           value));
        break;
      case DriverLogProblem::ShortHeader:
        writeLog(formatLog("Incorrect message from driver log-device file. %u bytes left, shorter than a "
                           "header; dropped",
                           value));
        break;
    }
  }

  void finish() {
    if (!on_) writer_.write({});  // a gated write while off closes the file
  }

 private:
  LogFileWriter& writer_;
  bool on_;
  std::string stamp_;  // one stamp for the records of one read
};

}  // namespace

DriverLogReader::DriverLogReader() : writer_("DriverLog", true) {}

DriverLogReader::~DriverLogReader() { stop(); }

void DriverLogReader::open(const char* deviceName) {
  deviceName_ = deviceName;
  // Share mode 0 asks for sole use of the device. The overlapped flag lets the thread wait for a
  // read and the stop at once.
  device_ = CreateFileA(deviceName, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (device_ == INVALID_HANDLE_VALUE) {
    writeLog(formatLog("Cannot open driver-log device. Error=%u", static_cast<unsigned>(GetLastError())));
    return;
  }
  // An auto-reset event: a wait that sees the signal also clears it. One left from an earlier open
  // is used again.
  if (readEvent_.handle == nullptr) readEvent_.handle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (DWORD error = reader_.start(&DriverLogReader::readerRoutine, this); error != 0) {
    writeLog(formatLog("Cannon create 'reader thread' for driver-log device. Error=%u", static_cast<unsigned>(error)));
    stop();
  }
}

void DriverLogReader::stop() {
  reader_.stop();
  closeDevice();
  if (readEvent_.handle != nullptr) CloseHandle(readEvent_.handle);
  readEvent_.handle = nullptr;
}

void DriverLogReader::closeDevice() {
  // The invalid value marks a closed device, so a second call, as when the destructor follows
  // stop, closes nothing twice.
  if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
  device_ = INVALID_HANDLE_VALUE;
}

DWORD WINAPI DriverLogReader::readerRoutine(void* self) {
  auto* reader = static_cast<DriverLogReader*>(self);
  try {
    reader->readerLoop();
  } catch (...) {
    writeLog(formatLog("Error>'DriverLogReader' reader thread ended by an unknown error"));
  }
  reader->reader_.signalFinished();
  return 0;
}

void DriverLogReader::readerLoop() {
  reader_.setWaitList({readEvent_.handle});
  // Only a failed read leads to a reopen; a stop, whether seen here or during the pause in reopen,
  // ends the thread.
  while (readUntilError() == Outcome::Failed) {
    closeDevice();
    if (!reopen()) return;
  }
}

// Opens the device again after a pause, as long as it takes; false at the stop.
bool DriverLogReader::reopen() {
  bool reported = false;
  for (;;) {
    // The pause comes before the first try as well, so a device that opens but fails each read is
    // not reopened in a tight loop.
    if (stopWithin(kReopenPauseMs)) return false;
    device_ = CreateFileA(deviceName_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device_ != INVALID_HANDLE_VALUE) {
      writeLog(formatLog("Driver-log device opened again, reading goes on"));
      return true;
    }
    // Logged once per outage; later tries fail silently until the device opens.
    if (!reported)
      writeLog(formatLog("Cannot open driver-log device. Error=%u. Trying again every %u ms",
                         static_cast<unsigned>(GetLastError()), static_cast<unsigned>(kReopenPauseMs)));
    reported = true;
  }
}

DriverLogReader::Outcome DriverLogReader::readUntilError() {
  for (;;) {
    // Each read starts from a cleared structure and an unsignalled event, so a signal left by the
    // previous read cannot pass for this one's end.
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = readEvent_.handle;
    ResetEvent(readEvent_.handle);
    if (ReadFile(device_, buffer_, kReadBytes, nullptr, &overlapped_)) {
      SetEvent(readEvent_.handle);  // done at once: the wait below must not miss it
    } else if (DWORD error = GetLastError(); error != ERROR_IO_PENDING) {
      writeLog(formatLog("Error read from driver log-device file. Error=%u", static_cast<unsigned>(error)));
      return Outcome::Failed;
    }
    if (reader_.wait(INFINITE) == WAIT_OBJECT_0) {
      // CancelIo reaches only the calling thread's own requests, so it must run here, on the
      // thread that issued the read.
      CancelIo(device_);
      DWORD ignored = 0;
      // TRUE waits until the cancelled read has ended; until then the system may still write to
      // buffer_ and overlapped_.
      GetOverlappedResult(device_, &overlapped_, &ignored, TRUE);
      return Outcome::Stopped;
    }
    DWORD bytes = 0;
    // The event has come, so the result is fetched without waiting.
    if (!GetOverlappedResult(device_, &overlapped_, &bytes, FALSE)) {
      writeLog(formatLog("Error call 'GetOverlappedResult' for driver log-device file. Error=%u",
                         static_cast<unsigned>(GetLastError())));
      return Outcome::Failed;
    }
    if (bytes > kReadBytes) bytes = kReadBytes;
    if (bytes == 0) {
      if (stopWithin(kEmptyReadPauseMs)) return Outcome::Stopped;
      continue;
    }
    writeRecords(buffer_, bytes);
  }
}

void DriverLogReader::writeRecords(const std::uint8_t* data, std::size_t size) {
  // A new LineWriter for each read brings a fresh time stamp and a fresh look at the logging
  // switch.
  LineWriter lines(writer_);
  walkDriverLog(data, size, lines);
  lines.finish();
}

bool DriverLogReader::stopWithin(DWORD timeoutMs) {
  return WaitForSingleObject(reader_.stopEvent(), timeoutMs) == WAIT_OBJECT_0;
}
