// The stream records the library reads and writes, and the subtypes of board data records.
#pragma once

#include <cstdint>

#include <quill/stream_records.h>

// w4 of an ISDN_STREAM_DATA record.
enum StreamDataSubtype : std::uint16_t {
  STREAM_DATA_LINE_PACKET = 0x1002,
  STREAM_DATA_RAW = 0x1003,
  STREAM_DATA_LINE_SETUP = 0x1111,
  STREAM_DATA_CHECK_TUBE = 0xD1A1,
  STREAM_DATA_IDLE_D1A0 = 0xD1A0,
  STREAM_DATA_IDLE_DEBA = 0xDEBA,
  STREAM_DATA_IDLE_EEEE = 0xEEEE,
};
