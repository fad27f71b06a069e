// TMemBlock: the ring buffer of the command queues and of every side device.
//
// Used bytes are (write - read) modulo size; one byte always stays free, so a ring holds at
// most size - 1 bytes. A write with commit 0 is staged: it becomes visible to readers only
// together with the next committed write, so a header and its payload appear at once.
// Readers take whole records only: callers read a record's length first and take the
// record in one exact read.
//
// One writer and one reader may work without a common lock (the DPC draining a queue that
// a request fills): the writer publishes the write index after the bytes, the reader the
// read index after taking them.
#pragma once

#include <wdm.h>

struct TMemBlock {
  PUCHAR lpbBuffer;  // physically contiguous, cached, below 4 GB
  ULONG dwSize;
  ULONG dwWrite;
  ULONG dwRead;
  ULONG dwStaged;    // end of the staged bytes; dwSize + 1 when nothing is staged
};

// Allocates the buffer and empties the ring; the size, or 0 when memory is short.
ULONG dwOpenMemBlock(TMemBlock* lpRing, ULONG dwSize);
// Frees the buffer and clears the ring; a ring without buffer is ignored. PASSIVE_LEVEL.
void CloseMemBlock(TMemBlock* lpRing);
// Takes the buffer out of the ring so that it can be freed outside a spin lock.
TMemBlock DetachMemBlock(TMemBlock* lpRing);

// Committed bytes a reader can take, and bytes a writer can still add (staged included).
ULONG dwGetMemBlockUsed(const TMemBlock* lpRing);
ULONG dwGetMemBlockFree(const TMemBlock* lpRing);

// Writes n bytes (commit 1: visible now, with anything staged before; commit 0: staged).
// n, or 0 when the ring or data is missing or the bytes do not fit (nothing changes).
ULONG _dwWriteMemBlock(TMemBlock* lpRing, const void* lpData, ULONG dwCount, ULONG dwCommit);
// Forgets the staged bytes.
void DiscardStagedMemBlock(TMemBlock* lpRing);

// Exact (blExact): takes n bytes when n are used, else nothing; a null lpOut drops them.
// Peek: copies min(used, n) and leaves the ring as it was. The bytes copied or taken.
ULONG ReadMemBlock(TMemBlock* lpRing, void* lpOut, ULONG dwCount, BOOLEAN blExact);
// Peeks the u32 at the read position (a record's length); FALSE when fewer than 4 bytes wait.
BOOLEAN blPeekMemBlockLength(TMemBlock* lpRing, PULONG lpdwLength);
// Copies dwCount bytes from dwOffset past the read position without taking them; FALSE when
// the ring holds fewer.
BOOLEAN blPeekMemBlockAt(const TMemBlock* lpRing, ULONG dwOffset, void* lpOut, ULONG dwCount);
// Drops everything committed.
void EmptyMemBlock(TMemBlock* lpRing);
