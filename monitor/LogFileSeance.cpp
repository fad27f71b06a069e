/*
 * Numbers finished calls and writes each one twice, as a block to the main log and as a row to its
 * own file. The file is opened by the first row, and the base class then calls onOpened(), which
 * puts the table head above it. Calls are counted from 1 for each table object, and the count goes
 * on if the file is reopened.
 */
#include "LogFileSeance.h"

#include <atomic>
#include <cstdio>

#include "LogerISDNM.h"

namespace {

std::atomic<LogFileSeance*> gTable{nullptr};

// Each width is the field width in seanceRow() plus a blank on either side: 40 + 2 for numbers, 24
// + 2 for times. Change both together or the head no longer lines up with the rows.
constexpr std::size_t kColumnWidths[] = {42, 42, 26, 26, 26};
constexpr const char* kColumnTitles[] = {"Input", "Output", "Ring time", "HookOff time", "HookOn time"};

// Texts that came from the wire: a control byte would end or forge a row, a NUL cut it.
std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and be
    // replaced as control bytes.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return out;
}

std::string cutForRow(const std::string& text) {
  if (text.size() <= LogFileSeance::kNumberColumn) return text;
  // A number of 45 characters keeps its first 37 and gets three dots, which makes 40 again.
  return text.substr(0, LogFileSeance::kNumberColumn - 3) + "...";
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

std::string seanceBlock(int n, const SeanceRecord& record) {
  const std::string rule(59, '-');
  char title[64];
  std::snprintf(title, sizeof title, "* Seance # %04d", n);
  std::string block = "\r\n" + rule + "\r\n";
  // For seance 7 the title has 15 characters; padded to 58 and closed by the star it is 59 wide,
  // like the rule.
  block += padded(title, 58) + "*\r\n";
  block += rule + "\r\n";
  block += " Ring time     : " + record.ringTime + "\r\n";
  block += " HookOff time  : " + record.hookOffTime + "\r\n";
  block += " HookOn time   : " + record.hookOnTime + "\r\n";
  block += " Output number : [" + printable(record.outputNumber) + "]\r\n";
  block += " Input number  : [" + printable(record.inputNumber) + "]\r\n";
  block += rule;
  return block;
}

std::string seanceRow(int n, const SeanceRecord& record) {
  char row[512];
  std::snprintf(row, sizeof row, "%07d | %40s | %40s | %24s | %24s | %24s |\r\n", n,
                cutForRow(printable(record.inputNumber)).c_str(), cutForRow(printable(record.outputNumber)).c_str(),
                record.ringTime.c_str(), record.hookOffTime.c_str(), record.hookOnTime.c_str());
  return row;
}

std::string seanceTableHead() {
  std::string rule(8, '-');
  std::string titles = "  #     ";
  for (std::size_t i = 0; i < std::size(kColumnWidths); ++i) {
    rule += "+" + std::string(kColumnWidths[i], '-');
    titles += "|" + padded(kColumnTitles[i], kColumnWidths[i]);
  }
  rule += "+";
  titles += "|";
  return rule + "\r\n" + titles + "\r\n" + rule + "\r\n";
}

LogFileSeance::LogFileSeance() : LogFileWriter(kName, false) {
  LogFileSeance* none = nullptr;
  registered_ = gTable.compare_exchange_strong(none, this);
}

LogFileSeance::~LogFileSeance() {
  if (registered_) gTable.store(nullptr);
}

int LogFileSeance::writeSeance(const SeanceRecord& record) {
  // Held over both writes, so that blocks and rows appear in the order of their numbers even when
  // two threads finish calls together.
  Hold hold(lock_);
  int n = ++count_;
  last_ = record;
  writeLog(formatLog("%s", seanceBlock(n, record).c_str()));
  write(seanceRow(n, record));
  return n;
}

int LogFileSeance::count() {
  Hold hold(lock_);
  return count_;
}

SeanceRecord LogFileSeance::last() {
  Hold hold(lock_);
  return last_;
}

// The file already counts as open here, so this write goes straight to it and does not open
// another.
void LogFileSeance::onOpened() { write(seanceTableHead()); }

LogFileSeance* processSeanceTable() { return gTable.load(); }
