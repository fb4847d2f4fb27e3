// The drop-file reader: each writer's file as its drop-file code lays it out
// (invented callers), the line endings and leftovers real files have, how a
// format is told, and the message for each malformed file.

#include "platform/door/drop_file.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace crform::platform::door {

void PrintTo(const DropFile& f, std::ostream* os) {
  *os << "{" << formatName(f.format)
      << (f.connection == Connection::socket ? " socket " : " stdio ")
      << (f.socketHandle ? std::to_string(*f.socketHandle) : "-") << ", real \"" << f.realName
      << "\", alias \"" << f.alias << "\", " << f.minutesLeft << " min, emulation "
      << static_cast<int>(f.emulation) << ", node " << (f.node ? std::to_string(*f.node) : "-")
      << ", rows " << (f.screenRows ? std::to_string(*f.screenRows) : "-") << ", id \"" << f.bbsId
      << "\"}";
}

namespace {

std::string joined(std::initializer_list<std::string_view> lines, std::string_view end) {
  std::string out;
  for (const std::string_view line : lines) {
    out += line;
    out += end;
  }
  return out;
}

constexpr std::string_view kLf = "\n";
constexpr std::string_view kCrLf = "\r\n";

// A file written out line by line, each line ended as its writer ends it.
std::string lf(std::string_view text) {
  return std::string(text);
}
std::string crlf(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// ---- Each writer's files, laid out as its drop-file code writes them.

// Synchronet (src/sbbs3/xtrn_sec.cpp, xtrndat): a native door on standard
// I/O gets 0 and INVALID_SOCKET (-1), VERSION_NOTICE and REVISION as the id,
// the real name, then the alias (upper case by the board's default), LF
// only (lfexpand adds CRs for DOS doors alone).
const std::string kSynchronetDoor32Stdio = lf(R"(0
-1
38400
Synchronet BBS for Linux  Version 3.20a
42
Jane Doe
JANIE
50
58
1
3
)");

// Synchronet's socket I/O: comm type 2 and the passthru socket it duplicated.
const std::string kSynchronetDoor32Socket = lf(R"(2
7
38400
Synchronet BBS for Linux  Version 3.20a
42
Jane Doe
JANIE
50
58
1
3
)");

// ENiGMA½ (core/dropfile.js, getDoor32Buffer): always 2 and -1, the board's
// name as the id, 546 minutes, ANSI, CRLF.
const std::string kEnigmaDoor32 = crlf(R"(2
-1
115200
Xibalba
12
Alice Jones
alice
10
546
1
2
)");

// WWIV (bbs/dropfile.cpp, CreateDoor32SysDropFile): comm type 0 on Linux
// even with the caller's socket on line 2, "WWIV " and the version, 60 x
// the minutes left, LF ("wt" on Linux).
const std::string kWwivDoor32 = lf(R"(0
5
38400
WWIV 5.9.0
1
Bob Smith
Bobby
255
3540
1
1
)");

// Mystic, as the DOOR32 document's own example: the telnet socket on line 2.
const std::string kMysticDoor32 = crlf(R"(2
10
38400
Mystic 1.12 A48
1
Carl Sagan
carl
255
58
1
1
)");

// Synchronet's DOOR.SYS for a DOS door (CRLF), all 52 lines; line 18 the
// seconds, 19 the minutes, 20 GR, 21 the rows, 36 the alias.
const std::string kSynchronetDoorSys = crlf(R"(COM1:
38400
8
3
38400
Y
Y
Y
Y
JANIE
Anytown, USA
555-555-0100
555-555-0100
SECRET
50
17
12/24/26
3480
58
GR
24
N
ABC
0
01/01/30
42
Z
0
1
0
100
04/01/80
C:\NODE3\
D:\
Sysop
JANIE
00:00
Y
N
Y
7
0
12/24/26
21:04
20:30
999
0
0
1

0
3
)");

// WWIV's DOOR.SYS ("wd": CRLF): the real name on line 10, its own alias on
// line 36.
const std::string kWwivDoorSys = crlf(R"(COM0
38400
8
1
38400
Y
N
N
N
Bob Smith
Springfield, IL
555-555-0199
Bob Smith
X
255
9
12/24/26
3540
59
GR
25
N
1,2,3
0
12/31/99
1
Y
0
0
0
0
01/02/70
data
gfiles
The Sysop
Bobby
00:01
Y
N
N
7
0
12/24/26
21:00
00:01
99
0
0
0

3
4
)");

// ENiGMA½'s DOOR.SYS: 256 minutes, GR, the caller's terminal height.
const std::string kEnigmaDoorSys = crlf(R"(COM1:
57600
8
2
57600
Y
Y
Y
Y
Alice Jones
Anywhere
123-456-7890
123-456-7890
NOPE
10
3
12/24/26
15360
256
GR
30
N
1,2,3,4,5,6,7
1
01/01/99
12
Z
0
0
0
999999
01/01/90
X:\MAIN\
X:\GEN\
sysop
alice
00:05
Y
Y
Y
7
256
07/07/90
09:04
09:04
9999
0
0
0
None
0
0
)");

// Synchronet's DORINFO1.DEF for a native door: everything upper-cased
// (strupr), twelve lines, LF.
const std::string kSynchronetDorinfo = lf(R"(VERTRAUEN
DIGITAL
MAN
COM0
38400 BAUD,N,8,1
0
JANE
DOE
ANYTOWN, USA
1
50
58
)");

// WWIV's DORINFO1.DEF ("wd"), real names split at the first space; twelve
// lines.
const std::string kWwivDorinfo = crlf(R"(My WWIV BBS
The Sysop

COM0
0 BAUD,N,8,1
0
Bob
Smith
Springfield, IL
1
255
59
)");

// ENiGMA½'s DORINFOx.DEF: the user name's first word on both name lines,
// 546 minutes, thirteen lines.
const std::string kEnigmaDorinfo = crlf(R"(Xibalba
sysop
sysop
COM1
57600
0
alice
alice
Anywhere
1
10
546
-1
)");

// WWIV's CHAIN.TXT (create_chain_file): the gold as %10.2f and the seconds
// left as %8ld.00, padded with spaces.
const std::string kWwivChain = lf(R"(1
Bobby
Bob Smith

42
M
      0.00
12/24/26
80
25
255
0
1
1
1
    3540.00
gfiles/
data/
261226.log
38400
1
My WWIV BBS
The Sysop
75600
120
0
0
0
0
8N1
38400
1
N
N
N
0
0
)");

// Synchronet's CHAIN.TXT: the first six lines upper-cased, the seconds as
// a plain number (at most 32767).
const std::string kSynchronetChain = lf(R"(42
JANIE
JANE DOE

46
F
100
12/24/26
80
24
50
0
0
1
1
3480
../node3/
../data/
node.log
38400
1
Vertrauen
Digital Man
0
0
0
0
0
0
8N1
)");

DropFile expected(DropFileFormat format, std::string realName, std::string alias, int minutes) {
  DropFile f;
  f.format = format;
  f.realName = std::move(realName);
  f.alias = std::move(alias);
  f.minutesLeft = minutes;
  return f;
}

DropFile parsedOk(std::string_view bytes, std::string_view name) {
  const Parsed<DropFile> parsed = parseDropFile(bytes, name);
  EXPECT_TRUE(parsed.ok()) << name << ": " << parsed.error();
  return parsed.ok() ? parsed.value() : DropFile{};
}

struct WriterCase {
  const char* writer;
  const std::string* bytes;
  const char* fileName;
  DropFile want;
};

std::vector<WriterCase> writerCases() {
  std::vector<WriterCase> cases;
  {
    DropFile f = expected(DropFileFormat::door32Sys, "Jane Doe", "JANIE", 58);
    f.node = 3;
    f.bbsId = "Synchronet BBS for Linux  Version 3.20a";
    cases.push_back({"Synchronet stdio", &kSynchronetDoor32Stdio, "DOOR32.SYS", f});
    f.connection = Connection::socket;
    f.socketHandle = 7;
    cases.push_back({"Synchronet socket", &kSynchronetDoor32Socket, "door32.sys", f});
  }
  {
    // 2 and -1 is still standard I/O; the 546 is taken as written.
    DropFile f = expected(DropFileFormat::door32Sys, "Alice Jones", "alice", 546);
    f.node = 2;
    f.bbsId = "Xibalba";
    cases.push_back({"ENiGMA", &kEnigmaDoor32, "door32.sys", f});
  }
  {
    // 3540 seconds are 59 minutes; comm type 0 is standard I/O whatever
    // line 2 holds (the sysop passes --socket).
    DropFile f = expected(DropFileFormat::door32Sys, "Bob Smith", "Bobby", 59);
    f.node = 1;
    f.bbsId = "WWIV 5.9.0";
    cases.push_back({"WWIV", &kWwivDoor32, "door32.sys", f});
  }
  {
    DropFile f = expected(DropFileFormat::door32Sys, "Carl Sagan", "carl", 58);
    f.connection = Connection::socket;
    f.socketHandle = 10;
    f.node = 1;
    f.bbsId = "Mystic 1.12 A48";
    cases.push_back({"Mystic", &kMysticDoor32, "DOOR32.SYS", f});
  }
  {
    DropFile f = expected(DropFileFormat::doorSys, "JANIE", "JANIE", 58);
    f.node = 3;
    f.screenRows = 24;
    cases.push_back({"Synchronet DOOR.SYS", &kSynchronetDoorSys, "DOOR.SYS", f});
  }
  {
    DropFile f = expected(DropFileFormat::doorSys, "Bob Smith", "Bobby", 59);
    f.node = 1;
    f.screenRows = 25;
    cases.push_back({"WWIV DOOR.SYS", &kWwivDoorSys, "door.sys", f});
  }
  {
    DropFile f = expected(DropFileFormat::doorSys, "Alice Jones", "alice", 256);
    f.node = 2;
    f.screenRows = 30;
    cases.push_back({"ENiGMA DOOR.SYS", &kEnigmaDoorSys, "DOOR.SYS", f});
  }
  cases.push_back({"Synchronet DORINFO", &kSynchronetDorinfo, "DORINFO1.DEF",
                   expected(DropFileFormat::dorinfoDef, "JANE DOE", "JANE DOE", 58)});
  cases.push_back({"WWIV DORINFO", &kWwivDorinfo, "dorinfo1.def",
                   expected(DropFileFormat::dorinfoDef, "Bob Smith", "Bob Smith", 59)});
  cases.push_back({"ENiGMA DORINFO", &kEnigmaDorinfo, "DORINFO2.DEF",
                   expected(DropFileFormat::dorinfoDef, "alice alice", "alice alice", 546)});
  {
    DropFile f = expected(DropFileFormat::chainTxt, "Bob Smith", "Bobby", 59);
    f.screenRows = 25;
    cases.push_back({"WWIV CHAIN.TXT", &kWwivChain, "chain.txt", f});
  }
  {
    DropFile f = expected(DropFileFormat::chainTxt, "JANE DOE", "JANIE", 58);
    f.screenRows = 24;
    cases.push_back({"Synchronet CHAIN.TXT", &kSynchronetChain, "CHAIN.TXT", f});
  }
  return cases;
}

TEST(DropFile, EachWritersFileReadsAsTheWriterMeansIt) {
  for (const WriterCase& c : writerCases()) {
    SCOPED_TRACE(c.writer);
    EXPECT_EQ(parsedOk(*c.bytes, c.fileName), c.want);
  }
}

// Without a name that says which format it is, each writer's file is told
// by its lines, to the same value.
TEST(DropFile, EachWritersFileIsToldByItsShapeUnderAnyName) {
  for (const WriterCase& c : writerCases()) {
    SCOPED_TRACE(c.writer);
    EXPECT_EQ(parsedOk(*c.bytes, "node3/xtrn.drop"), c.want);
  }
}

TEST(DropFile, TheFileNameDecidesOverTheShape) {
  struct Case {
    const char* name;
    DropFileFormat format;
  };
  const Case cases[] = {
      {"DOOR32.SYS", DropFileFormat::door32Sys},
      {"Door32.Sys", DropFileFormat::door32Sys},
      {"bbs/node1/door32.sys", DropFileFormat::door32Sys},
      {"DOOR.SYS", DropFileFormat::doorSys},
      {"dorinfo1.def", DropFileFormat::dorinfoDef},
      {"DORINFO9.DEF", DropFileFormat::dorinfoDef},
      {"DORINFOA.DEF", DropFileFormat::dorinfoDef},  // Synchronet's node 10 (%X)
      {"dorinfo0.def", DropFileFormat::dorinfoDef},  // ENiGMA½'s node 10
      {"CHAIN.TXT", DropFileFormat::chainTxt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A DOOR32.SYS's lines under another format's name are read as that
    // format, and fail as it: the name is the sysop's word.
    const Parsed<DropFile> parsed = parseDropFile(kSynchronetDoor32Stdio, c.name);
    if (c.format == DropFileFormat::door32Sys) {
      ASSERT_TRUE(parsed.ok()) << parsed.error();
      EXPECT_EQ(parsed.value().format, c.format);
    } else {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error().rfind(std::string(formatName(c.format)) + " line ", 0), 0u)
          << parsed.error();
    }
  }
}

// ---- What real files carry besides their lines.

TEST(DropFile, LineEndsSpacesAndLeftoversDoNotChangeTheValue) {
  const DropFile want = parsedOk(kSynchronetDoor32Stdio, "DOOR32.SYS");
  const char* const body[] = {"0",  "-1",       "38400", "Synchronet BBS for Linux  Version 3.20a",
                              "42", "Jane Doe", "JANIE", "50",
                              "58", "1",        "3"};
  const auto with = [&](std::string_view end, std::string_view pad = "") {
    std::string out;
    for (const char* line : body)
      out += std::string(pad) + line + std::string(pad) + std::string(end);
    return out;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"CRLF", with("\r\n")},
      {"CR alone", with("\r")},
      {"CR CR LF", with("\r\r\n")},
      {"spaces and tabs around values", with("\n", " \t ")},
      {"no line end after the last line", with("\n").substr(0, with("\n").size() - 1)},
      {"DOS end-of-file byte", with("\r\n") + "\x1a"},
      {"anything after the end-of-file byte", with("\r\n") + "\x1a" + "garbage\r\n9\r\n"},
      {"blank lines after the last", with("\n") + "\n\n  \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parsedOk(c.bytes, "DOOR32.SYS"), want);
  }
}

TEST(DropFile, LinesAfterTheLastOneTheDoorNeedsMayBeLeftOff) {
  // DOOR32.SYS without its node line.
  DropFile door32 =
      parsedOk(joined({"2", "5", "38400", "Talisman", "1", "Dee", "dee", "20", "30", "1"}, kCrLf),
               "door32.sys");
  EXPECT_EQ(door32.node, std::nullopt);
  EXPECT_EQ(door32.socketHandle, 5);
  EXPECT_EQ(door32.minutesLeft, 30);

  // An older DOOR.SYS of 20 lines: no rows, the alias is the user name.
  const DropFile doorSys =
      parsedOk(joined({"COM0:", "0", "8", "1", "0",  "Y", "Y",        "Y",    "Y",  "Dee Dee",
                       "Town",  "",  "",  "",  "20", "1", "01/01/26", "1800", "30", "GR"},
                      kCrLf),
               "DOOR.SYS");
  EXPECT_EQ(doorSys.screenRows, std::nullopt);
  EXPECT_EQ(doorSys.alias, "Dee Dee");
  EXPECT_EQ(doorSys.minutesLeft, 30);
}

TEST(DropFile, EmulationAsEachFormatSaysIt) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* name;
    Emulation want;
  };
  const auto door32 = [](std::string_view emulation) {
    return joined({"0", "-1", "0", "X", "1", "A", "a", "1", "10", emulation}, kLf);
  };
  const auto doorSys = [](std::string_view graphics, std::string_view ansiInNg) {
    std::vector<std::string> lines(52, "0");
    lines[0] = "COM0:";
    lines[19] = graphics;
    lines[38] = ansiInNg;
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
  };
  const Case cases[] = {
      {"DOOR32 0", door32("0"), "DOOR32.SYS", Emulation::ascii},
      {"DOOR32 1", door32("1"), "DOOR32.SYS", Emulation::ansi},
      {"DOOR32 2 Avatar", door32("2"), "DOOR32.SYS", Emulation::other},
      {"DOOR32 3 RIP", door32("3"), "DOOR32.SYS", Emulation::other},
      {"DOOR.SYS GR", doorSys("GR", "N"), "DOOR.SYS", Emulation::ansi},
      {"DOOR.SYS gr", doorSys("gr", "N"), "DOOR.SYS", Emulation::ansi},
      {"DOOR.SYS NG", doorSys("NG", "N"), "DOOR.SYS", Emulation::ascii},
      {"DOOR.SYS NG, ANSI without colour", doorSys("NG", "Y"), "DOOR.SYS", Emulation::ansi},
      {"DOOR.SYS 7E", doorSys("7E", "N"), "DOOR.SYS", Emulation::other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parsedOk(c.bytes, c.name).emulation, c.want);
  }
}

// WWIV's file is told by its BBS id; its line 9 is then seconds.
TEST(DropFile, WwivIsToldByItsBbsId) {
  struct Case {
    const char* id;
    int minutes;
  };
  const Case cases[] = {
      {"WWIV 5.9.0", 59},        {"WWIV", 59}, {"wwiv 5.7.2", 59}, {"WWIVnet Hub", 3540},
      {"Mystic 1.12 A48", 3540}, {"", 3540},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(parsedOk(joined({"0", "-1", "0", c.id, "1", "A", "a", "1", "3540", "1", "1"}, kLf),
                       "door32.sys")
                  .minutesLeft,
              c.minutes);
  }
}

// Names are bytes of code page 437 and stay as written.
TEST(DropFile, NamesKeepTheirBytes) {
  const DropFile f = parsedOk(
      joined({"0", "-1", "0", "X", "1", "J\x94rg M\x81ller", "\xdb\xdbJ\xdb\xdb", "1", "10", "1"},
             kCrLf),
      "DOOR32.SYS");
  EXPECT_EQ(f.realName, "J\x94rg M\x81ller");
  EXPECT_EQ(f.alias, "\xdb\xdbJ\xdb\xdb");
}

// ---- Malformed files: one line each, naming the format, the line and the value.

TEST(DropFile, MalformedFilesAreRefusedWithOneLine) {
  const auto door32 = [](std::string_view comm, std::string_view handle, std::string_view minutes,
                         std::string_view emulation, std::string_view node = "1") {
    return joined(
        {comm, handle, "38400", "Mystic 1.12", "1", "A", "a", "10", minutes, emulation, node},
        kCrLf);
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"minutes not a number", door32("2", "5", "abc", "1"), "DOOR32.SYS",
       "DOOR32.SYS line 9: minutes left \"abc\" is not a number"},
      {"minutes negative", door32("2", "5", "-3", "1"), "DOOR32.SYS",
       "DOOR32.SYS line 9: minutes left \"-3\" is out of range (0 to 2147483647)"},
      {"minutes too large", door32("2", "5", "99999999999", "1"), "DOOR32.SYS",
       "DOOR32.SYS line 9: minutes left \"99999999999\" is out of range (0 to 2147483647)"},
      {"minutes empty", door32("2", "5", "", "1"), "DOOR32.SYS",
       "DOOR32.SYS line 9: minutes left \"\" is not a number"},
      {"minutes with a fraction", door32("2", "5", "12.5", "1"), "DOOR32.SYS",
       "DOOR32.SYS line 9: minutes left \"12.5\" is not a number"},
      {"serial", door32("1", "3", "10", "1"), "DOOR32.SYS",
       "DOOR32.SYS line 1: comm type 1 is a serial port, which this door cannot use"},
      {"comm type unknown", door32("3", "5", "10", "1"), "DOOR32.SYS",
       "DOOR32.SYS line 1: comm type \"3\" is not 0 (local), 1 (serial) or 2 (telnet)"},
      {"comm type negative", door32("-1", "5", "10", "1"), "DOOR32.SYS",
       "DOOR32.SYS line 1: comm type \"-1\" is not 0 (local), 1 (serial) or 2 (telnet)"},
      {"comm type garbage", door32("telnet", "5", "10", "1"), "DOOR32.SYS",
       "DOOR32.SYS line 1: comm type \"telnet\" is not a number"},
      {"handle below -1", door32("2", "-2", "10", "1"), "DOOR32.SYS",
       "DOOR32.SYS line 2: comm or socket handle \"-2\" is out of range (-1 to 2147483647)"},
      {"handle garbage", door32("2", "0x10", "10", "1"), "DOOR32.SYS",
       "DOOR32.SYS line 2: comm or socket handle \"0x10\" is not a number"},
      {"emulation garbage", door32("2", "5", "10", "ANSI"), "DOOR32.SYS",
       "DOOR32.SYS line 10: emulation \"ANSI\" is not a number"},
      {"node garbage", door32("2", "5", "10", "1", "one"), "DOOR32.SYS",
       "DOOR32.SYS line 11: node \"one\" is not a number"},
      {"cut short", joined({"2", "5", "38400", "Mystic", "1", "A", "a", "10"}, kCrLf), "DOOR32.SYS",
       "DOOR32.SYS line 9: minutes left is missing: the file ends before it"},
      {"WWIV seconds garbage",
       joined({"0", "5", "0", "WWIV 5.9", "1", "A", "a", "10", "lots", "1", "1"}, kLf),
       "DOOR32.SYS", "DOOR32.SYS line 9: seconds left \"lots\" is not a number"},
      {"a control byte in the value is shown as ?", door32("2", "5", "1\x1b[2J", "1"), "DOOR32.SYS",
       "DOOR32.SYS line 9: minutes left \"1?[2J\" is not a number"},
      {"a long value is cut", door32("2", "5", std::string(60, '9') + "x", "1"), "DOOR32.SYS",
       "DOOR32.SYS line 9: minutes left \"9999999999999999999999999999999999999999...\" is not "
       "a number"},
      {"DOOR.SYS graphics", kSynchronetDoorSys.substr(0, kSynchronetDoorSys.find("GR")) + "XX\r\n",
       "DOOR.SYS", "DOOR.SYS line 20: graphics mode \"XX\" is not GR, NG or 7E"},
      {"DOOR.SYS cut before the minutes",
       joined({"COM1:", "38400", "8", "3", "38400", "Y", "Y", "Y", "Y", "JANIE"}, kCrLf),
       "DOOR.SYS", "DOOR.SYS line 19: minutes left is missing: the file ends before it"},
      {"DORINFO minutes", kSynchronetDorinfo.substr(0, kSynchronetDorinfo.rfind("58")) + "lots\n",
       "DORINFO1.DEF", "DORINFOn.DEF line 12: minutes left \"lots\" is not a number"},
      {"CHAIN.TXT seconds", kWwivChain.substr(0, kWwivChain.find("    3540.00")) + "3540.x\n",
       "CHAIN.TXT", "CHAIN.TXT line 16: seconds left \"3540.x\" is not a number"},
      {"empty", "", "DOOR32.SYS", "DOOR32.SYS: the file is empty"},
      {"only line ends", "\r\n\r\n\x1a", "door32.sys", "DOOR32.SYS: the file is empty"},
      {"unknown shape", "hello\nworld\n", "drops/notes.txt",
       "\"notes.txt\": not a drop file this door reads (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF or "
       "CHAIN.TXT)"},
      {"too large", std::string(kMaxDropFileBytes + 1, '1'), "door32.sys",
       "DOOR32.SYS: 65537 bytes is more than a drop file holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Parsed<DropFile> parsed = parseDropFile(c.bytes, c.name);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), c.message);
    EXPECT_EQ(parsed.error().find('\n'), std::string::npos);
  }
}

// Each check happens once the value before it has been read: the first
// fault of the file is the one reported.
TEST(DropFile, TheFirstFaultIsTheOneReported) {
  const Parsed<DropFile> parsed = parseDropFile(
      joined({"1", "3", "0", "X", "1", "A", "a", "1", "lots", "ANSI"}, kLf), "DOOR32.SYS");
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error(),
            "DOOR32.SYS line 1: comm type 1 is a serial port, which this door cannot use");
}

}  // namespace
}  // namespace crform::platform::door
