// libFuzzer target: board firmware images as HDMA_LoadChannel takes them from a program.
// The first input byte chooses whether the image's checksums are made right first (so
// that the size, OUT-file, section and file store checks are reached) and the SDRAM-test
// flag. The channel's operations stand in for a board whose firmware boots at once, so
// that every image runs the whole boot without a board model behind it; they read every
// byte of the blocks the boot hands them.
#include <wdm.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "HDMA.h"
#include "qmkimage/image.h"

namespace {

constexpr uint32_t kCh = 0;
constexpr uint32_t kMailbox = 0x38000;
constexpr uint32_t kMailboxSize = 0x8000;
constexpr uint32_t kFileStore = 0x80800000;
constexpr uint32_t kFileStoreSize = 0x400000;

volatile uint8_t g_u8Sink;

// Reads every byte of a block the boot hands over, so that the sanitizer sees a block
// that reaches past the image (or any other buffer).
void Touch(const void* p, uint32_t n) {
  const auto* pb = static_cast<const uint8_t*>(p);
  uint8_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) sum = uint8_t(sum + pb[i]);
  g_u8Sink = sum;
}

uint32_t WriteBlock(uint32_t, uint32_t, const void* p, uint32_t n) {
  Touch(p, n);
  return HDMAERROR_SUCCESS;
}
uint32_t CompareBlock(uint32_t, uint32_t, const void* p, uint32_t n) {
  Touch(p, n);
  return HDMAERROR_SUCCESS;
}
// The boot records the firmware publishes: SCPUFSInfo (8 bytes), then SHDMACPUBufConfig (12).
uint32_t ReadBlock(uint32_t, uint32_t, void* p, uint32_t n) {
  const uint32_t au32FsInfo[2] = {kFileStore, kFileStoreSize};
  const uint32_t au32Config[3] = {kMailbox, kMailboxSize, 0};
  std::memset(p, 0, n);
  if (n == sizeof au32FsInfo) std::memcpy(p, au32FsInfo, n);
  if (n == sizeof au32Config) std::memcpy(p, au32Config, n);
  return HDMAERROR_SUCCESS;
}
uint32_t Fill(uint32_t, uint32_t, uint32_t, uint32_t) { return HDMAERROR_SUCCESS; }
uint32_t WithArg(uint32_t, uint32_t) { return HDMAERROR_SUCCESS; }
uint32_t Plain(uint32_t) { return HDMAERROR_SUCCESS; }
uint32_t Cleared(uint32_t, uint32_t* p) {
  if (p) *p = 0;
  return HDMAERROR_SUCCESS;
}

void Quiet(const char*, va_list) {}
void NoBusyWait(uint32_t) {}
uint32_t NoSleep(uint32_t) { return 0; }

SHDMAGlobal* Setup() {
  HDMA_SetHostServices(Quiet, NoBusyWait, NoSleep);
  void* pBlock = ExAllocatePoolWithTag(NonPagedPool, HDMA_GLOBAL_BLOCK_SIZE, 0x5A464448);
  std::memset(pBlock, 0, HDMA_GLOBAL_BLOCK_SIZE);
  HDMA_AttachGlobal(pBlock, HDMA_GLOBAL_BLOCK_SIZE);
  HDMA_Init();
  auto* pGlobal = static_cast<SHDMAGlobal*>(pBlock);
  SHDMAChannel& c = pGlobal->Channels[kCh];
  c.Board.u32DeviceType = HDMA_DEVICE_MX_PORT;
  c.u32Option = 1;
  c.Ops = SHDMAOps{WriteBlock, ReadBlock, CompareBlock, Fill,    Fill,    WithArg, Cleared,
                   Plain,      Cleared,   Plain,        WithArg, Cleared, Plain,   WithArg,
                   Cleared,    Plain,     Plain,        Plain,   HDMA_GetOption};
  return pGlobal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SHDMAGlobal* const pGlobal = Setup();
  if (size < 1 || size > 1u << 20) return 0;
  std::vector<uint8_t> image(data + 1, data + size);
  if ((data[0] & 1) && image.size() >= qmkimage::kHeaderSize) qmkimage::SealImage(image);
  HDMA_CheckImageHeader(image.data(), uint32_t(image.size()));
  HDMA_LoadChannel(kCh, image.empty() ? nullptr : image.data(), uint32_t(image.size()), (data[0] >> 1) & 1);
  pGlobal->Channels[kCh].u32MailboxStart = pGlobal->Channels[kCh].u32MailboxEnd = 0;
  return 0;
}
