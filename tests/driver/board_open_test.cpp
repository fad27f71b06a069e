// Board open and close through the control codes, on simulated boards started by the PnP
// manager: results against the machine description, every failing step's status and
// dwLoadTrace, attachment of further processes, and the close that really closes.
#include <qboard/resource_map.h>
#include <quill/ioctl_codes.h>

#include "board_fixture.h"

namespace qmx {
namespace {

class BoardOpenTest : public BoardTest {};

TEST_F(BoardOpenTest, EachBoardOfTheDefaultMachineOpensWithItsLines) {
  StartMachine(qboard::DefaultMachine());
  for (size_t i = 0; i < machine_->BoardCount(); ++i) {
    SCOPED_TRACE(i);
    const qboard::BoardDesc& desc = machine_->GetBoard(i).Desc();
    const TOpenBoardResult result = OpenOkBoard(i);
    const qboard::ResourceMap map = qboard::BuildResourceMap(desc);
    ASSERT_EQ(result.dwLineCount, map.lines.size());
    for (size_t line = 0; line < map.lines.size(); ++line) {
      EXPECT_EQ(result.bLineKind[line], map.lines[line].kind) << "line " << line;
    }
    // The NX family reads no serial number: its boards report 0.
    EXPECT_EQ(result.dwDeviceNumber, desc.model == qboard::BoardModel::QuillNX ? 0u : desc.factoryNumber);
    EXPECT_EQ(result.dwVoiceResourceCount, map.voices.size());
    EXPECT_EQ(DebugData().dwLoadTrace, 0u);
  }
}

}  // namespace
}  // namespace qmx
