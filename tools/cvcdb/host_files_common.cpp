// The parts of the host layer that std::filesystem and the C library give
// alike on every host.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command_error.h"
#include "host_files.h"
#include "unicode.h"

namespace cvcdb::tool {

namespace fs = std::filesystem;

std::string SystemReason(int error) {
  // An errno of 0 would read as "Success" or the like in the middle of an error message.
  return error != 0 ? std::strerror(error) : "no reason given";
}

fs::path LockedFolder(const fs::path& file) {
  // Links are followed first, so that a link and its target in another folder lead to the same
  // lock.
  const fs::path target = FinalTarget(file);
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

std::string Seconds(std::chrono::milliseconds wait) {
  const auto count = wait.count();
  std::string text = std::to_string(count / 1000);
  if (count % 1000 != 0) {
    // Adding 1000 keeps the leading zeros: 50 ms gives "1050", then "050", then "05", so 2050 ms
    // reads "2.05 seconds". The remainder is not 0 here, so trimming zeros stops at a digit.
    std::string fraction = std::to_string(1000 + count % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + (count == 1000 ? " second" : " seconds");
}

void WriteBytes(const std::string& file, const std::vector<std::uint8_t>& bytes) {
#if defined(_WIN32)
  std::FILE* out = file == "-" ? stdout : ::_wfopen(HostPath(file).c_str(), L"wb");
#else
  std::FILE* out = file == "-" ? stdout : std::fopen(HostPath(file).c_str(), "wb");
#endif
  if (out == nullptr) {
    throw CommandError(ShowName(file) + ": cannot be written: " + SystemReason(errno));
  }
  // An empty vector may hold no buffer at all, and fwrite takes none.
  const bool written =
      bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // Saved before fclose, which may overwrite the reason of a failed write.
  const int reason = errno;
  // Buffered bytes may reach the disk only at the close, so a full disk can show first here. The
  // file is closed after a failed write too, but then the write's own reason is the one reported.
  // Standard output stays open.
  if (out != stdout && std::fclose(out) != 0 && written) {
    throw CommandError(ShowName(file) + ": cannot be written: " + SystemReason(errno));
  }
  if (!written) {
    throw CommandError(ShowName(file) + ": cannot be written: " + SystemReason(reason));
  }
}

}  // namespace cvcdb::tool
