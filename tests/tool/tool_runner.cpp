/*
 * Starts the command-line tool as a separate process and turns what it leaves behind into an
 * Outcome that tests can check. Run sends the output streams to .out and .err in root_, waits for
 * the end with a 60-second limit, then reads both files back with Slurp and removes them, so runs
 * in one folder must follow each other. Windows passes handles to CreateProcessW, while POSIX
 * builds a shell command in which ShellQuote guards each argument. The remaining fixture methods
 * prepare databases and describe them as text, through the library instead of the tool.
 */
#include "tool_runner.h"

#if defined(_WIN32)
#include <windows.h>

#include "unicode.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace cvcdb::test {

// Nothing is special to the shell inside single quotes except the quote itself, which closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty argument
// becomes '' and so remains a word.
std::string ShellQuote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A file that cannot be opened reads as empty text, which is what a run relies on when its output
// was redirected and no .out exists.
std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

#if defined(_WIN32)

namespace {

// An argument in the tool's own form of a Windows name, so that a test can
// give a name that UTF-8 cannot carry.
std::wstring Wide(const std::string& bytes) { return cvcdb::tool::FromWtf8(bytes); }

// One argument as CommandLineToArgvW reads it back: quoted, with the
// backslashes before a quote doubled.
std::wstring QuoteArgument(const std::wstring& arg) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held back until the next character is known, since they are literal unless a
    // quote follows. For a\"b the count is 1, so 1 * 2 + 1 = 3 backslashes go before the quote.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// The handle can be inherited by a child, and the caller must close it. Failure gives
// INVALID_HANDLE_VALUE, not null. Writing empties an existing file.
HANDLE Inheritable(const std::filesystem::path& file, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(file.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::filesystem::path ToolPath() {
  wchar_t self[MAX_PATH];
  const DWORD units = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(std::wstring(self, units)).parent_path() / L"cvcdb.exe";
}

Outcome ToolTest::Run(const std::vector<std::string>& args, const RunOptions& options) {
  // Runs as another user and shell commands first are POSIX's; the tests
  // that need them skip on Windows before they get here.
  if (options.asNobody || !options.shellBefore.empty() || options.output == "&-") {
    ADD_FAILURE() << "a run that needs a POSIX shell or user";
    return {-1, "", ""};
  }
  const std::filesystem::path tool = ToolPath();
  // CreateProcessW may write into its command line, so this string is not const.
  std::wstring line = QuoteArgument(tool.native());
  for (const auto& arg : args) line += L" " + QuoteArgument(Wide(arg));
  const auto out = root_ / ".out";
  const auto err = root_ / ".err";
  // NUL gives an immediate end of input, so the tool never reads the input of the tests
  // themselves.
  const HANDLE input =
      Inheritable(options.input.empty() ? std::filesystem::path(L"NUL")
                                        : std::filesystem::path(Wide(options.input)),
                  false);
  const HANDLE output =
      Inheritable(options.output.empty() ? out : std::filesystem::path(Wide(options.output)), true);
  const HANDLE error = Inheritable(err, true);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  PROCESS_INFORMATION process{};
  // Stays -1 in the outcome when the process cannot be created.
  DWORD code = static_cast<DWORD>(-1);
  if (::CreateProcessW(tool.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, root_.c_str(),
                       &startup, &process)) {
    // No run may hang the suite.
    if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
      ::TerminateProcess(process.hProcess, 124);
      ::WaitForSingleObject(process.hProcess, INFINITE);
    }
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  for (const HANDLE h : {input, output, error}) {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  Outcome outcome{static_cast<int>(code), Slurp(out), Slurp(err)};
  std::error_code ignored;
  std::filesystem::remove(out, ignored);
  std::filesystem::remove(err, ignored);
  return outcome;
}

#else

namespace {

// A copy of the tool and its library in a folder of its own that every user
// may enter, for runs as another user: the build folder may lie where only
// its owner may go. Made once, removed when the tests end.
class ToolCopy {
 public:
  ToolCopy() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cvcdb-tool-XXXXXX").string();
    // mkdtemp replaces the X's in place. If it fails, folder_ stays empty and the destructor
    // removes nothing.
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    namespace fs = std::filesystem;
    const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    // mkdtemp makes the folder with mode 0700; this opens it to 0755.
    fs::permissions(folder_, open);
    const fs::path library = CVCDB_LIBRARY_PATH;
    fs::copy_file(CVCDB_TOOL_PATH, folder_ / "cvcdb");
    // The library keeps its file name, by which the loader looks for it in LD_LIBRARY_PATH.
    fs::copy_file(library, folder_ / library.filename());
    fs::permissions(folder_ / "cvcdb", open);
    fs::permissions(folder_ / library.filename(), open);
  }
  ~ToolCopy() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  ToolCopy(const ToolCopy&) = delete;
  ToolCopy& operator=(const ToolCopy&) = delete;

  // The shell words that run the copy.
  std::string Command() const {
    // These words follow setpriv, where a bare assignment would be taken for the program to run;
    // env makes it a setting.
    return "env LD_LIBRARY_PATH=" + ShellQuote(folder_.string()) + " " +
           ShellQuote((folder_ / "cvcdb").string());
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace

std::string ToolCommand(bool asNobody) {
  // Only root can switch user this way, so other users run the built tool as themselves.
  if (!asNobody || ::geteuid() != 0) return ShellQuote(CVCDB_TOOL_PATH);
  static const ToolCopy copy;
  return "setpriv --reuid=65534 --regid=65534 --clear-groups " + copy.Command();
}

// The pointers in argv borrow from args. The alarm outlives execv, so it also limits the tool.
void ExecTool(const std::vector<std::string>& args, unsigned seconds) {
  std::vector<char*> argv{const_cast<char*>(CVCDB_TOOL_PATH)};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::alarm(seconds);
  ::execv(CVCDB_TOOL_PATH, argv.data());
  ::_exit(127);
}

Outcome ToolTest::Run(const std::vector<std::string>& args, const RunOptions& options) {
  // Only a space follows shellBefore, so it must end in its own separator, such as a semicolon.
  std::string command = "cd " + ShellQuote(root_.string()) + " && " + options.shellBefore + " ";
  // No run may hang the suite.
  command += "timeout 60 " + ToolCommand(options.asNobody);
  for (const auto& arg : args) command += " " + ShellQuote(arg);
  const auto out = root_ / ".out";
  const auto err = root_ / ".err";
  // Redirections are resolved after the cd, so relative names start at root_. Without an input
  // file the tool inherits the tests' standard input.
  if (!options.input.empty()) command += " < " + ShellQuote(options.input);
  if (options.output == "&-") {
    command += " >&-";
  } else {
    command += " > " + ShellQuote(options.output.empty() ? out.string() : options.output);
  }
  command += " 2> " + ShellQuote(err.string());
  // The whole command is quoted once more because system's own shell strips one layer before the
  // inner sh parses the rest.
  const int status = std::system(("sh -c " + ShellQuote(command)).c_str());
  Outcome outcome{WEXITSTATUS(status), Slurp(out), Slurp(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return outcome;
}

Outcome ToolTest::RunIntoClosedPipe(const std::vector<std::string>& args) {
  int ends[2];
  if (::pipe(ends) != 0) return {-1, "", "no pipe"};
  ::close(ends[0]);
  const auto err = root_ / ".err";
  const pid_t child = ::fork();
  // The reading end was closed before the fork, so neither process holds one. Ignoring SIGPIPE
  // survives execv, which makes writes fail with EPIPE instead of ending the tool.
  if (child == 0) {
    ::signal(SIGPIPE, SIG_IGN);
    ::dup2(ends[1], STDOUT_FILENO);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(errFd, STDERR_FILENO);
    if (::chdir(root_.c_str()) != 0) ::_exit(127);
    ExecTool(args, 60);
  }
  ::close(ends[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // An end by signal, such as the alarm, gives -1.
  Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", Slurp(err)};
  std::filesystem::remove(err);
  return outcome;
}

#endif

void ToolTest::ExpectFailure(const std::vector<std::string>& args, int code,
                             const std::string& mention, const RunOptions& options) {
  const Outcome o = Run(args, options);
  std::string line;
  for (const auto& arg : args) line += arg + " ";
  EXPECT_EQ(o.code, code) << line << ": " << o.err;
  // Newlines are counted, so a message without its final newline fails too.
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << line << ": " << o.err;
  EXPECT_NE(o.err.find(mention), std::string::npos)
      << line << ": " << o.err << " lacks " << mention;
}

void ToolTest::Write(const std::string& name, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is written out before a
  // run can read it.
  std::ofstream(root_ / name, std::ios::binary) << text;
}

void ToolTest::Store(const std::string& name, const std::string& tree) {
  Config* configs = BuildTree(tree);
  // A failed ASSERT_EQ leaves only this function; the calling test goes on.
  ASSERT_EQ(Save(root_ / name, configs), 1);
  FreeDatabase(configs);
}

void ToolTest::StoreDevice(const std::string& tree) {
  MakeFolder("\\windows");
  Config* configs = BuildTree(tree);
  // The null name selects the device database, as in DeviceTree.
  ASSERT_EQ(SaveDatabase(nullptr, configs), 1);
  FreeDatabase(configs);
}

std::string ToolTest::DeviceTree() {
  Config* loaded = OpenDatabase(nullptr);
  const std::string text = Describe(loaded);
  FreeDatabase(loaded);
  return text;
}

std::string ToolTest::TreeOf(const std::string& name) {
  Config* loaded = Load(root_ / name);
  // A null result becomes a fixed text, so tests can compare it, for instance after a database was
  // deleted.
  const std::string text = loaded != nullptr ? Describe(loaded) : "(does not load)";
  FreeDatabase(loaded);
  return text;
}

}  // namespace cvcdb::test
