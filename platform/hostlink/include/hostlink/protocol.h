// The messages between a client process and the machine host. One SOCK_SEQPACKET connection
// carries one open handle: hello, create, then reads, writes, controls, cancels and a close;
// the host answers with hello replies, pending notices and completions. Every message is a
// MessageHeader and a typed body; a message longer than one packet continues in raw packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace hostlink {

constexpr uint32_t kProtocolVersion = 1;
constexpr size_t kPacketSize = 64 * 1024;                // largest packet either side sends or takes
constexpr uint32_t kMaxTransfer = 16u * 1024 * 1024;     // data, control input and output lengths
constexpr uint32_t kMaxNameChars = 1024;                 // device name, UTF-16 units

enum class MessageType : uint16_t {
  kHello = 1,
  kCreate = 2,
  kRead = 3,
  kWrite = 4,
  kControl = 5,
  kCancel = 6,
  kClose = 7,
  kHelloReply = 0x81,
  kPending = 0x82,     // the request went pending in the driver; its completion follows
  kCompletion = 0x83,
};

struct MessageHeader {
  uint16_t type;
  uint16_t reserved;
  uint32_t bodySize;   // bytes after the header
  uint64_t requestId;  // chosen by the client, echoed by the host
};
static_assert(sizeof(MessageHeader) == 16);

struct HelloBody {
  uint32_t version;
  uint32_t pointerBits;  // 32 or 64
};
static_assert(sizeof(HelloBody) == 8);

struct HelloReplyBody {
  uint32_t version;
  int32_t status;   // NTSTATUS
  int32_t hostPid;  // the process the client lets read and write its memory
  uint32_t reserved;
};
static_assert(sizeof(HelloReplyBody) == 16);

struct CreateBody {
  uint32_t desiredAccess;
  uint32_t shareAccess;
  uint32_t nameChars;  // followed by the name, UTF-16LE, no terminator
  uint32_t reserved;
};
static_assert(sizeof(CreateBody) == 16);

struct ReadBody {
  uint32_t length;
  uint32_t reserved;
  uint64_t offset;
};
static_assert(sizeof(ReadBody) == 16);

struct WriteBody {
  uint64_t offset;
  uint32_t length;  // followed by the data
  uint32_t reserved;
};
static_assert(sizeof(WriteBody) == 16);

struct ControlBody {
  uint32_t code;
  uint32_t inputLength;  // followed by the input
  uint32_t outputLength;
  uint32_t reserved;
};
static_assert(sizeof(ControlBody) == 16);

struct CancelBody {
  uint64_t targetId;
};
static_assert(sizeof(CancelBody) == 8);

struct CompletionBody {
  int32_t status;       // NTSTATUS
  uint32_t dataLength;  // followed by the data (read data or control output)
  uint64_t information;
};
static_assert(sizeof(CompletionBody) == 16);

// Decoded messages. Spans point into the message they were decoded from.
struct Hello {
  uint32_t version;
  uint32_t pointerBits;
};
struct Create {
  uint32_t desiredAccess;
  uint32_t shareAccess;
  std::u16string name;
};
struct Read {
  uint32_t length;
  uint64_t offset;
};
struct Write {
  uint64_t offset;
  std::span<const uint8_t> data;
};
struct Control {
  uint32_t code;
  uint32_t outputLength;
  std::span<const uint8_t> input;
};
struct Cancel {
  uint64_t targetId;
};
struct Close {};

using RequestBody = std::variant<Hello, Create, Read, Write, Control, Cancel, Close>;
struct Request {
  uint64_t id;
  RequestBody body;
};

struct HelloReply {
  uint32_t version;
  int32_t status;
  int32_t hostPid;
};
struct Pending {};
struct Completion {
  int32_t status;
  uint64_t information;
  std::span<const uint8_t> data;
};

using ResponseBody = std::variant<HelloReply, Pending, Completion>;
struct Response {
  uint64_t id;
  ResponseBody body;
};

std::vector<uint8_t> EncodeRequest(const Request& request);
std::vector<uint8_t> EncodeResponse(const Response& response);
// Each gives nothing, with the reason in *error, for a message that is not exactly one
// well-formed message of its direction.
std::optional<Request> DecodeRequest(std::span<const uint8_t> message, std::string* error);
std::optional<Response> DecodeResponse(std::span<const uint8_t> message, std::string* error);

// The body size a header may announce: the largest body of any message.
constexpr uint32_t kMaxBodySize = sizeof(CreateBody) + kMaxTransfer;

}  // namespace hostlink
