/*
 * Translates between typed requests or responses and the bytes of one whole message, without
 * touching a socket. Encoding visits the body variant, fills a fixed record and hands it with an
 * optional tail to Writer. Decoding lets the header's type pick the records, which Reader takes
 * off in order with a cursor that must finish exactly at the message's end. Decoded data are views
 * into the caller's buffer and last as long as it stays unchanged, whereas a device name is
 * copied.
 */
#include "hostlink/protocol.h"

#include <cstring>

namespace hostlink {
namespace {

// Builds a message: header, fixed body record, then the variable part.
class Writer {
 public:
  Writer(MessageType type, uint64_t id, const void* body, size_t bodySize, std::span<const uint8_t> tail) {
    // The size in the header counts record and tail together but not the header: a 16-byte record
    // with a 10-byte tail gives 26.
    MessageHeader header{static_cast<uint16_t>(type), 0, static_cast<uint32_t>(bodySize + tail.size()), id};
    bytes_.resize(sizeof header + bodySize + tail.size());
    std::memcpy(bytes_.data(), &header, sizeof header);
    // A message without a body passes a null pointer, which memcpy must not be given even for zero
    // bytes; the same goes for an empty tail.
    if (bodySize) std::memcpy(bytes_.data() + sizeof header, body, bodySize);
    if (!tail.empty()) std::memcpy(bytes_.data() + sizeof header + bodySize, tail.data(), tail.size());
  }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// The record's memory is the wire format, so Body must be trivially copyable and both ends must
// agree on its layout and byte order.
template <class Body>
std::vector<uint8_t> Encode(MessageType type, uint64_t id, const Body& body, std::span<const uint8_t> tail = {}) {
  return Writer(type, id, &body, sizeof body, tail).Take();
}

std::vector<uint8_t> EncodeEmpty(MessageType type, uint64_t id) { return Writer(type, id, nullptr, 0, {}).Take(); }

// Reads a message: the header, then exactly the records its type calls for.
class Reader {
 public:
  Reader(std::span<const uint8_t> message, std::string* error) : message_(message), error_(error) {}

  bool Header(MessageHeader* header) {
    if (message_.size() < sizeof *header) return Fail("message shorter than its header");
    std::memcpy(header, message_.data(), sizeof *header);
    if (header->reserved != 0) return Fail("reserved header field set");
    // Catches a message that is too short as well as one that is too long. The subtraction cannot
    // wrap after the first check.
    if (header->bodySize != message_.size() - sizeof *header) return Fail("body size differs from the message");
    at_ = sizeof *header;
    return true;
  }

  template <class Body>
  bool Fixed(Body* body) {
    // The cursor does not pass the end of the message, so the remainder cannot wrap.
    if (message_.size() - at_ < sizeof *body) return Fail("body shorter than its record");
    std::memcpy(body, message_.data() + at_, sizeof *body);
    at_ += sizeof *body;
    return true;
  }

  // The rest of the message, which must be exactly `length` bytes.
  bool Tail(uint64_t length, std::span<const uint8_t>* tail) {
    if (message_.size() - at_ != length) return Fail("variable part differs from its declared length");
    *tail = message_.subspan(at_);
    at_ = message_.size();
    return true;
  }

  bool End() { return message_.size() == at_ ? true : Fail("bytes after the body"); }
  // Returns false in every case, so callers can record the reason and give up in one statement.
  bool Fail(const char* why) {
    *error_ = why;
    return false;
  }

 private:
  std::span<const uint8_t> message_;
  std::string* error_;
  size_t at_ = 0;
};

// Does the same for functions that return an optional, since nullopt converts to an empty value of
// either body type.
std::nullopt_t Refuse(Reader& reader, const char* why) {
  reader.Fail(why);
  return std::nullopt;
}

bool DecodeCreate(Reader& reader, Create* out) {
  CreateBody body;
  std::span<const uint8_t> name;
  if (!reader.Fixed(&body)) return false;
  if (body.reserved != 0) return reader.Fail("reserved create field set");
  // The bound is checked before the name is resized, so a message cannot ask for an arbitrary
  // allocation.
  if (body.nameChars == 0 || body.nameChars > kMaxNameChars) return reader.Fail("device name length out of range");
  // Names travel as 16-bit units, so 5 characters need a tail of exactly 10 bytes. The count is
  // widened before doubling so that the product cannot wrap.
  if (!reader.Tail(uint64_t{body.nameChars} * 2, &name)) return false;
  out->desiredAccess = body.desiredAccess;
  out->shareAccess = body.shareAccess;
  out->name.resize(body.nameChars);
  // Copied as bytes because the tail need not be aligned for 16-bit units; the name then no longer
  // depends on the message buffer.
  std::memcpy(out->name.data(), name.data(), name.size());
  return true;
}

// An empty result means that the reader has already recorded the reason.
std::optional<RequestBody> DecodeRequestBody(MessageType type, Reader& reader) {
  switch (type) {
    case MessageType::kHello: {
      HelloBody body;
      // A type without a variable part must end right after its record, which End checks.
      if (!reader.Fixed(&body) || !reader.End()) return {};
      if (body.pointerBits != 32 && body.pointerBits != 64) return Refuse(reader, "pointer width not 32 or 64");
      return Hello{body.version, body.pointerBits};
    }
    case MessageType::kCreate: {
      Create create;
      if (!DecodeCreate(reader, &create)) return {};
      return create;
    }
    case MessageType::kRead: {
      ReadBody body;
      if (!reader.Fixed(&body) || !reader.End()) return {};
      if (body.length > kMaxTransfer || body.reserved != 0) return Refuse(reader, "read length out of range");
      return Read{body.length, body.offset};
    }
    case MessageType::kWrite: {
      WriteBody body;
      Write write{};
      if (!reader.Fixed(&body)) return {};
      if (body.length > kMaxTransfer || body.reserved != 0) return Refuse(reader, "write length out of range");
      // The declared length must match what is there: a length of 8 followed by 6 or 10 bytes is
      // refused.
      if (!reader.Tail(body.length, &write.data)) return {};
      write.offset = body.offset;
      return write;
    }
    case MessageType::kControl: {
      ControlBody body;
      Control control{};
      if (!reader.Fixed(&body)) return {};
      // No bytes in this message belong to outputLength; it is bounded here because it later
      // becomes the limit on the data of the answer.
      if (body.inputLength > kMaxTransfer || body.outputLength > kMaxTransfer || body.reserved != 0) {
        return Refuse(reader, "control length out of range");
      }
      if (!reader.Tail(body.inputLength, &control.input)) return {};
      control.code = body.code;
      control.outputLength = body.outputLength;
      return control;
    }
    case MessageType::kCancel: {
      CancelBody body;
      if (!reader.Fixed(&body) || !reader.End()) return {};
      return Cancel{body.targetId};
    }
    case MessageType::kClose:
      if (!reader.End()) return {};
      return Close{};
    // Response types land here, and so does any number that names no type at all, since the cast
    // from the header does not check it.
    default:
      return Refuse(reader, "not a request type");
  }
}

std::optional<ResponseBody> DecodeResponseBody(MessageType type, Reader& reader) {
  switch (type) {
    case MessageType::kHelloReply: {
      HelloReplyBody body;
      if (!reader.Fixed(&body) || !reader.End()) return {};
      if (body.reserved != 0) return Refuse(reader, "reserved hello reply field set");
      return HelloReply{body.version, body.status, body.hostPid};
    }
    case MessageType::kPending:
      if (!reader.End()) return {};
      return Pending{};
    case MessageType::kCompletion: {
      CompletionBody body;
      Completion completion{};
      if (!reader.Fixed(&body)) return {};
      // Data may fall short of information but not exceed it, which is the rule Channel::Complete
      // keeps by cutting. Information 100 passes with 40 bytes of data and fails with 120.
      if (body.dataLength > kMaxTransfer || body.dataLength > body.information) {
        return Refuse(reader, "completion data length out of range");
      }
      if (!reader.Tail(body.dataLength, &completion.data)) return {};
      completion.status = body.status;
      completion.information = body.information;
      return completion;
    }
    default:
      return Refuse(reader, "not a response type");
  }
}

// Visitor with one overload per request type. It carries the id because the variant holds just the
// body.
struct RequestEncoder {
  uint64_t id;
  std::vector<uint8_t> operator()(const Hello& m) const {
    return Encode(MessageType::kHello, id, HelloBody{m.version, m.pointerBits});
  }
  std::vector<uint8_t> operator()(const Create& m) const {
    // The record counts the name in 16-bit units, while the tail on the next line is measured in
    // bytes, hence the doubling there.
    CreateBody body{m.desiredAccess, m.shareAccess, static_cast<uint32_t>(m.name.size()), 0};
    auto name = std::span(reinterpret_cast<const uint8_t*>(m.name.data()), m.name.size() * 2);
    return Encode(MessageType::kCreate, id, body, name);
  }
  std::vector<uint8_t> operator()(const Read& m) const {
    return Encode(MessageType::kRead, id, ReadBody{m.length, 0, m.offset});
  }
  std::vector<uint8_t> operator()(const Write& m) const {
    // DeviceChannel passes a 32-bit length already held to kMaxTransfer, so the cast loses
    // nothing.
    return Encode(MessageType::kWrite, id, WriteBody{m.offset, static_cast<uint32_t>(m.data.size()), 0}, m.data);
  }
  std::vector<uint8_t> operator()(const Control& m) const {
    ControlBody body{m.code, static_cast<uint32_t>(m.input.size()), m.outputLength, 0};
    return Encode(MessageType::kControl, id, body, m.input);
  }
  std::vector<uint8_t> operator()(const Cancel& m) const {
    return Encode(MessageType::kCancel, id, CancelBody{m.targetId});
  }
  std::vector<uint8_t> operator()(const Close&) const { return EncodeEmpty(MessageType::kClose, id); }
};

struct ResponseEncoder {
  uint64_t id;
  std::vector<uint8_t> operator()(const HelloReply& m) const {
    return Encode(MessageType::kHelloReply, id, HelloReplyBody{m.version, m.status, m.hostPid, 0});
  }
  std::vector<uint8_t> operator()(const Pending&) const { return EncodeEmpty(MessageType::kPending, id); }
  std::vector<uint8_t> operator()(const Completion& m) const {
    // The data length comes from the span and not from information, so a completion can report
    // more bytes than it carries.
    CompletionBody body{m.status, static_cast<uint32_t>(m.data.size()), m.information};
    return Encode(MessageType::kCompletion, id, body, m.data);
  }
};

}  // namespace

std::vector<uint8_t> EncodeRequest(const Request& request) {
  return std::visit(RequestEncoder{request.id}, request.body);
}

std::vector<uint8_t> EncodeResponse(const Response& response) {
  return std::visit(ResponseEncoder{response.id}, response.body);
}

std::optional<Request> DecodeRequest(std::span<const uint8_t> message, std::string* error) {
  Reader reader(message, error);
  MessageHeader header;
  // Must come first: it proves that the size field matches the message and moves the cursor past
  // the header for the body records.
  if (!reader.Header(&header)) return {};
  auto body = DecodeRequestBody(static_cast<MessageType>(header.type), reader);
  if (!body) return {};
  return Request{header.requestId, std::move(*body)};
}

std::optional<Response> DecodeResponse(std::span<const uint8_t> message, std::string* error) {
  Reader reader(message, error);
  MessageHeader header;
  if (!reader.Header(&header)) return {};
  // The type is checked against the response set alone, so a request arriving in this direction is
  // refused.
  auto body = DecodeResponseBody(static_cast<MessageType>(header.type), reader);
  if (!body) return {};
  return Response{header.requestId, std::move(*body)};
}

}  // namespace hostlink
