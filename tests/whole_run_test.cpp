// Whole runs of the application from a scripted keyboard, with the record
// file compared byte for byte.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/screens.hpp"
#include "tests/console_fixture.hpp"
#include "tests/error_number_print.hpp"

namespace crform {
namespace {

using testing::TestConsole;

struct Answers {
  std::string handle = "Johnny", realName = "John Doe", voice = "5551234567", data = "5559876543",
              street = "1 Main St", city = "Springfield", state = "IL", zip = "62701", age = "33";
  std::string confirm = "Y";
  std::vector<std::string> correction;  // the numbers, then the new answer if any
  std::string paysLd = "n", years = "5 years", references = "Bob Carl Dave", runsBoard = "y",
              boardName = "The Pit", boardNumber = "5551212", nodes = "2";
};

std::string keysFor(const Answers& a) {
  std::string k = "x1\r";
  for (const std::string* s : {&a.handle, &a.realName, &a.voice, &a.data, &a.street, &a.city,
                               &a.state, &a.zip, &a.age, &a.confirm}) {
    k += *s + "\r";
  }
  for (const std::string& s : a.correction) k += s + "\r";
  k += a.paysLd + "\r" + a.years + "\r" + a.references + "\r" + a.runsBoard + "\r";
  if (a.runsBoard == "y" || a.runsBoard == "Y") {
    k += a.boardName + "\r" + a.boardNumber + "\r" + a.nodes + "\r";
  }
  return k;
}

struct Record {
  std::string handle = "Johnny", realName = "John Doe", voice = "5551234567", data = "5559876543",
              city = "Springfield", state = "IL", zip = "62701", age = "33", paysLd = "N",
              years = "5 years", references = "Bob Carl Dave", sysop = "Y", boardName = "The Pit",
              boardNumber = "5551212";
};

std::string bytesOf(const Record& r) {
  const std::pair<const char*, const std::string*> lines[] = {
      {"Alias     :", &r.handle},    {"Real Name :", &r.realName},    {"Voice Ph  :", &r.voice},
      {"Data Ph   :", &r.data},      {"City      :", &r.city},        {"State     :", &r.state},
      {"Zip Code  :", &r.zip},       {"Age       :", &r.age},         {"Pay 4 LD? :", &r.paysLd},
      {"Years BBSn:", &r.years},     {"Reference :", &r.references},  {"Sysop?    :", &r.sysop},
      {"Board Name:", &r.boardName}, {"Board #   :", &r.boardNumber},
  };
  std::string out;
  for (const auto& [label, value] : lines)
    out.append("\"").append(label).append(*value).append("\"\r\n");
  return out;
}

class WholeRun : public ::testing::Test {
 protected:
  // Runs the program once on these keys; the console stays for inspection.
  void runWith(const std::string& keys) {
    t().build();
    t().keys.type(keys);
    Application app;
    exitCode = t().run([&] { runApplication(app, *t().console); });
    last = app;
  }
  std::string file(const std::string& name) { return t().files.bytes(name).value_or("<missing>"); }

  // A new console with its own empty directory.
  void fresh() { tc = std::make_unique<TestConsole>(); }
  TestConsole& t() { return *tc; }

  std::unique_ptr<TestConsole> tc = std::make_unique<TestConsole>();
  Application last;
  int exitCode = -1;
};

TEST_F(WholeRun, PlainRunAppendsOneRecordAndEndsOnTheFarewell) {
  runWith(keysFor({}));
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(t().console->endPath.endReason().kind, EndReason::Kind::none);
  EXPECT_EQ(file("JOHNNY"), bytesOf({}));
  EXPECT_EQ(t().files.list(), std::vector<std::string>{"JOHNNY"});
  EXPECT_EQ(t().row(10), std::string(19, ' ') + "THANK YOU FOR YOUR INTEREST IN QUiCKSAND!");
  EXPECT_FALSE(t().console->channels.isOpen(2));
}

TEST_F(WholeRun, MenuAnswersOtherThanOneGoStraightToTheFarewell) {
  for (const char* answer : {"Q", "q", "2", "11", "", " 1x"}) {
    runWith(std::string("x") + answer + "\r");
    EXPECT_EQ(exitCode, 0) << answer;
    EXPECT_EQ(t().row(10), std::string(19, ' ') + "THANK YOU FOR YOUR INTEREST IN QUiCKSAND!")
        << answer;
    EXPECT_TRUE(t().files.list().empty()) << answer;
  }
}

TEST_F(WholeRun, EmptyAnswersGiveLabelOnlyLines) {
  Answers a;
  a.realName = a.voice = a.data = a.street = a.city = a.state = a.zip = a.age = "";
  a.confirm = a.paysLd = a.years = a.references = a.runsBoard = "";
  runWith(keysFor(a));
  Record r;
  r.realName = r.voice = r.data = r.city = r.state = r.zip = r.age = "";
  r.paysLd = r.years = r.references = r.sysop = r.boardName = r.boardNumber = "";
  EXPECT_EQ(file("JOHNNY"), bytesOf(r));
}

TEST_F(WholeRun, Corrections) {
  struct Case {
    const char* name;
    std::vector<std::string> typed;
    Record expected;
  };
  Record voiceFixed, dataFixed, renamed;
  voiceFixed.voice = "5550000000";
  dataFixed.data = "5550000000";
  renamed.handle = "Jonathan";
  const Case cases[] = {
      {"0 then 3", {"0", "3", "5550000000"}, voiceFixed},
      {"12 then 4", {"12", "4", "5550000000"}, dataFixed},
      {"12 then 15", {"12", "15"}, {}},
      {"0, 12, 0", {"0", "12", "0"}, {}},
      {"two and a half", {"2.5"}, {}},
      {"empty then 3", {"", "3", "5550000000"}, voiceFixed},
      {"negative then 4", {"-1", "4", "5550000000"}, dataFixed},
      {"a refused number does not count", {"abc", "3", "5550000000"}, voiceFixed},
      {"entry 1 renames the handle", {"1", "Jonathan"}, renamed},
      {"entry 5 changes nothing written", {"5", "2 Elm St"}, {}},
  };
  for (const Case& c : cases) {
    fresh();
    Answers a;
    a.confirm = "n";
    a.correction = c.typed;
    runWith(keysFor(a));
    EXPECT_EQ(exitCode, 0) << c.name;
    EXPECT_EQ(file("JOHNNY"), bytesOf(c.expected)) << c.name;
    EXPECT_EQ(t().files.list(), std::vector<std::string>{"JOHNNY"}) << c.name;
  }
}

TEST_F(WholeRun, TwoRunsAppendTwoRecords) {
  runWith(keysFor({}));
  Answers second;
  second.handle = "JOHNNY";
  second.age = "34";
  runWith(keysFor(second));
  Record r2;
  r2.handle = "JOHNNY";
  r2.age = "34";
  EXPECT_EQ(file("JOHNNY"), bytesOf({}) + bytesOf(r2));
}

// A Ctrl-Z (or a redirected byte 26) typed into the last answers rings the
// bell and enters nothing. Stored, it would be taken for the end of the file
// by the next run under the handle, which would then write over the tail of
// this record.
TEST_F(WholeRun, CtrlZInTheLastAnswersLeavesBothRecordsWhole) {
  for (const bool redirected : {false, true}) {
    SCOPED_TRACE(redirected ? "redirected standard input" : "console keys");
    fresh();
    t().streams.stdinConsole = !redirected;
    Answers first;
    first.references = "Bob\x1a Carl";
    first.boardName = "The Pit\x1a";
    first.boardNumber =
        "\x1a"
        "555\x1a"
        "1212\x1a";
    first.nodes =
        "\x1a"
        "2";
    runWith(keysFor(first));
    EXPECT_EQ(t().console->endPath.endReason().kind, EndReason::Kind::none);
    EXPECT_EQ(t().display.bells, 6);
    Record firstRecord;
    firstRecord.references = "Bob Carl";
    firstRecord.boardNumber = "5551212";
    EXPECT_EQ(file("JOHNNY"), bytesOf(firstRecord));

    Answers second;
    second.age = "34";
    runWith(keysFor(second));
    EXPECT_EQ(t().console->endPath.endReason().kind, EndReason::Kind::none);
    Record secondRecord;
    secondRecord.age = "34";
    EXPECT_EQ(file("JOHNNY"), bytesOf(firstRecord) + bytesOf(secondRecord));
  }
}

TEST_F(WholeRun, BoardQuestionsSkipped) {
  Answers a;
  a.runsBoard = "no";
  runWith(keysFor(a));
  Record r;
  r.sysop = "NO";
  r.boardName = r.boardNumber = "";
  EXPECT_EQ(file("JOHNNY"), bytesOf(r));
}

TEST_F(WholeRun, DoubleQuotesAndCaseFolding) {
  Answers a;
  a.realName = "John \"Jack\" Doe";
  a.paysLd = "y";
  a.references = "\"Bob, Carl, Dave\"";
  runWith(keysFor(a));
  Record r;
  r.realName = "John \"Jack\" Doe";
  r.paysLd = "Y";
  r.references = "Bob, Carl, Dave";
  EXPECT_EQ(file("JOHNNY"), bytesOf(r));
}

bool startsWith(const std::string& row, const std::string& prefix) {
  return row.compare(0, prefix.size(), prefix) == 0;
}

TEST_F(WholeRun, LongAnswersWrapAndPushLaterQuestionsDown) {
  Answers a;
  a.street = std::string(60, 's');  // 36 + 60 = 96 columns: rows 13 and 14
  const std::string keys = keysFor(a);
  // The keys run out while the age is typed: the form stays on the screen.
  runWith(keys.substr(0, keys.find("\r" + a.age + "\r") + a.age.size() + 1));
  EXPECT_EQ(t().console->endPath.endReason().errorNumber, ErrorNumber::inputPastEndOfFile);
  EXPECT_EQ(t().row(13), "∙─═][ What is your Street address : " + std::string(44, 's'));
  EXPECT_EQ(t().row(14), std::string(16, 's'));
  EXPECT_TRUE(startsWith(t().row(15), "∙─═][ What City do you live in : Springfield"));
  EXPECT_TRUE(startsWith(t().row(16), "∙─═][ What Is Your State/Province : IL"));
  EXPECT_TRUE(startsWith(t().row(17), "∙─═][ Your ZipCode : 62701"));
  EXPECT_TRUE(startsWith(t().row(18), "∙─═][ Your Age : 33"));
}

TEST_F(WholeRun, ALongAnswerBeforeThePhoneQuestionsIsDrawnOver) {
  Answers a;
  a.realName = std::string(60, 'n');  // rows 10 and 11; Enter on row 11
  const std::string keys = keysFor(a);
  runWith(keys.substr(0, keys.find("\r" + a.age + "\r") + a.age.size() + 1));
  EXPECT_EQ(t().row(10), "∙─═][ What is Your Real Name : " + std::string(49, 'n'));
  // The phone questions keep their rows, over the end of the name.
  EXPECT_TRUE(startsWith(t().row(11), "∙─═][ What is Your Voice Phone # : (5551234567"));
  EXPECT_TRUE(startsWith(t().row(12), "∙─═][ What is Your Data Phone # : (5559876543"));
  EXPECT_TRUE(startsWith(t().row(13), "∙─═][ What is your Street address : 1 Main St"));
  EXPECT_EQ(last.realName, std::string(60, 'n'));
}

TEST_F(WholeRun, ACommaAtThePhoneQuestionIsAskedAgainOutsideTheMask) {
  t().build();
  t().streams.stdinConsole = false;
  t().build();
  // A break at the data phone question stops the run with the rows intact.
  t().keys.type("x1\rJohnny\rJohn Doe\r555,1234\r5551234\r\x03");
  Application app;
  t().run([&] { runApplication(app, *t().console); });
  // Typed inside the mask on row 11; row 12 untouched by the refusal;
  // "Redo from start" on 13, the empty prompt's new line in column 1 of 14.
  EXPECT_EQ(t().row(11), "∙─═][ What is Your Voice Phone # : (555,1234");
  EXPECT_EQ(t().row(13), "Redo from start");
  EXPECT_EQ(t().row(14), "5551234");
  // Then the data phone question is drawn on row 12 by its own cursor move.
  EXPECT_EQ(t().row(12), "∙─═][ What is Your Data Phone # : (*Break*-");
  EXPECT_EQ(app.voicePhone, "5551234");
}

TEST_F(WholeRun, ACommaAtTheReferencesQuestionIsAskedAgainInColumnOne) {
  Answers a;
  a.references = "Bob, Carl, Dave";
  std::string keys = keysFor(a);
  keys.insert(keys.find("Bob, Carl, Dave\r") + 16, "Bob Carl Dave\r");
  runWith(keys);
  EXPECT_EQ(file("JOHNNY"), bytesOf({}));
  EXPECT_EQ(t().console->endPath.endReason().kind, EndReason::Kind::none);
}

TEST_F(WholeRun, ABadHandleEndsWithTheReportAndNoFile) {
  for (const char* handle : {"..", "a\\b", "c:x", "x/y", ""}) {
    fresh();
    t().streams.stdinConsole = false;
    Answers a;
    a.handle = handle;
    runWith(keysFor(a));
    const ErrorNumber expected =
        std::string(handle).empty() ? ErrorNumber::badFileNameOrNumber : ErrorNumber::badFileName;
    EXPECT_EQ(t().console->endPath.endReason().errorNumber, expected) << handle;
    EXPECT_TRUE(t().files.list().empty()) << handle;
  }
}

}  // namespace
}  // namespace crform
