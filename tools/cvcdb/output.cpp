#include "output.h"

#include <cerrno>
#include <cstdio>
#include <iostream>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "command_error.h"
#include "host_files.h"
#include "json_text.h"

namespace cvcdb::tool {
namespace {

bool failed = false;
int reason = 0;  // the errno of the first write that failed

void Failed() {
  if (failed) return;
  failed = true;
  reason = errno;
}

}  // namespace

void Print(std::string_view text) {
  if (failed || text.empty()) return;
  // Cleared so that a value left by an earlier call is not reported as this write's reason.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) Failed();
}

void PrintRecord(std::string_view record) {
  if (failed || record.empty()) return;
  errno = 0;
  if (std::fflush(stdout) != 0) return Failed();
  while (!record.empty()) {
#if defined(_WIN32)
    const int wrote = ::_write(1, record.data(), static_cast<unsigned>(record.size()));
#else
    const ssize_t wrote = ::write(STDOUT_FILENO, record.data(), record.size());
#endif
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return Failed();
    record.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

void PrintLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    Print(line);
    Print("\n");
  }
}

void PrintJson(const nlohmann::ordered_json& json) {
  Print(WriteJsonText(json, 2));
  Print("\n");
}

int FinishOutput(int code) {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) Failed();
  if (!failed) return code;
  std::cerr << "cvcdb: standard output could not be written: " << SystemReason(reason) << "\n";
  return kExitTrouble;
}

}  // namespace cvcdb::tool
