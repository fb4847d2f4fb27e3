// The POSIX host files: rooted where the program starts, one drive, whether
// an open file is still the one its name leads to, and the host's failures
// sorted onto the channels' error numbers.

#include <gtest/gtest.h>

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "tests/error_number_print.hpp"
#include "tests/fake_host_files.hpp"

namespace crform {
namespace {

using platform::HostOperation;

TEST(PosixHostFiles, RootedAtTheWorkingDirectoryItStartsIn) {
  testing::TemporaryDirectory dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  platform::PosixHostFiles files;
  std::filesystem::current_path(previous);  // later changes do not move the root

  EXPECT_EQ(files.currentDrive(), 'C');
  EXPECT_EQ(files.currentDirectory('C'), Text("\\"));
  EXPECT_EQ(files.currentDirectory('D'), std::nullopt);
  EXPECT_EQ(files.openReadWrite({'D', "X"}).error, ErrorNumber::deviceUnavailable);

  const auto created = files.create({'C', "NEW"});
  ASSERT_EQ(created.error, ErrorNumber::none);
  EXPECT_FALSE(created.characterDevice);
  EXPECT_EQ(files.write(created.file, "abc"), ErrorNumber::none);
  EXPECT_EQ(files.close(created.file), ErrorNumber::none);
  EXPECT_EQ(dir.bytes("NEW"), "abc");
  EXPECT_EQ(files.create({'C', "NEW"}).error, ErrorNumber::fileAlreadyExists);
  EXPECT_EQ(files.openReadWrite({'C', "OLD"}).error, ErrorNumber::fileNotFound);
}

TEST(PosixHostFiles, RootThatCannotBeOpenedHasNoCurrentDirectory) {
  platform::PosixHostFiles files("/nonexistent-crform-root");
  EXPECT_EQ(files.currentDirectory('C'), std::nullopt);
  EXPECT_EQ(files.openReadWrite({'C', "X"}).error, ErrorNumber::deviceUnavailable);
}

// What stillAt answers for a file opened by the name JOHNNY in outer/start
// (through the link JOHNNY -> SUB/REAL in the cases that make one), after
// something happened to it or to its directories.
struct StillAtCase {
  const char* label;
  bool throughALink;
  std::function<void(const testing::TemporaryDirectory&)> meanwhile;
  ErrorNumber answer;
};

TEST(PosixHostFiles, StillAtTellsWhetherTheNameLeadsToTheOpenFile) {
  namespace fs = std::filesystem;
  const auto remove = [](const testing::TemporaryDirectory& d, const char* name) {
    fs::remove_all(d.at(name));
  };
  const StillAtCase cases[] = {
      {"Untouched", false, [](const auto&) {}, ErrorNumber::none},
      {"UntouchedThroughALink", true, [](const auto&) {}, ErrorNumber::none},
      {"Removed", false, [&](const auto& d) { remove(d, "start/JOHNNY"); },
       ErrorNumber::fileNotFound},
      {"RenamedInTheTree", false,
       [](const auto& d) { fs::rename(d.at("start/JOHNNY"), d.at("start/SUB/JOHNNY")); },
       ErrorNumber::fileNotFound},
      {"ReplacedByAnother", false,
       [&](const auto& d) {
         remove(d, "start/JOHNNY");
         d.put("start/JOHNNY", "other");
       },
       ErrorNumber::fileNotFound},
      {"LinkTurnedElsewhere", true,
       [&](const auto& d) {
         remove(d, "start/JOHNNY");
         d.makeLink("start/JOHNNY", "OTHER");
       },
       ErrorNumber::fileNotFound},
      {"LinkRemovedTargetKept", true, [&](const auto& d) { remove(d, "start/JOHNNY"); },
       ErrorNumber::fileNotFound},
      {"TargetOfTheLinkRemoved", true, [&](const auto& d) { remove(d, "start/SUB/REAL"); },
       ErrorNumber::fileNotFound},
      {"StartDirectoryRenamed", false,
       [](const auto& d) { fs::rename(d.at("start"), d.at("moved")); }, ErrorNumber::pathNotFound},
      {"StartDirectoryRemoved", false, [&](const auto& d) { remove(d, "start"); },
       ErrorNumber::pathNotFound},
      {"StartDirectoryRemovedAndMadeAgain", false,
       [&](const auto& d) {
         remove(d, "start");
         d.makeDirectory("start");
         d.put("start/JOHNNY", "");
       },
       ErrorNumber::pathNotFound},
  };
  for (bool walk : {false, true}) {
    for (const StillAtCase& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (walk ? " (walk)" : " (kernel)"));
      testing::TemporaryDirectory dir;
      dir.makeDirectory("start/SUB");
      dir.put("start/SUB/REAL", "");
      dir.put("start/OTHER", "");
      if (c.throughALink) {
        dir.makeLink("start/JOHNNY", "SUB/REAL");
      } else {
        dir.put("start/JOHNNY", "");
      }
      platform::PosixHostFiles files(dir.at("start"));
      files.setWalkOnly(walk);
      const HostName name{'C', "JOHNNY"};
      const auto opened = files.openReadWrite(name);
      ASSERT_EQ(opened.error, ErrorNumber::none);
      c.meanwhile(dir);
      EXPECT_EQ(files.stillAt(opened.file, name), c.answer);
      EXPECT_EQ(files.close(opened.file), ErrorNumber::none);
    }
  }
}

struct ErrnoCase {
  HostOperation operation;
  int errnoValue;
  int error;
};

// The host's failures sorted onto the failure table, as each operation meets
// them.
TEST(PosixHostFiles, HostFailuresMapOntoErrorNumbers) {
  const ErrnoCase cases[] = {
      {HostOperation::openExisting, ENOENT, 53},   // no such file: created next
      {HostOperation::openExisting, ENOTDIR, 76},  // a directory of the path is a file
      {HostOperation::openExisting, EACCES, 75},   // read-only file
      {HostOperation::openExisting, EISDIR, 75},   // a directory of that name
      {HostOperation::openExisting, EMFILE, 75},   // too many open files
      {HostOperation::openExisting, ELOOP, 75},
      {HostOperation::openExisting, EXDEV, 75},  // a link that leads out of the tree
      {HostOperation::create, EXDEV, 75},
      {HostOperation::openExisting, EROFS, 70},    // write-protected medium
      {HostOperation::openExisting, ETXTBSY, 70},  // another program holds it
      {HostOperation::openExisting, ENXIO, 68},    // a device that is not there
      {HostOperation::openExisting, ENOMEDIUM, 71},
      {HostOperation::openExisting, EMEDIUMTYPE, 72},
      {HostOperation::create, ENOENT, 76},  // missing directory
      {HostOperation::create, EEXIST, 58},
      {HostOperation::create, ENOSPC, 67},  // no room for a new entry
      {HostOperation::create, EDQUOT, 67},
      {HostOperation::create, EACCES, 75},  // directory not writable
      {HostOperation::create, EROFS, 70},
      {HostOperation::write, ENOSPC, 61},
      {HostOperation::write, EFBIG, 61},
      {HostOperation::write, EIO, 57},
      {HostOperation::write, EPERM, 70},  // made immutable or append-only while open
      {HostOperation::write, EROFS, 70},
      {HostOperation::writeDevice, ENOSPC, 61},
      {HostOperation::writeDevice, EAGAIN, 24},
      {HostOperation::writeDevice, EPIPE, 57},
      {HostOperation::read, EIO, 57},
      {HostOperation::close, EIO, 57},
      {HostOperation::close, ENOSPC, 61},  // a network disk full at close
      {HostOperation::sync, ENOSPC, 61},   // ... or at the sync before it
      {HostOperation::sync, EDQUOT, 61},
      {HostOperation::sync, EIO, 57},
      {HostOperation::lock, EBADF, 70},
      {HostOperation::rawTransfer, ENOTTY, 57},
      {HostOperation::inspect, EOVERFLOW, 57},
      {HostOperation::write, ENOMEM, 7},
      {HostOperation::writeDevice, ETIMEDOUT, 24},
  };
  for (const ErrnoCase& c : cases) {
    EXPECT_EQ(platform::errorNumberFor(c.operation, c.errnoValue), ErrorNumber{c.error})
        << "operation " << static_cast<int>(c.operation) << ", errno " << c.errnoValue;
  }
}

}  // namespace
}  // namespace crform
