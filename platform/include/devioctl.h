// Device type and control-code encoding shared by drivers and their programs.
#pragma once

#define CTL_CODE(DeviceType, Function, Method, Access) \
  (((ULONG)(DeviceType) << 16) | ((ULONG)(Access) << 14) | ((ULONG)(Function) << 2) | (ULONG)(Method))

#define DEVICE_TYPE_FROM_CTL_CODE(Code) (((ULONG)(Code) & 0xffff0000u) >> 16)
#define METHOD_FROM_CTL_CODE(Code) ((ULONG)(Code) & 3u)

#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3

#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 1
#define FILE_WRITE_ACCESS 2

#define FILE_DEVICE_UNKNOWN 0x22
