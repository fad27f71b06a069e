// Cutting one read of the stream device into records. A read holds whole records only; what
// cannot be framed ends the framing of that read, and the next read starts at a record again.
#pragma once

#include <cstddef>
#include <cstdint>

class IDriverRead;

enum class FrameError {
  None,
  UnknownTag,  // a record that no length rule covers
  Overrun,     // a record longer than the words left
  ShortTail,   // fewer words left than a record head
};

struct FrameResult {
  FrameError error = FrameError::None;
  std::size_t records = 0;    // records handed to the sink
  std::size_t offset = 0;     // word offset of the record that failed
  std::uint16_t tag = 0;      // its tag
  std::size_t length = 0;     // its length in words, when known
  std::size_t dropped = 0;    // words not handed on
};

// Words needed before a record's length can be read: 2 for text, 4 for data and board records,
// 0 for a tag the stream does not carry.
std::size_t streamHeadWords(std::uint16_t tag);
// The record's length in words from its head (which must be present).
std::size_t streamRecordWords(const std::uint16_t* head);

// Hands each whole record of words[0, nWords) to sink->tryProcess in order.
FrameResult frameChunk(std::uint16_t* words, std::size_t nWords, IDriverRead* sink);
