// The tool's exit codes, as grep and diff use them, and the error that ends
// a command with one of them.
#ifndef CVCDB_TOOL_COMMAND_ERROR_H
#define CVCDB_TOOL_COMMAND_ERROR_H

#include <stdexcept>
#include <string>

namespace cvcdb::tool {

inline constexpr int kExitOk = 0;       // done, or found
inline constexpr int kExitNo = 1;       // the answer is no: not installed, different, malformed
inline constexpr int kExitTrouble = 2;  // wrong usage, or a file that cannot be read or written

// Ends a command with one line on stderr and an exit code.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& message, int code = kExitTrouble)
      : std::runtime_error(message), exitCode(code) {}
  int exitCode;
};

// The one sentence of a command that ran out of memory, whatever allocation
// failed: a load or merge cut short, a save, or any other.
inline constexpr const char kOutOfMemorySentence[] =
    "ran out of memory, so the command stopped; nothing was written";

class OutOfMemoryError : public CommandError {
 public:
  OutOfMemoryError() : CommandError(kOutOfMemorySentence) {}
};

inline OutOfMemoryError OutOfMemory() { return OutOfMemoryError(); }

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_COMMAND_ERROR_H
