// What the tool does to keep data: edits that run at once, the edit lock and
// its wait, symbolic links, a command whose output is its input, edits that
// change nothing, input that is empty or never ends, and scratch files that
// no way out leaves behind.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tool_runner.h"

namespace cvcdb::test {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
// Holds the edit lock of a folder, as another edit would: on Windows a
// LockFileEx lock on the lock file in the folder.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& folder)
      : handle_(::CreateFileW((folder / L"cvcdb.lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << folder;
    OVERLAPPED start = {};
    EXPECT_TRUE(::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &start)) << folder;
  }
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  void Release() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

struct Identity {
  DWORD volume;
  DWORD high;
  DWORD low;
  bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const fs::path& file) {
  const HANDLE handle =
      ::CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  EXPECT_TRUE(handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &info))
      << file;
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}
#else
// Holds the edit lock of a folder, as another edit would.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << folder;
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0) << folder;
  }
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return {info.st_dev, info.st_ino};
}
#endif

class SafetyTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    scratch_ = root_ / "scratch";
    fs::create_directory(scratch_);
  }

  // `configs` Configs of major version 5, each of three empty records of
  // 0x10, which `remove 0x10 5` takes away, and so the whole database.
  void StoreLarge(const std::string& name, int configs) {
    std::string text;
    for (int i = 0; i < configs; ++i) {
      if (i > 0) text += "; ";
      text += "5." + std::to_string(i) + "{(0x10 [] []) (0x10 [] []) (0x10 [] [])}";
    }
    Store(name, text);
  }

#if !defined(_WIN32)
  // A shell command line that runs the tool in the test's folder with a
  // private TMPDIR.
  std::string Command(const std::vector<std::string>& args) const {
    std::string line = "cd " + ShellQuote(root_.string()) +
                       " && TMPDIR=" + ShellQuote(scratch_.string()) + " timeout 60 " +
                       ShellQuote(CVCDB_TOOL_PATH);
    for (const auto& arg : args) line += " " + ShellQuote(arg);
    return line;
  }

  // Starts the tool in the test's folder with a private TMPDIR, standard
  // input from `input` and both outputs to `output`; every signal that it
  // handles at its default, as from a shell. An alarm ends a run that hangs.
  pid_t Start(const std::vector<std::string>& args, const char* input, const char* output) const {
    const pid_t child = ::fork();
    if (child != 0) return child;
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(s, SIG_DFL);
    ::setenv("TMPDIR", scratch_.c_str(), 1);
    if (::chdir(root_.c_str()) != 0) ::_exit(127);
    const int in = ::open(input, O_RDONLY);
    const int out = ::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ExecTool(args, 60);
  }

  // Watches `condition` while `child` runs and stops the child (SIGSTOP)
  // as soon as it holds. False, with the child's end in `status`, when the
  // child ended first.
  template <class Condition>
  static bool StopOnceTrue(pid_t child, Condition condition, int& status) {
    while (!condition()) {
      if (::waitpid(child, &status, WNOHANG) == child) return false;
    }
    ::kill(child, SIGSTOP);
    ::waitpid(child, &status, WUNTRACED);
    return WIFSTOPPED(status);
  }

#endif

  bool ScratchIsEmpty() const { return fs::is_empty(scratch_); }

  fs::path scratch_;
};

// A remove that empties a large database and an import that replaces it,
// run at once, in whichever order they come: the import's database is what
// remains (the remove deletes only the file it read).
TEST_F(SafetyTest, ARemoveAndAnImportAtOnceKeepTheImport) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("a shell that runs the two at once");
#else
  Write("new.json", R"({"configs": [{"name": "6.0", "records": [{"appId": "0x60"}]}]})");
  for (int round = 0; round < 3; ++round) {
    StoreLarge("db.cvc", 40000);
    const std::string script = Command({"remove", "0x10", "5", "--into", "db.cvc"}) +
                               " > remove.log 2>&1 & " +
                               Command({"import", "new.json", "-o", "db.cvc"}) +
                               " > import.log 2>&1; echo $? > import.code; wait";
    ASSERT_EQ(std::system(("sh -c " + ShellQuote(script)).c_str()), 0);
    EXPECT_EQ(Slurp(root_ / "import.code"), "0\n") << Slurp(root_ / "import.log");
    EXPECT_EQ(TreeOf("db.cvc"), "6.0{(0x60 [] [])}")
        << round << ": " << Slurp(root_ / "remove.log");
  }
#endif
}

// A merge into a large database and an import that replaces it, at once:
// the import's Config is never lost under the merge's older tree.
TEST_F(SafetyTest, AMergeAndAnImportAtOnceKeepTheImport) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("a shell that runs the two at once");
#else
  Write("new.json", R"({"configs": [{"name": "6.0", "records": [{"appId": "0x60"}]}]})");
  Store("update.cvc", "7.0{(0x70 [] [])}");
  for (int round = 0; round < 3; ++round) {
    StoreLarge("db.cvc", 40000);
    const std::string script = "{ " + Command({"merge", "update.cvc", "--into", "db.cvc"}) +
                               " > merge.log 2>&1; echo $? > merge.code; } & " +
                               Command({"import", "new.json", "-o", "db.cvc"}) +
                               " > import.log 2>&1; echo $? > import.code; wait";
    ASSERT_EQ(std::system(("sh -c " + ShellQuote(script)).c_str()), 0);
    EXPECT_EQ(Slurp(root_ / "merge.code"), "0\n") << Slurp(root_ / "merge.log");
    EXPECT_EQ(Slurp(root_ / "import.code"), "0\n") << Slurp(root_ / "import.log");
    // Either the import came last, or the merge added its Config to it;
    // never is the merge's older tree written over the import.
    const std::string merged = TreeOf("db.cvc");
    EXPECT_TRUE(merged == "6.0{(0x60 [] [])}" || merged == "6.0{(0x60 [] [])}; 7.0{(0x70 [] [])}")
        << round << ": " << merged.substr(0, 200);
  }
#endif
}

// Every command that writes a database waits for another edit of its
// folder, and gives up with a message that names the folder; one that
// writes to standard output takes no lock.
TEST_F(SafetyTest, WritersWaitForTheLockAndGiveUpNamingTheFolder) {
  fs::create_directory(root_ / "held");
  Store("held/db.cvc", "5.1{(0x10 [] [])}");
  Store("update.cvc", "7.0{(0x70 [] [])}");
  Write("new.json", R"({"configs": [{"name": "6.0", "records": [{"appId": "0x60"}]}]})");
  const auto before = ReadBytes(root_ / "held/db.cvc");
  HeldLock lock(root_ / "held");
  const struct {
    std::vector<std::string> args;
    const char* mention;
  } kCases[] = {
      // The default wait, a few seconds, ends too.
      {{"import", "new.json", "-o", "held/db.cvc"},
       "held: another edit holds this folder's lock; gave up after waiting 5 seconds"},
      {{"merge", "update.cvc", "--into", "held/db.cvc", "--wait", "0"},
       "held: another edit holds this folder's lock (--wait"},
      {{"remove", "0x10", "5", "--into", "held/db.cvc", "--wait", "0"},
       "held: another edit holds this folder's lock (--wait"},
      {{"convert", "0x10", "0x11", "held/db.cvc", "--wait", "0"},
       "held: another edit holds this folder's lock (--wait"},
      {{"import", "new.json", "-o", "held/db.cvc", "--wait", "0.2"},
       "held: another edit holds this folder's lock; gave up after waiting 0.2 seconds"},
  };
  for (const auto& c : kCases) {
    ExpectFailure(c.args, 2, c.mention);
    EXPECT_EQ(ReadBytes(root_ / "held/db.cvc"), before) << c.args[0];
  }
  // Standard output needs no lock, not even of the current folder.
  HeldLock here(root_);
  RunOptions out;
  out.output = (root_ / "out.cvc").string();
  EXPECT_EQ(Run({"import", "new.json", "-o", "-"}, out).code, 0);
  EXPECT_EQ(TreeOf("out.cvc"), "6.0{(0x60 [] [])}");
}

// An edit that waits gets the lock once the other edit lets it go.
TEST_F(SafetyTest, AWaitingEditGoesOnOnceTheLockIsFree) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("a shell that runs the edit in the background");
#else
  Store("db.cvc", "5.1{(0x10 [] [])}");
  Store("update.cvc", "7.0{(0x70 [] [])}");
  HeldLock lock(root_);
  const std::string script = Command({"merge", "update.cvc", "--into", "db.cvc", "--wait", "50"}) +
                             " > merge.log 2>&1; echo $? > merge.code";
  // The merge starts while the lock is held and ends once it is free.
  const std::string background =
      "sh -c " + ShellQuote(script) + " & echo $! > " + ShellQuote((root_ / "merge.pid").string());
  ASSERT_EQ(std::system(background.c_str()), 0);
  lock.Release();
  const std::string waitForIt =
      "while [ ! -s " + ShellQuote((root_ / "merge.code").string()) + " ]; do sleep 0.05; done";
  ASSERT_EQ(std::system(("timeout 60 sh -c " + ShellQuote(waitForIt)).c_str()), 0);
  EXPECT_EQ(Slurp(root_ / "merge.code"), "0\n") << Slurp(root_ / "merge.log");
  EXPECT_EQ(TreeOf("db.cvc"), "5.1{(0x10 [] [])}; 7.0{(0x70 [] [])}");
#endif
}

// A database reached through a symbolic link is the file that the link
// leads to, for every command; a link to nothing is an absent database.
TEST_F(SafetyTest, SymbolicLinksLeadToTheDatabaseAndALinkToNothingIsNone) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("symbolic links, which Windows gives only to the privileged");
#else
  fs::create_directories(root_ / "dev/windows");
  fs::create_directory(root_ / "store");
  Store("store/db.cvc", "5.1{(0x10 [] [])}");
  fs::create_symlink("../../store/db.cvc", root_ / "dev/windows/zrapps1.cvc");
  fs::create_symlink("store/db.cvc", root_ / "link.cvc");
  Store("update.cvc", "7.0{(0x70 [] [])}");

  // A remove that empties the device database deletes the file that the
  // link leads to, and says so.
  const Outcome removed = Run({"--root", "dev", "remove", "0x10", "5"});
  EXPECT_EQ(removed.code, 0) << removed.err;
  EXPECT_NE(
      removed.out.find("so " + (root_ / "dev/windows/../../store/db.cvc").string() + " (which " +
                       (root_ / "dev/windows/zrapps1.cvc").string() + " leads to) was deleted"),
      std::string::npos)
      << removed.out;
  EXPECT_FALSE(fs::exists(root_ / "store/db.cvc"));
  EXPECT_TRUE(fs::is_symlink(root_ / "dev/windows/zrapps1.cvc"));

  // Now both links lead to nothing: what reads says so, what merges makes
  // the file that they name.
  ExpectFailure({"show", "link.cvc"}, 2, "link.cvc: no such file");
  ExpectFailure({"remove", "0x10", "5", "--into", "link.cvc"}, 2, "link.cvc: no such file");
  const Outcome merged = Run({"--root", "dev", "merge", "update.cvc"});
  EXPECT_EQ(merged.code, 0) << merged.err;
  EXPECT_EQ(TreeOf("store/db.cvc"), "7.0{(0x70 [] [])}");
  EXPECT_TRUE(fs::is_symlink(root_ / "dev/windows/zrapps1.cvc"));

  const struct {
    std::vector<std::string> args;
    const char* tree;  // of store/db.cvc afterwards
  } kCases[] = {
      {{"convert", "0x70", "0x71", "link.cvc"}, "7.0{(0x71 [] [])}"},
      {{"remove", "0x71", "7", "--into", "link.cvc"}, "(does not load)"},
      {{"merge", "update.cvc", "--into", "link.cvc"}, "7.0{(0x70 [] [])}"},
  };
  for (const auto& c : kCases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.code, 0) << c.args[0] << ": " << o.err;
    EXPECT_EQ(TreeOf("store/db.cvc"), c.tree) << c.args[0];
    EXPECT_TRUE(fs::is_symlink(root_ / "link.cvc")) << c.args[0];
  }
  ASSERT_EQ(Run({"import", examples_ + "/update.json", "-o", "link.cvc"}).code, 0);
  EXPECT_TRUE(fs::is_regular_file(root_ / "store/db.cvc"));
  EXPECT_TRUE(fs::is_symlink(root_ / "link.cvc"));
#endif
}

#if !defined(_WIN32)
// Whether `pid` holds an flock, as /proc/locks lists them ("1: FLOCK
// ADVISORY WRITE pid ..."; a waiter's line has "->" before FLOCK).
bool HoldsAnFlock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string number, kind, mode, access, holder;
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    fields >> number >> kind >> mode >> access >> holder;
    if (kind == "FLOCK" && holder == std::to_string(pid)) return true;
  }
  return false;
}
#endif

// A program that takes no lock replaces the database while a remove that
// empties it works: the remove deletes only the file that it read, so the
// new one stays.
TEST_F(SafetyTest, ARemoveDeletesOnlyTheFileThatItRead) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("SIGSTOP and /proc/locks to stop the remove while it holds the lock");
#else
  Store("new.cvc", "6.0{(0x60 [] [])}");
  bool caught = false;
  for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
    StoreLarge("db.cvc", 40000);
    fs::copy_file(root_ / "new.cvc", root_ / "replacement.cvc",
                  fs::copy_options::overwrite_existing);
    const std::string log = (root_ / "remove.log").string();
    const pid_t child =
        Start({"remove", "0x10", "5", "--into", "db.cvc"}, "/dev/null", log.c_str());
    int status = 0;
    // Stopped once it holds the lock, before it could delete anything.
    if (StopOnceTrue(
            child, [&] { return HoldsAnFlock(child); }, status)) {
      caught = fs::exists(root_ / "db.cvc");
      if (caught) fs::rename(root_ / "replacement.cvc", root_ / "db.cvc");
      ::kill(child, SIGCONT);
      ::waitpid(child, &status, 0);
    }
    if (!caught) continue;
    EXPECT_EQ(TreeOf("db.cvc"), "6.0{(0x60 [] [])}") << Slurp(log);
    // It read the old file and refused, or read the new one and found
    // nothing to remove.
    const std::string said = Slurp(log);
    EXPECT_TRUE((WEXITSTATUS(status) == 2 &&
                 said == "cvcdb: db.cvc: not deleted: another program replaced the file after it "
                         "was read\n") ||
                (WEXITSTATUS(status) == 1 && said.find("nothing was written") != std::string::npos))
        << WEXITSTATUS(status) << ": " << said;
  }
  EXPECT_TRUE(caught) << "never stopped while it held the lock";
#endif
}

// A remove that empties a database deletes nothing that it cannot delete
// whole: a file of several hard links keeps every name and its content.
TEST_F(SafetyTest, ARemoveDeletesNoFileOfSeveralNames) {
  Store("db.cvc", "5.1{(0x10 [] [])}");
  fs::create_hard_link(root_ / "db.cvc", root_ / "twin.cvc");
  for (const char* name : {"db.cvc", "twin.cvc"}) {
    ExpectFailure({"remove", "0x10", "5", "--into", name}, 2,
                  std::string(name) + ": not deleted: it has 2 hard links");
    EXPECT_EQ(TreeOf("db.cvc"), "5.1{(0x10 [] [])}") << name;
    EXPECT_EQ(TreeOf("twin.cvc"), "5.1{(0x10 [] [])}") << name;
  }
}

// A command whose output is its input refuses and writes nothing; a merge
// of a database into itself changes nothing.
TEST_F(SafetyTest, ACommandNeverOverwritesItsOwnInput) {
  Write("db.json", Slurp(examples_ + "/device.json"));
#if defined(_WIN32)
  // Symbolic links are for the privileged: a copy stands in the rows of
  // links, which then are refusals of other inputs' names.
  const bool links = false;
#else
  const bool links = true;
  fs::create_symlink("db.json", root_ / "json-link");
#endif
  const std::string json = Slurp(root_ / "db.json");
  const struct {
    std::vector<std::string> args;
    const char* input;
    const char* mention;
  } kCases[] = {
      {{"import", "db.json", "-o", "db.json"}, "", "db.json: is also the JSON that is read"},
      {{"import", "json-link", "-o", "db.json"}, "", "db.json: is also the JSON that is read"},
      {{"import", "db.json", "-o", "json-link"}, "", "json-link: is also the JSON that is read"},
      {{"import", "-", "-o", "db.json"}, "db.json", "db.json: is also the JSON that is read"},
  };
  for (const auto& c : kCases) {
    if (!links && std::find(c.args.begin(), c.args.end(), "json-link") != c.args.end()) continue;
    RunOptions options;
    if (c.input[0] != 0) options.input = (root_ / c.input).string();
    ExpectFailure(c.args, 2, c.mention, options);
    EXPECT_EQ(Slurp(root_ / "db.json"), json) << c.args[1];
  }
  Store("db.cvc", "5.1{(0x10 [a] [])}; 5.2{(0x20 [] [])}");
  if (links) fs::create_symlink("db.cvc", root_ / "db-link");
  const Identity before = IdentityOf(root_ / "db.cvc");
  for (const char* incoming : {"db.cvc", "db-link"}) {
    if (!links && std::string(incoming) == "db-link") continue;
    const Outcome o = Run({"merge", incoming, "--into", "db.cvc"});
    EXPECT_EQ(o.code, 1) << incoming << ": " << o.err;
    EXPECT_NE(o.out.find("nothing was written"), std::string::npos) << o.out;
    EXPECT_EQ(IdentityOf(root_ / "db.cvc"), before) << incoming;
  }
}

// An edit that changes nothing writes nothing (the file keeps its inode
// and bytes), says so, and answers 1.
TEST_F(SafetyTest, EditsThatChangeNothingWriteNothing) {
  Store("db.cvc", "5.1{(0x10:0x1 [a,b] [c])}; 5.2{(0x20 [] []) (0x30 [x] [])}");
  Store("same-config.cvc", "5.2{(0x30 [x] []) (0x20 [] [])}");
  Store("same-record.cvc", "5.1{(0x10:0x1 [a,b] [c])}");
  Store("other-features.cvc", "5.1{(0x10:0x2 [a,b] [c])}");
  Store("other-list.cvc", "5.1{(0x10:0x1 [a] [c])}");
  Store("new-config.cvc", "5.3{(0x10 [] [])}");
  const struct {
    std::vector<std::string> args;
    int code;
  } kCases[] = {
      {{"merge", "same-config.cvc", "--into", "db.cvc"}, 1},
      {{"merge", "same-record.cvc", "--into", "db.cvc"}, 1},
      {{"convert", "0x10", "0x10", "db.cvc"}, 1},
      {{"convert", "0x99", "0x98", "db.cvc"}, 1},
      {{"remove", "0x30", "5", "--into", "db.cvc"}, 1},
      {{"merge", "other-features.cvc", "--into", "db.cvc"}, 0},
      {{"merge", "other-list.cvc", "--into", "db.cvc"}, 0},
      {{"merge", "new-config.cvc", "--into", "db.cvc"}, 0},
  };
  for (const auto& c : kCases) {
    Store("db.cvc", "5.1{(0x10:0x1 [a,b] [c])}; 5.2{(0x20 [] []) (0x30 [x] [])}");
    const Identity before = IdentityOf(root_ / "db.cvc");
    const auto bytes = ReadBytes(root_ / "db.cvc");
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.code, c.code) << c.args[1] << ": " << o.err;
    EXPECT_EQ(o.out.find("nothing was written") != std::string::npos, c.code == 1) << o.out;
    EXPECT_EQ(IdentityOf(root_ / "db.cvc") == before && ReadBytes(root_ / "db.cvc") == bytes,
              c.code == 1)
        << c.args[1];
  }
}

// Input that is not a regular file is refused at once, naming the file and
// the reason; empty standard input is trouble, and so is standard input
// named twice.
TEST_F(SafetyTest, InputThatCouldHangOrIsEmptyIsRefused) {
#if defined(_WIN32)
  // A device stands for the FIFO: a read of it would never end.
  const char* const kSpecial = "NUL";
#else
  ASSERT_EQ(::mkfifo((root_ / "fifo.json").c_str(), 0600), 0);
  const char* const kSpecial = "fifo.json";
#endif
  const std::string specialMention = std::string(kSpecial) + ": not a regular file";
  fs::create_directory(root_ / "folder.json");
  {
    std::ofstream huge(root_ / "huge.json", std::ios::binary);
    huge.seekp(std::streamoff{1} << 30);
    huge.put(' ');
  }
  Store("db.cvc", "5.1{(0x10 [] [])}");
  Write("empty", "");
  const auto before = ReadBytes(root_ / "db.cvc");
  const struct {
    std::vector<std::string> args;
    const char* input;
    const char* mention;
  } kCases[] = {
      {{"import", kSpecial, "-o", "new.cvc"}, "", specialMention.c_str()},
      {{"import", "folder.json", "-o", "new.cvc"}, "", "folder.json: is a directory"},
      {{"import", "huge.json", "-o", "new.cvc"},
       "",
       "huge.json: larger than the 1073741824 bytes that an import accepts"},
      {{"show", "-"}, "empty", "standard input is empty"},
      {{"export", "-"}, "empty", "standard input is empty"},
      {{"latest", "0x10", "-"}, "empty", "standard input is empty"},
      {{"rominfo", "0x10", "-"}, "empty", "standard input is empty"},
      {{"merge", "-", "--into", "db.cvc"}, "empty", "standard input is empty"},
      {{"diff", "-", "db.cvc"}, "empty", "standard input is empty"},
      {{"diff", "-", "-"}, "db.cvc", "standard input (\"-\") is named twice"},
      {{"inspect", "-", "-"}, "db.cvc", "standard input (\"-\") is named twice"},
      {{"inspect", "db.cvc", "-", "db.cvc", "-"}, "db.cvc", "standard input (\"-\") is named twice"},
  };
  for (const auto& c : kCases) {
    RunOptions options;
    if (c.input[0] != 0) options.input = (root_ / c.input).string();
    ExpectFailure(c.args, 2, c.mention, options);
  }
#if !defined(_WIN32)
  // A socket opens as no file at all (ENXIO), and is named for what it is.
  const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (root_ / "sock.cvc").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(server, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
  ExpectFailure({"show", "sock.cvc"}, 2,
                "sock.cvc: not a regular file (a device, FIFO or socket)", RunOptions{});
  ::close(server);
#endif
  EXPECT_FALSE(fs::exists(root_ / "new.cvc"));
  EXPECT_EQ(ReadBytes(root_ / "db.cvc"), before);
  fs::remove(root_ / "huge.json");
}

// A pipe that closes early leaves no scratch copy, whether SIGPIPE ends the
// tool or a write fails.
TEST_F(SafetyTest, AClosedPipeLeavesNoScratchCopy) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("a shell pipe and SIGPIPE");
#else
  StoreLarge("big.cvc", 20000);
  ASSERT_EQ(std::system((Command({"export", "big.cvc"}) + " > big.json").c_str()), 0);
  const struct {
    std::vector<std::string> args;
    const char* input;
  } kCases[] = {
      {{"show", "-"}, "big.cvc"},
      {{"export", "-"}, "big.cvc"},
      {{"import", "big.json", "-o", "-"}, "/dev/null"},
      {{"latest", "0x10", "-"}, "big.cvc"},
  };
  for (const auto& c : kCases) {
    for (const char* pipe : {"", "trap '' PIPE; "}) {
      const std::string line =
          "sh -c " + ShellQuote(std::string(pipe) + Command(c.args) + " < " + ShellQuote(c.input) +
                                " 2>/dev/null | head -c1 >/dev/null");
      std::system(line.c_str());
      EXPECT_TRUE(ScratchIsEmpty()) << c.args[0] << " " << pipe;
    }
  }
#endif
}

// A signal that ends the tool while a scratch copy stands leaves none
// behind, and still ends the tool by that signal.
TEST_F(SafetyTest, ASignalLeavesNoScratchCopy) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("POSIX signals and fork");
#else
  StoreLarge("big.cvc", 20000);
  ASSERT_EQ(std::system((Command({"export", "big.cvc"}) + " > big.json").c_str()), 0);
  const struct {
    std::vector<std::string> args;
    const char* input;
  } kCases[] = {
      // (show - loads standard input from memory: it has no scratch copy.)
      {{"latest", "0x10", "-"}, "big.cvc"},
      {{"latest", "0x10", "big.cvc"}, "/dev/null"},
      {{"import", "big.json", "-o", "-"}, "/dev/null"},
  };
  for (const auto& c : kCases) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
      // Stopped while its scratch folder stands, the tool is sent the
      // signal and continued. A run that ends before it could be stopped
      // there is made again.
      bool caught = false;
      for (int attempt = 0; attempt < 50 && !caught; ++attempt) {
        const pid_t child = Start(c.args, c.input, "/dev/null");
        int status = 0;
        if (StopOnceTrue(
                child, [&] { return !ScratchIsEmpty(); }, status)) {
          caught = !ScratchIsEmpty();
          if (caught) ::kill(child, signal);
          ::kill(child, SIGCONT);
          ::waitpid(child, &status, 0);
        }
        if (caught) {
          EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
              << c.args[0] << " " << c.args[1] << ": " << signal << ", status " << status;
        }
        EXPECT_TRUE(ScratchIsEmpty()) << c.args[0] << " " << c.args[1] << ": " << signal;
        fs::remove_all(scratch_);
        fs::create_directory(scratch_);
      }
      EXPECT_TRUE(caught) << c.args[0] << " " << c.args[1] << ": never stopped with a scratch copy";
    }
  }
#endif
}

// On a file system that gives a save no unnamed file, the library's fresh
// copy bears a name of its own in the scratch folder while it is written; a
// signal then takes it away with the rest. strace stands for such a file
// system: it refuses the unnamed file, and sends the signal once the copy
// is written.
TEST_F(SafetyTest, ASignalDuringTheSaveOfAScratchCopyLeavesNothing) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("POSIX signals and strace");
#else
  if (std::system("strace -qq -o /dev/null true > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot trace a process here";
  }
  Write("db.json", R"({"configs": [{"name": "5.1", "records": [{"appId": 16}]}]})");
  const auto traced = [&](const std::string& strace) {
    return "cd " + ShellQuote(root_.string()) + " && TMPDIR=" + ShellQuote(scratch_.string()) +
           " ASAN_OPTIONS=detect_leaks=0 timeout 60 strace -qq " + strace + " " +
           ShellQuote(CVCDB_TOOL_PATH) + " import db.json -o - > /dev/null 2>&1";
  };
  // Which of the tool's openat calls asks for the unnamed file.
  ASSERT_EQ(std::system(traced("-o opens.log -e trace=openat").c_str()), 0);
  int unnamed = 0;
  {
    std::ifstream log(root_ / "opens.log");
    for (std::string line; std::getline(log, line);) {
      if (line.rfind("openat(", 0) == 0) ++unnamed;
      if (line.find("O_TMPFILE") != std::string::npos) break;
    }
  }
  const std::string refuse =
      Slurp(root_ / "opens.log").find("O_TMPFILE") == std::string::npos
          ? std::string()  // the system gives none: the copy is named already
          : " -e inject=openat:error=EOPNOTSUPP:when=" + std::to_string(unnamed);
  for (const char* signal : {"SIGTERM", "SIGINT", "SIGHUP"}) {
    std::system(traced("-o save.log -e trace=openat,fsync" + refuse +
                       " -e inject=fsync:signal=" + signal + ":when=1")
                    .c_str());
    const std::string log = Slurp(root_ / "save.log");
    ASSERT_NE(log.find(std::string("killed by ") + signal), std::string::npos) << log;
    EXPECT_TRUE(ScratchIsEmpty()) << signal;
    fs::remove_all(scratch_);
    fs::create_directory(scratch_);
  }
#endif
}

// A query of a named file needs no scratch folder: it runs where TMPDIR
// cannot be written.
TEST_F(SafetyTest, QueriesOfANamedFileNeedNoScratchFolder) {
#if defined(_WIN32)
  // The tool's folder for temporary files is TMP's, which it inherits: one
  // that does not exist, and then the private one, which standard input's
  // scratch copy leaves empty.
  Store("db.cvc", "5.1{(0x10 [5.1 ROM] [])}");
  fs::remove(scratch_);
  wchar_t previous[MAX_PATH + 1] = L"";
  const DWORD hadTmp = ::GetEnvironmentVariableW(L"TMP", previous, MAX_PATH + 1);
  const std::wstring tmp = scratch_.native() + L"\\";
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TMP", tmp.c_str()));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"show", "db.cvc"},
                                               {"export", "db.cvc"},
                                               {"rominfo", "0x10", "db.cvc"},
                                               {"diff", "db.cvc", "db.cvc"}}) {
    const Outcome o = Run(args);
    EXPECT_EQ(o.code, 0) << args[0] << ": " << o.err;
  }
  const Outcome needsOne = Run({"latest", "0x10", "db.cvc"});
  EXPECT_EQ(needsOne.code, 2);
  EXPECT_NE(needsOne.err.find("cannot make a scratch folder"), std::string::npos) << needsOne.err;
  fs::create_directory(scratch_);
  RunOptions input;
  input.input = (root_ / "db.cvc").string();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"show", "-"},
                                               {"latest", "0x10", "-"},
                                               {"latest", "0x10", "db.cvc"}}) {
    const Outcome o = Run(args, input);
    EXPECT_EQ(o.code, 0) << args[0] << ": " << o.err;
    EXPECT_TRUE(ScratchIsEmpty()) << args[0] << " " << args[1];
  }
  ::SetEnvironmentVariableW(L"TMP", hadTmp != 0 && hadTmp <= MAX_PATH ? previous : nullptr);
#else
  Store("db.cvc", "5.1{(0x10 [5.1 ROM] [])}");
  fs::remove(scratch_);
  const struct {
    std::vector<std::string> args;
  } kCases[] = {
      {{"show", "db.cvc"}},
      {{"export", "db.cvc"}},
      {{"rominfo", "0x10", "db.cvc"}},
      {{"diff", "db.cvc", "db.cvc"}},
  };
  for (const auto& c : kCases) {
    const int code = std::system((Command(c.args) + " > /dev/null 2>&1").c_str());
    EXPECT_EQ(WEXITSTATUS(code), 0) << c.args[0];
  }
#endif
}

}  // namespace
}  // namespace cvcdb::test
