// Opens confined to the start directory: links that stay in the tree are
// followed; links that lead out of it, files with a second name and steps
// onto another mount (real bind mounts, in a mount namespace of the test's
// own) are refused with "Path/File access error" and nothing is written
// anywhere. Each case runs twice, once as the kernel resolves names and once
// by the walk that stands in for it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "platform/files/confined_open.hpp"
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

void PrintTo(Resolver r, std::ostream* os) {
  *os << (r == Resolver::kernel ? "kernel" : "walk");
}

// Opens name on channel 2, writes one line and closes, on a console rooted
// at the tree; answers the error number the run ended with. meanwhile runs
// between the open and the line, while a form would wait at its questions.
ErrorNumber appendTo(
    const Tree& tree, Resolver resolver, std::string_view name,
    const std::function<void()>& meanwhile = [] {}) {
  platform::PosixHostFiles files(tree.outer.at("start"));
  files.setWalkOnly(resolver == Resolver::walk);
  testing::ConsoleOnHostFiles rig(files);
  Console& console = *rig.console;
  console.run([&] {
    console.channels.openForAppend(name, 2);
    meanwhile();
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

// A second name given to the file after it was opened, here or outside the
// tree, is refused at the write as it is at the open: the file is then one
// that may be outside the tree.
class HardLinkedMeanwhile : public ::testing::TestWithParam<std::tuple<Resolver, const char*>> {};

TEST_P(HardLinkedMeanwhile, EndsWith75AndWritesNothing) {
  const auto& [resolver, secondName] = GetParam();
  Tree tree;
  tree.outer.put("start/JOHNNY", kPrecious);
  const std::string second = secondName;
  EXPECT_EQ(appendTo(tree, resolver, "johnny",
                     [&] { tree.outer.makeHardLink(second, tree.start("JOHNNY")); }),
            ErrorNumber::pathFileAccessError);
  EXPECT_EQ(tree.outer.bytes("start/JOHNNY"), kPrecious);
  EXPECT_EQ(tree.outer.bytes(second), kPrecious);
}

INSTANTIATE_TEST_SUITE_P(Cases, HardLinkedMeanwhile,
                         ::testing::Combine(::testing::Values(Resolver::kernel, Resolver::walk),
                                            ::testing::Values("elsewhere/SECOND",
                                                              "start/SUB/SECOND")),
                         [](const auto& info) {
                           const std::string where = std::get<1>(info.param);
                           return std::string(where.rfind("elsewhere", 0) == 0 ? "Outside"
                                                                               : "Inside") +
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

// ---------------------------------------------------------------------------
// Bind mounts inside the tree.

struct BindMount {
  const char* source;  // below the outer directory
  const char* target;
};

// What body answered in a child process with a mount namespace of its own,
// in which the mounts are made (nothing of them is seen outside it, and
// they go with the child); nothing, with the reason in whyNot, where this
// process may not mount. seen: a path below the outer directory that must
// show the precious file once the mounts are made.
constexpr int kCannotMount = 200;
constexpr int kMountNotSeen = 201;

std::optional<int> withBindMounts(const Tree& tree, const std::vector<BindMount>& mounts,
                                  const std::string& seen, const std::function<int()>& body,
                                  std::string& whyNot) {
  int reason[2];
  if (::pipe2(reason, O_CLOEXEC) != 0) {
    whyNot = "no pipe";
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(reason[0]);
    const auto cannot = [&](const char* what) {
      const std::string text = std::string(what) + ": " + std::strerror(errno);
      (void)!::write(reason[1], text.data(), text.size());
      ::_exit(kCannotMount);
    };
    if (::unshare(CLONE_NEWNS) != 0) cannot("unshare(CLONE_NEWNS)");
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) cannot("mount private");
    for (const BindMount& m : mounts) {
      if (::mount(tree.outer.at(m.source).c_str(), tree.outer.at(m.target).c_str(), nullptr,
                  MS_BIND, nullptr) != 0) {
        cannot("mount --bind");
      }
    }
    if (tree.outer.bytes(seen) != kPrecious) ::_exit(kMountNotSeen);
    ::_exit(body());
  }
  ::close(reason[1]);
  char text[256];
  const ssize_t n = child < 0 ? 0 : ::read(reason[0], text, sizeof text);
  ::close(reason[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    whyNot = "the child did not end normally";
    return -1;
  }
  if (WEXITSTATUS(status) == kCannotMount) {
    whyNot.assign(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    return std::nullopt;
  }
  return WEXITSTATUS(status);
}

struct MountCase {
  const char* label;
  std::function<void(const Tree&)> setUp;  // the mount points and links, before mounting
  std::vector<BindMount> mounts;
  const char* seen;
  const char* name;
};

void PrintTo(const MountCase& c, std::ostream* os) {
  *os << c.label;
}

class BindMounts : public ::testing::TestWithParam<std::tuple<Resolver, MountCase>> {};

TEST_P(BindMounts, EndWith75AndWriteNothingAnywhere) {
  const auto& [resolver, c] = GetParam();
  Tree tree;
  c.setUp(tree);
  const auto before = tree.outer.snapshot();
  std::string whyNot;
  const std::optional<int> error = withBindMounts(
      tree, c.mounts, c.seen,
      [&, resolver = resolver, name = c.name] {
        return static_cast<int>(appendTo(tree, resolver, name));
      },
      whyNot);
  if (!error) GTEST_SKIP() << "cannot bind-mount in a mount namespace here: " << whyNot;
  ASSERT_NE(*error, kMountNotSeen) << "the bind mount does not show the file it mounts";
  EXPECT_EQ(*error, 75);
  EXPECT_EQ(tree.outer.snapshot(), before);
  EXPECT_EQ(tree.outer.bytes("elsewhere/TARGET"), kPrecious);
}

const MountCase kMounts[] = {
    {"FileFromOutside",
     [](const Tree& t) { t.outer.put("start/JOHNNY", ""); },
     {{"elsewhere/TARGET", "start/JOHNNY"}},
     "start/JOHNNY",
     "johnny"},
    {"DirectoryFromOutside",
     [](const Tree& t) { t.outer.makeDirectory("start/MNT"); },
     {{"elsewhere", "start/MNT"}},
     "start/MNT/TARGET",
     "mnt\\target"},
    {"DirectoryFromOutsideThroughALink",
     [](const Tree& t) {
       t.outer.makeDirectory("start/MNT");
       t.link("LINK", "MNT");
     },
     {{"elsewhere", "start/MNT"}},
     "start/MNT/TARGET",
     "link\\target"},
    {"LinkIntoAMountedDirectory",
     [](const Tree& t) {
       t.outer.makeDirectory("start/MNT");
       t.link("JOHNNY", "MNT/TARGET");
     },
     {{"elsewhere", "start/MNT"}},
     "start/MNT/TARGET",
     "johnny"},
    // Refused even where the mount shows a file of the tree: every mount
    // inside the tree is a way out of it.
    {"FileOfTheTreeOverAnother",
     [](const Tree& t) {
       t.outer.put("start/JOHNNY", "");
       t.outer.put("start/SUB/INSIDE", kPrecious);
     },
     {{"start/SUB/INSIDE", "start/JOHNNY"}},
     "start/JOHNNY",
     "johnny"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BindMounts,
                         ::testing::Combine(::testing::Values(Resolver::kernel, Resolver::walk),
                                            ::testing::ValuesIn(kMounts)),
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
