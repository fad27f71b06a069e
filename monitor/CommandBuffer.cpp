/*
 * Packs 16-bit command words end to end into a fixed array, refusing whole whatever does not fit.
 */
#include "CommandBuffer.h"

#include <cstring>

bool CommandBuffer::append(const std::uint16_t* words, std::size_t count) { return appendBytes(words, count); }

bool CommandBuffer::appendBytes(const void* bytes, std::size_t count) {
  if (count > room()) return false;
  if (count > 0) std::memcpy(buffer_ + index_, bytes, count * sizeof(std::uint16_t));
  index_ += static_cast<std::uint32_t>(count);
  return true;
}

bool CommandBuffer::appendRecord(std::uint16_t tag, std::uint16_t handle, std::uint16_t line,
                                 const std::uint16_t* words, std::size_t count) {
  // Testing all count + 4 words first means neither append below can fail and leave a header
  // without its words.
  if (count > 0xFFFF || count + 4 > room()) return false;
  const std::uint16_t head[4] = {tag, handle, line, static_cast<std::uint16_t>(count)};
  append(head, 4);
  append(words, count);
  return true;
}
