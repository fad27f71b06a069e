// The board image and the DSP boot: image checks, reset, L2 test, the firmware's
// sections, the two-stage start hand-shake, the file store and the mailbox description.
// The image comes from a program: every offset and size in it is checked against the
// image before anything is read through it.
#include <cstring>

#include "HDMAInternal.h"

namespace {

// Checks a board image and boots a channel's DSP from it. HDMA_LoadChannel verifies size and
// checksums and splits the image into an OUT-file and the files behind it. HDMA_LoadOutFile then
// resets the DSP, tests and loads L2, starts the CPU, waits for its first stage, loads external
// memory and the file store, and signals it to go on; ConfigDown finally reads where the mailbox
// lies. This order matters, because the later steps use records the running firmware leaves in L2.
// Board access goes through the channel's operation table, and errors gather in u32ErrorHistory,
// which also serves as the result.
constexpr uint32_t kHeaderSize = 8192;
// The 16-bit checksum covers the bytes before it, 0 to 8185. The 32-bit body checksum fills the
// header's last four bytes and so lies outside the header's own checksum.
constexpr uint32_t kHeaderCrcOffset = 8186;
constexpr uint32_t kBodyCrcOffset = 8188;
// The body opens with the OUT-file's length in four bytes, and the OUT-file itself follows.
constexpr uint32_t kOutSizeOffset = 8192;
constexpr uint32_t kOutOffset = 8196;

constexpr uint32_t kCoffHeaderSize = 22;
// The 22-byte file header plus the 28-byte optional header.
constexpr uint32_t kCoffSectionsWithOptional = 50;
constexpr uint32_t kCoffSectionHeaderSize = 48;
constexpr uint16_t kCoffBigEndian = 0x0200;
constexpr uint16_t kCoffTargetC6000 = 0x0099;
constexpr uint32_t kSectionSkip = 0x01 | 0x02 | 0x10;  // dummy, no-load, copy
constexpr uint32_t kSectionBss = 0x80;

constexpr uint32_t kBootRecord = 512;
constexpr uint32_t kProcessorWord = 520;
constexpr uint32_t kL2Pattern = 0xAAAA5555;
constexpr uint32_t kStartPolls = 10000;
constexpr uint32_t kContinuePolls = 2000;
constexpr uint32_t kMagicSdram = 0x4D415253;
constexpr uint32_t kMagicBoardType = 0x54445242;
constexpr uint32_t kMaxFileStore = 0x4000000;
// The end of the DSP's external memory: its first external space, 256 MB from 0x80000000.
// No section of the external pass may reach past it.
constexpr uint64_t kExternalMemoryEnd = 0x90000000;
constexpr uint32_t kMailboxAlign = 128;
constexpr uint32_t kMaxMailbox = 32768;

// Builds values byte by byte in little-endian order, so a field may sit at an odd address in the
// image.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return uint32_t(U16(p)) | uint32_t(U16(p + 2)) << 16; }

// Bitwise CRC, low bit first, with the reflected polynomial 0x8408, a start value of all ones and
// an inverted result.
uint16_t Crc16X25(const uint8_t* p, uint32_t n) {
  uint16_t crc = 0xFFFF;
  for (uint32_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
  }
  return uint16_t(~crc);
}

// The common reflected CRC-32, as used by zlib, worked out without a table.
uint32_t Crc32(const uint8_t* p, uint32_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint32_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// Records the code and hands it back, so an error path can do both in one return. Where two codes
// are pushed, the low-level one goes first and the boot stage last, which makes the stage the
// newest entry.
uint32_t Push(uint32_t ch, uint32_t u32Code) {
  HDMA_SetLastError(ch, u32Code);
  return u32Code;
}

// One section header, as the boot uses it.
struct SSection {
  uint32_t u32LoadAddr;
  uint32_t u32Size;
  uint32_t u32RawData;
  uint32_t u32Flags;
  // Needs real content: no skip flag, a size, and a raw data offset, where 0 means the section has
  // no data in the file.
  bool Loaded() const { return !(u32Flags & kSectionSkip) && u32Size && u32RawData; }
  // A section without data in the file is cleared on the DSP only if it is marked as BSS;
  // otherwise it is left alone.
  bool ZeroFilled() const { return !Loaded() && (u32Flags & kSectionBss) && u32Size; }
};

// The OUT-file as the boot reads it; checked once, before the DSP is touched.
struct SOutFile {
  // Points into the caller's image; nothing is copied or owned.
  const uint8_t* pb;
  uint32_t u32Size;
  uint32_t u32SectionCount;
  uint32_t u32FirstSection;
  // Does no bounds check, so FindBadSection has to pass first. Only the lowest flag byte is read,
  // which holds all the bits tested here.
  SSection Section(uint32_t i) const {
    const uint8_t* h = pb + u32FirstSection + i * kCoffSectionHeaderSize;
    return {U32(h + 12), U32(h + 16), U32(h + 20), uint32_t(h[40])};
  }
};

// 0 when the sections and their raw data lie inside the OUT-file, else the first bad
// section's number + 1 (or 0xFFFFFFFF when the section headers themselves do not fit).
uint32_t FindBadSection(const SOutFile& f) {
  // The sums are 64-bit so that large values cannot wrap past the test. Offset 0xFFFFFFF0 plus
  // size 0x20 would be 0x10 in 32 bits, but is 0x100000010 here and is refused.
  if (uint64_t(f.u32FirstSection) + uint64_t(f.u32SectionCount) * kCoffSectionHeaderSize > f.u32Size) return 0xFFFFFFFF;
  for (uint32_t i = 0; i < f.u32SectionCount; ++i) {
    const SSection s = f.Section(i);
    // Only loaded sections are checked, because no raw data is read for the others.
    if (s.Loaded() && uint64_t(s.u32RawData) + s.u32Size > f.u32Size) return i + 1;
  }
  return 0;
}

bool InRange(uint32_t u32Addr, uint32_t u32Low, uint64_t u64High) { return u32Addr >= u32Low && u32Addr <= u64High; }

// 0 when every section a pass writes or zero-fills ends inside that pass's memory (L2, or
// the external memory above L2), else the first bad section's number + 1. A section that
// ran past would be written beyond the memory, or zero-filled for minutes.
uint32_t FindSectionOutsideMemory(const SOutFile& f, const SHDMAL2& l2) {
  const uint64_t u64L2End = uint64_t(l2.u32Base) + l2.u32Size;
  for (uint32_t i = 0; i < f.u32SectionCount; ++i) {
    const SSection s = f.Section(i);
    if (!s.Loaded() && !s.ZeroFilled()) continue;
    const uint64_t u64End = uint64_t(s.u32LoadAddr) + s.u32Size;
    if (l2.u32Size && InRange(s.u32LoadAddr, l2.u32Base, u64L2End - 1)) {
      if (u64End > u64L2End) return i + 1;
    } else if (s.u32LoadAddr >= u64L2End && u64End > kExternalMemoryEnd) {
      return i + 1;
    }
  }
  return 0;
}

// Loads and verifies the sections whose load address is in [low, high]; true on success.
bool LoadSections(uint32_t ch, const SOutFile& f, uint32_t u32Low, uint64_t u64High) {
  SHDMAOps& ops = g_pHDMAGlobal->Channels[ch].Ops;
  for (uint32_t i = 0; i < f.u32SectionCount; ++i) {
    const SSection s = f.Section(i);
    // A section belongs to a pass by its start address alone.
    if (!InRange(s.u32LoadAddr, u32Low, u64High)) continue;
    if (s.Loaded()) {
      if (const uint32_t e = ops.pfnWriteBlock(ch, s.u32LoadAddr, f.pb + s.u32RawData, s.u32Size)) {
        LogPrintf("ERROR>'LoadSections'. Channel=%d. Can't load section %u (TmsAddress=%X, Size=%u)", ch, i,
                  s.u32LoadAddr, s.u32Size);
        Push(ch, e);
        Push(ch, HDMAERROR_BOOT_SECTION);
        return false;
      }
    } else if (s.ZeroFilled()) {
      if (const uint32_t e = ops.pfnSetBlock(ch, s.u32LoadAddr, 0, s.u32Size)) {
        LogPrintf("ERROR>'LoadSections'. Channel=%d. Can't zerofill section %u (TmsAddr=%0X, Size=%u)", ch, i,
                  s.u32LoadAddr, s.u32Size);
        Push(ch, e);
        Push(ch, HDMAERROR_BOOT_SECTION);
        return false;
      }
    }
  }
  // Verification is a second pass after all writes of this range, so it also notices a section
  // that a later one has overwritten.
  for (uint32_t i = 0; i < f.u32SectionCount; ++i) {
    const SSection s = f.Section(i);
    if (!InRange(s.u32LoadAddr, u32Low, u64High)) continue;
    if (s.Loaded()) {
      if (const uint32_t e = ops.pfnCompareBlock(ch, s.u32LoadAddr, f.pb + s.u32RawData, s.u32Size)) {
        LogPrintf("ERROR>'LoadSections'. [Ch=%d]. Invalid compare section %d (TmsAddress=%0X, Size=%u)", ch, i,
                  s.u32LoadAddr, s.u32Size);
        Push(ch, e);
        Push(ch, HDMAERROR_BOOT_SECTION);
        return false;
      }
    } else if (s.ZeroFilled()) {
      if (const uint32_t e = ops.pfnCheckBlock(ch, s.u32LoadAddr, 0, s.u32Size)) {
        LogPrintf("ERROR>'LoadSections'. Channel=%d. Invalid check zerofill section %u (TmsAddress=%0X, Size=%d)", ch,
                  i, s.u32LoadAddr, s.u32Size);
        Push(ch, e);
        Push(ch, HDMAERROR_BOOT_SECTION);
        return false;
      }
    }
  }
  return true;
}

// Returns 0 only if the interrupt went away and the error history is empty. The history must
// therefore be clear on entry, or an old error would pass for a failed wait.
uint32_t WaitHostToCPUIntClear(uint32_t ch, uint32_t u32Polls, bool blCheckMagic) {
  SHDMAChannel& c = g_pHDMAGlobal->Channels[ch];
  uint32_t u32Pending = 1;
  for (uint32_t i = 0; i < u32Polls; ++i) {
    if (const uint32_t e = c.Ops.pfnIsHostToCPUInt(ch, &u32Pending)) {
      Push(ch, e);
      break;
    }
    if (!u32Pending) break;
    BusyWaitMs(1);
  }
  // A failed status read leaves the loop with its code in the history and returns here, without
  // the timeout code.
  if (c.u32ErrorHistory) return c.u32ErrorHistory;
  if (!u32Pending) return HDMAERROR_SUCCESS;
  Push(ch, HDMAERROR_BOOT_HOSTINT);
  if (blCheckMagic) {
    // The firmware leaves its word in the boot record of L2.
    uint32_t u32Magic = 0;
    const SHDMAL2 l2 = HDMA_L2ForOption(c.u32Option);
    // If the read fails, the timeout code pushed above still makes the wait fail; the word only
    // adds a more exact reason.
    if (c.Ops.pfnReadBlock(ch, l2.u32Base + kBootRecord, &u32Magic, sizeof u32Magic)) {
      LogPrintf("ERROR>'WaitHostToCPUIntClear'.[Ch=%d].Can't read MagicNumber", ch);
    } else if (u32Magic == kMagicSdram) {
      LogPrintf("ERROR>'WaitHostToCPUIntClear'.[Ch=%d].Detect MagicNumber: Error during SDRAM test", ch);
      Push(ch, HDMAERROR_BOOT_SDRAM_TEST);
    } else if (u32Magic == kMagicBoardType) {
      LogPrintf("ERROR>'WaitHostToCPUIntClear'.[Ch=%d].Detect MagicNumber: Unknown BoardType", ch);
      Push(ch, HDMAERROR_BOOT_BOARD_TYPE);
    } else {
      LogPrintf("ERROR>'WaitHostToCPUIntClear'.[Ch=%d].Unknown MagicNumber 0x%08X", ch, u32Magic);
    }
  }
  return c.u32ErrorHistory;
}

// Has no return value: callers look at the error history. The channel's mailbox range is written
// only after all checks have passed, so a failure leaves it as it was.
void ConfigDown(uint32_t ch) {
  SHDMAChannel& c = g_pHDMAGlobal->Channels[ch];
  uint32_t u32Option = 0;
  if (const uint32_t e = c.Ops.pfnGetOption(ch, &u32Option)) {
    Push(ch, e);
    return;
  }
  const SHDMAL2 l2 = HDMA_L2ForOption(u32Option);
  uint32_t u32Pending = 0;
  if (const uint32_t e = c.Ops.pfnIsHostToCPUInt(ch, &u32Pending)) {
    Push(ch, e);
    return;
  }
  // While the interrupt is still pending the record cannot be relied on, so it is not read.
  if (u32Pending) {
    LogPrintf("ERROR>'ConfigDown'.[Ch:%d].Can't read SHDMACPUBufConfig structure, BUSY flag", ch);
    Push(ch, HDMAERROR_BOOT_MAILBOX);
    return;
  }
  SHDMACPUBufConfig config{};
  if (const uint32_t e = c.Ops.pfnReadBlock(ch, l2.u32Base + kBootRecord, &config, sizeof config)) {
    Push(ch, e);
    LogPrintf("ERROR>'ConfigDown'.[Ch:%d].Can't read SHDMACPUBufConfig structure, error happened", ch);
    return;
  }
  const uint64_t u64End = uint64_t(config.u32MailboxAddr) + config.u32MailboxSize;
  // The mailbox must lie wholly inside L2, start on a 128-byte boundary and have a size of 128 to
  // 32768 in steps of 128. A size of 4096 passes, 100 does not. The 64-bit end keeps a huge size
  // from wrapping back into range.
  if (config.u32MailboxAddr < l2.u32Base || u64End > uint64_t(l2.u32Base) + l2.u32Size ||
      config.u32MailboxAddr % kMailboxAlign || !config.u32MailboxSize || config.u32MailboxSize > kMaxMailbox ||
      config.u32MailboxSize % kMailboxAlign) {
    LogPrintf("ERROR>'ConfigDown'.[Ch:%d].Invalid SHDMACPUBufConfig structure [Addr=0x%08X, Size=0x%08X]", ch,
              config.u32MailboxAddr, config.u32MailboxSize);
    Push(ch, HDMAERROR_BOOT_MAILBOX);
    return;
  }
  c.u32MailboxStart = config.u32MailboxAddr;
  c.u32MailboxEnd = uint32_t(u64End);
}

// The file store goes where the firmware says, if that place is sound.
uint32_t LoadFileStore(uint32_t ch, const SHDMAL2& l2, const uint8_t* pFiles, uint32_t u32FilesSize) {
  SHDMAOps& ops = g_pHDMAGlobal->Channels[ch].Ops;
  // Can be read only after the first start stage, when the firmware has replaced the test pattern
  // with its record.
  SCPUFSInfo info{};
  if (ops.pfnReadBlock(ch, l2.u32Base + kBootRecord, &info, sizeof info)) {
    LogPrintf("ERROR>'HDMA_LoadOutFile'.[Ch=%d].Can't read SCPUFSInfo structure, load aborted", ch);
    return Push(ch, HDMAERROR_BOOT_FSINFO);
  }
  LogPrintf("DEBUG>'HDMA_LoadOutFile'. [Ch=%d].SCPUFSInfo [pFileStore=0x%08X, FileStoreSize=0x%08X]", ch,
            info.pFileStore, info.FileStoreSize);
  const uint64_t u64L2End = uint64_t(l2.u32Base) + l2.u32Size;
  // Refuses a store that begins before the end of L2 and runs past it. With L2 ending at 0x40000,
  // a store at 0x3FF00 of 0x200 bytes would end at 0x40100.
  const bool blStraddles = info.pFileStore < u64L2End && uint64_t(info.pFileStore) + info.FileStoreSize > u64L2End;
  // The size is capped at 64 MiB, and the start must be 4-byte aligned.
  if (blStraddles || info.FileStoreSize > kMaxFileStore || info.pFileStore % 4) {
    LogPrintf("ERROR>'HDMA_LoadOutFile'.[Ch=%d].Invalid SCPUFSInfo [pFileStore=0x%0X, FileStoreSize=0x%08X]", ch,
              info.pFileStore, info.FileStoreSize);
    return Push(ch, HDMAERROR_BOOT_FSINFO);
  }
  // Checked before the first write, so files that do not fit leave the store untouched.
  if (u32FilesSize > info.FileStoreSize) {
    LogPrintf("ERROR>'HDMA_LoadOutFile'.[Ch=%d].Can't copy files, FileStore size %d bytes, FilesSize %d bytes", ch,
              info.FileStoreSize, u32FilesSize);
    return HDMAERROR_BOOT_FILES;
  }
  if (u32FilesSize) {
    uint32_t e = ops.pfnWriteBlock(ch, info.pFileStore, pFiles, u32FilesSize);
    // Read back and compared, as the sections are.
    if (!e) e = ops.pfnCompareBlock(ch, info.pFileStore, pFiles, u32FilesSize);
    if (e) {
      LogPrintf("ERROR>'HDMA_LoadOutFile'.[Ch=%d].Error during loading FileStore", ch);
      return Push(ch, e);
    }
  } else if (info.pFileStore) {
    // Without files, a single zero word goes to the start of the store; if the firmware gave no
    // address, nothing is written.
    const uint32_t u32Empty = 0;
    if (ops.pfnWriteBlock(ch, info.pFileStore, &u32Empty, sizeof u32Empty)) {
      LogPrintf("ERROR>'HDMA_LoadOutFile'.[Ch=%d].Error during loading FileStore", ch);
      return Push(ch, HDMAERROR_BOOT_FILES);
    }
  }
  LogPrintf("DEBUG>'HDMA_LoadOutFile'.[Ch=%d].SDRAM loaded to TMS", ch);
  return HDMAERROR_SUCCESS;
}

uint32_t HDMA_LoadOutFile(uint32_t ch, const uint8_t* pOut, uint32_t u32OutSize, const uint8_t* pFiles,
                          uint32_t u32FilesSize, uint32_t u32Flags) {
  SHDMAChannel& c = g_pHDMAGlobal->Channels[ch];
  c.u32ErrorHistory = 0;
  if (u32OutSize < kCoffHeaderSize) {
    LogPrintf("ERROR>'HDMA_LoadOutFile'.[Ch=%d].Out-file of %u bytes has no header, load aborted", ch, u32OutSize);
    return Push(ch, HDMAERROR_BOOT_OUTFILE);
  }
  const uint16_t wFlags = U16(pOut + 18), wTarget = U16(pOut + 20);
  if (wTarget != kCoffTargetC6000 || (wFlags & kCoffBigEndian)) {
    LogPrintf("ERROR>'HDMA_LoadOutFile'.[Ch=%d].Invalid out-file for TMS [Flags=%04Xh,TargetID=%04Xh], load aborted",
              ch, wFlags, wTarget);
    return Push(ch, HDMAERROR_BOOT_OUTFILE);
  }
  const SOutFile f{pOut, u32OutSize, U16(pOut + 2), U16(pOut + 16) ? kCoffSectionsWithOptional : kCoffHeaderSize};
  if (const uint32_t u32Bad = FindBadSection(f)) {
    LogPrintf("ERROR>'HDMA_LoadOutFile'.[Ch=%d].Section %d lies outside the out-file, load aborted", ch,
              u32Bad == 0xFFFFFFFF ? -1 : int(u32Bad - 1));
    return Push(ch, HDMAERROR_BOOT_OUTFILE);
  }

  uint32_t u32Option = 0;
  if (const uint32_t e = c.Ops.pfnGetOption(ch, &u32Option)) return Push(ch, e);
  const SHDMAL2 l2 = HDMA_L2ForOption(u32Option);
  if (const uint32_t u32Bad = FindSectionOutsideMemory(f, l2)) {
    LogPrintf("ERROR>'HDMA_LoadOutFile'.[Ch=%d].Section %d lies outside the DSP memory, load aborted", ch,
              int(u32Bad - 1));
    return Push(ch, HDMAERROR_BOOT_OUTFILE);
  }
  c.u32MailboxStart = c.u32MailboxEnd = 0;

  if (const uint32_t e = c.Ops.pfnSlowCPUMode(ch)) {
    LogPrintf("ERROR>'HDMA_LoadOutFile'.[Ch=%d].Can't switch to slow CPU access mode, load aborted", ch);
    return Push(ch, e);
  }
  if (const uint32_t e = c.Ops.pfnResetCPU(ch, u32Flags)) {
    LogPrintf("ERROR>'HDMA_LoadOutFile'.[Ch=%d].Can't reset TMS, load aborted, may be board disabled", ch);
    Push(ch, e);
    Push(ch, HDMAERROR_BOOT_RESET);
    return e;
  }
  LogPrintf("DEBUG>'HDMA_LoadOutFile'.[Ch=%d]. Reset TMS success", ch);

  uint32_t e = c.Ops.pfnSetBlock(ch, l2.u32Base, kL2Pattern, l2.u32Size);
  if (!e) e = c.Ops.pfnCheckBlock(ch, l2.u32Base, kL2Pattern, l2.u32Size);
  if (e) {
    LogPrintf("ERROR>'HDMA_LoadOutFile'.[Ch=%d].Can't fill L2 0xAAAA5555 pattern", ch);
    return Push(ch, HDMAERROR_BOOT_L2_PATTERN);
  }
  LogPrintf("DEBUG>'HDMA_LoadOutFile'.[Ch=%d].Fill L2 0xAAAA5555 pattern success", ch);

  // An option without L2 has no L2 pass: everything is external memory.
  const uint64_t u64L2End = uint64_t(l2.u32Base) + l2.u32Size;
  if (l2.u32Size && !LoadSections(ch, f, l2.u32Base, u64L2End - 1)) {
    LogPrintf("ERROR>'HDMA_LoadOutFile'.[Ch=%d].Can't load L2 to TMS, load aborted", ch);
    return Push(ch, HDMAERROR_BOOT_L2);
  }
  LogPrintf("DEBUG>'HDMA_LoadOutFile'.[Ch=%d].L2 on TMS loaded", ch);

  const uint32_t u32ProcessorWord = (u32Flags & 0xFF) << 8 | (ch & 0xF) << 4 | 0xA;
  if (c.Ops.pfnWriteBlock(ch, l2.u32Base + kProcessorWord, &u32ProcessorWord, sizeof u32ProcessorWord)) {
    LogPrintf("ERROR>'HDMA_LoadOutFile'.[Ch=%d].Can't set processor number, load aborted", ch);
    return Push(ch, HDMAERROR_BOOT_PROCNUM);
  }
  if (c.Ops.pfnStartCPU(ch)) {
    LogPrintf("ERROR>'HDMA_LoadOutFile'.[Ch=%d].Can't start TMS, load aborted", ch);
    return Push(ch, HDMAERROR_BOOT_START);
  }
  LogPrintf("DEBUG>'HDMA_LoadOutFile'.[Ch=%d].Start TMS", ch);
  if (const uint32_t w = WaitHostToCPUIntClear(ch, kStartPolls, true)) {
    LogPrintf("ERROR>'HDMA_LoadOutFile'.[Ch=%d].TMS don't start, load aborted", ch);
    return w;
  }
  LogPrintf("DEBUG>'HDMA_LoadOutFile'.[Ch=%d].TMS started", ch);

  if (!LoadSections(ch, f, uint32_t(u64L2End > 0xFFFFFFFF ? 0xFFFFFFFF : u64L2End), 0xFFFFFFFF)) {
    LogPrintf("ERROR>'HDMA_LoadOutFile'.[Ch=%d].Can't load SDRAM to TMS, load aborted", ch);
    return Push(ch, HDMAERROR_BOOT_SDRAM);
  }
  if (const uint32_t w = LoadFileStore(ch, l2, pFiles, u32FilesSize)) return w;

  if (c.Ops.pfnSetHostToCPUInt(ch)) {
    LogPrintf("ERROR>'HDMA_LoadOutFile'.[Ch=%d].Can't continue processor start, load aborted", ch);
    return Push(ch, HDMAERROR_BOOT_CONTINUE);
  }
  if (WaitHostToCPUIntClear(ch, kContinuePolls, false)) {
    LogPrintf("ERROR>'HDMA_LoadOutFile'.[Ch=%d].TMS don't continue start, load aborted", ch);
    return Push(ch, HDMAERROR_BOOT_CONTINUE);
  }
  LogPrintf("DEBUG>'HDMA_LoadOutFile'.[Ch=%d].TMS continue start", ch);
  if (const uint32_t w = c.Ops.pfnFastCPUMode(ch)) {
    LogPrintf("ERROR>'HDMA_LoadOutFile'.[Ch=%d].Can't switch to fast CPU access mode, load aborted", ch);
    return Push(ch, w);
  }
  ConfigDown(ch);
  return c.u32ErrorHistory;
}

}  // namespace

// Returns 1 for a valid image and 0 for a bad one, the reverse of the error codes used elsewhere.
// A null or short image gives 0.
uint32_t HDMA_CheckImageHeader(const void* pImage, uint32_t u32ImageSize) {
  if (!pImage || u32ImageSize < kHeaderSize) return 0;
  const auto* pb = static_cast<const uint8_t*>(pImage);
  if (Crc16X25(pb, kHeaderCrcOffset) != U16(pb + kHeaderCrcOffset)) return 0;
  // An image that is only a header must carry a body checksum of 0.
  const uint32_t u32Body = u32ImageSize == kHeaderSize ? 0 : Crc32(pb + kHeaderSize, u32ImageSize - kHeaderSize);
  return u32Body == U32(pb + kBodyCrcOffset) ? 1 : 0;
}

uint32_t HDMA_LoadChannel(uint32_t u32Channel, const void* pImage, uint32_t u32ImageSize, uint32_t u32Flags) {
  if (const uint32_t e = HDMA_CheckOps(u32Channel)) return e;
  SHDMAChannel& c = g_pHDMAGlobal->Channels[u32Channel];
  c.u32ErrorHistory = 0;
  // Without an image nothing is booted: the mailbox description is read again from the firmware
  // already running, and the result is whatever that put in the history.
  if (!pImage) {
    LogPrintf("ERROR>'HDMA_LoadChannel'.[Ch=%d].No image", u32Channel);
    ConfigDown(u32Channel);
    return c.u32ErrorHistory;
  }
  // Requires at least one byte behind the length field, so the subtraction for u32Room below
  // cannot go negative.
  if (u32ImageSize <= kOutOffset) {
    LogPrintf("ERROR>'HDMA_LoadChannel'.[Ch=%d].Invalid image size %u bytes", u32Channel, u32ImageSize);
    return Push(u32Channel, HDMAERROR_IMAGE_SIZE);
  }
  if (!HDMA_CheckImageHeader(pImage, u32ImageSize)) {
    LogPrintf("ERROR>'HDMA_LoadChannel'.[Ch=%d].Invalid image header", u32Channel);
    return Push(u32Channel, HDMAERROR_IMAGE_HEADER);
  }
  const auto* pb = static_cast<const uint8_t*>(pImage);
  const uint32_t n = U32(pb + kOutSizeOffset);
  const uint32_t u32Room = u32ImageSize - kOutOffset;
  // The OUT-file is padded to a multiple of 4: 1001 bytes take up 1004. In 64 bits a length of
  // 0xFFFFFFFF rounds to 0x100000000 and is refused below, where 32 bits would wrap.
  const uint64_t u64OutSpan = (uint64_t(n) + 3) & ~uint64_t(3);
  if (u64OutSpan > u32Room) {
    LogPrintf("ERROR>'HDMA_LoadChannel'.[Ch=%d].Invalid files or OUT-file size in image", u32Channel);
    return Push(u32Channel, HDMAERROR_IMAGE_FILES);
  }
  // Whatever follows the padded OUT-file is the file store content: 5000 bytes of room less 1004
  // leave 3996. Zero is allowed.
  const uint32_t u32Files = u32Room - uint32_t(u64OutSpan);
  if (HDMA_LoadOutFile(u32Channel, pb + kOutOffset, n, pb + kOutOffset + u64OutSpan, u32Files, u32Flags)) {
    LogPrintf("ERROR>'HDMA_LoadChannel'.[Ch=%d].Can't load OUT-file to TMS, load aborted", u32Channel);
    // The general code goes on top, with the more detailed ones kept below it in the history.
    return Push(u32Channel, HDMAERROR_BOOT_IMAGE);
  }
  return c.u32ErrorHistory;
}
