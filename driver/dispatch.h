// The driver's dispatch routines: each sorts its request by the device tag at the head of
// the device's extension and hands it to the routine of that device kind.
#pragma once

#include <wdm.h>

DRIVER_DISPATCH dwDispatchCreate;
DRIVER_DISPATCH dwDispatchClose;
DRIVER_DISPATCH dwDispatchRead;
DRIVER_DISPATCH dwDispatchWrite;
// DEVICE_CONTROL and SHUTDOWN.
DRIVER_DISPATCH dwDispatchDeviceControl;
