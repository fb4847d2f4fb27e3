#include "platform/files/confined_open.hpp"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace crform::platform {
namespace {

// How many links one resolution follows before it counts as a loop, as the
// kernel does.
constexpr int kMaxLinks = 40;

// Puts the components of path in front of those still to walk, in order;
// empty components (from "//" or a trailing "/") are dropped.
void walkNext(std::deque<std::string>& pending, std::string_view path) {
  std::vector<std::string> components;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    if (!component.empty()) components.emplace_back(component);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  pending.insert(pending.begin(), components.begin(), components.end());
}

// The target of the link name in dir; an empty name reads the link that dir
// itself is (opened with O_PATH | O_NOFOLLOW).
std::optional<std::string> linkTarget(int dir, const char* name) {
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlinkat(dir, name, target.data(), target.size());
  if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  return target;
}

// The mount an open file lies on. The mount id (Linux 5.8 on) tells a bind
// mount from the file system it shows, which has the same device; where the
// kernel gives no mount id, the device alone is compared. The device is not
// compared where the id is known: on one mount, a btrfs subvolume or an
// overlay's file can report a device of its own.
struct Mount {
  dev_t device = 0;
  std::uint64_t id = 0;
  bool idKnown = false;

  bool operator==(const Mount& other) const {
    if (idKnown && other.idKnown) return id == other.id;
    return device == other.device;
  }
};

std::optional<Mount> mountOf(int fd) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0) {
    return std::nullopt;
  }
  Mount mount;
  mount.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  if ((sx.stx_mask & STATX_MNT_ID) != 0) {
    mount.id = sx.stx_mnt_id;
    mount.idKnown = true;
  }
  return mount;
}

}  // namespace

int openBeneathByWalk(int root, const std::string& path, int flags, mode_t mode) {
  std::vector<int> walked;  // the directories entered below root, outermost first
  const auto fail = [&walked](int e) {
    for (int fd : walked) (void)::close(fd);
    errno = e;
    return -1;
  };
  const std::optional<Mount> rootMount = mountOf(root);
  if (!rootMount) return fail(errno);
  // Whether fd lies on root's mount; closes it when not, or when that cannot
  // be told.
  const auto onRootMount = [&rootMount](int fd) {
    const std::optional<Mount> mount = mountOf(fd);
    if (mount && *mount == *rootMount) return true;
    const int e = mount ? EXDEV : errno;
    (void)::close(fd);
    errno = e;
    return false;
  };
  // The descriptor the walk ends with, or its failure.
  const auto done = [&walked, &fail, &onRootMount](int fd) {
    if (fd < 0 || !onRootMount(fd)) return fail(errno);
    for (int dir : walked) (void)::close(dir);
    return fd;
  };
  std::deque<std::string> pending;
  walkNext(pending, path);
  int links = 0;
  for (;;) {
    while (!pending.empty() && (pending.front() == "." || pending.front() == "..")) {
      if (pending.front() == "..") {
        if (walked.empty()) return fail(EXDEV);
        (void)::close(walked.back());
        walked.pop_back();
      }
      pending.pop_front();
    }
    const int here = walked.empty() ? root : walked.back();
    if (pending.empty()) {
      // The path names a directory: open it as it is asked to be opened.
      return done(::openat(here, ".", flags | O_NOFOLLOW, mode));
    }
    const std::string name = std::move(pending.front());
    pending.pop_front();
    std::optional<std::string> target;
    if (pending.empty()) {
      // The last component: a link there makes O_NOFOLLOW fail with ELOOP
      // (and O_EXCL with EEXIST, so nothing is created through it); with
      // O_PATH it opens the link itself, which is then read as well.
      const int fd = ::openat(here, name.c_str(), flags | O_NOFOLLOW, mode);
      if (fd < 0 && errno != ELOOP) return fail(errno);
      if (fd >= 0) {
        struct stat st {};
        if ((flags & O_PATH) == 0 || (::fstat(fd, &st) == 0 && !S_ISLNK(st.st_mode))) {
          return done(fd);
        }
        target = linkTarget(fd, "");
        (void)::close(fd);
      } else {
        target = linkTarget(here, name.c_str());
      }
      if (!target) return fail(ELOOP);
    } else {
      const int fd = ::openat(here, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return fail(errno);
      struct stat st {};
      if (::fstat(fd, &st) != 0) {
        const int e = errno;
        (void)::close(fd);
        return fail(e);
      }
      if (S_ISDIR(st.st_mode)) {
        if (!onRootMount(fd)) return fail(errno);
        walked.push_back(fd);
        continue;
      }
      if (S_ISLNK(st.st_mode)) target = linkTarget(fd, "");
      (void)::close(fd);
      if (!S_ISLNK(st.st_mode)) return fail(ENOTDIR);
      if (!target) return fail(ELOOP);
    }
    if (++links > kMaxLinks) return fail(ELOOP);
    if (target->empty()) return fail(ENOENT);
    if (target->front() == '/') return fail(EXDEV);
    walkNext(pending, *target);
  }
}

int openBeneath(int root, const std::string& path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, root, path.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  // No openat2 in this kernel, or a sandbox that forbids it.
  if (errno == ENOSYS || errno == EPERM) return openBeneathByWalk(root, path, flags, mode);
  return -1;
}

}  // namespace crform::platform
