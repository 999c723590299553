// Why a file did not load or was not saved, in the words that the tool and
// the Python package share: the facts are gathered by each host layer, the
// sentences are made here.
#ifndef CVCDB_TOOL_REFUSALS_H
#define CVCDB_TOOL_REFUSALS_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace cvcdb::tool {

// What stands in the way of reading a file as an image (or a JSON text).
enum class LoadRefusal { kNone, kNoSuchFile, kUnreadable, kDirectory, kNotRegular, kTooLarge };

struct FileProbe {
  LoadRefusal refusal = LoadRefusal::kNone;
  int reason = 0;          // the errno of kUnreadable
  std::uint64_t size = 0;  // the file's, when it could be told
  int fd = -1;             // POSIX: the file opened for reading, when nothing stands in the way
};

// "NAME: no such file", "NAME: cannot be read: REASON", "NAME: is a
// directory", "NAME: not a regular file (a device, FIFO or socket)",
// "NAME: larger than the N bytes that TAKER accepts". `shown` is the name
// as messages show it (ShowName).
std::string LoadRefusalText(const std::string& shown, const FileProbe& probe,
                            std::uint64_t limit, const char* taker);

// The errno that stands for a refusal, as Python's OSError carries it:
// ENOENT, EISDIR, EFBIG, the reason of kUnreadable; 0 for a file that is
// not a regular one (and for kNone).
int RefusalErrno(const FileProbe& probe);

#if !defined(_WIN32)
// Opens `path` as a load takes a file: without blocking (a FIFO would wait
// for a writer), a regular file within `limit` bytes. The probe's fd is
// open (blocking again) only when its refusal is kNone; the caller closes it.
FileProbe ProbeFile(const char* path, std::uint64_t limit);
#endif

// The facts of a failed save: the errno the library left, how many names
// the file has (when told), and the folder that the save makes its new file
// in, as messages show it.
struct SaveFacts {
  int reason = 0;
  std::optional<std::uint64_t> links;
  std::string folderShown;
};

// Why a save failed, from the errno that the library left: its own refusals
// have meanings of their own, any other value is the failing call's.
std::string SaveRefusalText(const SaveFacts& facts);

// What a save whose flush of the folder failed after the file was replaced
// says: the file holds the new content, which a crash could still undo.
std::string FlushFailureText(int reason);

// What `file` finally names once the symbolic links that stand at it are
// followed, as a save follows them (a name where nothing stands yet, for a
// dangling link); `file` itself when that cannot be told (a loop).
std::filesystem::path FinalTarget(const std::filesystem::path& file);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_REFUSALS_H
