// The H.100 clock election of the voice synchro request writes the command rings of every
// board that takes part, while requests on those boards write the same rings: two QuillNX
// boards on the H.100 bus, elections on both against trunk requests on both.
#include <atomic>
#include <thread>

#include <qboard/machine_desc.h>
#include <quill/e1_records.h>
#include <quill/ioctl_codes.h>

#include "board_fixture.h"

namespace qmx {
namespace {

qboard::MachineDesc TwoH100Boards() {
  qboard::MachineDesc machine = qboard::DefaultMachine();
  qboard::BoardDesc second = machine.boards[1];
  second.factoryNumber += 1;
  machine.boards[0] = machine.boards[1];
  machine.boards[1] = second;
  EXPECT_EQ(qboard::NormaliseMachine(machine), "");
  return machine;
}

class H100ElectionRace : public BoardTest {};

TEST_F(H100ElectionRace, ElectionsAndTrunkRequestsOnBothBoards) {
  StartMachine(TwoH100Boards());
  for (size_t board = 0; board < 2; ++board) {
    TOpenBoardParams64 params{};
    params.dwH100Enable = 1;
    ASSERT_EQ(Open(PortOf(board), ImageFor(machine_->GetBoard(board).Desc()), params).status, STATUS_SUCCESS);
  }
  ASSERT_EQ(StartInterrupt(), STATUS_SUCCESS);
  Ticks(5);
  ASSERT_TRUE(MainExt()->Boards[0].bH100Present && MainExt()->Boards[1].bH100Present);
  std::atomic<int> failures{0};
  std::thread elections([&] {
    for (ULONG i = 0; i < 200; ++i) {
      const TE1VoiceSynchroParams params{i % 2, i / 2 % 2, 0, 0};
      if (Control(main_, IOCTL_SET_E1_VOICE_SYNCHRO, Bytes(params), 0).status != STATUS_SUCCESS) ++failures;
    }
  });
  std::thread requests([&] {
    for (ULONG i = 0; i < 400; ++i) {
      const TE1LineParams params{i % 2, 0, 0, i % 4};
      if (Control(main_, IOCTL_SET_E1_MONITOR_MODE, Bytes(params), 0).status != STATUS_SUCCESS) ++failures;
    }
  });
  elections.join();
  requests.join();
  EXPECT_EQ(failures.load(), 0);
  const ULONG masters = ULONG(MainExt()->Boards[0].bH100Master) + MainExt()->Boards[1].bH100Master;
  EXPECT_EQ(masters, 1u) << "one clock master";
  Ticks(20);
  EXPECT_EQ(LastError(), 0u) << "every packet the rings held was whole";
}

}  // namespace
}  // namespace qmx
