// The parts of the host layer that std::filesystem and the C library give
// alike on every host.
#include <cstring>

#include "host_files.h"

namespace cvcdb::tool {

namespace fs = std::filesystem;

std::string SystemReason(int error) {
  return error != 0 ? std::strerror(error) : "no reason given";
}

fs::path FinalTarget(const fs::path& file) {
  fs::path path = file;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) return error ? file : path;
    const fs::path link = fs::read_symlink(path, error);
    if (error || link.empty()) return file;
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  return file;
}

fs::path LockedFolder(const fs::path& file) {
  const fs::path target = FinalTarget(file);
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

std::string Seconds(std::chrono::milliseconds wait) {
  const auto count = wait.count();
  std::string text = std::to_string(count / 1000);
  if (count % 1000 != 0) {
    std::string fraction = std::to_string(1000 + count % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + (count == 1000 ? " second" : " seconds");
}

}  // namespace cvcdb::tool
