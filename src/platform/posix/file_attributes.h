// What a new database file takes over from the file it replaces on a POSIX
// host.
#ifndef CVCDB_PLATFORM_POSIX_FILE_ATTRIBUTES_H
#define CVCDB_PLATFORM_POSIX_FILE_ATTRIBUTES_H

#include "platform/posix/save_target.h"

namespace cvcdb::platform::posix {

// Gives the fresh file `fresh` what the old file carries, as far as the
// saver may give it: the owner and the group (the group alone when the owner
// cannot be kept, as for a saver who is not root but belongs to the file's
// group), every extended attribute (the access ACL, system.posix_acl_access,
// among them; one that the saver may not set is left out without a word),
// and last the mode. std::bad_alloc when the attributes cannot be held.
void CarryOver(int fresh, const SaveTarget& target);

}  // namespace cvcdb::platform::posix

#endif  // CVCDB_PLATFORM_POSIX_FILE_ATTRIBUTES_H
