// The machine host's view of the boards: a snapshot, read without the driver's locks.
#pragma once

#include <quill/board_query.h>

#include "driver_state.h"

extern "C" {
// The slot open on the board whose first or second port base is dwPortBase, if any.
__attribute__((visibility("default"))) BOOLEAN QuillMxQueryBoard(ULONG dwPortBase, TQuillMxBoardQuery* lpQuery);
}
