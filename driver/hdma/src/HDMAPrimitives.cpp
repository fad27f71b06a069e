// Transfer primitives: one address, consecutive elements ascending (memory) or at the one
// address (port, fixed-address memory). A partial last element on memory is moved in
// pieces inside it (a dword first when four bytes or more are left, then bytes), so that
// nothing past the asked bytes is touched and no access reaches past the frame; on ports
// and fixed addresses it is one whole element (writes: zero-filled; reads: only the asked
// bytes kept). The caller's buffer is never read or written past its size.
#include <wdm.h>

#include <cstring>

#include "HDMAInternal.h"

namespace {

// Port I/O has no 64-bit form, so on ports a width other than 1 or 2 is one 32-bit access. Memory
// addresses must already be mapped virtual addresses, as the register routines require.
uint64_t Rd(uint32_t u32Kind, uint64_t a, uint32_t u32Width) {
  const ULONG_PTR p = static_cast<ULONG_PTR>(a);
  if (u32Kind == HDMA_FRAME_PORT) {
    switch (u32Width) {
      case 1: return READ_PORT_UCHAR(reinterpret_cast<PUCHAR>(p));
      case 2: return READ_PORT_USHORT(reinterpret_cast<PUSHORT>(p));
      default: return READ_PORT_ULONG(reinterpret_cast<PULONG>(p));
    }
  }
  switch (u32Width) {
    case 1: return READ_REGISTER_UCHAR(reinterpret_cast<volatile UCHAR*>(p));
    case 2: return READ_REGISTER_USHORT(reinterpret_cast<volatile USHORT*>(p));
    case 4: return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(p));
    default: return READ_REGISTER_ULONG64(reinterpret_cast<volatile ULONG64*>(p));
  }
}

// The value is cut to the access width here, so callers need not clear its upper bits.
void Wr(uint32_t u32Kind, uint64_t a, uint32_t u32Width, uint64_t v) {
  const ULONG_PTR p = static_cast<ULONG_PTR>(a);
  if (u32Kind == HDMA_FRAME_PORT) {
    switch (u32Width) {
      case 1: WRITE_PORT_UCHAR(reinterpret_cast<PUCHAR>(p), UCHAR(v)); return;
      case 2: WRITE_PORT_USHORT(reinterpret_cast<PUSHORT>(p), USHORT(v)); return;
      default: WRITE_PORT_ULONG(reinterpret_cast<PULONG>(p), ULONG(v)); return;
    }
  }
  switch (u32Width) {
    case 1: WRITE_REGISTER_UCHAR(reinterpret_cast<volatile UCHAR*>(p), UCHAR(v)); return;
    case 2: WRITE_REGISTER_USHORT(reinterpret_cast<volatile USHORT*>(p), USHORT(v)); return;
    case 4: WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(p), ULONG(v)); return;
    default: WRITE_REGISTER_ULONG64(reinterpret_cast<volatile ULONG64*>(p), ULONG64(v)); return;
  }
}

// The element code 3 is a word pair and counts as four bytes; other codes are their own size. The
// code must not be 0, because the primitives divide by this result.
uint32_t ElemBytes(uint32_t e) { return e == 3 ? 4 : e; }

// A word pair is two 16-bit accesses, the low half at the lower address.
uint64_t ReadElem(uint32_t k, uint32_t e, uint64_t a) {
  // The second half is at a + 2 on ports and fixed addresses too. ElemAddr does not advance there,
  // so successive pairs use a and a + 2 again.
  if (e == 3) return Rd(k, a, 2) | Rd(k, a + 2, 2) << 16;
  return Rd(k, a, e);
}

void WriteElem(uint32_t k, uint32_t e, uint64_t a, uint64_t v) {
  if (e == 3) {
    Wr(k, a, 2, v & 0xFFFF);
    Wr(k, a + 2, 2, (v >> 16) & 0xFFFF);
    return;
  }
  Wr(k, a, e, v);
}

// The index is widened before the multiplication, so the offset cannot overflow 32 bits.
uint64_t ElemAddr(uint32_t k, uint64_t u64Base, uint32_t i, uint32_t eb) {
  return k == HDMA_FRAME_MEMORY ? u64Base + uint64_t(i) * eb : u64Base;
}

// Copying by bytes allows an unaligned buffer, and the bytes above n stay zero, which the
// zero-filled last element on ports relies on. n must be at most 8.
uint64_t Load(const uint8_t* pb, uint32_t n) {
  uint64_t v = 0;
  std::memcpy(&v, pb, n);
  return v;
}

void Store(uint8_t* pb, uint64_t v, uint32_t n) { std::memcpy(pb, &v, n); }

// Runs fn (offset, width) over the pieces of a partial element on memory; stops at the
// first piece for which fn answers true, and answers whether one did.
template <class Fn>
bool EachTailPiece(uint32_t u32Rem, Fn fn) {
  uint32_t j = 0;
  // Reached just with 8-byte elements, since smaller ones leave at most three bytes. A remainder
  // of 7 gives the pieces (0,4), (4,1), (5,1) and (6,1); a remainder of 3 gives three single
  // bytes.
  if (u32Rem >= 4) {
    if (fn(0u, 4u)) return true;
    j = 4;
  }
  for (; j < u32Rem; ++j) {
    if (fn(j, 1u)) return true;
  }
  return false;
}

// Eight bytes are handled apart because shifting a 64-bit value by 64 is undefined. Mask(3) is
// 0xFFFFFF.
uint64_t Mask(uint32_t n) { return n >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * n)) - 1; }

// Narrow elements are trimmed so that the value can be compared directly with what a read returns.
// For 8-byte elements it is doubled: 0x11223344 becomes 0x1122334411223344.
uint64_t Pattern(uint32_t e, uint32_t u32Value) {
  switch (e) {
    case 1: return u32Value & 0xFF;
    case 2: return u32Value & 0xFFFF;
    case 8: return uint64_t(u32Value) << 32 | u32Value;
    default: return u32Value;
  }
}

}  // namespace

void HDMAPrim_Out(uint32_t k, uint32_t e, uint64_t a, uint32_t u32Size, const uint8_t* pb) {
  // Ten bytes in 4-byte elements give two whole elements and a remainder of 2 at offset 8. The
  // other primitives split the size the same way, and size 0 causes no access.
  const uint32_t eb = ElemBytes(e), whole = u32Size / eb, rem = u32Size % eb;
  for (uint32_t i = 0; i < whole; ++i) WriteElem(k, e, ElemAddr(k, a, i, eb), Load(pb + i * eb, eb));
  if (!rem) return;
  const uint32_t at = whole * eb;
  if (k == HDMA_FRAME_MEMORY) {
    EachTailPiece(rem, [&](uint32_t j, uint32_t w) {
      Wr(k, a + at + j, w, Load(pb + at + j, w));
      // False means go on, so that every piece is written.
      return false;
    });
  } else {
    WriteElem(k, e, a, Load(pb + at, rem));
  }
}

void HDMAPrim_In(uint32_t k, uint32_t e, uint64_t a, uint32_t u32Size, uint8_t* pb) {
  const uint32_t eb = ElemBytes(e), whole = u32Size / eb, rem = u32Size % eb;
  for (uint32_t i = 0; i < whole; ++i) Store(pb + i * eb, ReadElem(k, e, ElemAddr(k, a, i, eb)), eb);
  if (!rem) return;
  const uint32_t at = whole * eb;
  if (k == HDMA_FRAME_MEMORY) {
    EachTailPiece(rem, [&](uint32_t j, uint32_t w) {
      Store(pb + at + j, Rd(k, a + at + j, w), w);
      return false;
    });
  } else {
    // The device sees a full element read, but just the asked bytes reach the buffer.
    Store(pb + at, ReadElem(k, e, a), rem);
  }
}

// Returns 0 when equal. Byte ports are read to the end and the differences summed: 0x12 against
// 0x10 adds 2. Other cases return 1 at the first mismatch, so a port or fixed address may then
// have been read only partly.
uint32_t HDMAPrim_Cmp(uint32_t k, uint32_t e, uint64_t a, uint32_t u32Size, const uint8_t* pb) {
  if (k == HDMA_FRAME_PORT && e == 1) {
    uint32_t u32Sum = 0;
    for (uint32_t i = 0; i < u32Size; ++i) u32Sum += uint32_t(Rd(k, a, 1) ^ pb[i]) & 0xFF;
    return u32Sum;
  }
  const uint32_t eb = ElemBytes(e), whole = u32Size / eb, rem = u32Size % eb;
  for (uint32_t i = 0; i < whole; ++i) {
    if (ReadElem(k, e, ElemAddr(k, a, i, eb)) != Load(pb + i * eb, eb)) return 1;
  }
  if (!rem) return 0;
  const uint32_t at = whole * eb;
  if (k == HDMA_FRAME_MEMORY) {
    return EachTailPiece(rem, [&](uint32_t j, uint32_t w) { return Rd(k, a + at + j, w) != Load(pb + at + j, w); })
               ? 1
               : 0;
  }
  // The device element may hold anything above the asked bytes, while the loaded value has zeros
  // there, so the mask removes them from the comparison.
  return ((ReadElem(k, e, a) ^ Load(pb + at, rem)) & Mask(rem)) ? 1 : 0;
}

void HDMAPrim_Set(uint32_t k, uint32_t e, uint64_t a, uint32_t u32Size, uint32_t u32Value) {
  const uint32_t eb = ElemBytes(e), whole = u32Size / eb, rem = u32Size % eb;
  const uint64_t v = Pattern(e, u32Value);
  for (uint32_t i = 0; i < whole; ++i) WriteElem(k, e, ElemAddr(k, a, i, eb), v);
  if (!rem) return;
  const uint32_t at = whole * eb;
  if (k == HDMA_FRAME_MEMORY) {
    EachTailPiece(rem, [&](uint32_t j, uint32_t w) {
      // The tail continues the pattern instead of starting it again. With 4-byte elements and
      // 0x11223344, a remainder of 2 writes 0x44 and then 0x33.
      Wr(k, a + at + j, w, (v >> (8 * j)) & Mask(w));
      return false;
    });
  } else {
    // The same last element as above goes out here as one write of 0x00003344, zero-filled like a
    // partial element in HDMAPrim_Out.
    WriteElem(k, e, a, v & Mask(rem));
  }
}

// Compares the device with a repeated value, so it can check what HDMAPrim_Set wrote without a
// buffer. Byte ports again return a sum of differences over the full size.
uint32_t HDMAPrim_Xor(uint32_t k, uint32_t e, uint64_t a, uint32_t u32Size, uint32_t u32Value) {
  if (k == HDMA_FRAME_PORT && e == 1) {
    uint32_t u32Sum = 0;
    for (uint32_t i = 0; i < u32Size; ++i) u32Sum += uint32_t(Rd(k, a, 1) ^ (u32Value & 0xFF)) & 0xFF;
    return u32Sum;
  }
  const uint32_t eb = ElemBytes(e), whole = u32Size / eb, rem = u32Size % eb;
  const uint64_t v = Pattern(e, u32Value);
  // At a fixed address the word-pair code is read here as single 32-bit accesses, not as two
  // halves. All elements are read and their XOR differences added up.
  if (k == HDMA_FRAME_FIXED && e == 3) {
    uint32_t u32Sum = 0;
    for (uint32_t i = 0; i < whole; ++i) u32Sum += uint32_t(Rd(k, a, 4)) ^ u32Value;
    // A differing partial element adds 1, not the size of its difference.
    if (rem && ((Rd(k, a, 4) ^ u32Value) & Mask(rem))) ++u32Sum;
    return u32Sum;
  }
  for (uint32_t i = 0; i < whole; ++i) {
    if (ReadElem(k, e, ElemAddr(k, a, i, eb)) != v) return 1;
  }
  if (!rem) return 0;
  const uint32_t at = whole * eb;
  if (k == HDMA_FRAME_MEMORY) {
    return EachTailPiece(rem, [&](uint32_t j, uint32_t w) { return Rd(k, a + at + j, w) != ((v >> (8 * j)) & Mask(w)); })
               ? 1
               : 0;
  }
  return ((ReadElem(k, e, a) ^ v) & Mask(rem)) ? 1 : 0;
}

// ---- Direct calls ----

namespace {

// The primitive kind and element size of a direct call, or false when unsupported.
bool DirectKind(uint32_t u32Kind, uint32_t u32ElemSize, uint32_t* pk, uint32_t* pe) {
  // Direct calls take element codes 1 to 4, so the 8-byte element is refused here although the
  // primitives handle it. On memory, code 3 is turned into 4, a single 32-bit access; ports and
  // fixed addresses keep the word pair.
  if (u32ElemSize < 1 || u32ElemSize > 4) return false;
  switch (u32Kind) {
    case HDMA_DIRECT_PORT: *pk = HDMA_FRAME_PORT; break;
    case HDMA_DIRECT_MEMORY: *pk = HDMA_FRAME_MEMORY; break;
    case HDMA_DIRECT_FIXED: *pk = HDMA_FRAME_FIXED; break;
    default: return false;
  }
  *pe = (u32Kind == HDMA_DIRECT_MEMORY && u32ElemSize == 3) ? 4 : u32ElemSize;
  return true;
}

}  // namespace

void HDMAIO_DirectOut(uint32_t u32Kind, uint32_t u32ElemSize, uint64_t u64Address, uint32_t u32Size,
                      const void* pBuffer) {
  uint32_t k, e;
  // An unsupported kind or element size does nothing and reports nothing, so the caller must pass
  // a valid combination.
  if (DirectKind(u32Kind, u32ElemSize, &k, &e)) HDMAPrim_Out(k, e, u64Address, u32Size, static_cast<const uint8_t*>(pBuffer));
}

void HDMAIO_DirectIn(uint32_t u32Kind, uint32_t u32ElemSize, uint64_t u64Address, uint32_t u32Size, void* pBuffer) {
  uint32_t k, e;
  // When the combination is refused, the buffer keeps its old contents.
  if (DirectKind(u32Kind, u32ElemSize, &k, &e)) HDMAPrim_In(k, e, u64Address, u32Size, static_cast<uint8_t*>(pBuffer));
}

uint32_t HDMAIO_DirectCmp(uint32_t u32Kind, uint32_t u32ElemSize, uint64_t u64Address, uint32_t u32Size,
                          const void* pBuffer) {
  uint32_t k, e;
  // Callers must test for this value before they take a nonzero result as a mismatch.
  if (!DirectKind(u32Kind, u32ElemSize, &k, &e)) return HDMA_DIRECT_UNSUPPORTED;
  return HDMAPrim_Cmp(k, e, u64Address, u32Size, static_cast<const uint8_t*>(pBuffer));
}

void HDMAIO_DirectSet(uint32_t u32Kind, uint32_t u32ElemSize, uint64_t u64Address, uint32_t u32Size,
                      uint32_t u32Value) {
  uint32_t k, e;
  // Refused combinations write nothing, without notice, as in HDMAIO_DirectOut.
  if (DirectKind(u32Kind, u32ElemSize, &k, &e)) HDMAPrim_Set(k, e, u64Address, u32Size, u32Value);
}

uint32_t HDMAIO_DirectXor(uint32_t u32Kind, uint32_t u32ElemSize, uint64_t u64Address, uint32_t u32Size,
                          uint32_t u32Value) {
  uint32_t k, e;
  // Has its own return value because 0 would read as a successful match.
  if (!DirectKind(u32Kind, u32ElemSize, &k, &e)) return HDMA_DIRECT_UNSUPPORTED;
  return HDMAPrim_Xor(k, e, u64Address, u32Size, u32Value);
}
