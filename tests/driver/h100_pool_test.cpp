// A board's pool of H.100 interface lines: a line keeps one interface line for both
// directions, and a number outside the pool or a free entry is never given back.
#include <gtest/gtest.h>

#include <memory>

#include "driver_state.h"
#include "h100_bus.h"

namespace {

constexpr ULONG kLines = 8;
constexpr ULONG kInterfaces = 2;

std::unique_ptr<TBoard> PoolBoard() {
  auto board = std::make_unique<TBoard>();
  board->dwMaxLines = kLines;
  board->dwH100LineCount = kInterfaces;
  for (ULONG i = 0; i < kLines; ++i) {
    board->Lines[i].dwH100SrcLinkLine = QUILLMX_NO_LINE;
    board->Lines[i].dwH100DstLinkLine = QUILLMX_NO_LINE;
  }
  return board;
}

TEST(H100Pool, HandsOutEachInterfaceLineOnceAndTakesOnlyItsOwnBack) {
  auto board = PoolBoard();
  EXPECT_EQ(dwAllocH100InterfaceLine(board.get(), QUILLMX_NO_LINE), kLines);
  EXPECT_EQ(dwAllocH100InterfaceLine(board.get(), QUILLMX_NO_LINE), kLines + 1);
  EXPECT_EQ(dwAllocH100InterfaceLine(board.get(), QUILLMX_NO_LINE), QUILLMX_NO_LINE);
  for (ULONG bad : {0u, kLines - 1, kLines + kInterfaces, 0xFFFFu}) {
    FreeH100InterfaceLine(board.get(), QUILLMX_NO_LINE, bad);
  }
  EXPECT_EQ(board->abH100InterfaceLineMap[kInterfaces], 0);  // one past the pool stays untouched
  EXPECT_EQ(dwAllocH100InterfaceLine(board.get(), QUILLMX_NO_LINE), QUILLMX_NO_LINE);
  FreeH100InterfaceLine(board.get(), QUILLMX_NO_LINE, kLines + 1);
  FreeH100InterfaceLine(board.get(), QUILLMX_NO_LINE, kLines + 1);  // already free: logged, no harm
  EXPECT_EQ(dwAllocH100InterfaceLine(board.get(), QUILLMX_NO_LINE), kLines + 1);
}

TEST(H100Pool, ALineKeepsItsInterfaceLineWhileOneDirectionRemains) {
  auto board = PoolBoard();
  TLine& line = board->Lines[3];
  const ULONG dwInterface = dwAllocH100InterfaceLine(board.get(), 3);
  line.dwH100DstLinkLine = dwInterface;  // sending
  EXPECT_EQ(dwAllocH100InterfaceLine(board.get(), 3), dwInterface);
  line.dwH100SrcLinkLine = dwInterface;  // and receiving through it
  line.dwH100DstLinkLine = QUILLMX_NO_LINE;
  FreeH100InterfaceLine(board.get(), 3, dwInterface);
  EXPECT_EQ(board->abH100InterfaceLineMap[dwInterface - kLines], 1);
  line.dwH100SrcLinkLine = QUILLMX_NO_LINE;
  FreeH100InterfaceLine(board.get(), 3, dwInterface);
  EXPECT_EQ(board->abH100InterfaceLineMap[dwInterface - kLines], 0);
}

}  // namespace
