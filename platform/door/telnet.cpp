#include "platform/door/telnet.hpp"

#include <algorithm>

namespace crform::platform::door {
namespace {

// The options each side may turn on; everything else is refused.
bool localSupported(std::uint8_t option) {
  return option == telnet::echo || option == telnet::suppressGoAhead || option == telnet::binary;
}
bool remoteSupported(std::uint8_t option) {
  return option == telnet::suppressGoAhead || option == telnet::binary ||
         option == telnet::windowSize;
}

void sendNegotiation(std::string& out, std::uint8_t verb, std::uint8_t option) {
  out += static_cast<char>(telnet::iac);
  out += static_cast<char>(verb);
  out += static_cast<char>(option);
}

}  // namespace

TelnetFilter::TelnetFilter() {
  std::fill(std::begin(local_), std::end(local_), State::no);
  std::fill(std::begin(remote_), std::end(remote_), State::no);
}

std::string TelnetFilter::opening() {
  std::string out;
  const auto askLocal = [&](std::uint8_t option) {
    if (local_[option] != State::no) return;
    local_[option] = State::wantYes;
    sendNegotiation(out, telnet::will, option);
  };
  const auto askRemote = [&](std::uint8_t option) {
    if (remote_[option] != State::no) return;
    remote_[option] = State::wantYes;
    sendNegotiation(out, telnet::doIt, option);
  };
  askLocal(telnet::echo);
  askLocal(telnet::suppressGoAhead);
  askRemote(telnet::suppressGoAhead);
  askLocal(telnet::binary);
  askRemote(telnet::binary);
  askRemote(telnet::windowSize);
  return out;
}

bool TelnetFilter::inSubnegotiation() const {
  return phase_ == Phase::sbOption || phase_ == Phase::sb || phase_ == Phase::sbIac;
}

std::optional<std::int64_t> TelnetFilter::deadline() const {
  if (!inSubnegotiation()) return std::nullopt;
  return sbLastMs_ + kSubnegotiationGapMs;
}

void TelnetFilter::tick(std::int64_t nowMs) {
  const std::optional<std::int64_t> due = deadline();
  if (!due || nowMs < *due) return;
  // The rest never came: the subnegotiation ends unread. An IAC just
  // before the gap reads the next byte as a command, as after any IAC.
  phase_ = phase_ == Phase::sbIac ? Phase::iac : Phase::data;
}

TelnetInput TelnetFilter::receive(std::string_view bytes, std::int64_t nowMs) {
  tick(nowMs);
  TelnetInput in;
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (phase_) {
      case Phase::data:
        if (byte == telnet::iac) {
          phase_ = Phase::iac;
        } else {
          dataByte(byte, in);
        }
        break;
      case Phase::iac: command(byte, in); break;
      case Phase::verb:
        negotiate(verb_, byte, in);
        phase_ = Phase::data;
        break;
      case Phase::sbOption:
        sbOption_ = byte;
        sbLength_ = 0;
        // IAC SB IAC ...: no option byte; the IAC is read as inside the
        // subnegotiation, so IAC SE still ends it.
        phase_ = byte == telnet::iac ? Phase::sbIac : Phase::sb;
        break;
      case Phase::sb:
        if (byte == telnet::iac) {
          phase_ = Phase::sbIac;
        } else if (subnegotiationFull()) {
          // No IAC SE within the limit: the subnegotiation ends unread and
          // the byte is the caller's again.
          phase_ = Phase::data;
          dataByte(byte, in);
        } else {
          if (sbLength_ < kSbKept) sbBytes_[sbLength_] = byte;
          ++sbLength_;
        }
        break;
      case Phase::sbIac:
        if (byte == telnet::iac && !subnegotiationFull()) {
          if (sbLength_ < kSbKept) sbBytes_[sbLength_] = byte;
          ++sbLength_;
          phase_ = Phase::sb;
        } else if (byte == telnet::se) {
          endSubnegotiation(in);
          phase_ = Phase::data;
        } else {
          // A command inside a subnegotiation, or IAC IAC past its limit:
          // the sender forgot IAC SE. The subnegotiation ends unread and
          // the command (or the data byte 0xFF) counts.
          command(byte, in);
        }
        break;
    }
  }
  if (!bytes.empty() && inSubnegotiation()) sbLastMs_ = nowMs;
  return in;
}

// The byte after an IAC, outside a subnegotiation or ending one.
void TelnetFilter::command(std::uint8_t byte, TelnetInput& in) {
  phase_ = Phase::data;
  if (byte == telnet::iac) {
    dataByte(byte, in);
  } else if (byte >= telnet::will) {
    verb_ = byte;
    phase_ = Phase::verb;
  } else if (byte == telnet::sb) {
    phase_ = Phase::sbOption;
  } else if (byte == telnet::ip || byte == telnet::brk) {
    in.breaks.push_back(in.data.size());
  } else if (byte < telnet::firstCommand) {
    // No command: keep the byte, lose only the IAC.
    dataByte(byte, in);
  }
  // Every other command (NOP, GA, DM, AYT, AO, EC, EL, a stray SE, EOF,
  // SUSP, ABORT, EOR) is dropped.
}

void TelnetFilter::dataByte(std::uint8_t byte, TelnetInput& in) {
  if (afterCr_) {
    afterCr_ = false;
    if (byte == '\n' || (byte == '\0' && !binaryIn())) return;
  }
  if (byte == '\r') afterCr_ = true;
  in.data += static_cast<char>(byte);
}

// RFC 1143's rules for one received WILL, WONT, DO or DONT. The door never
// asks for the opposite of a request still under way, so the queue bit of
// the RFC is always empty and left out.
void TelnetFilter::negotiate(std::uint8_t verb, std::uint8_t option, TelnetInput& in) {
  const bool remoteSide = verb == telnet::will || verb == telnet::wont;
  const bool enable = verb == telnet::will || verb == telnet::doIt;
  State& state = remoteSide ? remote_[option] : local_[option];
  const bool supported = remoteSide ? remoteSupported(option) : localSupported(option);
  const std::uint8_t yesVerb = remoteSide ? telnet::doIt : telnet::will;
  const std::uint8_t noVerb = remoteSide ? telnet::dont : telnet::wont;
  if (enable) {
    switch (state) {
      case State::no:
        if (supported) {
          state = State::yes;
          sendNegotiation(in.answers, yesVerb, option);
        } else {
          sendNegotiation(in.answers, noVerb, option);
        }
        break;
      case State::yes: break;
      // An answer of yes to our no: the RFC calls it an error; the option
      // stays off.
      case State::wantNo: state = State::no; break;
      case State::wantYes: state = State::yes; break;
    }
  } else {
    switch (state) {
      case State::no: break;
      case State::yes:
        state = State::no;
        sendNegotiation(in.answers, noVerb, option);
        break;
      case State::wantNo:
      case State::wantYes: state = State::no; break;
    }
  }
}

bool TelnetFilter::subnegotiationFull() const {
  return sbLength_ >= (sbOption_ == telnet::windowSize ? 4 : kSubnegotiationLimit);
}

void TelnetFilter::endSubnegotiation(TelnetInput& in) {
  if (sbOption_ == telnet::windowSize && sbLength_ == 4 && remoteEnabled(telnet::windowSize)) {
    in.windowSize = WindowSize{.columns = sbBytes_[0] << 8 | sbBytes_[1],
                               .rows = sbBytes_[2] << 8 | sbBytes_[3]};
  }
}

std::string TelnetFilter::encode(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  const bool binary = binaryOut();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    out += bytes[i];
    if (byte == telnet::iac) {
      out += bytes[i];
    } else if (byte == '\r' && !binary && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) {
      out += '\0';
    }
  }
  return out;
}

}  // namespace crform::platform::door
