// The host layer on Win32: UTF-16 paths throughout, files through
// CreateFileW (a file on disk only: no directory, device, console or pipe),
// and the edit lock through LockFileEx.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cwctype>
#include <thread>

#include "command_error.h"
#include "cvcdb_host.h"
#include "host_files.h"
#include "read_limits.h"
#include "unicode.h"

namespace cvcdb::tool {
namespace {

namespace fs = std::filesystem;

// The system's text for a Win32 error, without its closing line break.
std::string WindowsReason(DWORD error) {
  // The system allocates this buffer; it is copied into a string and then given back with
  // LocalFree.
  wchar_t* text = nullptr;
  const DWORD units = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring reason = units != 0 ? std::wstring(text, units) : std::wstring();
  if (text != nullptr) ::LocalFree(text);
  // The closing full stop goes too, since the text is set into longer messages. If nothing is
  // left, the error's number stands in for it.
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' ||
                             reason.back() == L' ' || reason.back() == L'.')) {
    reason.pop_back();
  }
  if (reason.empty()) return "system error " + std::to_string(error);
  return ToWtf8(reason);
}

// A missing file and a missing folder on the way to it are reported by different codes; both mean
// that nothing is there.
bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Closes its handle on every way out, exceptions included. Both null and INVALID_HANDLE_VALUE
// count as not open, because Win32 calls differ in which of them they return for a failure.
class Handle {
 public:
  explicit Handle(HANDLE value) : value_(value) {}
  ~Handle() {
    if (IsOpen()) ::CloseHandle(value_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool IsOpen() const { return value_ != INVALID_HANDLE_VALUE && value_ != nullptr; }
  HANDLE get() const { return value_; }
  // Passes ownership to the caller; the destructor then finds nothing to close.
  HANDLE release() {
    const HANDLE value = value_;
    value_ = INVALID_HANDLE_VALUE;
    return value;
  }

 private:
  HANDLE value_;
};

// Opens what stands at `path` for `access` with every share mode, a folder
// too (for its identity); links followed unless `flags` says otherwise.
HANDLE OpenAny(const fs::path& path, DWORD access, DWORD flags = 0) {
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. Sharing read, write and
  // delete means that this handle does not stop other programs from using or replacing the file
  // meanwhile.
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

FileIdentity IdentityFrom(const BY_HANDLE_FILE_INFORMATION& info) {
  // The file index comes in two halves of 32 bits. With the volume's serial number it plays the
  // part that device and inode play on POSIX.
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::optional<BY_HANDLE_FILE_INFORMATION> InformationAt(const fs::path& path, DWORD flags) {
  // An access of 0 asks for the file's attributes and not its contents, so the right to read its
  // data is not needed.
  const Handle file(OpenAny(path, 0, flags));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.IsOpen() || !::GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  return info;
}

// Reads to the end of `handle` (a broken pipe is its end), refusing more than
// the limit.
std::vector<std::uint8_t> ReadToEnd(HANDLE handle, const std::string& shown, const ReadLimit& limit,
                                    std::uint64_t expected) {
  std::vector<std::uint8_t> bytes;
  // Room for the size found at opening, 0 for standard input. It is a hint, and the loop still
  // reads to the real end.
  bytes.reserve(static_cast<std::size_t>(expected));
  std::uint8_t chunk[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(handle, chunk, sizeof chunk, &got, nullptr)) {
      const DWORD error = ::GetLastError();
      // When the writer of a pipe closes its end, ReadFile fails with ERROR_BROKEN_PIPE rather
      // than returning 0 bytes, so that failure is a normal end of input.
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return bytes;
      throw CommandError(shown + ": cannot be read: " + WindowsReason(error));
    }
    if (got == 0) return bytes;
    // Tested on the bytes that really arrive, before they are kept: standard input has no size to
    // check beforehand, and a file may have grown since it was opened.
    if (bytes.size() + got > limit.bytes) throw CommandError(TooLarge(shown, limit));
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
}

// Opens `path` as a load takes a file: a file on disk within the load's
// limit, refused at once otherwise (a console or a pipe would wait for
// input). Throws CommandError naming `shown`; `size` is the file's.
HANDLE OpenImage(const fs::path& path, const std::string& shown, const ReadLimit& limit,
                 std::uint64_t& size) {
  // Held in a Handle until the end, so that each refusal below closes the file as it throws.
  Handle file(OpenAny(path, GENERIC_READ));
  if (!file.IsOpen()) {
    const DWORD error = ::GetLastError();
    if (IsMissing(error)) throw CommandError(shown + ": no such file");
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
      throw CommandError(shown + ": cannot be read: another program has the file open and does "
                                 "not let it be read");
    }
    throw CommandError(shown + ": cannot be read: " + WindowsReason(error));
  }
  // Asked before any read, because a read from a console or a pipe could wait without end.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    throw CommandError(shown + ": not a regular file (a device, FIFO or socket)");
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file.get(), &info)) {
    throw CommandError(shown + ": cannot be read: " + WindowsReason(::GetLastError()));
  }
  // OpenAny can open folders, so a directory gets this far and is told apart by its attribute
  // instead of by an obscure error.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw CommandError(shown + ": is a directory");
  }
  // Both halves are needed: a high half of 1 with a low half of 0 is 4294967296 bytes, which the
  // low half alone would show as an empty file.
  size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > limit.bytes) throw CommandError(TooLarge(shown, limit));
  // The caller owns the handle from here on and must close it.
  return file.release();
}

std::vector<std::uint8_t> ReadWhole(const std::string& name, const ReadLimit& limit) {
  if (name == "-") {
    // The standard handle belongs to the process, so it is not wrapped in a Handle and stays open.
    return ReadToEnd(::GetStdHandle(STD_INPUT_HANDLE), "standard input", limit, 0);
  }
  std::uint64_t size = 0;
  const Handle file(OpenImage(HostPath(name), ShowName(name), limit, size));
  return ReadToEnd(file.get(), ShowName(name), limit, size);
}

}  // namespace

// Goes through the generalized UTF-8 both ways, so that a name with a lone surrogate comes back
// unchanged from HostText.
fs::path HostPath(const std::string& name) { return fs::path(FromWtf8(name)); }

std::string HostText(const fs::path& path) { return ToWtf8(path.native()); }

WideString LibraryName(const std::string& name) {
  // A name that begins with a backslash is a device path to the library:
  // the host's meaning of it is its absolute path, on a drive.
  // A network or device namespace path (\\server\share, \\?\, \\.\) has
  // no drive to put in front of it, and is refused.
  fs::path path = HostPath(name);
  // The long-path prefix \\?\ before a drive: the same file, named on its
  // drive.
  if (const std::wstring& named = path.native();
      named.size() >= 7 && named.compare(0, 4, L"\\\\?\\") == 0 && std::iswalpha(named[4]) &&
      named[5] == L':' && named[6] == L'\\') {
    // Drops the four units of the prefix: \\?\C:\db becomes C:\db. The test asks for seven units
    // because drive letter, colon and backslash must follow the prefix; \\?\UNC\server\share does
    // not match and is refused below as a network path.
    path = fs::path(named.substr(4));
  }
  const std::wstring& units = path.native();
  // Names that begin otherwise, the empty one included, go to the library as they stand.
  if (units.empty() || units[0] != L'\\') return units;
  const bool network = units.size() > 1 && (units[1] == L'\\' || units[1] == L'/');
  std::error_code error;
  // Puts the current drive in front: with C: current, \db becomes C:\db. If the current folder is
  // itself on a network share, the result still begins with a backslash, which the next test
  // refuses.
  const fs::path absolute = network ? fs::path() : fs::absolute(path, error);
  if (network || error || absolute.native().empty() || absolute.native()[0] == L'\\') {
    throw CommandError(ShowName(name) +
                       ": a path that begins with a backslash and no drive (a network or "
                       "device path) cannot be handed to the library; name it on a drive");
  }
  return absolute.native();
}

void SetLibraryDeviceRoot(const fs::path& root) {
  // The library takes the folder as UTF-8, which carries no lone surrogate.
  const std::optional<std::string> text = ToUtf8(root.native().c_str());
  // Refused rather than replaced by a substitute character, which would name another folder.
  if (!text) {
    throw CommandError("--root " + ShowName(HostText(root)) +
                       ": a folder whose name is not valid UTF-16 cannot stand for the device");
  }
  CvcdbSetDeviceRoot(text->c_str());
}

std::vector<std::uint8_t> ReadImage(const std::string& name) {
  return ReadWhole(name, kImageLimit);
}

JsonInput::JsonInput(const std::string& name)
    : shown_(name == "-" ? "standard input" : ShowName(name)) {
  if (name == "-") {
    // Borrowed: owned_ stays false, so the destructor leaves it open.
    handle_ = ::GetStdHandle(STD_INPUT_HANDLE);
  } else {
    std::uint64_t size = 0;
    handle_ = OpenImage(HostPath(name), shown_, kJsonLimit, size);
    owned_ = true;
  }
  LARGE_INTEGER at{};
  if (::GetFileType(handle_) == FILE_TYPE_DISK &&
      ::SetFilePointerEx(handle_, LARGE_INTEGER{}, &at, FILE_CURRENT)) {
    start_ = at.QuadPart;
  }
}

void JsonInput::Rewind() {
  LARGE_INTEGER start{};
  start.QuadPart = start_;
  // A start of -1 is refused before any seek is tried.
  if (start_ < 0 || !::SetFilePointerEx(handle_, start, nullptr, FILE_BEGIN)) {
    throw CommandError(shown_ + ": cannot be read again: " + WindowsReason(::GetLastError()));
  }
  // The second pass gets the whole limit again; the bytes of the first do not count against it.
  read_ = 0;
}

JsonInput::~JsonInput() {
  if (owned_) ::CloseHandle(handle_);
}

std::size_t JsonInput::Read(char* buffer, std::size_t size) {
  DWORD got = 0;
  // ReadFile takes a 32-bit count. Cast without the cap, a size of exactly 4 GiB would become 0,
  // and the empty read would look like the end of the text. Returning less than was asked is
  // within Read's contract.
  const DWORD asked = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  if (!::ReadFile(handle_, buffer, asked, &got, nullptr)) {
    const DWORD error = ::GetLastError();
    // The end of a pipe is given as 0 bytes, as the end of a file is.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    throw CommandError(shown_ + ": cannot be read: " + WindowsReason(error));
  }
  read_ += got;
  if (read_ > kJsonLimit.bytes) throw CommandError(TooLarge(shown_, kJsonLimit));
  return got;
}

// OpenImage throws for a file that a load would refuse; otherwise it returns a handle that is of
// no further use and is closed at once.
void CheckImageFile(const fs::path& path, const std::string& shown) {
  std::uint64_t size = 0;
  ::CloseHandle(OpenImage(path, shown, kImageLimit, size));
}

std::optional<FileIdentity> IdentityOf(const fs::path& file) {
  const auto info = InformationAt(file, 0);
  if (!info) return std::nullopt;
  return IdentityFrom(*info);
}

std::optional<FileIdentity> IdentityOfInput(const std::string& name) {
  if (name != "-") return IdentityOf(HostPath(name));
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  BY_HANDLE_FILE_INFORMATION info;
  // Unless standard input is a file on disk there is no identity to compare, so a pipe or a
  // console is never taken for the output file.
  if (input == INVALID_HANDLE_VALUE || input == nullptr || ::GetFileType(input) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(input, &info)) {
    return std::nullopt;
  }
  return IdentityFrom(info);
}

std::optional<Entry> EntryAt(const fs::path& file) {
  // Opens a symbolic link itself instead of its target, so identity and link count are those of
  // the entry at this very name.
  const auto info = InformationAt(file, FILE_FLAG_OPEN_REPARSE_POINT);
  if (!info) return std::nullopt;
  return Entry{IdentityFrom(*info), info->nNumberOfLinks};
}

std::optional<std::uint64_t> LinkCount(const fs::path& file) {
  const auto info = InformationAt(file, 0);
  if (!info) return std::nullopt;
  return info->nNumberOfLinks;
}

bool NothingAt(const fs::path& file) {
  const Handle found(OpenAny(file, 0));
  // Any other error, such as denied access, gives false: something may stand there that cannot be
  // opened.
  return !found.IsOpen() && IsMissing(::GetLastError());
}

// DeleteFileW removes a symbolic link itself and leaves its target alone. The result is empty on
// success.
std::string RemoveFile(const fs::path& file) {
  // Windows puts a folder's change on disk with the change itself.
  return ::DeleteFileW(file.c_str()) ? std::string() : WindowsReason(::GetLastError());
}

EditLock::EditLock(const fs::path& file, std::chrono::milliseconds wait)
    : folder_(LockedFolder(file)) {
  // The lock's own file is no database: a save over it would replace the
  // file that this very lock holds open.
  if (const std::wstring name = FinalTarget(file).filename().native();
      ::CompareStringOrdinal(name.c_str(), -1, kLockFileName, -1, TRUE) == CSTR_EQUAL) {
    throw CommandError(ShowName(HostText(file)) + ": a database cannot be named " +
                       ToWtf8(kLockFileName) +
                       ", the name of the file that holds the edit lock of its folder");
  }
  const std::string shown = ShowName(HostText(folder_));
  const auto cannot = [&](DWORD error) {
    return CommandError(shown +
                        ": the folder cannot be locked for the edit: " + WindowsReason(error));
  };
  // Looked up before the lock file is created, so a missing folder is reported as such. A path
  // that leads to something other than a folder has no system error of its own and is given
  // ERROR_DIRECTORY.
  const auto folder = InformationAt(folder_, 0);
  if (!folder || (folder->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    throw cannot(folder ? ERROR_DIRECTORY : ::GetLastError());
  }
  folderIdentity_ = IdentityFrom(*folder);
  // OPEN_ALWAYS creates the file for the first edit and opens it for later ones. The share modes
  // let several processes have it open together, so they compete for the lock and not for the
  // opening. The local Handle closes it if anything below throws, since ~EditLock would not run.
  Handle lockFile(::CreateFileW((folder_ / kLockFileName).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!lockFile.IsOpen()) throw cannot(::GetLastError());
  if (::GetFileType(lockFile.get()) != FILE_TYPE_DISK) throw cannot(ERROR_INVALID_FUNCTION);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // Zeroed, it places the lock at offset 0, and the call asks for one byte. Windows allows a
    // lock beyond the end of a file, so the lock file can stay empty.
    OVERLAPPED start = {};
    if (::LockFileEx(lockFile.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &start)) {
      break;
    }
    const DWORD error = ::GetLastError();
    // Either code means that the range is held elsewhere, which is worth another try; other errors
    // would not pass with time.
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) throw cannot(error);
    // The deadline is looked at after an attempt, so a wait of 0 still tries once. Its message
    // leaves out the part about giving up.
    if (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    throw CommandError(
        shown + ": another edit holds this folder's lock" +
        (wait.count() > 0 ? "; gave up after waiting " + Seconds(wait) : std::string()) +
        " (--wait sets how long to wait)");
  }
  // Reached only through the break, with the lock held. The object now owns the handle, and the
  // lock lasts as long as it stays open.
  handle_ = lockFile.release();
}

// Closing the handle gives up the lock; the file itself is left for the next edit.
EditLock::~EditLock() { ::CloseHandle(static_cast<HANDLE>(handle_)); }

bool EditLock::Covers(const fs::path& file) const {
  // A folder that can no longer be found gives an empty optional, which equals no identity, so the
  // answer is then false.
  return IdentityOf(LockedFolder(file)) == folderIdentity_;
}

}  // namespace cvcdb::tool
