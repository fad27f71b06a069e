// Line requests on a board that really opened: the default machine's QuillMX through the
// PnP manager, its interrupt started. Its lines start with their stored parameters' defaults,
// a hook request's command leaves with the next tick, and the status read covers every line.
#include <quill/ioctl_codes.h>

#include "board_fixture.h"

namespace qmx {
namespace {

class LineBoardTest : public BoardTest {};

TEST_F(LineBoardTest, AnOpenBoardsLinesTakeRequestsAndReportTheirStatus) {
  StartMachine(qboard::DefaultMachine());
  const TOpenBoardResult result = OpenOkBoard(0);
  ASSERT_EQ(StartInterrupt(), STATUS_SUCCESS);
  const ULONG handle = result.dwBoardHandle;
  TBoard& board = MainExt()->Boards[handle];
  ULONG fxo = QUILLMX_MAX_LINES;
  for (ULONG i = 0; i < result.dwLineCount; ++i) {
    const TLineParameters& params = board.Lines[i].Params;
    EXPECT_EQ(params.dwPlayVolume, 8u) << "line " << i;
    EXPECT_EQ(params.dwDtmfSensitivity, 12u);
    EXPECT_EQ(params.iNoiseLevel, -45);
    EXPECT_EQ(params.dwDtmfDetector, result.bLineKind[i] == LINE_KIND_H100 ? 0u : 1u);
    if (result.bLineKind[i] == LINE_KIND_FXO && fxo == QUILLMX_MAX_LINES) {
      fxo = i;
    }
  }
  ASSERT_LT(fxo, result.dwLineCount) << "the default QuillMX has FXO lines";

  const ULONG hook[3] = {handle, fxo, 1};
  ASSERT_EQ(Control(main_, IOCTL_SET_HOOK, Bytes(hook), 0).status, STATUS_SUCCESS);
  EXPECT_NE(dwGetMemBlockUsed(&board.mbIoctlTmsQueue), 0u);
  Ticks(2);
  EXPECT_EQ(dwGetMemBlockUsed(&board.mbIoctlTmsQueue), 0u) << "the command went to the board";
  EXPECT_EQ(LastError(), 0u);

  const ULONG status[3] = {handle, 0, result.dwLineCount};
  const qk::UserCompletion answer =
      Control(main_, IOCTL_GET_LINE_STATUS, Bytes(status), result.dwLineCount * sizeof(TLineStatus));
  EXPECT_EQ(answer.status, STATUS_SUCCESS);
  EXPECT_EQ(answer.information, result.dwLineCount * sizeof(TLineStatus));
}

}  // namespace
}  // namespace qmx
