#include "platform/terminal/terminal_answers.hpp"

#include <algorithm>

#include "platform/terminal/terminal_parameters.hpp"

namespace crform::platform::keymap {

// The terminal's answers: what the start query asks for, in the forms
// terminals answer it.

using AnswerKind = TerminalAnswer::Kind;

// A CSI report (its parameters begin with a private marker) that answers the
// start query; nothing for any other.
std::optional<TerminalAnswer> csiAnswer(std::string_view params, char final) {
  if (params.empty() || !isPrivateMarker(params.front())) return std::nullopt;
  const char marker = params.front();
  const Parameters p = parseParameters(params);
  if (!p.valid) return std::nullopt;
  const auto valueOf = [&](std::size_t field) {
    const long v = p.get(field);
    return v == kAbsent ? 0 : static_cast<int>(v);
  };
  if (marker == '?' && final == 'c') return TerminalAnswer{AnswerKind::deviceAttributes, 0};
  // CTerm (SyncTERM) answers the primary device attributes in a form of its
  // own, CSI = 67;84;101;114;109;major;minor c ("CTerm" and its revision):
  // kept whole, for whoever asks which client this is.
  if (marker == '=' && final == 'c')
    return TerminalAnswer{AnswerKind::deviceAttributes, 0, "\x1b[" + std::string(params) + "c"};
  if (marker == '?' && final == 'u' && p.count() == 1)
    return TerminalAnswer{AnswerKind::kittyKeyFlags, valueOf(0)};
  if (marker == '>' && final == 'm' && p.get(0) == 4 && p.count() <= 2)
    return TerminalAnswer{AnswerKind::modifyOtherKeys, valueOf(1)};
  return std::nullopt;
}

// A cursor position report, CSI row ; column R (what CSI 6 n asks for):
// nothing unless it has the two plain numbers. ECMA-48 counts an absent or
// 0 parameter as 1.
std::optional<TerminalAnswer> cursorPositionAnswer(std::string_view params) {
  const Parameters p = parseParameters(params);
  if (!p.valid || p.privateMarker || p.count() != 2) return std::nullopt;
  if (p.fields[0].size() != 1 || p.fields[1].size() != 1) return std::nullopt;
  const auto position = [&](std::size_t field) {
    const long v = p.get(field);
    return v <= 0 ? 1 : static_cast<int>(v);
  };
  return TerminalAnswer{AnswerKind::cursorPosition, 0, {}, position(0), position(1)};
}

// The body of a device control string (between Esc P and ST) that answers
// the start query: XTVERSION's ">|" text, or the DECRQSS for DECSCUSR's
// "1$r" n " q", n a style 0-6. A refused request ("0$r") and anything
// garbled answer nothing.
std::optional<TerminalAnswer> deviceControlAnswer(std::string_view body) {
  // XTVERSION: ">|" and the text, printable ASCII.
  constexpr std::string_view kVersion = ">|";
  if (body.starts_with(kVersion)) {
    const std::string_view text = body.substr(kVersion.size());
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= 0x20 && c < 0x7F; }))
      return std::nullopt;
    return TerminalAnswer{AnswerKind::version, 0, std::string(text)};
  }
  constexpr std::string_view kValid = "1$r", kEnd = " q";
  if (body.size() != kValid.size() + 1 + kEnd.size()) return std::nullopt;
  if (!body.starts_with(kValid) || !body.ends_with(kEnd)) return std::nullopt;
  const char style = body[kValid.size()];
  if (style < '0' || style > '6') return std::nullopt;
  return TerminalAnswer{AnswerKind::cursorStyle, style - '0'};
}

}  // namespace crform::platform::keymap
