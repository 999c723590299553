/*
 * Writes text to stdout through stdio and keeps the first failure in process-wide state, so
 * FinishOutput has to come last: buffered text may fail only at its flush.
 */
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <iostream>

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
