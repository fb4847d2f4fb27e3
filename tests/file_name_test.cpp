// Forming file names: the full name in its drive-and-directory form and the
// path the host is asked for, or the error number the name fails with.

#include <gtest/gtest.h>

#include <string>

#include "console/file_name.hpp"
#include "tests/error_number_print.hpp"

namespace crform {
namespace {

// Each row of the tables below is one call of formFileName, made through form(), which supplies
// drive C and the row's current directory. The test compares the error number first, and only for
// a row that expects success the full name, the drive and the host path. A new case is therefore
// just a new row in the table of its group.
struct NameCase {
  const char* label;
  std::string name;
  int error;             // 0: the name forms
  std::string fullName;  // when it forms
  // Must be given when the name has directories, high bytes or no last part, since the host form
  // then differs: slashes, UTF-8 or "." in place of the DOS spelling.
  std::string hostPath;  // when it forms; empty: the same as the full name's last part
  // Starts and ends with a backslash, as in "\\SUB\\"; rows that leave it out start from the root.
  std::string currentDirectory = "\\";
};

// Found by GoogleTest through argument-dependent lookup, so a failing row is reported by its label
// and not by a dump of its bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.label;
}

// Only drive C has a current directory here. Any other drive gets nullopt, which is why "d:x"
// fails with 68 while "d:\\x", needing no lookup, forms.
FormedName form(const NameCase& c) {
  return formFileName(c.name, 'C', [&](char drive) -> std::optional<Text> {
    if (drive == 'C') return c.currentDirectory;
    return std::nullopt;
  });
}

class FileNameForming : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNameForming, GivesTheFullNameOrTheError) {
  const NameCase& c = GetParam();
  const FormedName formed = form(c);
  EXPECT_EQ(formed.error, ErrorNumber{c.error});
  // A refused row leaves fullName empty, and substr(3) on an empty string would throw, so the
  // remaining checks are for names that form.
  if (c.error == 0) {
    EXPECT_EQ(formed.fullName, c.fullName);
    EXPECT_EQ(formed.host.drive, c.fullName[0]);
    std::string expectedHost = c.hostPath;
    // Skips the drive, colon and root backslash: "C:\\JOHNNY" gives "JOHNNY".
    if (expectedHost.empty()) expectedHost = c.fullName.substr(3);
    EXPECT_EQ(formed.host.path, expectedHost);
  }
}

// Each directory takes 9 characters with its separator, so 13 make 117. With "C:\\" that is 120:
// adding "abcde.fgh" gives 129, which still forms, and "abcdef.ghi" gives 130, which is refused
// with 64.
const std::string k13Directories = [] {
  std::string path;
  for (int i = 0; i < 13; ++i) path += "abcdefgh\\";
  return path;
}();
// The host path is relative: no drive, no leading slash.
const std::string k13HostDirectories = [] {
  std::string path;
  for (int i = 0; i < 13; ++i) path += "ABCDEFGH/";
  return path;
}();
const std::string k13FullDirectories = [] {
  std::string path = "C:\\";
  for (int i = 0; i < 13; ++i) path += "ABCDEFGH\\";
  return path;
}();

// Without a dot, the first eight characters are the name and the next three the extension: "big
// bad wolf" splits into "BIG BAD ", its space kept, and "WOL". The 300-letter name shows that
// length is judged after this cut. High bytes stay as they are in the full name but become UTF-8
// in the host path, \x81 turning into \xC3\xBC.
INSTANTIATE_TEST_SUITE_P(
    Shapes, FileNameForming,
    ::testing::Values(
        NameCase{"Plain", "johnny", 0, "C:\\JOHNNY", ""},
        NameCase{"NinthCharacterStartsTheExtension", "abcdefghij", 0, "C:\\ABCDEFGH.IJ", ""},
        NameCase{"ExtensionKeepsThree", "abcdefghijklm", 0, "C:\\ABCDEFGH.IJK", ""},
        NameCase{"SpacesKeptLastLetterDropped", "big bad wolf", 0, "C:\\BIG BAD .WOL", ""},
        NameCase{"OneDot", "a.b", 0, "C:\\A.B", ""},
        NameCase{"LongExtensionCut", "x.abcd", 0, "C:\\X.ABC", ""},
        NameCase{"TrailingDotNoExtension", "johnny.", 0, "C:\\JOHNNY", ""},
        NameCase{"LongInputShapedDown", std::string(300, 'a'), 0, "C:\\AAAAAAAA.AAA", ""},
        NameCase{"OnlyAtoZUpperCased", "m\x81ller\x82", 0, "C:\\M\x81LLER\x82",
                 "M\xC3\xBCLLER\xC3\xA9"},
        NameCase{"HighBytesAndDelKept", "\x7F\xFF", 0, "C:\\\x7F\xFF", "\x7F\xC2\xA0"},
        NameCase{"DeviceWordWithoutColonIsAFile", "lpt1", 0, "C:\\LPT1", ""},
        NameCase{"DriveOfItsOwn", "c:johnny", 0, "C:\\JOHNNY", ""},
        NameCase{"LowerDriveLetter", "c:\\johnny", 0, "C:\\JOHNNY", ""}));

// A device word counts only with its colon, in either case and whatever follows it; "lpt1" alone
// forms as a file above. The NUL row passes its length of 3 because a string built from the bare
// literal would end at "a".
INSTANTIATE_TEST_SUITE_P(
    Refused, FileNameForming,
    ::testing::Values(
        NameCase{"Empty", "", 52, "", ""},
        NameCase{"NineBeforeItsDot", "abcdefghi.txt", 64, "", ""},
        NameCase{"TwoDots", "john.doe.x", 64, "", ""}, NameCase{"DoubledDot", "a..b", 64, "", ""},
        NameCase{"LeadingDot", ".x", 64, "", ""}, NameCase{"ThreeDots", "...", 64, "", ""},
        NameCase{"QuestionMark", "who?", 64, "", ""}, NameCase{"Star", "*.txt", 64, "", ""},
        NameCase{"StarInKeptExtension", "x.ab*", 64, "", ""}, NameCase{"Bar", "a|b", 64, "", ""},
        NameCase{"Less", "a<b", 64, "", ""}, NameCase{"ColonInside", "ab:c", 64, "", ""},
        NameCase{"Tab", "a\tb", 64, "", ""},
        NameCase{"NulByte", std::string("a\0b", 3), 64, "", ""},
        NameCase{"DoubleQuote", "a\"", 64, "", ""}, NameCase{"Plus", "a+b", 64, "", ""},
        NameCase{"Comma", "a,b", 64, "", ""}, NameCase{"Semicolon", "a;b", 64, "", ""},
        NameCase{"Equals", "a=b", 64, "", ""}, NameCase{"Greater", "a>b", 64, "", ""},
        NameCase{"Brackets", "a[b]", 64, "", ""}, NameCase{"Printer", "lpt1:", 54, "", ""},
        NameCase{"SecondPrinter", "Lpt3:x", 54, "", ""}, NameCase{"Keyboard", "KYBD:", 54, "", ""},
        NameCase{"ScreenWithRest", "scrn:anything", 54, "", ""},
        NameCase{"Console", "cons:", 54, "", ""}, NameCase{"Pipe", "PIPE:", 68, "", ""},
        NameCase{"SerialPort", "COM1:", 68, "", ""},
        NameCase{"SerialPortWithSettings", "com2:9600,n,8,1", 68, "", ""}));

// Dots are resolved from left to right, and climbing above the root is an error even late in the
// name: in "a\\..\\..\\x" the first ".." removes "a" and the second has nothing left to remove. A
// name ending at a directory gets "." as the last part of its host path, so "sub\\" gives "SUB/.".
INSTANTIATE_TEST_SUITE_P(
    Directories, FileNameForming,
    ::testing::Values(NameCase{"ParentAtRootRelative", "..\\x", 64, "", ""},
                      NameCase{"ParentAtRootAbsolute", "\\..\\x", 64, "", ""},
                      NameCase{"ParentPastRootLater", "a\\..\\..\\x", 64, "", ""},
                      NameCase{"OtherDriveUnknown", "d:x", 68, "", ""},
                      NameCase{"OtherDriveAbsoluteForms", "d:\\x", 0, "D:\\X", "X"},
                      NameCase{"CurrentDirectoryInFront", "x", 0, "C:\\SUB\\X", "SUB/X", "\\SUB\\"},
                      NameCase{"ParentOfCurrent", "..\\x", 0, "C:\\X", "X", "\\SUB\\"},
                      NameCase{"AbsoluteIgnoresCurrent", "\\x", 0, "C:\\X", "X", "\\SUB\\"},
                      NameCase{"BothSeparators", "a/b\\c", 0, "C:\\A\\B\\C", "A/B/C"},
                      NameCase{"DotDropped", "sub\\.\\x", 0, "C:\\SUB\\X", "SUB/X"},
                      NameCase{"ParentRemovesOne", "sub\\..\\x", 0, "C:\\X", "X"},
                      NameCase{"DoubledSeparatorDropped", "a\\\\b", 0, "C:\\A\\B", "A/B"},
                      NameCase{"DirectoryComponentsShaped", "abcdefghij\\x", 0,
                               "C:\\ABCDEFGH.IJ\\X", "ABCDEFGH.IJ/X"},
                      NameCase{"WildcardOnlyCountsInTheLast", "a*\\x", 0, "C:\\A*\\X", "A*/X"},
                      NameCase{"BadDotInDirectory", "a.b.c\\x", 64, "", ""},
                      NameCase{"RootItself", "\\", 0, "C:\\", "."},
                      NameCase{"DriveAlone", "c:", 0, "C:\\", "."},
                      NameCase{"TrailingSeparatorNamesDirectory", "sub\\", 0, "C:\\SUB\\", "SUB/."},
                      NameCase{"Exactly129", k13Directories + "abcde.fgh", 0,
                               k13FullDirectories + "ABCDE.FGH", k13HostDirectories + "ABCDE.FGH"},
                      NameCase{"Over129", k13Directories + "abcdef.ghi", 64, "", ""}));

// The current directory is found out only for a name that needs it: an
// absolute name forms even where it cannot be.
TEST(FileNameForming, CurrentDirectoryAskedOnlyForRelativeNames) {
  int asked = 0;
  // Fails on every call, so a name can form only if the lookup's answer is not needed.
  auto lookup = [&](char) -> std::optional<Text> {
    ++asked;
    return std::nullopt;
  };
  EXPECT_EQ(formFileName("\\x", 'C', lookup).error, ErrorNumber::none);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(formFileName("x", 'C', lookup).error, ErrorNumber::deviceUnavailable);
  // The count was still 0 after the absolute name, so this 1 belongs to the relative name alone:
  // one lookup, not repeated after it failed.
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace crform
