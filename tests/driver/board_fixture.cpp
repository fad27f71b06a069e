/*
 * Opens boards through the control codes and keeps the handles that are still to be closed.
 * StartMachine builds the machine first; OpenOkBoard then takes the port and the image kind from
 * its description and hands both to Open, which records the handle in open_. TearDown reads that
 * list and closes what is left before the base fixture goes down. The board requests go through
 * main_ unless the caller passes a file. Ticks moves the virtual clock and runs the queued DPCs.
 */
#include "board_fixture.h"

#include <algorithm>
#include <cstring>

#include <qk/clock.h>
#include <qk/dpc.h>
#include <qmkimage/image.h>
#include <quill/ioctl_codes.h>

namespace qmx {

namespace {

constexpr int64_t kTickNs = 10'000'000;

}  // namespace

void BoardTest::TearDown() {
  for (ULONG handle : open_) {
    // Open lists a handle once however often it was opened, so one close may not free the slot;
    // the close is repeated until dwHandle reads invalid. The limit of 4 ends the loop when
    // closing keeps failing.
    for (int i = 0; i < 4 && MainExt()->Boards[handle].dwHandle != QUILLMX_INVALID_HANDLE; ++i) {
      CloseBoardRequest(handle);
    }
  }
  // DPCs still queued run before the base fixture takes down what they may use.
  qk::DpcDrain();
  PnpTest::TearDown();
}

void BoardTest::StartMachine(qboard::MachineDesc desc) {
  UseMachine(std::move(desc));
  for (const qk::PnpDevice& device : devices_) {
    ASSERT_NE(AddAndStart(device), nullptr);
  }
}

ULONG BoardTest::PortOf(size_t board) const {
  const auto& placement = machine_->GetBoard(board).Placement();
  return static_cast<ULONG>(placement.portBase);
}

std::vector<uint8_t> BoardTest::ImageFor(const qboard::BoardDesc& desc) {
  using qmkimage::BoardKind;
  const BoardKind kind = desc.model == qboard::BoardModel::QuillNX ? BoardKind::NX
                         : desc.model == qboard::BoardModel::QuillMK || desc.model == qboard::BoardModel::QuillMR
                             ? BoardKind::MX64
                             : BoardKind::MX;
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_TRUE(qmkimage::WriteImage(qmkimage::DefaultImage(kind, qmkimage::E1Signalling::EDSS1), &image, &error))
      << error;
  return image;
}

OpenAnswer BoardTest::Open(ULONG port, const std::vector<uint8_t>& image, TOpenBoardParams64 params,
                           qk::UserFile* file) {
  params.dwBasePort = port;
  // The record carries only the address of the image, so the vector must stay alive until Control
  // returns.
  params.lpImage = reinterpret_cast<ULONG64>(image.data());
  params.dwImageSize = static_cast<ULONG>(image.size());
  const qk::UserCompletion answer =
      Control(file != nullptr ? file : main_, IOCTL_OPEN_BOARD, Bytes(params), sizeof(TOpenBoardResult));
  OpenAnswer out;
  out.status = answer.status;
  // An answer shorter than the record leaves the result zeroed.
  if (answer.data.size() >= sizeof(out.result)) {
    std::memcpy(&out.result, answer.data.data(), sizeof(out.result));
  }
  if (NT_SUCCESS(out.status) && std::find(open_.begin(), open_.end(), out.result.dwBoardHandle) == open_.end()) {
    open_.push_back(out.result.dwBoardHandle);
  }
  return out;
}

TOpenBoardResult BoardTest::OpenOkBoard(size_t board, qk::UserFile* file) {
  const OpenAnswer answer = Open(PortOf(board), ImageFor(machine_->GetBoard(board).Desc()), {}, file);
  EXPECT_EQ(answer.status, STATUS_SUCCESS) << "board " << board << ", dwLoadTrace " << DebugData().dwLoadTrace;
  return answer.result;
}

NTSTATUS BoardTest::CloseBoardRequest(ULONG handle, qk::UserFile* file) {
  return Control(file != nullptr ? file : main_, IOCTL_CLOSE_BOARD, Bytes(handle), 0).status;
}

NTSTATUS BoardTest::StartInterrupt(qk::UserFile* file) {
  return Control(file != nullptr ? file : main_, IOCTL_START_INTERRUPT, {}, 0).status;
}

NTSTATUS BoardTest::StopInterrupt(qk::UserFile* file) {
  return Control(file != nullptr ? file : main_, IOCTL_STOP_INTERRUPT, {}, 0).status;
}

TDebugData BoardTest::DebugData() {
  const qk::UserCompletion answer = Control(main_, IOCTL_GET_DEBUG_DATA, {}, sizeof(TDebugData));
  TDebugData data{};
  if (answer.data.size() >= sizeof(data)) {
    std::memcpy(&data, answer.data.data(), sizeof(data));
  }
  return data;
}

ULONG BoardTest::LastError() {
  const qk::UserCompletion answer = Control(main_, IOCTL_GET_LAST_ERROR, {}, sizeof(ULONG));
  ULONG state = 0;
  if (answer.data.size() >= sizeof(state)) {
    std::memcpy(&state, answer.data.data(), sizeof(state));
  }
  return state;
}

void BoardTest::Ticks(uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    // With count 3 the clock moves 10 ms and the DPCs run, three times over; a single 30 ms jump
    // would not give them the steps between.
    qk::ClockAdvance(kTickNs);
    qk::DpcDrain();
  }
}

}  // namespace qmx
