// Control-code encoding for programs that talk to device drivers.
#pragma once

#include "devioctl.h"
#include "ntdef.h"
