// What loads and saves do with what stands at the path on a POSIX host:
// links, special files, permission bits, long names, and saves ended by a
// signal. Rows that need another user run in a child that drops to nobody
// (65534) when the tests run as root; rows that need root are skipped
// otherwise. Anything that could block runs in a child that an alarm ends.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <random>
#include <thread>

#include "test_support.h"

namespace cvcdb {
namespace {

namespace fs = std::filesystem;
using test::BuildTree;

constexpr uid_t kNobody = 65534;

bool IsRoot() { return ::geteuid() == 0; }

struct Outcome {
  bool finished;  // false: the child hung and the alarm ended it
  int result;
  int messages;
};

void CountMessage(const WideChar*, const WideChar*, void* context) {
  ++*static_cast<int*>(context);
}

// Runs `call` in a child, as nobody when asked and possible, ended after five
// seconds. The child's exit status carries the call's result (0 to 9) and
// the number of error boxes it showed.
Outcome InChild(bool asNobody, const std::function<int()>& call) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(5);
    if (asNobody && IsRoot() &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(99);
    }
    int messages = 0;
    CvcdbSetErrorBoxSink(&CountMessage, &messages);
    const int result = call();
    ::_exit(result * 10 + messages);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return {false, -1, -1};
  return {true, WEXITSTATUS(status) / 10, WEXITSTATUS(status) % 10};
}

class PathKindsTest : public test::DeviceTest {
 public:
  void SetUp() override {
    DeviceTest::SetUp();
    CVCDB_SKIP_ON_WASM("child processes, special files and hard links");
    dir_ = root_ / "d";
    fs::create_directory(dir_);
    fs::permissions(dir_, fs::perms::all);
    if (IsRoot()) {
      ASSERT_EQ(::chown(dir_.c_str(), kNobody, kNobody), 0);
    }
    Config* tree = BuildTree("old{(1 [x] [])}");
    ASSERT_EQ(Save(root_ / "old.cvc", tree), 1);
    FreeDatabase(tree);
    oldBytes_ = test::ReadBytes(root_ / "old.cvc");
    fs::remove(root_ / "old.cvc");
    next_ = BuildTree("new{(2 [y] [])}");
  }
  void TearDown() override {
    FreeDatabase(next_);
    if (!dir_.empty()) fs::permissions(dir_, fs::perms::all);
    DeviceTest::TearDown();
  }

  fs::path PutOld(const std::string& name) const {
    test::WriteBytes(dir_ / name, oldBytes_);
    return dir_ / name;
  }
  bool HoldsOld(const fs::path& file) const { return test::ReadBytes(file) == oldBytes_; }
  bool HoldsNew(const fs::path& file) {
    Config* loaded = Load(file);
    const bool isNew = test::Describe(loaded) == "new{(0x2 [y] [])}";
    FreeDatabase(loaded);
    return isNew;
  }
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fs::path dir_;
  std::vector<std::uint8_t> oldBytes_;
  Config* next_ = nullptr;
};

struct LoadRow {
  const char* kind;
  bool needsRoot;
  std::function<fs::path(PathKindsTest&, const fs::path&)> make;
  bool loads;
};

TEST_F(PathKindsTest, LoadTakesRegularFilesOnly) {
  const std::string longName = std::string(NAME_MAX - 4, 'x') + ".cvc";
  const LoadRow rows[] = {
      {"regular file", false, [](PathKindsTest& t, const fs::path&) { return t.PutOld("a"); },
       true},
      {"symbolic link", false,
       [](PathKindsTest& t, const fs::path& d) {
         t.PutOld("real");
         fs::create_symlink("real", d / "link");
         return d / "link";
       },
       true},
      {"dangling symbolic link", false,
       [](PathKindsTest&, const fs::path& d) {
         fs::create_symlink("missing", d / "link");
         return d / "link";
       },
       false},
      {"hard link", false,
       [](PathKindsTest& t, const fs::path& d) {
         fs::create_hard_link(t.PutOld("a"), d / "b");
         return d / "b";
       },
       true},
      {"directory", false,
       [](PathKindsTest&, const fs::path& d) {
         fs::create_directory(d / "sub");
         return d / "sub";
       },
       false},
      {"FIFO", false,
       [](PathKindsTest&, const fs::path& d) {
         EXPECT_EQ(::mkfifo((d / "fifo").c_str(), 0666), 0);
         return d / "fifo";
       },
       false},
      {"character device", true,
       [](PathKindsTest&, const fs::path& d) {
         EXPECT_EQ(::mknod((d / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         return d / "null";
       },
       false},
      {"read-only file", false,
       [](PathKindsTest& t, const fs::path&) {
         const auto file = t.PutOld("ro");
         fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
         return file;
       },
       true},
      {"name of the longest length", false,
       [&](PathKindsTest& t, const fs::path&) { return t.PutOld(longName); }, true},
  };
  for (const LoadRow& row : rows) {
    if (row.needsRoot && !IsRoot()) continue;
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    const fs::path path = row.make(*this, dir_);
    const Outcome o = InChild(false, [&] {
      Config* loaded = Load(path);
      const int loadedOne = loaded != nullptr ? 1 : 0;
      FreeDatabase(loaded);
      return loadedOne;
    });
    EXPECT_TRUE(o.finished) << row.kind << ": the load hung";
    EXPECT_EQ(o.result, row.loads ? 1 : 0) << row.kind;
    EXPECT_EQ(o.messages, 0) << row.kind;
  }
}

struct SaveRow {
  const char* kind;
  bool needsRoot;
  bool asNobody;
  std::function<fs::path(PathKindsTest&, const fs::path&)> make;
  int result;
  std::function<void(PathKindsTest&, const fs::path&, const char*)> check;
};

TEST_F(PathKindsTest, SaveReplacesOnlyAFileItMayAndKeepsWhatStandsThere) {
  const std::string longName = std::string(NAME_MAX - 4, 'x') + ".cvc";
  const auto holdsOld = [](PathKindsTest& t, const fs::path& d, const char* kind) {
    EXPECT_TRUE(t.HoldsOld(d / "db")) << kind;
    EXPECT_EQ(t.Entries(), 1u) << kind;
  };
  const auto ownedByNobody = [](PathKindsTest& t, const fs::path& d) {
    const auto file = t.PutOld("db");
    if (IsRoot()) {
      EXPECT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    }
    return d / "db";
  };
  const SaveRow rows[] = {
      {"regular file", false, false,
       [](PathKindsTest& t, const fs::path&) { return t.PutOld("db"); }, 1,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(t.HoldsNew(d / "db")) << kind;
         EXPECT_EQ(t.Entries(), 1u) << kind;
       }},
      {"symbolic link", false, false,
       [](PathKindsTest& t, const fs::path& d) {
         t.PutOld("real");
         fs::create_symlink("real", d / "link");
         return d / "link";
       },
       1,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(fs::is_symlink(d / "link")) << kind;
         EXPECT_TRUE(t.HoldsNew(d / "real")) << kind;
         EXPECT_EQ(t.Entries(), 2u) << kind;
       }},
      {"dangling symbolic link", false, false,
       [](PathKindsTest&, const fs::path& d) {
         fs::create_symlink("missing", d / "link");
         return d / "link";
       },
       1,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(fs::is_symlink(d / "link")) << kind;
         EXPECT_TRUE(t.HoldsNew(d / "missing")) << kind;
         EXPECT_EQ(t.Entries(), 2u) << kind;
       }},
      {"hard link", false, false,
       [](PathKindsTest& t, const fs::path& d) {
         fs::create_hard_link(t.PutOld("db"), d / "other");
         return d / "db";
       },
       0,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(t.HoldsOld(d / "db") && t.HoldsOld(d / "other")) << kind;
         EXPECT_EQ(fs::hard_link_count(d / "db"), 2u) << kind;
         EXPECT_EQ(t.Entries(), 2u) << kind;
       }},
      {"directory", false, false,
       [](PathKindsTest&, const fs::path& d) {
         fs::create_directory(d / "db");
         return d / "db";
       },
       0,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(fs::is_directory(d / "db")) << kind;
         EXPECT_EQ(t.Entries(), 1u) << kind;
       }},
      {"FIFO", false, false,
       [](PathKindsTest&, const fs::path& d) {
         EXPECT_EQ(::mkfifo((d / "db").c_str(), 0666), 0);
         return d / "db";
       },
       0,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(fs::is_fifo(d / "db")) << kind;
         EXPECT_EQ(t.Entries(), 1u) << kind;
       }},
      {"character device", true, false,
       [](PathKindsTest&, const fs::path& d) {
         EXPECT_EQ(::mknod((d / "db").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         return d / "db";
       },
       0,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(fs::is_character_file(d / "db")) << kind;
         EXPECT_EQ(t.Entries(), 1u) << kind;
       }},
      {"read-only file, saved by its owner", false, true,
       [=](PathKindsTest& t, const fs::path& d) {
         const auto file = ownedByNobody(t, d);
         fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
         return file;
       },
       0, holdsOld},
      {"read-only file, saved by root", true, false,
       [=](PathKindsTest& t, const fs::path& d) {
         const auto file = ownedByNobody(t, d);
         fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
         return file;
       },
       1,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(t.HoldsNew(d / "db")) << kind;
         EXPECT_EQ(fs::status(d / "db").permissions() & fs::perms::all,
                   fs::perms::owner_read | fs::perms::group_read)
             << kind;
       }},
      {"writable file in a read-only folder", false, true,
       [=](PathKindsTest& t, const fs::path& d) {
         const auto file = ownedByNobody(t, d);
         fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
         return file;
       },
       0, holdsOld},
      {"file of another owner", true, false, ownedByNobody, 1,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(t.HoldsNew(d / "db")) << kind;
         struct stat info;
         ASSERT_EQ(::stat((d / "db").c_str(), &info), 0);
         EXPECT_EQ(info.st_uid, kNobody) << kind;
         EXPECT_EQ(info.st_gid, kNobody) << kind;
       }},
      {"name of the longest length", false, false,
       [&](PathKindsTest& t, const fs::path&) { return t.PutOld(longName); }, 1,
       [&](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(t.HoldsNew(d / longName)) << kind;
         EXPECT_EQ(t.Entries(), 1u) << kind;
       }},
  };
  for (const SaveRow& row : rows) {
    if (row.needsRoot && !IsRoot()) continue;
    fs::permissions(dir_, fs::perms::all);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    fs::permissions(dir_, fs::perms::all);
    if (IsRoot()) {
      ASSERT_EQ(::chown(dir_.c_str(), kNobody, kNobody), 0);
    }
    const fs::path path = row.make(*this, dir_);
    const Outcome o = InChild(row.asNobody, [&] { return Save(path, next_); });
    fs::permissions(dir_, fs::perms::all);
    EXPECT_TRUE(o.finished) << row.kind << ": the save hung";
    EXPECT_EQ(o.result, row.result) << row.kind;
    EXPECT_EQ(o.messages, 0) << row.kind;
    row.check(*this, dir_, row.kind);
  }
}

// A large database saved over and over by a child that SIGTERM ends at
// random moments: the file is always one whole version, and no fresh file
// stays beside it.
TEST_F(PathKindsTest, SavesEndedBySignalsLeaveOneWholeFileAndNoLitter) {
  std::string text;
  for (int i = 0; i < 400; ++i) {
    if (i != 0) text += "; ";
    text += "5.2." + std::to_string(i) + "{(0x10 [" + std::string(200, 'r') + "] [])}";
  }
  Config* big = BuildTree(text);
  const fs::path file = dir_ / "db";
  ASSERT_EQ(Save(file, big), 1);
  std::mt19937 random(12345);
  for (int round = 0; round < 25; ++round) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (;;) Save(file, (random() & 1) != 0 ? big : next_);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Config* loaded = Load(file);
    EXPECT_NE(loaded, nullptr) << "round " << round;
    FreeDatabase(loaded);
    EXPECT_EQ(Entries(), 1u) << "round " << round << ": a fresh file stayed";
  }
  FreeDatabase(big);
}

}  // namespace
}  // namespace cvcdb
