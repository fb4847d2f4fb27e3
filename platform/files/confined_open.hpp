#pragma once
// Opening a path confined to a directory: no step of the resolution leaves
// the directory or the mount it is on. The host files open every name of the
// file channels through this.

#include <string>

#include <sys/types.h>

namespace crform::platform {

// Opens path (components joined by '/') beneath the directory root, as
// openat() would with these flags and mode, except that no step of the
// resolution leaves root: "..", an absolute link or a relative one that
// climbs above root fails with EXDEV, and so does a step onto another mount
// (a bind mount of a file or a directory from elsewhere, or anything mounted
// inside the tree, even over a directory of the tree itself). Answers the
// descriptor, or -1 with errno set.
//
// openBeneath asks the kernel (openat2 with RESOLVE_BENEATH, RESOLVE_NO_XDEV
// and RESOLVE_NO_MAGICLINKS) and walks the path itself where the kernel has
// no openat2 (ENOSYS) or a sandbox forbids it (EPERM). openBeneathByWalk is
// that walk: component by component with O_NOFOLLOW, reading each link and
// resolving its target against the directories walked so far, and checking
// that each directory it enters and the file it opens lie on root's mount.
int openBeneath(int root, const std::string& path, int flags, mode_t mode);
int openBeneathByWalk(int root, const std::string& path, int flags, mode_t mode);

}  // namespace crform::platform
