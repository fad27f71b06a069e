// H.100 time-slot occupancy and line switching links.
#include <CTDriverTables.h>

// Keeps two lock-protected tables: which board line holds which H.100 time slot, and which line
// each global line listens to. KORVET_NONE marks a free slot or an absent link. Public methods
// check the indexes and take the lock, and the private finders rely on that lock being held.
// dwReleaseLine undoes a line's links and reports the lines concerned.
void CTH100SlotTable::Clear() {
  std::lock_guard guard(m_Lock);
  for (auto& stream : m_aEntry) {
    for (TEntry& entry : stream) entry = {KORVET_NONE, KORVET_NONE};
  }
}

// The caller holds m_Lock, and the returned pointer is to be used only while it is held. The
// search covers the whole table because entries are indexed by slot, not by line.
CTH100SlotTable::TEntry* CTH100SlotTable::_Find(DWORD dwBoardHandle, DWORD dwLine) {
  for (auto& stream : m_aEntry) {
    for (TEntry& entry : stream) {
      if (entry.dwBoardHandle == dwBoardHandle && entry.dwLine == dwLine) return &entry;
    }
  }
  return nullptr;
}

BOOL CTH100SlotTable::blFind(DWORD dwBoardHandle, DWORD dwLine) const {
  std::lock_guard guard(m_Lock);
  return const_cast<CTH100SlotTable*>(this)->_Find(dwBoardHandle, dwLine) != nullptr;
}

// A line holds one slot at a time: setting a second one returns 1, as does clearing a line that
// holds none. Clearing frees the slot found by the search; dwStream and dwSlot then only need to
// be in range.
DWORD CTH100SlotTable::dwSetSlot(BOOL blSet, DWORD dwBoardHandle, DWORD dwLine, DWORD dwStream, DWORD dwSlot) {
  if (dwStream >= KORVET_H100_STREAMS || dwSlot >= KORVET_H100_SLOTS) return ERROR_INVALID_PARAMETER;
  std::lock_guard guard(m_Lock);
  TEntry* pHeld = _Find(dwBoardHandle, dwLine);
  if (blSet) {
    if (pHeld) return 1;
    m_aEntry[dwStream][dwSlot] = {dwBoardHandle, dwLine};
    return 0;
  }
  if (!pHeld) return 1;
  *pHeld = {KORVET_NONE, KORVET_NONE};
  return 0;
}

// The result has three outcomes: 0 free, 1 taken, or ERROR_INVALID_PARAMETER, which is also
// nonzero. Compare with 1 to learn that a slot is taken.
DWORD CTH100SlotTable::dwIsTaken(DWORD dwStream, DWORD dwSlot) const {
  if (dwStream >= KORVET_H100_STREAMS || dwSlot >= KORVET_H100_SLOTS) return ERROR_INVALID_PARAMETER;
  std::lock_guard guard(m_Lock);
  const TEntry& entry = m_aEntry[dwStream][dwSlot];
  return entry.dwBoardHandle != KORVET_NONE || entry.dwLine != KORVET_NONE ? 1 : 0;
}

void CTLinkTable::Clear() {
  std::lock_guard guard(m_Lock);
  for (TEntry& entry : m_aEntry) entry = {KORVET_NONE, KORVET_NONE};
}

void CTLinkTable::SetSource(DWORD dwLine, DWORD dwSource) {
  if (dwLine >= KORVET_GLOBAL_LINES || dwSource >= KORVET_GLOBAL_LINES) return;
  std::lock_guard guard(m_Lock);
  m_aEntry[dwLine].dwSource = dwSource;
}

DWORD CTLinkTable::dwGetSource(DWORD dwLine) const {
  if (dwLine >= KORVET_GLOBAL_LINES) return KORVET_NONE;
  std::lock_guard guard(m_Lock);
  return m_aEntry[dwLine].dwSource;
}

// Gives the lowest line that listens to dwLine, ignoring a line that is its own source. The caller
// holds m_Lock.
DWORD CTLinkTable::_FindBySource(DWORD dwLine) const {
  for (DWORD dwOther = 0; dwOther < KORVET_GLOBAL_LINES; ++dwOther) {
    if (dwOther != dwLine && m_aEntry[dwOther].dwSource == dwLine) return dwOther;
  }
  return KORVET_NONE;
}

DWORD CTLinkTable::dwFindBySource(DWORD dwLine) const {
  if (dwLine >= KORVET_GLOBAL_LINES) return KORVET_NONE;
  std::lock_guard guard(m_Lock);
  return _FindBySource(dwLine);
}

BOOL CTLinkTable::blIsDuplex(DWORD dwLine) const {
  if (dwLine >= KORVET_GLOBAL_LINES) return FALSE;
  std::lock_guard guard(m_Lock);
  return m_aEntry[dwLine].dwSource != KORVET_NONE && _FindBySource(dwLine) != KORVET_NONE;
}

void CTLinkTable::ClearEntry(DWORD dwLine) {
  if (dwLine >= KORVET_GLOBAL_LINES) return;
  std::lock_guard guard(m_Lock);
  m_aEntry[dwLine] = {KORVET_NONE, KORVET_NONE};
}

void CTLinkTable::ClearSource(DWORD dwLine) {
  if (dwLine >= KORVET_GLOBAL_LINES) return;
  std::lock_guard guard(m_Lock);
  m_aEntry[dwLine].dwSource = KORVET_NONE;
}

void CTLinkTable::ClearSecond(DWORD dwLine) {
  if (dwLine >= KORVET_GLOBAL_LINES) return;
  std::lock_guard guard(m_Lock);
  m_aEntry[dwLine].dwSecond = KORVET_NONE;
}

// Writes the lines concerned to pdwLines, which needs room for two, and returns their number. If 4
// and 9 listen to each other, releasing 4 clears both and gives 4, 9.
DWORD CTLinkTable::dwReleaseLine(DWORD dwLine, DWORD* pdwLines) {
  if (dwLine >= KORVET_GLOBAL_LINES) return 0;
  std::lock_guard guard(m_Lock);
  DWORD dwSource = m_aEntry[dwLine].dwSource;
  if (dwSource == KORVET_NONE) {
    // Only another line's source: that line keeps listening to it.
    if (_FindBySource(dwLine) == KORVET_NONE) return 0;
    pdwLines[0] = dwLine;
    return 1;
  }
  m_aEntry[dwLine] = {KORVET_NONE, KORVET_NONE};
  pdwLines[0] = dwLine;
  // The other side is cleared only if it listens back. If 4 listens to 9 but 9 does not listen to
  // 4, only 4 is released.
  if (dwSource >= KORVET_GLOBAL_LINES || m_aEntry[dwSource].dwSource != dwLine) return 1;
  m_aEntry[dwSource] = {KORVET_NONE, KORVET_NONE};
  pdwLines[1] = dwSource;
  return 2;
}
