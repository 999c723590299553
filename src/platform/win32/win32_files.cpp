// Files on Windows: a reader over _wfopen streams, and a replacer that writes
// a fresh file beside the target and moves it into place with
// MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
//
// Only a file on disk is a database: a directory or a device (NUL, CON,
// \\.\...) at the path is neither read nor replaced, and neither is a
// read-only file or one with several hard links.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cwchar>

#include "platform/device_services.h"
#include "platform/fault_injection.h"
#include "platform/win32/device_paths.h"

namespace cvcdb::platform {
namespace {

using WidePath = WorkingBasicString<wchar_t>;

std::atomic<unsigned> replacementCounter{0};

// Opens for reading with every share mode, so that a save can replace the
// file while it is being read, as on POSIX.
std::FILE* OpenShared(const WidePath& path) {
  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(handle);
    return nullptr;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = ::_fdopen(fd, "rb");
  if (file == nullptr) ::_close(fd);
  return file;
}

// The errno of a Win32 error that a save meets, as POSIX would give it.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    default:
      return EIO;
  }
}

// Windows refuses to replace a file while a reader has it open. Readers hold
// it only for one read, so the replace is tried again for about five seconds
// before the save gives up; the old file stays whole meanwhile.
bool ReplaceWithRetries(const WidePath& fresh, const WidePath& target) {
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(fresh.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD error = ::GetLastError();
    const bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                      error == ERROR_LOCK_VIOLATION;
    if (!busy || attempt == 500) {
      // Still busy: another program holds the file open without letting it
      // be replaced.
      errno = busy ? EBUSY : ErrnoOf(error);
      return false;
    }
    ::Sleep(10);
  }
}

// The end of a fresh file's name: ".new-", the saver's process id, "-" and
// a number. The id of the process, or 0 when `name` does not end so after
// `stem` (the target's own name).
DWORD SaverOf(const wchar_t* name, const wchar_t* stem) {
  const std::size_t stemLength = std::wcslen(stem);
  if (::_wcsnicmp(name, stem, stemLength) != 0 || std::wcsncmp(name + stemLength, L".new-", 5) != 0) {
    return 0;
  }
  const wchar_t* p = name + stemLength + 5;
  DWORD process = 0;
  const wchar_t* digits = p;
  for (; *p >= L'0' && *p <= L'9'; ++p) process = process * 10 + static_cast<DWORD>(*p - L'0');
  if (p == digits || *p++ != L'-') return 0;
  digits = p;
  while (*p >= L'0' && *p <= L'9') ++p;
  return p != digits && *p == 0 ? process : 0;
}

// Whether the process `id` has ended: no process has that id now, or the
// one that has it has exited. A process that may not be asked is alive.
bool HasEnded(DWORD id) {
  if (id == ::GetCurrentProcessId()) return false;
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool ended = ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  ::CloseHandle(process);
  return ended;
}

// Removes the fresh files that saves of `target` left when their process
// died before the replace: they hold a whole copy each, and no later save
// takes their names. A live save's file is never touched (its process is
// alive, and it holds the file open without sharing).
void ReclaimLeftovers(const WidePath& target) {
  const std::size_t slash = target.find_last_of(L"\\/");
  const std::size_t nameAt = slash == WidePath::npos ? 0 : slash + 1;
  WidePath pattern = target;
  pattern += L".new-*";
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  const WidePath stem = target.substr(nameAt);
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const DWORD saver = SaverOf(found.cFileName, stem.c_str());
    if (saver == 0 || !HasEnded(saver)) continue;
    WidePath leftover = target.substr(0, nameAt);
    leftover += found.cFileName;
    if (::DeleteFileW(leftover.c_str())) fault::NoteStep("reclaim");
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

// True when nothing stands at the path, or a file that may be replaced.
// Otherwise errno says why, as on POSIX: EISDIR for a directory, EINVAL for a
// device, EACCES for a read-only file, EMLINK for one with several hard links.
bool MayReplace(const WidePath& path) {
  const HANDLE handle = ::CreateFileW(path.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // A file that another process holds just now is still a file: the
    // replace itself waits for it.
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_SHARING_VIOLATION) {
      return true;
    }
    // Nothing that opens as a file on disk (a console without one gives an
    // invalid handle).
    errno = error == ERROR_ACCESS_DENIED ? EACCES : EINVAL;
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  int refusal = 0;
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info)) {
    refusal = EINVAL;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    refusal = EISDIR;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    refusal = EACCES;
  } else if (info.nNumberOfLinks > 1) {
    refusal = EMLINK;
  }
  ::CloseHandle(handle);
  if (refusal != 0) errno = refusal;
  return refusal == 0;
}

}  // namespace

struct FileReader::State {
  std::FILE* file = nullptr;
};

FileReader::FileReader(const WideChar* path) : state_(MakeWorking<State>()) {
  const WidePath resolved = win32::ResolvePath(path);
  if (!resolved.empty()) state_->file = OpenShared(resolved);
}

FileReader::~FileReader() {
  if (state_->file != nullptr) std::fclose(state_->file);
}

bool FileReader::IsOpen() const { return state_->file != nullptr; }

bool FileReader::TellSize(std::uint64_t& size) {
  std::FILE* file = state_->file;
  if (::_fseeki64(file, 0, SEEK_END) != 0) return false;
  const __int64 end = ::_ftelli64(file);
  if (end < 0 || ::_fseeki64(file, 0, SEEK_SET) != 0) return false;
  size = static_cast<std::uint64_t>(end);
  return true;
}

bool FileReader::ReadAll(void* buffer, std::size_t bytes) {
  return std::fread(buffer, 1, bytes, state_->file) == bytes;
}

struct FileReplacer::State {
  WidePath target;
  WidePath fresh;
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool replaced = false;
};

FileReplacer::FileReplacer(const WideChar* path) : state_(MakeWorking<State>()) {
  State& s = *state_;
  s.target = win32::ResolvePath(path);
  if (s.target.empty() || !MayReplace(s.target)) return;
  ReclaimLeftovers(s.target);
  for (int attempt = 0; attempt < 100 && s.handle == INVALID_HANDLE_VALUE; ++attempt) {
    wchar_t suffix[48];
    ::_snwprintf(suffix, 48, L".new-%lu-%u", ::GetCurrentProcessId(), replacementCounter++);
    suffix[47] = 0;
    s.fresh = s.target;
    s.fresh += suffix;
    s.handle = ::CreateFileW(s.fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (s.handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (s.handle == INVALID_HANDLE_VALUE) {
    errno = ErrnoOf(::GetLastError());
    s.fresh.clear();
  } else {
    fault::NoteStep("create");
  }
}

FileReplacer::~FileReplacer() {
  State& s = *state_;
  if (s.handle != INVALID_HANDLE_VALUE) ::CloseHandle(s.handle);
  if (!s.replaced && !s.fresh.empty() && ::DeleteFileW(s.fresh.c_str())) fault::NoteStep("unlink");
}

bool FileReplacer::IsOpen() const { return state_->handle != INVALID_HANDLE_VALUE; }

bool FileReplacer::Write(const void* data, std::size_t bytes) {
  if (fault::WriteFails()) return false;
  const char* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const DWORD chunk = bytes > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes);
    DWORD written = 0;
    if (!::WriteFile(state_->handle, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    bytes -= written;
  }
  fault::NoteStep("write");
  return true;
}

FileReplacer::CommitResult FileReplacer::Commit() {
  State& s = *state_;
  const bool flushed = ::FlushFileBuffers(s.handle) != 0 && !fault::SyncFails();
  const bool closed = ::CloseHandle(s.handle) != 0;
  s.handle = INVALID_HANDLE_VALUE;
  if (!flushed || !closed) return CommitResult::kWriteFailed;
  fault::NoteStep("flush");
  if (fault::ReplaceFails() || !ReplaceWithRetries(s.fresh, s.target)) {
    return CommitResult::kReplaceFailed;
  }
  s.replaced = true;
  fault::NoteStep("rename");  // written through: the folder's entry is on disk too
  return CommitResult::kDone;
}

}  // namespace cvcdb::platform
