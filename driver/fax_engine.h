// Fax over voice lines as line receipts reach it: recorded data of a line in a fax mode
// and the fax transmit credit. The fax family fills this in; until then the receipts are
// dropped.
#pragma once

#include <wdm.h>

#include "driver_state.h"

// A receipt of type 0x02 (fax data, record mode 17 or 18) or 0x09 (transmit credit), its
// words from word 0 on.
void DispatchFaxReceipt(TMainExt* lpMainExt, ULONG dwSlot, ULONG dwLine, const ULONG* lpdwReceipt, ULONG dwWords);
