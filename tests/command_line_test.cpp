// The command line: no arguments runs locally, the door's options as the
// BBSes' command lines give them, help and version, and the one-line
// refusal for each bad command line.

#include "run/command_line.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace crform::run {
namespace {

using platform::door::CallerCharset;
using platform::door::MusicMode;

// The vector gives the braced arguments the contiguous storage a span needs. It is gone once the
// call returns, but every caller passes string literals, so the characters that the views point to
// outlive the result.
CommandLine parse(std::initializer_list<std::string_view> arguments) {
  const std::vector<std::string_view> list(arguments);
  return parseCommandLine(std::span<const std::string_view>(list));
}

// Sets nothing but the drop file, so a comparison with the result also checks that each option the
// command line did not name kept its default.
DoorOptions doorWith(std::string dropFile) {
  DoorOptions options;
  options.dropFile = std::move(dropFile);
  return options;
}

TEST(CommandLine, NoArgumentsRunsOnTheLocalTerminal) {
  EXPECT_EQ(parse({}).action, CommandLine::Action::runLocal);
  // Laid out as main receives it: the count of 1 covers the program's name, and the null pointer
  // after it is not counted. Both overloads of parseCommandLine have to agree that this means no
  // arguments.
  const char* const argv[] = {"crform", nullptr};
  EXPECT_EQ(parseCommandLine(1, argv).action, CommandLine::Action::runLocal);
}

// Each case compares the whole DoorOptions, so an option that disturbs a field other than its own
// fails here too.
TEST(CommandLine, DoorCommandLines) {
  struct Case {
    const char* what;
    std::vector<std::string_view> arguments;
    DoorOptions want;
  };
  DoorOptions synchronet = doorWith("../node1/DOOR32.SYS");
  // The descriptor comes without --telnet here and telnet stays false; only the next set of
  // options turns it on. Giving a socket must not imply telnet.
  synchronet.socket = 7;
  DoorOptions wwiv = doorWith("e/1/temp/door32.sys");
  wwiv.socket = 5;
  wwiv.telnet = true;
  DoorOptions everything = doorWith("door32.sys");
  // Descriptor 0 is a valid value and differs from no socket at all, which is an empty optional. A
  // parser that treated 0 as "not given" would fail this case.
  everything.socket = 0;
  everything.telnet = true;
  everything.music = MusicMode::off;
  // The largest idle time accepted; 1441 is among the refused command lines below. The smallest,
  // 1, is covered by the cterm case.
  everything.idleMinutes = 1440;
  // A copy, because "--socket 0" and "--socket=0" are two spellings that must give equal options.
  DoorOptions equalsForms = everything;
  DoorOptions cterm = doorWith("DOOR.SYS");
  cterm.music = MusicMode::cterm;
  cterm.idleMinutes = 1;
  DoorOptions ansi = doorWith("chain.txt");
  ansi.music = MusicMode::ansi;
  DoorOptions utf8 = doorWith("door32.sys");
  utf8.charset = CallerCharset::utf8;
  DoorOptions cp437 = doorWith("door32.sys");
  cp437.charset = CallerCharset::cp437;
  DoorOptions logged = doorWith("door32.sys");
  logged.logFile = "/var/log/crform.log";
  // Two rows mark finer rules. "-odd.sys" is taken as the value of --door because it starts with
  // one dash, while "--telnet" in that place is refused further down. "--charset auto" expects
  // plain doorWith, so naming the default equals leaving the option out.
  const Case cases[] = {
      {"the drop file alone", {"--door", "door32.sys"}, doorWith("door32.sys")},
      {"Synchronet: %f and %H", {"--door", "../node1/DOOR32.SYS", "--socket", "7"}, synchronet},
      {"WWIV: the raw telnet socket",
       {"--door", "e/1/temp/door32.sys", "--socket", "5", "--telnet"},
       wwiv},
      {"every option, in any order",
       {"--idle", "1440", "--music", "off", "--telnet", "--socket", "0", "--door", "door32.sys"},
       everything},
      {"--option=value forms",
       {"--door=door32.sys", "--socket=0", "--telnet", "--music=off", "--idle=1440"},
       equalsForms},
      {"--music cterm", {"--door", "DOOR.SYS", "--music", "cterm", "--idle", "1"}, cterm},
      {"--music ansi", {"--door", "chain.txt", "--music=ansi"}, ansi},
      {"a drop file whose name starts with one dash", {"--door", "-odd.sys"}, doorWith("-odd.sys")},
      {"--charset utf8", {"--charset", "utf8", "--door", "door32.sys"}, utf8},
      {"--charset=cp437", {"--door", "door32.sys", "--charset=cp437"}, cp437},
      {"--charset auto", {"--door", "door32.sys", "--charset", "auto"}, doorWith("door32.sys")},
      {"--log", {"--door", "door32.sys", "--log", "/var/log/crform.log"}, logged},
      {"--log=", {"--log=/var/log/crform.log", "--door", "door32.sys"}, logged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandLine line = parseCommandLine(std::span<const std::string_view>(c.arguments));
    // An assertion rather than an expectation: after a refusal the door options mean nothing, and
    // the message says why the line was refused. It ends the whole test, so the cases after the
    // failing one do not run.
    ASSERT_EQ(line.action, CommandLine::Action::runDoor) << line.message;
    EXPECT_EQ(line.door, c.want);
  }
}

// The values are written out because doorWith starts from the same defaults as the parser: a
// changed default would move both sides of the table's comparisons and go unnoticed there.
TEST(CommandLine, DefaultsOfADoor) {
  const CommandLine line = parse({"--door", "door32.sys"});
  EXPECT_EQ(line.door.socket, std::nullopt);
  EXPECT_FALSE(line.door.telnet);
  EXPECT_EQ(line.door.music, MusicMode::autoDetect);
  EXPECT_EQ(line.door.charset, CallerCharset::autoDetect);
  EXPECT_EQ(line.door.idleMinutes, 5);
  EXPECT_EQ(line.door.logFile, "");
}

TEST(CommandLine, HelpAndVersionWinWhereverTheyStand) {
  struct Case {
    std::vector<std::string_view> arguments;
    CommandLine::Action want;
  };
  // Some of these lines would be refused without the winning option: --telnet needs --door, and
  // --bogus is unknown. Help or version must therefore be settled before such complaints are
  // reported.
  const Case cases[] = {
      {{"--help"}, CommandLine::Action::printHelp},
      {{"--version"}, CommandLine::Action::printVersion},
      {{"--door", "door32.sys", "--help"}, CommandLine::Action::printHelp},
      {{"--telnet", "--version"}, CommandLine::Action::printVersion},
      {{"--help", "--bogus"}, CommandLine::Action::printHelp},
  };
  for (const Case& c : cases) {
    const CommandLine line = parseCommandLine(std::span<const std::string_view>(c.arguments));
    EXPECT_EQ(line.action, c.want) << c.arguments.front() << ": " << line.message;
  }
}

TEST(CommandLine, BadCommandLinesAreRefusedWithOneLine) {
  struct Case {
    std::vector<std::string_view> arguments;
    const char* message;
  };
  // The numbers sit just past a limit. 2147483648 is one more than a 32-bit int holds, and the
  // twenty nines exceed 64 bits, so a parser that wrapped around would be caught. Choices are
  // case-sensitive: "AUTO" is refused. With --door missing, the message names the first option
  // given, --socket rather than --idle. In the last row the line feed inside the value comes back
  // as "?", which keeps the message on one line.
  const Case cases[] = {
      {{"--bogus"}, "unknown option \"--bogus\" (crform --help lists the options)"},
      {{"--door", "d.sys", "--bogus=1"},
       "unknown option \"--bogus\" (crform --help lists the options)"},
      {{"-h"}, "unknown option \"-h\" (crform --help lists the options)"},
      {{"--"}, "unknown option \"--\" (crform --help lists the options)"},
      {{"door32.sys"}, "unexpected argument \"door32.sys\" (crform --help lists the options)"},
      {{""}, "unexpected argument \"\" (crform --help lists the options)"},
      {{"--door"}, "--door needs a value (crform --help lists the options)"},
      {{"--door", "--telnet"}, "--door needs a value (crform --help lists the options)"},
      {{"--door="}, "--door needs the drop file's name"},
      {{"--door", "a.sys", "--door", "b.sys"}, "--door is given twice"},
      {{"--door", "a.sys", "--telnet", "--telnet"}, "--telnet is given twice"},
      {{"--door", "a.sys", "--telnet=yes"},
       "--telnet takes no value (crform --help lists the options)"},
      {{"--door", "a.sys", "--socket", "-1"}, "--socket \"-1\" is not a descriptor number"},
      {{"--door", "a.sys", "--socket", "x"}, "--socket \"x\" is not a descriptor number"},
      {{"--door", "a.sys", "--socket", "2147483648"},
       "--socket \"2147483648\" is not a descriptor number"},
      {{"--door", "a.sys", "--socket="}, "--socket \"\" is not a descriptor number"},
      {{"--door", "a.sys", "--music", "loud"}, "--music \"loud\" is not auto, cterm, ansi or off"},
      {{"--door", "a.sys", "--music", "AUTO"}, "--music \"AUTO\" is not auto, cterm, ansi or off"},
      {{"--door", "a.sys", "--charset", "latin1"},
       "--charset \"latin1\" is not auto, cp437 or utf8"},
      {{"--door", "a.sys", "--charset", "UTF-8"}, "--charset \"UTF-8\" is not auto, cp437 or utf8"},
      {{"--door", "a.sys", "--charset="}, "--charset \"\" is not auto, cp437 or utf8"},
      {{"--door", "a.sys", "--charset"},
       "--charset needs a value (crform --help lists the options)"},
      {{"--door", "a.sys", "--charset", "utf8", "--charset", "cp437"}, "--charset is given twice"},
      {{"--charset", "utf8"}, "--charset needs --door DROPFILE (crform --help lists the options)"},
      {{"--door", "a.sys", "--idle", "0"},
       "--idle \"0\" is not a number of minutes from 1 to 1440"},
      {{"--door", "a.sys", "--idle", "1441"},
       "--idle \"1441\" is not a number of minutes from 1 to 1440"},
      {{"--door", "a.sys", "--idle", "5m"},
       "--idle \"5m\" is not a number of minutes from 1 to 1440"},
      {{"--door", "a.sys", "--idle", "99999999999999999999"},
       "--idle \"99999999999999999999\" is not a number of minutes from 1 to 1440"},
      {{"--telnet"}, "--telnet needs --door DROPFILE (crform --help lists the options)"},
      {{"--socket", "3", "--idle", "2"},
       "--socket needs --door DROPFILE (crform --help lists the options)"},
      {{"--door", "a.sys", "--log="}, "--log needs the log file's name"},
      {{"--door", "a.sys", "--log"}, "--log needs a value (crform --help lists the options)"},
      {{"--log", "x.log"}, "--log needs --door DROPFILE (crform --help lists the options)"},
      {{"--door", "a.sys", "--music", "on\nrm -rf"},
       "--music \"on?rm -rf\" is not auto, cterm, ansi or off"},
  };
  for (const Case& c : cases) {
    // Joins the arguments for the failure trace, since these cases have no label of their own.
    std::string shown;
    for (const std::string_view a : c.arguments) shown += std::string(a) + " ";
    SCOPED_TRACE(shown);
    const CommandLine line = parseCommandLine(std::span<const std::string_view>(c.arguments));
    ASSERT_EQ(line.action, CommandLine::Action::refuse);
    EXPECT_EQ(line.message, c.message);
    // Not even a final line feed is allowed, so whoever prints the message has to end the line.
    EXPECT_EQ(line.message.find('\n'), std::string::npos);
  }
  EXPECT_EQ(kUsageExitStatus, 2);
}

TEST(CommandLine, ArgvIsReadFromItsSecondEntry) {
  // The count passed below is 5: the name and four arguments, without the closing null pointer. If
  // the name were parsed too, "crform" would be refused as an unexpected argument.
  const char* const argv[] = {"crform", "--door", "DOOR32.SYS", "--socket", "9", nullptr};
  const CommandLine line = parseCommandLine(5, argv);
  ASSERT_EQ(line.action, CommandLine::Action::runDoor) << line.message;
  EXPECT_EQ(line.door.dropFile, "DOOR32.SYS");
  EXPECT_EQ(line.door.socket, 9);
}

// The help fits an 80-column screen and names every option; the version
// is one line.
TEST(CommandLine, HelpAndVersionText) {
  const std::string help = helpText();
  // Has to stop the test, because back() on an empty string is undefined.
  ASSERT_FALSE(help.empty());
  EXPECT_EQ(help.back(), '\n');
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    // getline has already dropped the line feed, so this counts the text alone. The limit of 79
    // leaves the last of the 80 columns free.
    EXPECT_LE(line.size(), 79u) << line;
  }
  // The placeholders are part of the search, so renaming one in the help, such as DROPFILE, fails
  // here as well.
  for (const char* option :
       {"--door DROPFILE", "--socket N", "--telnet", "--music MODE", "--charset CHARSET",
        "--idle MINUTES", "--log FILE", "--help", "--version"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  const std::string version = versionText();
  // Searching backwards from position 0 can match only at the start, which makes this a test for
  // the prefix.
  EXPECT_EQ(version.rfind("crform ", 0), 0u);
  // The first line feed is also the last character, so there is exactly one and it ends the text.
  EXPECT_EQ(version.find('\n'), version.size() - 1);
  // "crform " and a line feed are 8 characters; anything longer has at least one character of
  // version between them.
  EXPECT_GT(version.size(), std::string("crform \n").size());
}

}  // namespace
}  // namespace crform::run
