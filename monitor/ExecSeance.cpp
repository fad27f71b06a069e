/*
 * Collects one call into a record: events stamp its times or end it, and characters are appended
 * to the output or input number. Every end of a call, reported as an event or forced through
 * closeOpenCall(), goes through endOfCall(), the one place that writes and clears the record.
 * Codes without a case are logged and leave the record as it was.
 */
#include "ExecSeance.h"

#include "ExecCode.h"
#include "LogFileSeance.h"
#include "LogerISDNM.h"
#include "ReplayClock.h"

namespace {

std::string now() { return currentTime().toString(); }

void logError() { writeLog("Error"); }

}  // namespace

ExecSeance::ExecSeance() : table_(processSeanceTable()) {}

void ExecSeance::onEvent(int type) {
  switch (type) {
    case EXEC_RING:
      record_.ringTime = now();
      break;
    case EXEC_INCOMING_ANSWERED:
      record_.hookOffTime = now();
      record_.kind = SEANCE_INCOMING;
      break;
    case EXEC_OUTGOING_STARTED:
      record_.hookOffTime = now();
      record_.kind = SEANCE_OUTGOING;
      break;
    case EXEC_LINE_RESET:
    case EXEC_HOOK_ON:
      endOfCall();
      break;
    case EXEC_GROUP_END:
      break;
    default:
      logError();
      break;
  }
}

void ExecSeance::onChar(int type, int ch) {
  switch (type) {
    case EXEC_KEY_DIGIT:
    case EXEC_OUTPUT_CHAR:
      record_.outputNumber += static_cast<char>(ch);
      break;
    case EXEC_INPUT_CHAR:
      record_.inputNumber += static_cast<char>(ch);
      break;
    default:
      logError();
      break;
  }
}

void ExecSeance::onData(int type, const std::uint8_t* data, int len) {
  if (type != EXEC_INPUT_TEXT) return logError();
  if (data == nullptr || len <= 0) return;
  record_.inputNumber.append(reinterpret_cast<const char*>(data), static_cast<std::uint16_t>(len));
}

void ExecSeance::endOfCall() {
  // The hook-on time must be set before the table takes the record; the blank record afterwards
  // keeps this call's digits and times out of the next one.
  record_.hookOnTime = now();
  if (table_ != nullptr) table_->writeSeance(record_);
  record_ = SeanceRecord{};
}

bool ExecSeance::closeOpenCall() {
  if (record_.empty()) return false;
  endOfCall();
  return true;
}
