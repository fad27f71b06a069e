// The WDM subset of the kernel layer: what a board driver calls.
#pragma once

#include "qk/wdm/base.h"
#include "qk/wdm/hal.h"
#include "qk/wdm/io.h"
#include "qk/wdm/ke.h"
#include "qk/wdm/mm.h"
#include "qk/wdm/pnptypes.h"
#include "qk/wdm/po.h"
