// Board open: a program names one of an installed board's I/O port bases and hands in the
// board's firmware image. The first open of a board loads and starts its DSP, reads its
// configuration receipts and builds its lines, command rings and voice devices; a later
// open of the same board attaches the caller to the running board. Every failed step names
// itself in dwLoadTrace and leaves the slot free.
#pragma once

#include <wdm.h>

#include "driver_state.h"
#include "ioctl_main.h"

// IOCTL_OPEN_BOARD: TOpenBoardParams (short or whole form; the image in the caller's
// memory) in, TOpenBoardResult out.
NTSTATUS dwIoctlOpenBoard(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
// IOCTL_OPEN_BOARD_EX: LoadHeaderEx with the image behind it, TOpenBoardResult out.
NTSTATUS dwIoctlOpenBoardEx(TMainExt* lpMainExt, TIoctlRequest* lpRequest);
