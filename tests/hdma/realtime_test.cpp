// The board's tick runs on the clock's timer thread in real time while the host
// exchanges blocks and acknowledges interrupts from its own thread.
#include <chrono>
#include <thread>

#include "hdma_rig.h"

namespace {

constexpr uint32_t kCh = HdmaRig::kChannel;

TEST(RealTime, TicksAndExchangesRunSideBySide) {
  HdmaRig rig;
  qk::ClockUseReal();
  ASSERT_EQ(rig.Boot(), 0u);
  ASSERT_EQ(HDMA_CtrlPCIInt(kCh, 1), 0u);
  std::vector<uint8_t> rx(0x8000);
  int exchanges = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < end) {
    uint32_t active = 0;
    ASSERT_EQ(HDMA_IsPCIInt(kCh, &active), 0u);
    if (active) {
      ASSERT_EQ(HDMA_ClrPCIInt(kCh), 0u);
      ASSERT_EQ(HDMA_AckPlxInterrupt(kCh), 0u);
    }
    uint32_t ready = 0, rxSize = 0;
    ASSERT_EQ(HDMA_GetChannelReady(kCh, &ready), 0u);
    if (ready) {
      ASSERT_EQ(HDMA_Exchange(kCh, nullptr, 0, rx.data(), uint32_t(rx.size()), &rxSize), 0u);
      ++exchanges;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const auto status = rig.board->Status();
  EXPECT_GT(status.firmware.ticks, 5u);
  EXPECT_EQ(status.firmware.exchanges, uint64_t(exchanges));
  EXPECT_EQ(status.firmware.badBlocks, 0u);
}

}  // namespace
