// Whole messages over a SOCK_SEQPACKET socket: the first packet starts with the header, and
// a message longer than kPacketSize continues in further packets.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hostlink {

// Sends one message; the caller serialises senders on the socket. False when the peer is gone.
bool SendMessage(int fd, std::span<const uint8_t> message);

enum class ReceiveResult { kMessage, kClosed, kMalformed };
// Receives one message: kClosed at the end of the stream or on a socket error, kMalformed
// (reason in *error) when packets do not make a message within the size limits.
ReceiveResult ReceiveMessage(int fd, std::vector<uint8_t>* message, std::string* error);

}  // namespace hostlink
