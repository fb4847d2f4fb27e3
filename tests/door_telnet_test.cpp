// The door's telnet filter: byte streams from telnet clients, each fed whole,
// byte by byte and in random splits (at once, or pieces just within the
// quiet gap apart), to the data, breaks, window size and answers they give;
// reads with the time between them; the door's output on the wire.

#include "platform/door/telnet.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace crform::platform::door {
namespace {

using namespace std::string_literals;

// What a whole stream gave, however it was split.
struct Received {
  std::string data = {};
  std::string answers = {};
  std::vector<std::size_t> breaks = {};
  std::optional<WindowSize> windowSize = {};

  friend bool operator==(const Received&, const Received&) = default;
};

void add(Received& all, const TelnetInput& in) {
  for (const std::size_t at : in.breaks) all.breaks.push_back(all.data.size() + at);
  all.data += in.data;
  all.answers += in.answers;
  if (in.windowSize) all.windowSize = in.windowSize;
}

// Feeds `stream` in pieces that end at each of `cuts`, stepMs apart.
Received feedSplit(TelnetFilter& filter, const std::string& stream,
                   const std::vector<std::size_t>& cuts, std::int64_t stepMs = 0) {
  Received all;
  std::size_t from = 0;
  std::int64_t now = 0;
  for (const std::size_t cut : cuts) {
    add(all, filter.receive(std::string_view(stream).substr(from, cut - from), now));
    from = cut;
    now += stepMs;
  }
  add(all, filter.receive(std::string_view(stream).substr(from), now));
  return all;
}

// Every way to split a stream the tests use: whole, byte by byte, and a few
// random splits (seeded, so a failure repeats).
std::vector<std::vector<std::size_t>> splitsOf(std::size_t size) {
  std::vector<std::vector<std::size_t>> splits = {{}};
  std::vector<std::size_t> each;
  for (std::size_t i = 1; i < size; ++i) each.push_back(i);
  splits.push_back(each);
  std::mt19937 random(static_cast<unsigned>(size));
  for (int round = 0; round < 8; ++round) {
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < size; ++i)
      if (random() % 3 == 0) cuts.push_back(i);
    splits.push_back(cuts);
  }
  return splits;
}

std::string iac(std::initializer_list<int> bytes) {
  std::string out;
  for (const int b : bytes) out += static_cast<char>(b);
  return out;
}

constexpr int IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254, SB = 250, SE = 240;
constexpr int BINARY = 0, ECHO = 1, SGA = 3, STATUS = 5, TTYPE = 24, NAWS = 31, TSPEED = 32,
              LFLOW = 33, LINEMODE = 34, ENCRYPT = 38, NEW_ENVIRON = 39;

struct StreamCase {
  const char* name;
  bool opened;  // the door sent its opening first
  std::string stream;
  Received expected;
};

const std::vector<StreamCase>& streamCases() {
  static const std::vector<StreamCase> cases = {
      // Data and commands.
      {"plain text", false, "Hello, 123", {.data = "Hello, 123"}},
      {"cp437 bytes", false, "\x80\xb0\xdb\xfe", {.data = "\x80\xb0\xdb\xfe"}},
      {"IAC IAC is 0xFF",
       false,
       "a" + iac({IAC, IAC}) + "b" + iac({IAC, IAC, IAC, IAC}),
       {.data = "a\xff"
                "b\xff\xff"}},
      {"commands dropped",
       false,
       "a" + iac({IAC, 241}) + "b" + iac({IAC, 249}) + "c" + iac({IAC, 246}) + "d" +
           iac({IAC, 242}) + "e" + iac({IAC, 245, IAC, 247, IAC, 248}) + "f" + iac({IAC, SE}) +
           "g" + iac({IAC, 239, IAC, 236}) + "h",
       {.data = "abcdefgh"}},
      {"IP and BRK are breaks in place",
       false,
       "ab" + iac({IAC, 244}) + "c" + iac({IAC, 243}),
       {.data = "abc", .breaks = {2, 3}}},
      {"IAC before a byte that is no command keeps the byte",
       false,
       "a" + iac({IAC, 'x'}) + "b" + iac({IAC, 235, IAC, 1}),
       {.data = "axb\xeb\x01"}},
      // Line ends (NVT: the caller's side not binary).
      {"CR LF is CR", false, "ab\r\ncd\r\n", {.data = "ab\rcd\r"}},
      {"CR NUL is CR", false, "ab\r\0cd"s, {.data = "ab\rcd"}},
      {"lone CR and lone LF stay", false, "a\rb\nc\r", {.data = "a\rb\nc\r"}},
      {"CR CR LF", false, "\r\r\n\n", {.data = "\r\r\n"}},
      {"CR IAC IAC", false, "\r" + iac({IAC, IAC}), {.data = "\r\xff"}},
      // Binary from the caller: CR NUL is CR and a doorway NUL.
      {"binary keeps NUL after CR",
       true,
       iac({IAC, WILL, BINARY}) + "\r\0;\r\n"s,
       {.data = "\r\0;\r"s}},
      // Subnegotiations.
      {"subnegotiation taken out whole",
       false,
       "a" + iac({IAC, SB, TTYPE, 0}) + "xterm" + iac({IAC, SE}) + "b",
       {.data = "ab"}},
      {"IAC IAC inside a subnegotiation",
       false,
       iac({IAC, SB, TTYPE, 0}) + "x" + iac({IAC, IAC, IAC, SE}) + "z",
       {.data = "z"}},
      {"subnegotiation without an option byte",
       false,
       iac({IAC, SB, IAC, SE}) + "ok",
       {.data = "ok"}},
      {"unterminated subnegotiation", false, iac({IAC, SB, TTYPE}) + "abc", {}},
      {"a command ends a subnegotiation",
       false,
       iac({IAC, SB, TTYPE}) + "ab" + iac({IAC, 244}) + "c",
       {.data = "c", .breaks = {0}}},
      // A subnegotiation that never sees IAC SE ends at its limit; what
      // follows is data.
      {"subnegotiation past its limit",
       false,
       iac({IAC, SB, TTYPE}) + std::string(TelnetFilter::kSubnegotiationLimit, 'x') + "1\r",
       {.data = "1\r"}},
      {"IAC SE right at the limit ends it as usual",
       false,
       iac({IAC, SB, TTYPE}) + std::string(TelnetFilter::kSubnegotiationLimit, 'x') +
           iac({IAC, SE}) + "k",
       {.data = "k"}},
      {"IAC IAC past the limit is a data byte",
       false,
       iac({IAC, SB, TTYPE}) + std::string(TelnetFilter::kSubnegotiationLimit, 'x') +
           iac({IAC, IAC}) + "k" + iac({IAC, 244}),
       {.data = "\xffk", .breaks = {2}}},
      {"NAWS ends after its four bytes",
       true,
       iac({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 25}) + "ab\r",
       {.data = "ab\r"}},
      {"NAWS with a doubled 255 and no IAC SE",
       true,
       iac({IAC, WILL, NAWS, IAC, SB, NAWS, 1, IAC, IAC, 0, 24, IAC, IAC}) + "q",
       {.data = "\xffq"}},
      // NAWS.
      {"NAWS after the door's DO",
       true,
       iac({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE}),
       {.windowSize = WindowSize{80, 25}}},
      {"NAWS with a doubled 255",
       true,
       iac({IAC, WILL, NAWS, IAC, SB, NAWS, 1, IAC, IAC, 0, 24, IAC, SE}),
       {.windowSize = WindowSize{511, 24}}},
      {"NAWS offered by the caller is taken",
       false,
       iac({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 132, 0, 50, IAC, SE}),
       {.answers = iac({IAC, DO, NAWS}), .windowSize = WindowSize{132, 50}}},
      {"NAWS that was never agreed is ignored",
       false,
       iac({IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE}),
       {}},
      {"NAWS of the wrong length is ignored",
       true,
       iac({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, IAC, SE}),
       {}},
      {"NAWS refused, then sent anyway",
       true,
       iac({IAC, WONT, NAWS, IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE}),
       {}},
      // Negotiation on a fresh connection: requests answered once.
      {"caller offers to echo: refused",
       false,
       iac({IAC, WILL, ECHO}),
       {.answers = iac({IAC, DONT, ECHO})}},
      {"caller asks the door to echo: agreed",
       false,
       iac({IAC, DO, ECHO}),
       {.answers = iac({IAC, WILL, ECHO})}},
      {"a repeated request is answered once",
       false,
       iac({IAC, DO, ECHO, IAC, DO, ECHO, IAC, WILL, SGA, IAC, WILL, SGA}),
       {.answers = iac({IAC, WILL, ECHO, IAC, DO, SGA})}},
      {"unsupported options refused every time",
       false,
       iac({IAC, DO, TTYPE, IAC, WILL, TTYPE, IAC, DO, TTYPE}),
       {.answers = iac({IAC, WONT, TTYPE, IAC, DONT, TTYPE, IAC, WONT, TTYPE})}},
      {"turning off what is off says nothing",
       false,
       iac({IAC, DONT, ECHO, IAC, WONT, BINARY, IAC, DONT, 200}),
       {}},
      {"on, then off: the off is acknowledged once",
       false,
       iac({IAC, DO, ECHO, IAC, DONT, ECHO, IAC, DONT, ECHO}),
       {.answers = iac({IAC, WILL, ECHO, IAC, WONT, ECHO})}},
      // Negotiation after the door's opening: the answers to its own
      // requests are never answered.
      {"caller agrees to everything",
       true,
       iac({IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, SGA, IAC, DO, BINARY, IAC, WILL, BINARY, IAC,
            WILL, NAWS}),
       {}},
      {"caller refuses everything",
       true,
       iac({IAC, DONT, ECHO, IAC, DONT, SGA, IAC, WONT, SGA, IAC, DONT, BINARY, IAC, WONT, BINARY,
            IAC, WONT, NAWS}),
       {}},
      {"agreed, then the caller turns echo off",
       true,
       iac({IAC, DO, ECHO, IAC, DONT, ECHO}),
       {.answers = iac({IAC, WONT, ECHO})}},
      // Debian's telnet (inetutils 2.4), captured on loopback: its answer to
      // the opening, then "a", Enter, Up and a typed 0xFF.
      {"Debian telnet in character mode",
       true,
       iac({IAC,    DO,  ECHO, IAC,  DO,  SGA, IAC,  WILL, SGA, IAC, DO, BINARY, IAC, WILL,
            BINARY, IAC, WILL, NAWS, IAC, SB,  NAWS, 0,    80,  0,   25, IAC,    SE}) +
           "a\r\x1b[A" + iac({IAC, IAC}),
       {.data = "a\r\x1b[A\xff", .windowSize = WindowSize{80, 25}}},
      // The same client on port 23 offers its own options before it has read
      // the door's opening; then "a" and Enter in line mode.
      {"Debian telnet's offers on port 23",
       true,
       iac({IAC,   DO,    ENCRYPT, IAC,      WILL, ENCRYPT, IAC,         DO,     SGA, IAC,
            WILL,  TTYPE, IAC,     WILL,     NAWS, IAC,     WILL,        TSPEED, IAC, WILL,
            LFLOW, IAC,   WILL,    LINEMODE, IAC,  WILL,    NEW_ENVIRON, IAC,    DO,  STATUS}) +
           "a\r\n",
       {.data = "a\r",
        .answers = iac({IAC,   WONT,     ENCRYPT, IAC,    DONT,        ENCRYPT, IAC,   DONT,
                        TTYPE, IAC,      DONT,    TSPEED, IAC,         DONT,    LFLOW, IAC,
                        DONT,  LINEMODE, IAC,     DONT,   NEW_ENVIRON, IAC,     WONT,  STATUS})}},
      // Data between negotiations is kept in order.
      {"data around negotiation",
       true,
       "a" + iac({IAC, DO, ECHO}) + "b" + iac({IAC, WILL, 99}) + "c",
       {.data = "abc", .answers = iac({IAC, DONT, 99})}},
  };
  return cases;
}

// A stream gives the same however it is cut, and however long the line
// pauses between its pieces, so long as no pause is a quiet gap.
TEST(DoorTelnet, StreamsInEverySplit) {
  for (const StreamCase& c : streamCases()) {
    for (const std::vector<std::size_t>& cuts : splitsOf(c.stream.size())) {
      for (const std::int64_t stepMs : {0, 20, TelnetFilter::kSubnegotiationGapMs - 1}) {
        TelnetFilter filter;
        if (c.opened) (void)filter.opening();
        const Received got = feedSplit(filter, c.stream, cuts, stepMs);
        std::string where = c.name;
        where += " (cut at";
        for (const std::size_t cut : cuts) where.append(" ").append(std::to_string(cut));
        where += ", " + std::to_string(stepMs) + " ms apart)";
        EXPECT_EQ(got.data, c.expected.data) << where;
        EXPECT_EQ(got.answers, c.expected.answers) << where;
        EXPECT_EQ(got.breaks, c.expected.breaks) << where;
        EXPECT_EQ(got.windowSize, c.expected.windowSize) << where;
      }
    }
  }
}

// Reads with the time between them: a subnegotiation the line goes quiet
// in for the gap ends unread, and what comes after the gap is the caller's
// again; one whose pieces come within the gap of each other stays whole,
// however long it takes in all.
TEST(DoorTelnet, AQuietGapEndsAnUnfinishedSubnegotiation) {
  constexpr std::int64_t gap = TelnetFilter::kSubnegotiationGapMs;
  struct Piece {
    std::int64_t atMs;
    std::string bytes;
  };
  struct Case {
    const char* name;
    bool opened;
    std::vector<Piece> pieces;
    Received expected;
  };
  const std::string ttype = iac({IAC, SB, TTYPE, 0});
  const std::string naws = iac({IAC, WILL, NAWS, IAC, SB, NAWS});
  const Case cases[] = {
      // A client that sends no IAC SE, then the caller's keys.
      {"terminal type without IAC SE, then keys",
       false,
       {{0, ttype + "xterm"}, {gap, "1\rJohnny\r"}},
       {.data = "1\rJohnny\r"}},
      {"ANSI-BBS without IAC SE, keys long after",
       false,
       {{0, ttype + "ANSI-BBS"}, {60000, "x"}},
       {.data = "x"}},
      {"the gap right after IAC SB", false, {{0, iac({IAC, SB})}, {gap, "ab"}}, {.data = "ab"}},
      {"the gap right after the option",
       false,
       {{0, iac({IAC, SB, TTYPE})}, {gap, "ab"}},
       {.data = "ab"}},
      {"NAWS cut short is not taken; what follows is data",
       true,
       {{0, naws + iac({0, 80})}, {gap, iac({0, 25}) + "k"}},
       {.data = "\0\x19k"s}},
      // An IAC just before the gap still makes a command of the next byte.
      {"IAC, the gap, IP: a break",
       false,
       {{0, ttype + "x" + iac({IAC})}, {gap, iac({244}) + "k"}},
       {.data = "k", .breaks = {0}}},
      {"IAC, the gap, IAC: a data 0xFF",
       false,
       {{0, ttype + "x" + iac({IAC})}, {gap, iac({IAC}) + "k"}},
       {.data = "\xffk"}},
      {"IAC, the gap, a late SE: dropped",
       false,
       {{0, ttype + "x" + iac({IAC})}, {gap, iac({SE}) + "k"}},
       {.data = "k"}},
      {"after the gap a subnegotiation is read as usual",
       true,
       {{0, ttype + "x"}, {gap, "a" + naws + iac({0, 80, 0, 25, IAC, SE}) + "b"}},
       {.data = "ab", .windowSize = WindowSize{80, 25}}},
      // Within the gap: a client's one write in two TCP segments.
      {"NAWS in two reads 20 ms apart",
       true,
       {{0, naws + iac({0, 80})}, {20, iac({0, 25, IAC, SE}) + "k"}},
       {.data = "k", .windowSize = WindowSize{80, 25}}},
      {"terminal type in two reads 20 ms apart",
       false,
       {{0, ttype + "xt"}, {20, "erm" + iac({IAC, SE}) + "k"}},
       {.data = "k"}},
      {"cut between IAC and SE, just within the gap",
       false,
       {{0, ttype + "xterm" + iac({IAC})}, {gap - 1, iac({SE}) + "k"}},
       {.data = "k"}},
      {"the gap counts from the last piece",
       false,
       {{0, ttype + "x"},
        {gap - 1, "te"},
        {2 * gap - 2, "rm"},
        {3 * gap - 3, iac({IAC, SE}) + "k"}},
       {.data = "k"}},
      // The limit still holds for pieces within the gap (the 0 after the
      // option is the payload's first byte).
      {"past the limit within the gap",
       false,
       {{0, ttype + std::string(TelnetFilter::kSubnegotiationLimit - 2, 'x')}, {gap - 1, "yk"}},
       {.data = "k"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetFilter filter;
    if (c.opened) (void)filter.opening();
    Received got;
    for (const Piece& piece : c.pieces) add(got, filter.receive(piece.bytes, piece.atMs));
    EXPECT_EQ(got.data, c.expected.data);
    EXPECT_EQ(got.breaks, c.expected.breaks);
    EXPECT_EQ(got.windowSize, c.expected.windowSize);
    EXPECT_EQ(got.answers, c.expected.answers);
  }
}

// The deadline a reader waits until: set while a subnegotiation is open,
// moved on by each read that brings more of it (not by an empty one), and
// gone once the subnegotiation ends, by IAC SE or by the time told.
TEST(DoorTelnet, TheDeadlineOfAnOpenSubnegotiation) {
  constexpr std::int64_t gap = TelnetFilter::kSubnegotiationGapMs;
  TelnetFilter filter;
  EXPECT_EQ(filter.deadline(), std::nullopt);
  (void)filter.receive("ab" + iac({IAC}), 1000);
  EXPECT_EQ(filter.deadline(), std::nullopt) << "a lone IAC opens no subnegotiation";
  (void)filter.receive(iac({SB, TTYPE}), 1000);
  EXPECT_EQ(filter.deadline(), 1000 + gap);
  (void)filter.receive("x", 1050);
  EXPECT_EQ(filter.deadline(), 1050 + gap);
  (void)filter.receive("", 1100);
  EXPECT_EQ(filter.deadline(), 1050 + gap) << "an empty read brings nothing of it";
  filter.tick(1050 + gap - 1);
  EXPECT_EQ(filter.deadline(), 1050 + gap);
  filter.tick(1050 + gap);
  EXPECT_EQ(filter.deadline(), std::nullopt);
  EXPECT_EQ(filter.receive("k", 1050 + gap).data, "k");

  (void)filter.receive(iac({IAC, SB, TTYPE}) + "x", 5000);
  EXPECT_EQ(filter.deadline(), 5000 + gap);
  EXPECT_EQ(filter.receive(iac({IAC, SE}) + "k", 5010).data, "k");
  EXPECT_EQ(filter.deadline(), std::nullopt);
}

// A client that opens a subnegotiation and never ends it, with payloads from
// just over the limit to 100,000 bytes: it costs the caller the limit, the
// rest of it and the keys after it come through as data and the filter
// reads negotiation there again.
TEST(DoorTelnet, UnendedSubnegotiationLetsTheKeysAfterItThrough) {
  constexpr std::size_t limit = TelnetFilter::kSubnegotiationLimit;
  for (const std::size_t junk : {limit, limit + 1, std::size_t{1000}, std::size_t{100000}}) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      TelnetFilter filter;
      (void)filter.opening();
      std::string stream = iac({IAC, SB, TTYPE, 0});
      // The payload: no IAC in it, so no command ends it early.
      for (std::size_t i = 0; i < junk; ++i) stream += static_cast<char>('a' + i % 26);
      Received got;
      for (std::size_t at = 0; at < stream.size(); at += piece)
        add(got, filter.receive(std::string_view(stream).substr(at, piece), 0));
      // The caller's keys, in a read of their own.
      add(got, filter.receive("1\r" + iac({IAC, DO, ECHO}) + "Y", 0));
      const std::string where =
          std::to_string(junk) + " bytes in pieces of " + std::to_string(piece);
      // The option byte 0 is the first of the payload.
      const std::size_t payload = junk + 1;
      const std::size_t passed = payload - limit;
      ASSERT_EQ(got.data.size(), passed + 3) << where;
      EXPECT_EQ(got.data.substr(passed), "1\rY") << where;
      EXPECT_EQ(got.answers, "") << where;
      EXPECT_TRUE(filter.localEnabled(ECHO)) << where;
    }
  }
}

TEST(DoorTelnet, OpeningAndWhatEachAnswerLeavesOn) {
  TelnetFilter filter;
  EXPECT_EQ(filter.opening(), iac({IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, BINARY,
                                   IAC, DO, BINARY, IAC, DO, NAWS}));
  // Asking twice sends nothing more.
  EXPECT_EQ(filter.opening(), "");
  EXPECT_FALSE(filter.binaryOut());
  EXPECT_FALSE(filter.localEnabled(ECHO));

  // The caller takes binary towards it, refuses to send binary itself.
  const TelnetInput in = filter.receive(
      iac({IAC, DO, ECHO, IAC, DO, SGA, IAC, WILL, SGA, IAC, DO, BINARY, IAC, WONT, BINARY}), 0);
  EXPECT_EQ(in.answers, "");
  EXPECT_TRUE(filter.localEnabled(ECHO));
  EXPECT_TRUE(filter.localEnabled(SGA));
  EXPECT_TRUE(filter.remoteEnabled(SGA));
  EXPECT_TRUE(filter.binaryOut());
  EXPECT_FALSE(filter.binaryIn());
  // Not binary from the caller: CR NUL is still CR.
  EXPECT_EQ(filter.receive("\r\0x"s, 0).data, "\rx");
}

TEST(DoorTelnet, OutputOnTheWire) {
  struct Case {
    const char* name;
    bool binary;  // the caller agreed to DO BINARY
    std::string bytes;
    std::string wire;
  };
  const Case cases[] = {
      {"0xFF doubled in NVT", false,
       "a\xff"
       "b",
       "a\xff\xff"
       "b"},
      {"0xFF doubled in binary", true, "\xff\xff", "\xff\xff\xff\xff"},
      {"CR LF as is", false, "a\r\nb", "a\r\nb"},
      {"bare CR gets NUL", false, "a\rb", "a\r\0b"s},
      {"CR at the end gets NUL", false, "ab\r", "ab\r\0"s},
      {"CR in binary as is", true, "a\rb\r", "a\rb\r"},
      {"escape sequences and cp437 as they are", false, "\x1b[1;1H\xdb\xb0\n",
       "\x1b[1;1H\xdb\xb0\n"},
  };
  for (const Case& c : cases) {
    TelnetFilter filter;
    (void)filter.opening();
    if (c.binary) (void)filter.receive(iac({IAC, DO, BINARY}), 0);
    EXPECT_EQ(filter.binaryOut(), c.binary) << c.name;
    EXPECT_EQ(filter.encode(c.bytes), c.wire) << c.name;
  }
}

// What the door writes comes back as the same data through a filter on the
// other end, in either mode.
TEST(DoorTelnet, EncodedDataReadsBack) {
  std::string all;
  for (int b = 0; b < 256; ++b)
    if (b != '\r') all += static_cast<char>(b);
  all += "\r\n\rx";
  for (const bool binary : {false, true}) {
    TelnetFilter door;
    (void)door.opening();
    if (binary) (void)door.receive(iac({IAC, DO, BINARY}), 0);
    TelnetFilter reader;
    if (binary) (void)reader.receive(iac({IAC, WILL, BINARY}), 0);
    // The reader folds CR LF to CR, so the LF after the CR is gone.
    std::string expected = all;
    expected.erase(expected.size() - 3, 1);
    EXPECT_EQ(reader.receive(door.encode(all), 0).data, expected) << "binary " << binary;
  }
}

}  // namespace
}  // namespace crform::platform::door
