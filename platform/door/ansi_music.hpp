#pragma once
// The tune as ANSI music: a play string (the tune language, cut into
// commands by console/play_tokens.hpp and read by the player's own
// console/music_string.hpp) turned into the bytes a BBS client plays, and
// the choice of whether and how to send it. Pure: no I/O.
//
// On the wire: an introducer, "MF", the play string, then SO (0x0E) alone,
// which ends the music string. No SI (0x0F) follows: CTerm acts on none
// (its manual lists the controls it acts on) and qodem draws one as the
// glyph of 0x0F on the caller's screen. A terminal that plays no music
// takes the SO as a shift to another character set, one reason the music
// goes only where it is played or asked for (Choosing, below). The
// introducers:
// - CSI | (ESC [ |): CTerm's own, standard-conforming form. SyncTERM plays
//   it always.
// - CSI M: the original form. qodem plays it by default; CTerm only after
//   CSI = 2 M ("all ANSI music"); everywhere else it is Delete Line and the
//   string is printed as text.
// - CSI N: BananaCom's form. CTerm plays it by default too (its manual:
//   "By default, CTerm allows both CSI N and CSI | to introduce a music
//   string"; its CSI = 0 M allows CSI | alone).
// "MF" comes first: in the CSI M form CTerm reads a leading B, F, L or S (or
// an N with no digit after it) as if an M stood before it, so the tune's
// leading "L4" would be taken as legato. The CTerm manual says this of the
// CSI M form only; the door sends MF in every form, where it is the
// foreground setting that the tune plays in anyway.
//
// Choosing (--music): auto sends CSI | to a client that answers device
// attributes (CSI c) as CTerm does, CSI = 67;84;101;114;109;pN c ("CTerm" in
// ASCII codes, then its revision with the dots as semicolons, e.g. 1;316,
// and possibly more numbers that a fork adds), and nothing to any other;
// cterm always sends CSI |, ansi always CSI M, off nothing.
//
// Where a caller with SyncTERM hears the tune otherwise than the local tone
// output plays it, from the CTerm manual's "ANSI Music" section and its
// device attributes entry (what the manual does not say is marked so):
//
// point         this program's player / CTerm's manual / what is sent
// ------------  ----------------------------------------------------------------
// characters    blanks and tabs skipped anywhere, inside numbers too; ";" after
//               a number skipped / only "aAbBcCdDeEfFgGlLmMnNoOpPsStT0123456789.-+#<> "
//               allowed, any other drops the whole string; a number is a run of
//               digits / a tab as a space, ";" and blanks inside a command left out
// N             N1 is C of octave 0, N0 a pause, up to N84 (B of octave 6) / N0 is
//               C of octave 0; 0-71 valid, 0-83 from CTerm 1.333 on, others
//               silence / Nn as N(n-1), N0 as P, N73-N84 as O6, the note, then O
//               and the octave in force (a form every revision plays)
// P0            does nothing / lengths 1-64 are legal / left out, with its dots
// dots          each adds half of what the one before added (C.. is 1.75 times) /
//               not cumulative, C.. is C. (1.5 times) / as is: no form of CTerm's
//               says 1.75, so such a note is heard shorter (the farewell has none)
// pitch         the octave 6 table halved per octave, a half rounded up (C4 1047,
//               G4 1568 Hz), then a divisor of 1,193,180 Hz (G4 about 1570 Hz) /
//               equal temperament from A = 440 Hz, C of octave 0 at 65.406 Hz, B
//               of octave 6 at 7902.133 Hz (older manuals list the seven Cs only)
//               / as is: the same notes, within 3 cents in octaves 2-4 (the
//               farewell's within 2.2 cents), up to 11 cents at both ends (octave
//               0's whole hertz, octave 6's coarse divisors: B6 7955 against 7902)
// sound         a square wave / the classic tone renderer, or the first usable
//               MIDI method the caller has enabled / - (the caller's choice)
// durations     96000 / (T x L) units of 1.5 ticks of 1.7164 ms, split 7/8
//               sounding (normal) or 3/4 (staccato); the farewell lasts 1,094
//               ticks, 1.878 s / T in quarter notes per minute, timed in whole
//               milliseconds (the farewell nominally 1.875 s); how MN and MS
//               split a note is not said / as is
// MF            play returns with one part and one tick left (the farewell: at
//               tick 1,011 of 1,094) and the program end cuts the rest / "waiting
//               for music to complete playing before more characters are
//               processed" / as is: the texts after the tune show when it has
//               played out (about 1.875 s after it arrives, not 1.735 s), and the
//               caller hears the end of note 13 and all of note 14
// T, O range    refused (error 5), so nothing is sent / T forced into 32-255, O
//               above 6 forced to 6 / -
// C++, C##      refused / each sharp one semitone more / -
// settings      kept from one tune to the next / not said whether a string
//               starts from the defaults T120, O4, L4 / as is: the door plays
//               one tune, from the defaults
//
// The farewell ("L4 gc L32 defefdefef L16 cc") goes out unchanged after "MF":
// a SyncTERM caller hears its fourteen notes at the same pitches (G4 1567.98
// against about 1570 Hz here, C4 1046.50 against 1047.6, D4 1174.66 against
// 1175.6, E4 1318.51 against 1319.9, F4 1396.91 against 1397.2), at the
// nominal tempo (a quarter 500 ms against 513 ms here, the whole 1.875 s
// against 1.878 s), to the last note, while the local player's program end
// cuts the last 0.142 s; the texts reach the caller's screen once it has
// played out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/music_string.hpp"
#include "platform/door/music_mode.hpp"

namespace crform::platform::door {

enum class MusicIntroducer : std::uint8_t {
  cterm,      // CSI |
  original,   // CSI M
  bananaCom,  // CSI N
};

struct CtermRevision {
  int major = 0;
  int minor = 0;

  friend bool operator==(const CtermRevision&, const CtermRevision&) = default;
};

// Reads a device attributes answer: CTerm's revision when it is CTerm's
// form (ESC [ = 67;84;101;114;109;major;minor c, the minor and any further
// numbers optional), nullopt for any other answer.
std::optional<CtermRevision> readCtermAttributes(std::string_view answer);

// The introducer to send with, or nullopt for none. `client` is what the
// device attributes answer said (nullopt: not CTerm, or no answer).
std::optional<MusicIntroducer> introducerFor(MusicMode mode,
                                             const std::optional<CtermRevision>& client);

// The whole ANSI music sequence for `tune`, played from `settings` (the
// player's settings before it; only the octave matters). Empty when the
// tune is one this program's player refuses: nothing is sent for it.
std::string ansiMusic(MusicIntroducer introducer, std::string_view tune,
                      const TuneSettings& settings = {});

}  // namespace crform::platform::door
