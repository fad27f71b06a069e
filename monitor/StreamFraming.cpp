#include "StreamFraming.h"

#include "DriverInterfaces.h"
#include "StreamRecords.h"

std::size_t streamHeadWords(std::uint16_t tag) {
  switch (tag) {
    case ISDN_STREAM_TEXT: return 2;
    case ISDN_STREAM_DATA:
    case ISDN_STREAM_BOARD: return 4;
    default: return 0;
  }
}

std::size_t streamRecordWords(const std::uint16_t* head) {
  std::uint16_t w3 = streamHeadWords(head[0]) >= 4 ? head[3] : 0;
  return dwGetIsdnStreamRecordLength(head[0], head[1], w3) / 2;
}

FrameResult frameChunk(std::uint16_t* words, std::size_t nWords, IDriverRead* sink) {
  FrameResult result;
  std::size_t pos = 0;
  while (pos < nWords) {
    std::size_t left = nWords - pos;
    std::uint16_t tag = words[pos];
    std::size_t head = streamHeadWords(tag);
    FrameError error = FrameError::None;
    std::size_t length = 0;
    if (head == 0) {
      error = FrameError::UnknownTag;
    } else if (left < head) {
      error = FrameError::ShortTail;
    } else {
      length = streamRecordWords(words + pos);
      if (length > left) error = FrameError::Overrun;
    }
    if (error != FrameError::None) {
      result.error = error;
      result.offset = pos;
      result.tag = tag;
      result.length = length;
      result.dropped = left;
      return result;
    }
    if (sink != nullptr) sink->tryProcess(words + pos, static_cast<int>(length));
    ++result.records;
    pos += length;
  }
  return result;
}
