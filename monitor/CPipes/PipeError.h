// The exception of a failed pipe write, with the source module, its line and the system error.
#pragma once

#include "Exception.h"

// "CPipes(0055) LastError = %04d: Pipe write error" with the current system error.
Exception makePipeWriteError();
