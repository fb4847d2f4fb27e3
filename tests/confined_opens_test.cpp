// Opens confined to the start directory: links that stay in the tree are
// followed, links that lead out of it and files with a second name are
// refused with "Path/File access error" and nothing is written anywhere.
// Each case runs twice, once as the kernel resolves names and once by the
// walk that stands in for it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "console/console.hpp"
#include "platform/confined_open.hpp"
#include "tests/console_fixture.hpp"
#include "tests/error_number_print.hpp"

namespace crform {
namespace {

using testing::TemporaryDirectory;

std::string lineOf(std::string_view text) {
  return "\"" + std::string(text) + "\"\r\n";
}

constexpr const char* kPrecious = "precious\r\n";

// A tree "start" with a file elsewhere/TARGET beside it, outside the tree.
struct Tree {
  TemporaryDirectory outer;
  Tree() {
    outer.makeDirectory("start/SUB");
    outer.makeDirectory("elsewhere");
    outer.put("elsewhere/TARGET", kPrecious);
    outer.put("start/REAL", "real\r\n");
  }
  std::string start(std::string_view relative) const {
    return outer.at("start/" + std::string(relative));
  }
  void link(std::string_view relative, const std::string& target) const {
    outer.makeLink("start/" + std::string(relative), target);
  }
};

enum class Resolver { kernel, walk };

// Opens name on channel 2, writes one line and closes, on a console rooted
// at the tree; answers the error number the run ended with.
ErrorNumber appendTo(const Tree& tree, Resolver resolver, std::string_view name) {
  platform::PosixHostFiles files(tree.outer.at("start"));
  files.setWalkOnly(resolver == Resolver::walk);
  testing::ConsoleOnHostFiles rig(files);
  Console& console = *rig.console;
  console.run([&] {
    console.channels.openForAppend(name, 2);
    console.channels.writeQuotedLine(2, "answer");
    console.channels.close({2});
  });
  return console.endPath.endReason().errorNumber;
}

struct RefusedCase {
  const char* label;
  std::function<void(const Tree&)> setUp;
  const char* name;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.label;
}

class RefusedLinks : public ::testing::TestWithParam<std::tuple<Resolver, RefusedCase>> {};

TEST_P(RefusedLinks, EndWith75AndWriteNothingAnywhere) {
  const auto& [resolver, c] = GetParam();
  Tree tree;
  c.setUp(tree);
  const auto before = tree.outer.snapshot();
  EXPECT_EQ(appendTo(tree, resolver, c.name), ErrorNumber::pathFileAccessError);
  EXPECT_EQ(tree.outer.snapshot(), before);
  EXPECT_EQ(tree.outer.bytes("elsewhere/TARGET"), kPrecious);
}

const RefusedCase kRefused[] = {
    {"RelativeLinkOut", [](const Tree& t) { t.link("JOHNNY", "../elsewhere/TARGET"); }, "johnny"},
    {"AbsoluteLinkOut", [](const Tree& t) { t.link("JOHNNY", t.outer.at("elsewhere/TARGET")); },
     "johnny"},
    {"AbsoluteLinkBackIntoTheTree", [](const Tree& t) { t.link("JOHNNY", t.start("REAL")); },
     "johnny"},
    {"LinkThatClimbsOutAndBackIn", [](const Tree& t) { t.link("JOHNNY", "../start/REAL"); },
     "johnny"},
    {"DeepLinkOut", [](const Tree& t) { t.link("SUB/JOHNNY", "../../elsewhere/TARGET"); },
     "sub\\johnny"},
    {"DirectoryLinkOut", [](const Tree& t) { t.link("OUT", "../elsewhere"); }, "out\\target"},
    {"ChainOfLinksOut",
     [](const Tree& t) {
       t.link("JOHNNY", "SUB/NEXT");
       t.link("SUB/NEXT", "../../elsewhere/TARGET");
     },
     "johnny"},
    {"DanglingLinkOutCreatesNothing", [](const Tree& t) { t.link("JOHNNY", "../elsewhere/NEW"); },
     "johnny"},
    {"HardLinkToAFileOutside",
     [](const Tree& t) { t.outer.makeHardLink("start/JOHNNY", t.outer.at("elsewhere/TARGET")); },
     "johnny"},
    {"LinkInsideToAHardLinkedFile",
     [](const Tree& t) {
       t.outer.makeHardLink("start/SUB/SECOND", t.outer.at("elsewhere/TARGET"));
       t.link("JOHNNY", "SUB/SECOND");
     },
     "johnny"},
    {"LinkToADevice", [](const Tree& t) { t.link("JOHNNY", "/dev/null"); }, "johnny"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RefusedLinks,
                         ::testing::Combine(::testing::Values(Resolver::kernel, Resolver::walk),
                                            ::testing::ValuesIn(kRefused)),
                         [](const auto& info) {
                           return std::string(std::get<1>(info.param).label) +
                                  (std::get<0>(info.param) == Resolver::kernel ? "Kernel" : "Walk");
                         });

struct FollowedCase {
  const char* label;
  std::function<void(const Tree&)> setUp;
  const char* name;
  const char* written;  // the file in the tree that gets the line
};

void PrintTo(const FollowedCase& c, std::ostream* os) {
  *os << c.label;
}

class FollowedLinks : public ::testing::TestWithParam<std::tuple<Resolver, FollowedCase>> {};

TEST_P(FollowedLinks, AppendToTheirTargetInTheTree) {
  const auto& [resolver, c] = GetParam();
  Tree tree;
  c.setUp(tree);
  auto expected = tree.outer.snapshot();
  const std::string written = std::string("start/") + c.written;
  expected[written] = tree.outer.bytes(written).value_or("") + lineOf("answer");
  EXPECT_EQ(appendTo(tree, resolver, c.name), ErrorNumber::none);
  EXPECT_EQ(tree.outer.snapshot(), expected);
}

const FollowedCase kFollowed[] = {
    {"LinkBeside", [](const Tree& t) { t.link("JOHNNY", "REAL"); }, "johnny", "REAL"},
    {"LinkDown",
     [](const Tree& t) {
       t.outer.put("start/SUB/DEEP", "");
       t.link("JOHNNY", "SUB/DEEP");
     },
     "johnny", "SUB/DEEP"},
    {"LinkUpWithinTheTree", [](const Tree& t) { t.link("SUB/JOHNNY", "../REAL"); }, "sub\\johnny",
     "REAL"},
    {"LinkThroughADotDot", [](const Tree& t) { t.link("JOHNNY", "SUB/../REAL"); }, "johnny",
     "REAL"},
    {"DirectoryLink", [](const Tree& t) { t.link("DIR", "SUB"); }, "dir\\johnny", "SUB/JOHNNY"},
    {"ChainOfLinks",
     [](const Tree& t) {
       t.link("JOHNNY", "SUB/NEXT");
       t.link("SUB/NEXT", "../REAL");
     },
     "johnny", "REAL"},
    {"PlainFileInASubdirectory", [](const Tree&) {}, "sub\\johnny", "SUB/JOHNNY"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FollowedLinks,
                         ::testing::Combine(::testing::Values(Resolver::kernel, Resolver::walk),
                                            ::testing::ValuesIn(kFollowed)),
                         [](const auto& info) {
                           return std::string(std::get<1>(info.param).label) +
                                  (std::get<0>(info.param) == Resolver::kernel ? "Kernel" : "Walk");
                         });

// The walk answers what the kernel answers: the same file, or the same
// errno, for paths and flags that the channels never send as well.
struct WalkCase {
  const char* path;
  int flags;
  int error;  // 0: opens
};

TEST(OpenBeneath, WalkAgreesWithTheKernel) {
  Tree tree;
  tree.link("BESIDE", "REAL");
  tree.link("OUT", "../elsewhere/TARGET");
  tree.link("ABS", "/");
  tree.link("LOOP", "LOOP");
  tree.link("DANGLING", "NOWHERE");
  tree.link("EMPTYDIR", "SUB");
  tree.link("SUB/UP", "..");
  tree.link("SUB/UPUP", "../..");
  const WalkCase cases[] = {
      {"REAL", O_RDWR, 0},
      {"BESIDE", O_RDWR, 0},
      {"SUB/UP/REAL", O_RDWR, 0},
      {"SUB/../REAL", O_RDWR, 0},
      {"./SUB/./../REAL", O_RDWR, 0},
      {"EMPTYDIR/UP/BESIDE", O_RDWR, 0},
      {".", O_RDONLY | O_DIRECTORY, 0},
      {"SUB/", O_RDONLY | O_DIRECTORY, 0},
      {".", O_RDWR, EISDIR},
      {"SUB", O_RDWR, EISDIR},
      {"..", O_RDONLY, EXDEV},
      {"SUB/../../elsewhere/TARGET", O_RDWR, EXDEV},
      {"SUB/UPUP/elsewhere/TARGET", O_RDWR, EXDEV},
      {"OUT", O_RDWR, EXDEV},
      {"ABS", O_RDONLY, EXDEV},
      {"LOOP", O_RDWR, ELOOP},
      {"DANGLING", O_RDWR, ENOENT},
      {"NOWHERE/X", O_RDWR, ENOENT},
      {"REAL/X", O_RDWR, ENOTDIR},
      {"BESIDE/X", O_RDWR, ENOTDIR},
      {"BESIDE", O_RDWR | O_CREAT | O_EXCL, EEXIST},  // never through a link
      {"DANGLING", O_RDWR | O_CREAT | O_EXCL, EEXIST},
      {"OUT", O_RDWR | O_CREAT | O_EXCL, EEXIST},
      {"SUB/UP/NEWFILE", O_RDWR | O_CREAT | O_EXCL, 0},
  };
  const int root = ::open(tree.outer.at("start").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.path);
    struct stat seen[2]{};
    int errors[2] = {0, 0};
    for (int walk = 0; walk < 2; ++walk) {
      const int fd = walk ? platform::openBeneathByWalk(root, c.path, c.flags | O_CLOEXEC, 0600)
                          : platform::openBeneath(root, c.path, c.flags | O_CLOEXEC, 0600);
      errors[walk] = fd < 0 ? errno : 0;
      if (fd >= 0) {
        ::fstat(fd, &seen[walk]);
        ::close(fd);
        // What the first one created, the second creates again.
        if (c.flags & O_CREAT) ::unlinkat(root, c.path, 0);
      }
    }
    EXPECT_EQ(errors[0], c.error) << std::strerror(errors[0]);
    EXPECT_EQ(errors[1], c.error) << std::strerror(errors[1]);
    if (c.error == 0) {
      EXPECT_NE(seen[0].st_ino, 0u);
      if (!(c.flags & O_CREAT)) {
        EXPECT_EQ(seen[0].st_ino, seen[1].st_ino);
      }
    }
  }
  ::close(root);
  EXPECT_EQ(tree.outer.bytes("elsewhere/TARGET"), kPrecious);
  EXPECT_FALSE(tree.outer.bytes("NEWFILE"));
}

}  // namespace
}  // namespace crform
