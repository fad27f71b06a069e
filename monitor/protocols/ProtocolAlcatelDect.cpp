#include "ProtocolAlcatelDect.h"

#include <algorithm>
#include <cstring>

#include "DisplayText.h"
#include "IniSettings.h"
#include "LogerISDNM.h"
#include "TraceText.h"

namespace {

constexpr std::uint8_t kDectPacket = 0x12;
constexpr std::uint8_t kExchangeElement = 0x22;
constexpr int kElementAt = 5;
constexpr int kTrailer = 4;

// Handset-side codes.
constexpr std::uint8_t kActivate = 0xE0;
constexpr std::uint8_t kRelease = 0xE1;
constexpr std::uint8_t kReleasePending = 0xE2;
constexpr std::uint8_t kHandsetElement = 0xE3;
constexpr std::uint8_t kPending = 0xE9;

// The four bytes that lead the hook and display items of an element.
constexpr std::uint8_t kItemMark[] = {0xC0, 0x81, 0x00, 0x38};

// The first place i (i <= n - 5) of the item mark, when two more bytes follow it.
std::optional<int> findItem(const std::uint8_t* q, int n) {
  for (int i = 0; i <= n - 5; ++i) {
    if (std::equal(std::begin(kItemMark), std::end(kItemMark), q + i)) {
      if (i + 6 < n) return i;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool allDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return isDigit(static_cast<std::uint8_t>(c)); });
}

// Display texts end at their first zero byte.
std::string displayText(const std::uint8_t* bytes, int count) {
  const char* text = reinterpret_cast<const char*>(bytes);
  return std::string(text, strnlen(text, static_cast<std::size_t>(count)));
}

}  // namespace

ProtocolAlcatelDect::ProtocolAlcatelDect() : BaseProtocolDect6(kName) {}

char ProtocolAlcatelDect::identityChar(unsigned value) {
  value &= 15;
  if (value <= 9) return static_cast<char>('0' + value);
  if (value <= 13) return static_cast<char>('A' + (value - 10));
  return value == 14 ? '*' : '#';
}

void ProtocolAlcatelDect::onAtsPacket(const std::uint8_t* data, int len) {
  std::span<const std::uint8_t> packet = atsAssembly_.take(data, len);
  if (packet.empty()) return;
  int n = static_cast<int>(packet.size());
  clearAnnotation();
  decodeAts(packet.data(), n);
  trace("ATS ", packet.data(), n > kTrailer ? n - kTrailer : 0);
}

void ProtocolAlcatelDect::onTaPacket(const std::uint8_t* data, int len) {
  std::span<const std::uint8_t> packet = taAssembly_.take(data, len);
  if (packet.empty()) return;
  int n = static_cast<int>(packet.size());
  clearAnnotation();
  decodeTa(packet.data(), n);
  trace("TA  ", packet.data(), n > kTrailer ? n - kTrailer : 0);
}

std::optional<CallReporter> ProtocolAlcatelDect::take(int c) {
  ISM* sm = connectionByChannel(c);
  if (sm == nullptr) {
    setAnnotation("Error: Cant take pointer to connection.");
    return std::nullopt;
  }
  return CallReporter(sm);
}

void ProtocolAlcatelDect::decodeAts(const std::uint8_t* data, int len) {
  if (len <= kElementAt || data[2] != kDectPacket || data[3] != kExchangeElement || data[4] >= kBChannels) return;
  Channel& channel = channels_[data[4]];
  if (channel.state != CHANNEL_ACTIVE) {
    setAnnotation("Warning: Unknown B-channel.");
    return;
  }
  std::optional<CallReporter> call = take(data[4]);
  if (!call) return;
  reportIdentity(channel, *call);
  int d = data[kElementAt];
  if (d < len - 6) decodeExchangeElement(channel, *call, data + kElementAt, d + 1);
}

// The handset identity follows the activation code, at bytes 6 and 7; bytes the packet does not
// carry count as 0.
void ProtocolAlcatelDect::decodeTa(const std::uint8_t* data, int len) {
  if (len <= kElementAt || data[2] != kDectPacket || data[4] >= kBChannels) return;
  Channel& channel = channels_[data[4]];
  std::optional<CallReporter> call = take(data[4]);
  if (!call) return;
  reportIdentity(channel, *call);
  const std::uint8_t code = data[3];
  auto handsetId = static_cast<std::uint16_t>(((len > 6 ? data[6] : 0) << 8) | (len > 7 ? data[7] : 0));
  switch (channel.state) {
    case CHANNEL_FREE:
      if (code == kActivate) {
        channel.state = CHANNEL_ACTIVE;
        setMode(channel, *call, MODE_FROM_FREE);
        channel.handsetId = handsetId;
      } else if (code == kReleasePending || code == kPending) {
        channel.state = CHANNEL_PENDING;
      }
      break;
    case CHANNEL_PENDING:
      if (code == kActivate) {
        channel.state = CHANNEL_ACTIVE;
        channel.handsetId = handsetId;
        setMode(channel, *call, MODE_AFTER_PENDING);
      } else if (code == kRelease) {
        channel.state = CHANNEL_FREE;
      }
      break;
    case CHANNEL_ACTIVE:
      if (code == kRelease || code == kReleasePending) {
        channel.state = CHANNEL_FREE;
        setMode(channel, *call, MODE_NONE);
      } else if (code == kHandsetElement) {
        int d = data[kElementAt];
        if (d < len - 6) decodeHandsetElement(channel, *call, data + kElementAt, d + 1);
      }
      break;
    default:
      break;
  }
}

void ProtocolAlcatelDect::reportIdentity(Channel& channel, const CallReporter& call) {
  if (channel.idReported || call.idle()) return;
  channel.idReported = 1;
  if (!dectIdOn()) return;
  for (int shift = 12; shift >= 0; shift -= 4) {
    char ch = identityChar(static_cast<unsigned>(channel.handsetId >> shift));
    channel.incoming ? call.keyDigit(ch) : call.inputChar(ch);
  }
}

void ProtocolAlcatelDect::resetChannel(Channel& channel, const CallReporter& call) {
  call.hookOn();
  channel.numberSent = 0;
  channel.incoming = 0;
  channel.idReported = 0;
}

void ProtocolAlcatelDect::setMode(Channel& channel, const CallReporter& call, int mode) {
  if (!call.idle()) resetChannel(channel, call);
  if (mode == MODE_AFTER_PENDING) {
    call.hookOff();
    reportIdentity(channel, call);
  }
  channel.mode = mode;
}

void ProtocolAlcatelDect::decodeExchangeElement(Channel& channel, const CallReporter& call, const std::uint8_t* q,
                                                int n) {
  if (channel.mode == MODE_NONE) return;
  if (n >= 5 && q[1] == 0x08) {
    if (q[3] == 0x27 && !call.idle() && !channel.numberSent && n >= 7) {
      for (int k = 6; k < n; ++k) {
        auto ch = static_cast<char>(q[k]);
        if (call.ringing() || channel.incoming)
          call.inputChar(ch);
        else
          call.keyDigit(ch);
      }
      channel.numberSent = 1;
    }
    if (q[3] == 0x29) {
      if (q[4] == 0x00 && !call.idle()) {
        resetChannel(channel, call);
      } else if (q[4] == 0x01 && !call.inCall()) {
        call.hookOff();
      } else if (q[4] == 0x06 && call.idle()) {
        call.ring();
        channel.incoming = 1;
      }
    }
  }
  if (n >= 3 && q[1] == 0x83 && q[2] == 0x07 && call.idle()) call.hookOff();
  if (n >= 5 && (q[1] == 0x03 || q[1] == 0x83) && q[2] == 0x7B && q[3] == 0x28) {
    if (call.idle()) {
      call.ring();
      channel.incoming = 1;
    }
    if (n >= 8 && !channel.numberSent) {
      channel.numberSent = 1;
      int last = std::min(q[4] + 4, n - 1);
      for (int k = q[5] == 0x0C ? 6 : 5; k <= last; ++k)
        if (call.ringing() || (call.inCall() && channel.incoming)) call.inputChar(static_cast<char>(q[k]));
    }
  }
  if (std::optional<int> at = findItem(q, n)) {
    int i = *at;
    if (q[i + 4] == 0x06 && q[i + 5] == 0x01) {
      if (!call.inCall()) call.hookOff();
      annotate("HookUp");
    } else if (q[i + 4] == 0x07) {
      displayWalk(channel, call, q + i + 5, n - i - 5);
    }
  }
  static constexpr std::uint8_t kIncomingSetUp[] = {0x03, 0x05, 0x05};
  static constexpr std::uint8_t kOutgoingSetUp[] = {0x05, 0x58, 0x02, 0x02, 0x80, 0x90};
  if (n > 22 && std::equal(std::begin(kIncomingSetUp), std::end(kIncomingSetUp), q + 1) && call.idle())
    channel.incoming = 1;
  if (n == 7 && std::equal(std::begin(kOutgoingSetUp), std::end(kOutgoingSetUp), q + 1) && call.idle())
    channel.incoming = 0;
}

void ProtocolAlcatelDect::decodeHandsetElement(Channel& channel, const CallReporter& call, const std::uint8_t* q,
                                               int n) {
  if (channel.mode == MODE_NONE) return;
  if (n >= 5 && q[0] == 0x04 && q[1] == 0x08 && q[2] == 0x02 && q[3] == 0x03 && call.inCall()) {
    channel.numberSent = 1;
    call.keyDigit(static_cast<char>('0' + q[4]));
  }
  if (n >= 6 && q[1] == 0x03 && q[2] == 0x7B && q[3] == 0x2C && call.inCall()) {
    int last = std::min(q[4] + 4, n - 1);
    for (int k = 5; k <= last; ++k) {
      if (!isDigit(q[k])) continue;
      call.keyDigit(static_cast<char>(q[k]));
      channel.numberSent = 1;
    }
  }
  if (n >= 3 && q[1] == 0x83 && q[2] == 0x07 && call.ringing()) call.hookOff();
  if (std::optional<int> at = findItem(q, n)) {
    int i = *at;
    if (q[i + 4] == 0x1F && q[i + 5] == 0x70 && q[i + 6] == 0x05) {
      if (!call.inCall()) call.hookOff();
    } else if (q[i + 4] == 0x20) {
      if (call.inCall()) {
        bool inDigits = false;
        for (int k = i + 4; k < n; ++k) {
          if (isDigit(q[k])) {
            call.keyDigit(static_cast<char>(q[k]));
            channel.numberSent = 1;
            inDigits = true;
          } else if (inDigits) {
            break;
          }
        }
      } else {
        annotate("error digits without call");
      }
    }
  }
  if (n == 5 && q[0] == 0x04 && (q[1] & 0x7F) == 0x03 && q[2] == 0x5A && q[3] == 0xE2 && !call.idle())
    resetChannel(channel, call);
  if (call.idle()) channel.incoming = 0;
}

// Sub-elements {size s, kind, -, line, slot, text of s - 4 bytes}; a text of kind 0x18 on line 0
// or 1 is the first (slot 0x11) or second (slot 0x21) display line. A walk that covers the
// bytes exactly reports the texts; a sub-element that runs past them ends it silently.
void ProtocolAlcatelDect::displayWalk(Channel& channel, const CallReporter& call, const std::uint8_t* r, int m) {
  std::string first;
  std::string second;
  for (int b = 0; b < m;) {
    int s = r[b];
    if (b + s >= m) return;
    if (s > 4) {
      std::string text = displayText(r + b + 5, s - 4);
      if (!text.empty()) logWireText("Print \"%s\"", text);
      if (r[b + 1] == 0x18 && r[b + 3] <= 1 && (r[b + 4] == 0x11 || r[b + 4] == 0x21)) {
        (r[b + 4] == 0x11 ? first : second) += text;
        annotate(text);
        annotate("  ");
      }
    } else if (s == 2 && r[b + 1] == 0x06 && r[b + 2] == 0x01) {
      if (!call.inCall()) call.hookOff();
      annotate("HookUp");
    }
    b += s + 1;
  }
  if (!first.empty() && allDigits(first)) reportNumber(channel, call, first);
  if (!second.empty()) reportNumber(channel, call, second);
}

void ProtocolAlcatelDect::reportNumber(Channel& channel, const CallReporter& call, const std::string& text) {
  if (call.idle() && channel.incoming) call.ring();
  if (channel.numberSent) return;
  if (call.ringing()) {
    channel.numberSent = 1;
    call.inputText(text);
  } else if (call.inCall()) {
    channel.numberSent = 1;
    if (channel.incoming) call.inputText(text);
  }
}
