// The wire's messages: what each side encodes, the other decodes, and nothing else.
#include "hostlink/protocol.h"

#include <gtest/gtest.h>

#include <cstring>

namespace hostlink {
namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Protocol, RequestsRoundTrip) {
  const auto data = Bytes("payload");
  std::vector<Request> requests = {
      {1, Hello{kProtocolVersion, 32}},
      {2, Create{0xC0000000u, 3, u"\\\\.\\QUILLMX"}},
      {3, Read{4096, 77}},
      {4, Write{5, data}},
      {5, Control{0xABF00010, 16, data}},
      {6, Cancel{3}},
      {7, Close{}},
  };
  for (const Request& request : requests) {
    std::string error;
    auto message = EncodeRequest(request);
    auto decoded = DecodeRequest(message, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->id, request.id);
    EXPECT_EQ(decoded->body.index(), request.body.index());
    // Encoding the decoded request again and comparing bytes covers every encoded field without a
    // comparison for each body type.
    EXPECT_EQ(EncodeRequest(*decoded), message);
  }
}

TEST(Protocol, ResponsesRoundTrip) {
  const auto data = Bytes("out");
  std::vector<Response> responses = {
      {0, HelloReply{kProtocolVersion, 0, 1234}},
      {9, Pending{}},
      {9, Completion{static_cast<int32_t>(0x80000005), 3, data}},
  };
  for (const Response& response : responses) {
    std::string error;
    auto message = EncodeResponse(response);
    auto decoded = DecodeResponse(message, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(EncodeResponse(*decoded), message);
  }
}

// Patches bytes of a valid message to make it malformed.
struct Damage {
  const char* what;
  std::vector<uint8_t> message;
};

// Overwrites in place and checks no bounds, so `at` plus the patch must lie within the message.
std::vector<uint8_t> Patched(std::vector<uint8_t> message, size_t at, std::vector<uint8_t> bytes) {
  std::memcpy(message.data() + at, bytes.data(), bytes.size());
  return message;
}

// `drop` must not exceed the message size, or the unsigned subtraction wraps to a huge length.
std::vector<uint8_t> Trimmed(std::vector<uint8_t> message, size_t drop) {
  message.resize(message.size() - drop);
  return message;
}

// Adds a byte and raises the body size in the header, at offset 4, to match. The header then
// agrees with the message, and only the check of the body itself can refuse it.
std::vector<uint8_t> Extended(std::vector<uint8_t> message) {
  message.push_back(0);
  uint32_t size;
  std::memcpy(&size, message.data() + 4, 4);
  ++size;
  std::memcpy(message.data() + 4, &size, 4);
  return message;
}

TEST(Protocol, MalformedRequestsAreRefused) {
  const auto data = Bytes("abcd");
  // Each base message is valid before it is damaged, so a refusal comes from the damage alone.
  const auto write = EncodeRequest({1, Write{0, data}});
  const auto control = EncodeRequest({1, Control{1, 8, data}});
  const auto hello = EncodeRequest({1, Hello{kProtocolVersion, 64}});
  const auto create = EncodeRequest({1, Create{0, 0, u"\\\\.\\X"}});
  // The header takes 16 bytes, so `16 + n` is offset n in the body. Numbers are little-endian: {0,
  // 0, 0, 2} is 0x02000000, or 33554432, which is over the limit. The body of hello is 8 bytes,
  // hence the wrong sizes 9 and 7. The write carries 4 bytes and claims 5; the control carries 4
  // and claims 9.
  const std::vector<Damage> cases = {
      {"empty", {}},
      {"header only, cut", Trimmed(hello, sizeof(HelloBody) + 1)},
      {"unknown type", Patched(hello, 0, {0x55, 0})},
      {"a response type", Patched(hello, 0, {0x83, 0})},
      {"reserved header bits", Patched(hello, 2, {1, 0})},
      {"body size larger than the message", Patched(hello, 4, {9, 0, 0, 0})},
      {"body size smaller than the message", Patched(hello, 4, {7, 0, 0, 0})},
      {"pointer width 16", Patched(hello, 16 + 4, {16, 0, 0, 0})},
      {"hello with trailing byte", Extended(hello)},
      {"write length beyond its data", Patched(write, 16 + 8, {5, 0, 0, 0})},
      {"write length over the limit", Patched(write, 16 + 8, {0, 0, 0, 2})},
      {"control input beyond its data", Patched(control, 16 + 4, {9, 0, 0, 0})},
      {"control output over the limit", Patched(control, 16 + 8, {0, 0, 0, 2})},
      {"read length over the limit", Patched(EncodeRequest({1, Read{1, 0}}), 16, {0, 0, 0, 2})},
      {"create with empty name", Patched(create, 16 + 8, {0, 0, 0, 0})},
      {"create name longer than its data", Patched(create, 16 + 8, {9, 0, 0, 0})},
      {"create name of odd bytes", Extended(create)},
      {"close with a body", Extended(EncodeRequest({1, Close{}}))},
  };
  for (const Damage& damage : cases) {
    // A new string for each case, or the error of an earlier case would satisfy the second check.
    std::string error;
    EXPECT_FALSE(DecodeRequest(damage.message, &error)) << damage.what;
    EXPECT_FALSE(error.empty()) << damage.what;
  }
}

TEST(Protocol, CompletionDataNeverExceedsItsInformation) {
  const auto data = Bytes("12345678");
  auto message = EncodeResponse({1, Completion{0, 8, data}});
  std::string error;
  // The unpatched message must pass first, which ties the next refusal to the one changed field.
  EXPECT_TRUE(DecodeResponse(message, &error));
  auto shrunk = Patched(message, 16 + 8, {4, 0, 0, 0});  // information 4, data 8
  EXPECT_FALSE(DecodeResponse(shrunk, &error));
  // A valid request is no response: message types belong to one direction.
  EXPECT_FALSE(DecodeResponse(EncodeRequest({1, Close{}}), &error));
}

}  // namespace
}  // namespace hostlink
