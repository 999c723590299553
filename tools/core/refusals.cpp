/*
 * Gathers why a file cannot be read and words the refusals of loads and saves. ProbeFile opens a
 * path and sorts what it finds into a FileProbe, from which LoadRefusalText makes a sentence and
 * RefusalErrno an error number. SaveRefusalText and FlushFailureText do the wording for saves from
 * an errno alone or with a few facts, and FinalTarget follows symbolic links by hand.
 */
#include "refusals.h"

#include <cerrno>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cvcdb::tool {
namespace {

namespace fs = std::filesystem;

// Zero is kept from strerror, whose text for it would speak of success.
std::string Reason(int error) { return error != 0 ? std::strerror(error) : "no reason given"; }

}  // namespace

std::string LoadRefusalText(const std::string& shown, const FileProbe& probe,
                            std::uint64_t limit, const char* taker) {
  switch (probe.refusal) {
    case LoadRefusal::kNoSuchFile:
      return shown + ": no such file";
    case LoadRefusal::kUnreadable:
      return shown + ": cannot be read: " + Reason(probe.reason);
    case LoadRefusal::kDirectory:
      return shown + ": is a directory";
    case LoadRefusal::kNotRegular:
      return shown + ": not a regular file (a device, FIFO or socket)";
    case LoadRefusal::kTooLarge:
      return shown + ": larger than the " + std::to_string(limit) + " bytes that " + taker +
             " accepts";
    case LoadRefusal::kNone:
      break;
  }
  return shown;
}

int RefusalErrno(const FileProbe& probe) {
  switch (probe.refusal) {
    case LoadRefusal::kNoSuchFile:
      return ENOENT;
    case LoadRefusal::kDirectory:
      return EISDIR;
    case LoadRefusal::kTooLarge:
      return EFBIG;
    case LoadRefusal::kUnreadable:
      return probe.reason;
    case LoadRefusal::kNotRegular:
    case LoadRefusal::kNone:
      break;
  }
  return 0;
}

#if !defined(_WIN32)
FileProbe ProbeFile(const char* path, std::uint64_t limit) {
  FileProbe probe;
  // The checks below are made on the open descriptor, not on the path, so they hold for the very
  // file that the caller will read even if the path is replaced meanwhile.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Taken at once, because the stat below may overwrite errno.
    probe.reason = errno;
    probe.refusal = probe.reason == ENOENT ? LoadRefusal::kNoSuchFile : LoadRefusal::kUnreadable;
    // A socket opens as no file at all (ENXIO): say what stands there.
    struct stat info;
    // A missing file and a denied one are already told well by their errno. For other errors the
    // kind of file explains more; a regular file keeps kUnreadable and the reason.
    if (probe.reason != ENOENT && probe.reason != EACCES && ::stat(path, &info) == 0 &&
        !S_ISREG(info.st_mode)) {
      probe.refusal = S_ISDIR(info.st_mode) ? LoadRefusal::kDirectory : LoadRefusal::kNotRegular;
    }
    return probe;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    probe.reason = errno;
    probe.refusal = LoadRefusal::kUnreadable;
  } else if (S_ISDIR(info.st_mode)) {
    probe.refusal = LoadRefusal::kDirectory;
  } else if (!S_ISREG(info.st_mode)) {
    probe.refusal = LoadRefusal::kNotRegular;
  } else {
    // The size is set for a file that is too large as well. One of exactly `limit` bytes is
    // accepted.
    probe.size = static_cast<std::uint64_t>(info.st_size);
    if (probe.size > limit) probe.refusal = LoadRefusal::kTooLarge;
  }
  // probe.fd is still -1 here, so a refused probe leaves the caller nothing to close.
  if (probe.refusal != LoadRefusal::kNone) {
    ::close(fd);
    return probe;
  }
  // F_SETFL changes status flags only; close-on-exec belongs to the descriptor and stays set.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  probe.fd = fd;
  return probe;
}
#endif

std::string SaveRefusalText(const SaveFacts& facts) {
  switch (facts.reason) {
    case EISDIR:
      return "it is a directory";
    case EINVAL:
      return "it is not a regular file (a device, FIFO or socket)";
    case EMLINK: {
      const std::string links = facts.links ? std::to_string(*facts.links) + " hard links"
                                            : std::string("several hard links");
      return "it has " + links + ", whose other names would keep the old content";
    }
    case ELOOP:
      return "its symbolic links loop, or are too many to follow";
    case EBUSY:
      return "another program has the file open and does not let it be replaced (the save "
             "waited 5 seconds for it)";
    // The errno does not tell whether the file or its folder denied the write, so the message
    // names both.
    case EACCES:
      return Reason(facts.reason) + ": the file, or its folder " + facts.folderShown +
             " where a save makes the new file, may not be written";
    case 0:
      return "the library gave no reason";
    default:
      return Reason(facts.reason);
  }
}

std::string FlushFailureText(int reason) {
  return "the file holds the new content, but putting its folder on disk failed (" +
         Reason(reason) + "): a crash now could still bring back the old content";
}

fs::path FinalTarget(const fs::path& file) {
  fs::path path = file;
  // The bound ends a loop of links. A chain of 39 links still reaches its end, since the last
  // round looks at what the 39th names; a chain of 40 gives `file` back.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    // Looks at the link itself; a status that followed it would hide the hops.
    const fs::file_status status = fs::symlink_status(path, error);
    // Nothing at the end of the links: a save creates the file that the
    // last link names, in that link's target folder.
    if (status.type() == fs::file_type::not_found) return path;
    if (!fs::is_symlink(status)) return error ? file : path;
    const fs::path link = fs::read_symlink(path, error);
    if (error || link.empty()) return file;
    // A relative link counts from the folder that holds it: /a/db linking to ../b/x gives
    // /a/../b/x, left unnormalized.
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  return file;
}

}  // namespace cvcdb::tool
