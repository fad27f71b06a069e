// The process-wide table of DECT connections: every channel connection of every DECT decoder,
// in set-up order, so that a handset on a neighbouring line of the same board is found. Live
// monitoring and a replay in the same process share it, so it takes its own lock.
#pragma once

#include <cstdint>
#include <vector>

#include "Lock.h"

class ISM;

class DectHandsetTable {
 public:
  struct Entry {
    ISM* connection;
    std::uint16_t boardId;
    const void* owner;  // the decoder that entered it
  };

  // The first table built serves the process until it is destroyed.
  DectHandsetTable();
  ~DectHandsetTable();
  DectHandsetTable(const DectHandsetTable&) = delete;
  DectHandsetTable& operator=(const DectHandsetTable&) = delete;

  void add(const void* owner, ISM* connection, std::uint16_t boardId);
  // Takes out the entries of one decoder; the other decoders' entries stay.
  void removeOwner(const void* owner);
  // The connection serving B-channel b (3..5) of the decoder whose connection 0 is first, or
  // none. The pairing is among the entries of first's board, in set-up order: with two lines
  // of three channels each line's B-channels 3-5 are the other's channels 0-2; with four lines
  // the first pairs with the third and the second with the fourth.
  ISM* neighbour(const void* owner, ISM* first, int b);
  std::size_t size();

 private:
  CriticalSection lock_;
  std::vector<Entry> entries_;
  bool registered_ = false;
};

// The process's table, or none.
DectHandsetTable* processDectTable();
