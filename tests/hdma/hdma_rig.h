// The host-access library over a simulated machine: the real path from the library
// through the HAL and the bus to the board models, on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "HDMA.h"
#include "qboard/machine.h"
#include "qboard/mx_board.h"
#include "qk/clock.h"
#include "qmkimage/image.h"
#include "wdm.h"

// The library's log lines, captured.
inline std::vector<std::string>& HdmaLog() {
  static std::vector<std::string> log;
  return log;
}
inline void CaptureLog(const char* pszFormat, va_list args) {
  char sz[1024];
  vsnprintf(sz, sizeof sz, pszFormat, args);
  HdmaLog().push_back(sz);
}
inline bool Logged(const std::string& text) {
  for (const auto& line : HdmaLog()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Starts the library with a fresh global block; closes it at the end.
struct HdmaLibrary {
  HdmaLibrary() {
    HdmaLog().clear();
    HDMA_SetHostServices(CaptureLog, nullptr, nullptr);
    void* pBlock = ExAllocatePoolWithTag(NonPagedPool, HDMA_GLOBAL_BLOCK_SIZE, 0x414D4448);
    std::memset(pBlock, 0, HDMA_GLOBAL_BLOCK_SIZE);
    EXPECT_EQ(HDMA_AttachGlobal(pBlock, HDMA_GLOBAL_BLOCK_SIZE), 0u);
    EXPECT_EQ(HDMA_Init(), 0u);
  }
  ~HdmaLibrary() {
    HDMA_CloseAll();
    HDMA_SetHostServices(nullptr, nullptr, nullptr);
  }
};

// The DeviceType the driver registers a board as.
inline uint32_t DeviceTypeOf(const qboard::BoardDesc& d) {
  switch (d.model) {
    case qboard::BoardModel::QuillMX: return d.memoryFrames ? HDMA_DEVICE_MX_MEMORY : HDMA_DEVICE_MX_PORT;
    case qboard::BoardModel::QuillNX: return d.memoryFrames ? HDMA_DEVICE_NX_MEMORY : HDMA_DEVICE_NX_PORT;
    case qboard::BoardModel::QuillMW: return HDMA_DEVICE_MW;
    case qboard::BoardModel::QuillMK: return HDMA_DEVICE_MK;
    case qboard::BoardModel::QuillMR: return HDMA_DEVICE_MR;
  }
  return 0;
}

// Registers a board of the machine at a PnP index as the driver does: its port and
// memory resources in order, each memory frame announced with its mapped address.
struct RegisteredBoard {
  RegisteredBoard(qboard::Board& board, uint32_t index, uint32_t deviceType) {
    const auto device = board.PnpDevice();
    std::vector<qk::PnpResource> ports, mems;
    for (const auto& r : device.raw) {
      if (r.kind == qk::PnpResource::Kind::Port) ports.push_back(r);
      if (r.kind == qk::PnpResource::Kind::Memory) mems.push_back(r);
    }
    auto at = [](const std::vector<qk::PnpResource>& v, size_t i) { return i < v.size() ? v[i] : qk::PnpResource{}; };
    EXPECT_EQ(HDMAIO_RegisterBoard(index, deviceType, at(ports, 0).start, uint32_t(at(ports, 0).length),
                                   at(ports, 1).start, uint32_t(at(ports, 1).length), at(mems, 0).start,
                                   uint32_t(at(mems, 0).length), at(mems, 1).start, uint32_t(at(mems, 1).length)),
              0u);
    for (const auto& r : mems) {
      PHYSICAL_ADDRESS p;
      p.QuadPart = LONGLONG(r.start);
      void* mapped = MmMapIoSpace(p, r.length, MmNonCached);
      mappings.push_back({mapped, r.length});
      EXPECT_EQ(HDMAIO_ManualChangeMemAddress(index, r.start, reinterpret_cast<uint64_t>(mapped)), 0u);
    }
  }
  ~RegisteredBoard() {
    for (const auto& [p, n] : mappings) MmUnmapIoSpace(p, n);
  }
  RegisteredBoard(const RegisteredBoard&) = delete;
  RegisteredBoard& operator=(const RegisteredBoard&) = delete;

  std::vector<std::pair<void*, size_t>> mappings;
};

// One board (a QuillMX unless told) registered at PnP index 0 and, after Open(), its channel.
struct HdmaRig {
  static constexpr uint32_t kChannel = 2;
  static constexpr uint32_t kIndex = 0;

  explicit HdmaRig(bool memoryFrames = true, qboard::BoardDesc desc = Desc()) {
    desc.memoryFrames = memoryFrames;
    Build(desc);
  }
  explicit HdmaRig(const qboard::BoardDesc& desc) { Build(desc); }
  ~HdmaRig() {
    library.reset();
    registered.reset();
  }

  static qboard::BoardDesc Desc() {
    qboard::BoardDesc d;
    d.model = qboard::BoardModel::QuillMX;
    d.attics = {{qboard::AtticKind::FXS, 4}, {qboard::AtticKind::FXO, 4}};
    d.factoryNumber = 0x00161001;
    return d;
  }

  uint32_t Open(uint32_t option = 1) { return HDMAHard_OpenChannel(kChannel, kIndex, 0, 0, option); }

  static std::vector<uint8_t> Image(const qmkimage::ImageSpec& spec) {
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(qmkimage::WriteImage(spec, &image, &error)) << error;
    return image;
  }
  static qmkimage::ImageSpec Spec() { return qmkimage::DefaultImage(qmkimage::BoardKind::MX, qmkimage::E1Signalling::EDSS1); }

  uint32_t Load(const std::vector<uint8_t>& image, uint32_t flags = 0) {
    return HDMA_LoadChannel(kChannel, image.data(), uint32_t(image.size()), flags);
  }
  uint32_t Boot() {
    if (const uint32_t e = Open(OptionFor(desc))) return e;
    return Load(Image(SpecFor(desc)));
  }

  // The channel option the driver opens a board with; the DM6424 takes option 3.
  static uint32_t OptionFor(const qboard::BoardDesc& d) {
    switch (qboard::FamilyOf(d.model)) {
      case qboard::BoardFamily::MX: return 1;
      case qboard::BoardFamily::MJ: return 2;
      case qboard::BoardFamily::NX: break;
    }
    return d.dspType + 1;
  }
  // The board's default image; a DM6424's has its L2 sections at its L2 base.
  static qmkimage::ImageSpec SpecFor(const qboard::BoardDesc& d) {
    using qmkimage::BoardKind;
    const BoardKind kind = d.model == qboard::BoardModel::QuillNX ? BoardKind::NX
                           : d.model == qboard::BoardModel::QuillMK || d.model == qboard::BoardModel::QuillMR
                               ? BoardKind::MX64
                               : BoardKind::MX;
    auto spec = qmkimage::DefaultImage(kind, qmkimage::E1Signalling::EDSS1);
    if (d.dspType == qboard::kDspTypeDM6424) {
      for (auto& section : spec.out.sections) {
        if (section.loadAddress < qboard::kDM6424L2Size) section.loadAddress += qboard::kDM6424L2Base;
      }
      spec.out.entryPoint += qboard::kDM6424L2Base;
    }
    return spec;
  }

  std::unique_ptr<HdmaLibrary> library = std::make_unique<HdmaLibrary>();
  std::unique_ptr<qboard::Machine> machine;
  qboard::Board* board = nullptr;
  uint32_t deviceType = 0;
  qboard::BoardDesc desc;
  std::unique_ptr<RegisteredBoard> registered;

 private:
  void Build(const qboard::BoardDesc& boardDesc) {
    qk::ClockUseVirtual();
    desc = boardDesc;
    qboard::MachineDesc m;
    m.boards.push_back(desc);
    machine = qboard::Machine::Create(m, nullptr);
    std::string error;
    EXPECT_TRUE(machine->Attach(&error)) << error;
    board = &machine->GetBoard(0);
    deviceType = DeviceTypeOf(desc);
    registered = std::make_unique<RegisteredBoard>(*board, kIndex, deviceType);
  }
};
