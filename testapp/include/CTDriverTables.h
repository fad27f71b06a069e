// The tables the dialogs share through CTDriver: H.100 time-slot occupancy and
// line switching links. The poll thread and the GUI thread both change them,
// so each table guards itself; compound changes are single calls.
#pragma once

#include <mutex>

#include <windows.h>

#define KORVET_GLOBAL_LINES 1024u
#define KORVET_NONE 65535u
#define KORVET_H100_STREAMS 32u
#define KORVET_H100_SLOTS 128u

class CTH100SlotTable {
 public:
  CTH100SlotTable() { Clear(); }
  void Clear();
  // 1 when some entry holds the pair.
  BOOL blFind(DWORD dwBoardHandle, DWORD dwLine) const;
  // 87 out of range. Set: stores the pair at (stream, slot) unless the pair is
  // already held somewhere (1). Clear: frees the entry that holds the pair, never
  // another pair's entry; 1 when no entry holds it.
  DWORD dwSetSlot(BOOL blSet, DWORD dwBoardHandle, DWORD dwLine, DWORD dwStream, DWORD dwSlot);
  // 87 out of range, 1 when the entry holds a pair, else 0.
  DWORD dwIsTaken(DWORD dwStream, DWORD dwSlot) const;

 private:
  struct TEntry {
    DWORD dwBoardHandle;
    DWORD dwLine;
  };
  TEntry* _Find(DWORD dwBoardHandle, DWORD dwLine);
  mutable std::mutex m_Lock;
  TEntry m_aEntry[KORVET_H100_STREAMS][KORVET_H100_SLOTS];
};

class CTLinkTable {
 public:
  CTLinkTable() { Clear(); }
  void Clear();
  void SetSource(DWORD dwLine, DWORD dwSource);  // both below 1024
  DWORD dwGetSource(DWORD dwLine) const;        // 65535 for none or a line beyond the table
  DWORD dwFindBySource(DWORD dwLine) const;     // the first other line listening to this one, or 65535
  BOOL blIsDuplex(DWORD dwLine) const;
  void ClearEntry(DWORD dwLine);
  void ClearSource(DWORD dwLine);
  void ClearSecond(DWORD dwLine);
  // A released line leaves its switching: its own entry is cleared, and so is its
  // source's when the source listens back to it. Gives the lines whose switching
  // text and dialog go (at most 2, in pdwLines) and their count.
  DWORD dwReleaseLine(DWORD dwLine, DWORD* pdwLines);

 private:
  struct TEntry {
    DWORD dwSource;
    DWORD dwSecond;
  };
  DWORD _FindBySource(DWORD dwLine) const;
  mutable std::mutex m_Lock;
  TEntry m_aEntry[KORVET_GLOBAL_LINES];
};
