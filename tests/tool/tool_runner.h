// Runs the built tool as a user does, in the fixture's temporary folder.
#ifndef CVCDB_TESTS_TOOL_RUNNER_H
#define CVCDB_TESTS_TOOL_RUNNER_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace cvcdb::test {

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

struct RunOptions {
  bool asNobody = false;    // as the unprivileged user 65534 when the tests run as root
  std::string shellBefore;  // shell commands run first, in the same shell (ulimit, trap)
  std::string input;        // a file for standard input
  std::string output;       // where standard output goes instead of being captured; "&-" closes it
};

std::string ShellQuote(const std::string& arg);
#if defined(_WIN32)
// The tool, beside the tests.
std::filesystem::path ToolPath();
#endif
#if !defined(_WIN32)
// The shell words that run the tool: as the unprivileged user 65534 when
// asked and the tests run as root, from a copy that this user may reach.
std::string ToolCommand(bool asNobody);

// In a forked child: replaces it with the tool and `args`, ended by SIGALRM
// after `seconds` should it hang. Exits 127 when the tool cannot be run.
[[noreturn]] void ExecTool(const std::vector<std::string>& args, unsigned seconds);
#endif
std::string Slurp(const std::filesystem::path& file);

// What a test that needs a part of POSIX (fork, signals, setpriv, FIFOs,
// symbolic links, a shell) says when it skips on Windows.
#define CVCDB_WINDOWS_LACKS(what) GTEST_SKIP() << "needs " what ", which Windows lacks"

class ToolTest : public DeviceTest {
 protected:
  Outcome Run(const std::vector<std::string>& args, const RunOptions& options = {});

#if !defined(_WIN32)
  // Runs with standard output a pipe whose reading end is already closed,
  // and SIGPIPE ignored, so that every write fails.
  Outcome RunIntoClosedPipe(const std::vector<std::string>& args);
#endif

  // A failure: the exit code, and exactly one line on stderr that mentions
  // `mention`.
  void ExpectFailure(const std::vector<std::string>& args, int code, const std::string& mention,
                     const RunOptions& options = {});

  void Write(const std::string& name, const std::string& text);
  // Saves a tree given in the text form to `name` below the folder.
  void Store(const std::string& name, const std::string& tree);
  // The device database, saved and described in the text form.
  void StoreDevice(const std::string& tree);
  std::string DeviceTree();
  std::string TreeOf(const std::string& name);

  const std::string examples_ = CVCDB_EXAMPLES_DIR;
};

}  // namespace cvcdb::test

#endif  // CVCDB_TESTS_TOOL_RUNNER_H
