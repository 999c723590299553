#include "platform/posix/file_attributes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/host_system.h"

#if CVCDB_LINUX_FILES
#include <sys/xattr.h>
#endif

namespace cvcdb::platform::posix {
namespace {

// Owner and group first: changing them may clear the set-id bits of the mode.
void KeepOwner(int fresh, const struct stat& old) {
  if (::fchown(fresh, old.st_uid, old.st_gid) == 0) return;
  // Only a privileged saver may give the file away; a member of the file's
  // group may still give it that group.
  if (::fchown(fresh, static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Not a member either: the file keeps the saver's own group.
  }
}

// The names of the old file's attributes, NUL after each; empty when it has
// none or they cannot be listed.
WorkingString AttributeNames(const char* path) {
  WorkingString names;
#if CVCDB_LINUX_FILES
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = ::llistxattr(path, nullptr, 0);
    if (size <= 0) return {};
    names.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t listed = ::llistxattr(path, names.data(), names.size());
    if (listed >= 0) {
      names.resize(static_cast<std::size_t>(listed));
      return names;
    }
    if (errno != ERANGE) return {};  // ERANGE: the list grew meanwhile
  }
  names.clear();
#else
  static_cast<void>(path);
#endif
  return names;
}

void CopyAttribute(int fresh, const char* path, const char* name, WorkingString& value) {
#if CVCDB_LINUX_FILES
  const ssize_t size = ::lgetxattr(path, name, nullptr, 0);
  if (size < 0) return;
  value.assign(static_cast<std::size_t>(size), '\0');
  const ssize_t length = ::lgetxattr(path, name, value.data(), value.size());
  if (length < 0) return;
  if (::fsetxattr(fresh, name, value.data(), static_cast<std::size_t>(length), 0) != 0) {
    // One that the saver may not set (trusted.*, security.*) is left out.
  }
#else
  static_cast<void>(fresh);
  static_cast<void>(path);
  static_cast<void>(name);
  static_cast<void>(value);
#endif
}

}  // namespace

void CarryOver(int fresh, const SaveTarget& target) {
  const struct stat& old = target.old;
  KeepOwner(fresh, old);
  const WorkingString path = target.FilePath();
  const WorkingString names = AttributeNames(path.c_str());
  WorkingString value;
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    CopyAttribute(fresh, path.c_str(), names.c_str() + at, value);
  }
  // The mode last, as an ACL sets the group bits from its mask; both agree.
  ::fchmod(fresh, old.st_mode & 07777);
}

}  // namespace cvcdb::platform::posix
