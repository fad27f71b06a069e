/*
 * Lets a DECT line find the connection of a paired line on the same board. Decoders add their
 * connections under a lock, and neighbour works out the partner from positions among the board's
 * entries, so the order of adding matters: each line's three connections must stand together in
 * channel order. The first table constructed becomes the one processDectTable returns.
 */
#include "DectHandsetTable.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<DectHandsetTable*> gTable{nullptr};

constexpr std::size_t kTwoLines = 6;
constexpr std::size_t kFourLines = 12;

// The position, among the board's entries, of the connection serving B-channel b for the
// line whose connection 0 stands at position p; -1 for none.
long pairedPosition(std::size_t count, long p, int b) {
  // Two lines serve each other: from position 0, channel 3 is entry 3; from position 3, 3 + 3 - 6
  // gives entry 0.
  if (count == kTwoLines) {
    if (p + b < static_cast<long>(count)) return p + b;
    return p >= 3 ? p + b - 6 : -1;
  }
  if (count == kFourLines) {
    long candidate = -1;
    // With four lines, the first pairs with the third and the second with the fourth: channel 3
    // from position 0 is entry 6, from 3 entry 9, from 6 entry 0 and from 9 entry 3.
    if (p == 0 || p == 3) candidate = p + b + 3;
    if (p == 6 || p == 9) candidate = p + b - 9;
    return candidate >= 0 && candidate < static_cast<long>(count) ? candidate : -1;
  }
  return -1;
}

}  // namespace

DectHandsetTable::DectHandsetTable() {
  DectHandsetTable* none = nullptr;
  // The exchange succeeds only while no table is registered; a later table stays unregistered, and
  // its destructor leaves the pointer alone.
  registered_ = gTable.compare_exchange_strong(none, this);
}

DectHandsetTable::~DectHandsetTable() {
  if (registered_) gTable.store(nullptr);
}

void DectHandsetTable::add(const void* owner, ISM* connection, std::uint16_t boardId) {
  Hold hold(lock_);
  entries_.push_back({connection, boardId, owner});
}

void DectHandsetTable::removeOwner(const void* owner) {
  Hold hold(lock_);
  std::erase_if(entries_, [owner](const Entry& entry) { return entry.owner == owner; });
}

ISM* DectHandsetTable::neighbour(const void* owner, ISM* first, int b) {
  if (first == nullptr || b < 3 || b > 5) return nullptr;
  Hold hold(lock_);
  auto own = std::find_if(entries_.begin(), entries_.end(),
                          [&](const Entry& entry) { return entry.owner == owner && entry.connection == first; });
  if (own == entries_.end()) return nullptr;
  // These pointers reach into entries_, so the lock is held until the connection has been read.
  std::vector<const Entry*> board;
  long position = -1;
  for (const Entry& entry : entries_) {
    if (entry.boardId != own->boardId) continue;
    if (&entry == &*own) position = static_cast<long>(board.size());
    board.push_back(&entry);
  }
  // A board with other than 6 or 12 entries, such as one still being set up, gives no neighbour.
  long paired = pairedPosition(board.size(), position, b);
  return paired < 0 ? nullptr : board[static_cast<std::size_t>(paired)]->connection;
}

std::size_t DectHandsetTable::size() {
  Hold hold(lock_);
  return entries_.size();
}

DectHandsetTable* processDectTable() { return gTable.load(); }
