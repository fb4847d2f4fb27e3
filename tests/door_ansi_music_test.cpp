// The tune as ANSI music: the farewell's tune in each form, byte for byte;
// the rewrites for what CTerm reads otherwise; the device attributes answers
// of real terminals; the --music choice.

#include "platform/door/ansi_music.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/music_string.hpp"
#include "platform/terminal/terminal_keys.hpp"

namespace crform::platform::door {
namespace {

constexpr const char* kFarewellTune = "L4 gc L32 defefdefef L16 cc";

TEST(DoorAnsiMusic, FarewellInEachForm) {
  EXPECT_EQ(ansiMusic(MusicIntroducer::cterm, kFarewellTune),
            "\x1b[|MFL4 gc L32 defefdefef L16 cc\x0e");
  EXPECT_EQ(ansiMusic(MusicIntroducer::original, kFarewellTune),
            "\x1b[MMFL4 gc L32 defefdefef L16 cc\x0e");
  EXPECT_EQ(ansiMusic(MusicIntroducer::bananaCom, kFarewellTune),
            "\x1b[NMFL4 gc L32 defefdefef L16 cc\x0e");
}

// The music string ends with SO and nothing after it: no SI, which CTerm
// does not act on and other clients draw as a glyph.
TEST(DoorAnsiMusic, EndsWithSoAlone) {
  for (const MusicIntroducer introducer :
       {MusicIntroducer::cterm, MusicIntroducer::original, MusicIntroducer::bananaCom}) {
    for (const char* tune : {kFarewellTune, "", "N84 P0. MB"}) {
      const std::string sent = ansiMusic(introducer, tune);
      ASSERT_FALSE(sent.empty()) << tune;
      EXPECT_EQ(sent.back(), '\x0e') << tune;
      EXPECT_EQ(sent.find('\x0e'), sent.size() - 1) << tune;
      EXPECT_EQ(sent.find('\x0f'), std::string::npos) << tune;
    }
  }
}

// Every byte between the introducer and SO is one CTerm allows in a music
// string (its manual: any other makes it drop the whole string), for tunes
// that use every command the player takes.
TEST(DoorAnsiMusic, OnlyCharactersCtermAllows) {
  const std::string allowed = "aAbBcCdDeEfFgGlLmMnNoOpPsStT0123456789.-+#<> ";
  for (const char* tune : {kFarewellTune, "T255;O6;L64;c#4.d-8..f+ P2. N0 N84 n1 MB ML MS MN <>",
                           "\tL 1 2 ;\tC\t.", "mfmbmlmsmn o0 p64 t32"}) {
    const std::string sent = ansiMusic(MusicIntroducer::cterm, tune);
    ASSERT_GE(sent.size(), 4u) << tune;
    ASSERT_EQ(sent.substr(0, 3), "\x1b[|") << tune;
    ASSERT_EQ(sent.back(), '\x0e') << tune;
    const std::string body = sent.substr(3, sent.size() - 4);
    EXPECT_EQ(body.find_first_not_of(allowed), std::string::npos) << tune << " -> " << body;
  }
}

std::vector<TunePart> partsOf(std::string_view tune) {
  TuneSettings settings;
  MusicString reader(tune);
  CommandParts parts;
  std::vector<TunePart> all;
  while (reader.next(settings, parts) == MusicString::Step::command)
    for (int i = 0; i < parts.count; ++i) all.push_back(parts.part[i]);
  return all;
}

// Where CTerm and this program read a command alike, the rewritten string
// plays the very parts of the tune as written (N and P0, rewritten for
// CTerm's reading, are left out here).
TEST(DoorAnsiMusic, RewrittenTunePlaysTheSameParts) {
  for (const char* tune : {kFarewellTune, "T255;O6;L64;c#4.d-8..f+ P2. MB ML MS MN <>c",
                           "\tL 1 2 ;\tC\t.", "mfmbmlmsmn o0 p64 t32 a b"}) {
    const std::string sent = ansiMusic(MusicIntroducer::cterm, tune);
    ASSERT_GE(sent.size(), 4u) << tune;
    const std::string body = sent.substr(3, sent.size() - 4);
    EXPECT_EQ(partsOf(body), partsOf(tune)) << tune << " -> " << body;
    EXPECT_FALSE(partsOf(tune).empty()) << tune;
  }
}

// Each rewrite: what this program's player and CTerm read differently.
TEST(DoorAnsiMusic, RewritesWhereCtermReadsOtherwise) {
  struct Case {
    const char* name;
    const char* tune;
    int octave;  // the player's octave before the tune
    const char* body;
  };
  const Case cases[] = {
      {"tab as a space", "c\td", 4, "c d"},
      {"semicolon after a number left out", "L8;c T200;d", 4, "L8c T200d"},
      {"blanks inside a command left out", "L 1 6 c #  4 . d", 4, "L16 c#4. d"},
      {"blanks between commands kept", "  c  d  ", 4, "  c  d  "},
      {"N counted from 0", "N1 N12 n72", 4, "N0 N11 n71"},
      {"N0 is a pause", "N0 n0.", 4, "P p."},
      {"N in octave 6 by O6", "N73 N84. c", 3, "O6CO3 O6B.O3 c"},
      {"N in octave 6 after an octave change", "O2 > N80", 4, "O2 > O6GO3"},
      {"P0 left out with its dots", "c P0.. d", 4, "c  d"},
      {"dots as they are", "c.. P4.", 4, "c.. P4."},
      {"case kept", "mBo3Cp4t99", 4, "mBo3Cp4t99"},
  };
  for (const Case& c : cases) {
    TuneSettings settings;
    settings.octave = c.octave;
    EXPECT_EQ(ansiMusic(MusicIntroducer::cterm, c.tune, settings),
              std::string("\x1b[|MF") + c.body + "\x0e")
        << c.name;
  }
}

// Every note number this program plays reaches CTerm as one every revision
// plays (N0-N71; N72-N83 only from 1.333 on): N1-N72 one lower, N73-N84 as
// the named note in octave 6, which the player itself hears as the same
// pitch, with the octave in force after it.
TEST(DoorAnsiMusic, NoteNumbersInTheRangeEveryRevisionPlays) {
  for (int n = 1; n <= 84; ++n) {
    const std::string tune = std::string("N").append(std::to_string(n)).append(" C");
    const std::string sent = ansiMusic(MusicIntroducer::cterm, tune);
    ASSERT_GE(sent.size(), 7u) << tune;
    const std::string body = sent.substr(5, sent.size() - 6);  // after "CSI | MF"
    if (n <= 72) {
      EXPECT_EQ(body, std::string("N").append(std::to_string(n - 1)).append(" C")) << tune;
    } else {
      EXPECT_EQ(body.substr(0, 2), "O6") << tune;
      EXPECT_EQ(body.find('N'), std::string::npos) << tune << " -> " << body;
      EXPECT_EQ(partsOf(body), partsOf(tune)) << tune << " -> " << body;
    }
  }
}

// A tune this program's player refuses sends nothing: no byte of it can
// reach the caller's screen, control characters included.
TEST(DoorAnsiMusic, RefusedTunesSendNothing) {
  for (const char* tune :
       {"c\x1b[2J", "L0", "T31", "O7", "E#", "N85", "MX", "X", "c;", "c\x0e", "c\r\nd", "\xdb"}) {
    EXPECT_EQ(ansiMusic(MusicIntroducer::cterm, tune), "") << tune;
  }
  EXPECT_EQ(ansiMusic(MusicIntroducer::cterm, ""), "\x1b[|MF\x0e");
}

TEST(DoorAnsiMusic, DeviceAttributesAnswers) {
  struct Case {
    const char* name;
    std::string answer;
    std::optional<CtermRevision> expected;
  };
  const Case cases[] = {
      {"SyncTERM 1.316", "\x1b[=67;84;101;114;109;1;316c", CtermRevision{1, 316}},
      {"CTerm 1.156", "\x1b[=67;84;101;114;109;1;156c", CtermRevision{1, 156}},
      {"a fork's extra number", "\x1b[=67;84;101;114;109;1;316;7c", CtermRevision{1, 316}},
      {"no revision", "\x1b[=67;84;101;114;109c", CtermRevision{0, 0}},
      {"xterm", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", std::nullopt},
      {"VT100", "\x1b[?1;2c", std::nullopt},
      {"tmux", "\x1b[?1;2;4c", std::nullopt},
      {"CTerm's own attributes", "\x1b[<0;1;2;3;4;5;6;7c", std::nullopt},
      {"other letters", "\x1b[=67;84;101;114;110;1;316c", std::nullopt},
      {"cut short", "\x1b[=67;84;101;114;109;1;3", std::nullopt},
      {"empty number", "\x1b[=67;84;101;114;109;;316c", std::nullopt},
      {"trailing semicolon", "\x1b[=67;84;101;114;109;1;c", std::nullopt},
      {"garbage in between", "\x1b[=67;84;101;114;109;1x316c", std::nullopt},
      {"sign", "\x1b[=67;84;101;114;109;-1;316c", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(readCtermAttributes(c.answer), c.expected) << c.name;
}

// SyncTERM's answer as the key decoder hands it over: the revision is read
// from the answer it keeps, and no byte of it becomes a key.
TEST(DoorAnsiMusic, TheDecodersAnswerTellsTheClient) {
  TerminalKeyDecoder decoder(TerminalKeyOptions{.keepAnswers = true});
  decoder.feed("\x1b[=67;84;101;114;109;1;316c", 0);
  const std::optional<TerminalAnswer> answer = decoder.nextAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->kind, TerminalAnswer::Kind::deviceAttributes);
  EXPECT_EQ(readCtermAttributes(answer->text), (CtermRevision{1, 316}));
  EXPECT_FALSE(decoder.hasKey());
}

TEST(DoorAnsiMusic, MusicModeChoosesTheIntroducer) {
  const std::optional<CtermRevision> syncterm = CtermRevision{1, 316};
  const std::optional<CtermRevision> other;
  struct Case {
    const char* option;
    std::optional<MusicIntroducer> forCterm;
    std::optional<MusicIntroducer> forOther;
  };
  const Case cases[] = {
      {"auto", MusicIntroducer::cterm, std::nullopt},
      {"cterm", MusicIntroducer::cterm, MusicIntroducer::cterm},
      {"ansi", MusicIntroducer::original, MusicIntroducer::original},
      {"off", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<MusicMode> mode = parseMusicMode(c.option);
    ASSERT_TRUE(mode) << c.option;
    EXPECT_EQ(introducerFor(*mode, syncterm), c.forCterm) << c.option;
    EXPECT_EQ(introducerFor(*mode, other), c.forOther) << c.option;
  }
  for (const char* bad : {"", "AUTO", "on", "cterm ", "bananacom"})
    EXPECT_FALSE(parseMusicMode(bad)) << bad;
}

}  // namespace
}  // namespace crform::platform::door
