// What loads and saves do with what stands at the path on a POSIX host:
// links, special files, permission bits, long names, and saves ended by a
// signal. Rows that need another user run in a child that drops to nobody
// (65534) when the tests run as root; rows that need root are skipped
// otherwise. Anything that could block runs in a child that an alarm ends.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#if !defined(__EMSCRIPTEN__)
#include <sys/xattr.h>
#endif

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "test_support.h"

namespace cvcdb {
namespace {

namespace fs = std::filesystem;
using test::BuildTree;

constexpr uid_t kNobody = 65534;

// The effective user decides, since that is whose rights the file calls get. InChild asks before
// it drops to another user.
bool IsRoot() { return ::geteuid() == 0; }

// Who a child runs as: nobody, or a user with supplementary groups.
struct User {
  uid_t uid;
  gid_t gid;
  // Takes the place of the supplementary groups that the child inherits from root; an empty list
  // leaves it none.
  std::vector<gid_t> groups;
};
const User kAsNobody{kNobody, kNobody, {}};
// The owner and the member have different users and main groups and share just group 2000, so the
// member reaches the owner's file through that group alone. The ACL user shares no group with
// either.
const User kOwner{1000, 1000, {2000}};
const User kMember{1001, 1001, {2000}};
const User kAclUser{1002, 1002, {}};

// How the steps of a save end where the saver may read its folder.
constexpr const char* kFlushedFolder = "rename flush-folder ";

// What the parent makes of a Report. When the child sent none or did not exit by itself, finished
// is false and the numbers are -1, which matches no expected result.
struct Outcome {
  bool finished;  // false: the child hung and the alarm ended it
  int result;
  int messages;
  int error;          // errno after the call
  std::string steps;  // the file steps of its saves, each followed by a space
};

// The form in which an outcome crosses the pipe: plain bytes without pointers, because a
// std::string would point into the child's memory. With four-byte ints it has 412 bytes, below the
// 512 that POSIX lets a pipe take in one piece at the least, so one write and one read carry it
// whole.
struct Report {
  int result;
  int messages;
  int error;
  char steps[400];
};

void CountMessage(const WideChar*, const WideChar*, void* context) {
  ++*static_cast<int*>(context);
}

void RecordStep(const char* step, void* context) {
  auto* report = static_cast<Report*>(context);
  // Appends at the terminator, which the zeroed Report supplies for the first step. At most 399
  // characters are in use, so the size passed on is at least 1, and snprintf cuts what does not
  // fit and still terminates it.
  const std::size_t used = std::strlen(report->steps);
  std::snprintf(report->steps + used, sizeof report->steps - used, "%s ", step);
}

// Runs `call` in a child, as `user` when given and the tests run as root,
// ended after five seconds. The child reports the call's result, the error
// boxes it showed, errno and the file steps through a pipe.
Outcome InChild(const User* user, const std::function<int()>& call) {
  int channel[2];
  if (::pipe(channel) != 0) return {false, -1, -1, -1, ""};
  const pid_t pid = ::fork();
  // The child leaves by _exit on every path, so that it neither goes on with the remaining tests
  // nor flushes output buffers and runs exit handlers that it copied from the parent.
  if (pid == 0) {
    ::close(channel[0]);
    ::alarm(5);
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. If a step fails the child ends without a report, so that a call never runs with more
    // rights than its row asks for.
    if (user != nullptr && IsRoot() &&
        (::setgroups(user->groups.size(), user->groups.data()) != 0 ||
         ::setgid(user->gid) != 0 || ::setuid(user->uid) != 0)) {
      ::_exit(99);
    }
    Report report{};
    CvcdbSetErrorBoxSink(&CountMessage, &report.messages);
    CvcdbOnFileStep(&RecordStep, &report);
    // Cleared right before the call and read right after it, so that the value can only come from
    // the call. A successful save has to leave it at 0 as well as a refused one its reason.
    errno = 0;
    report.result = call();
    report.error = errno;
    CvcdbOnFileStep(nullptr, nullptr);
    ::_exit(::write(channel[1], &report, sizeof report) == sizeof report ? 0 : 98);
  }
  ::close(channel[1]);
  Report report{};
  // This read also waits for the child. The parent has closed its own writing end, so when the
  // alarm or another signal ends the child, the last writer is gone and the read returns 0 instead
  // of blocking.
  const bool reported = ::read(channel[0], &report, sizeof report) == sizeof report;
  ::close(channel[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!reported || !WIFEXITED(status)) return {false, -1, -1, -1, ""};
  return {true, report.result, report.messages, report.error, report.steps};
}

// Whether the kernel refuses to follow a link that another user planted in a
// sticky folder that anyone may write (fs.protected_symlinks).
bool LinksAreProtected() {
  // Where the setting does not exist the stream fails, and the answer is false.
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int value = 0;
  return setting >> value && value != 0;
}

// A chain of `links` symbolic links in `folder` that ends at `end`; the path
// of its first link.
fs::path LinkChain(const fs::path& folder, int links, const std::string& end) {
  // Built from the end backwards, so that next is always the name made last. With 3 links: link3
  // leads to end, link2 to link3, link1 to link2, and the path of link1 is returned. The targets
  // are bare names, which the kernel resolves within the folder of the link.
  std::string next = end;
  for (int i = links; i >= 1; --i) {
    const std::string name = "link" + std::to_string(i);
    fs::create_symlink(next, folder / name);
    next = name;
  }
  return folder / next;
}

// A socket bound at `path`; it stays in the folder after the descriptor goes.
void MakeSocket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The comparison is strict to leave room for the terminator that strcpy writes. Socket addresses
  // hold far shorter paths than files may have, so a deep temporary folder would fail here.
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Extended attributes (none in WebAssembly, where these tests are skipped).
std::string Attribute(const fs::path& file, const char* name) {
#if defined(__EMSCRIPTEN__)
  static_cast<void>(file);
  static_cast<void>(name);
  return "(none)";
#else
  char value[256];
  // Reads the attribute of the path itself and does not follow a link. A missing attribute, an
  // error and a value above 256 bytes all give (none). The value has no terminator, hence the
  // explicit length.
  const ssize_t length = ::lgetxattr(file.c_str(), name, value, sizeof value);
  return length < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(length));
#endif
}

bool SetAttribute(const fs::path& file, const char* name, const std::string& value) {
#if defined(__EMSCRIPTEN__)
  static_cast<void>(file);
  static_cast<void>(name);
  static_cast<void>(value);
  return false;
#else
  // The flags of 0 create the attribute or replace one that is there. False also comes from a file
  // system without such attributes.
  return ::lsetxattr(file.c_str(), name, value.data(), value.size(), 0) == 0;
#endif
}

std::string AccessControlList(const fs::path& file) {
  // The header would name the file, its owner and its group. Without it the text holds just the
  // entries, so lists from before and after a save compare equal even when the save changed the
  // owner.
  const std::string command = "getfacl --omit-header --absolute-names '" + file.string() + "'";
  std::string text;
  if (FILE* out = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
    ::pclose(out);
  }
  return text;
}

// Each test works in the folder dir_ below the device root, with two known contents: oldBytes_ for
// what stands there beforehand and next_ for what a save puts there. The members are public
// because the rows' lambdas are no members and get the fixture as an argument.
class PathKindsTest : public test::DeviceTest {
 public:
  void SetUp() override {
    DeviceTest::SetUp();
    CVCDB_SKIP_ON_WASM("child processes, special files and hard links");
    dir_ = root_ / "d";
    fs::create_directory(dir_);
    // Sets the bits outright, whatever the umask took away. With the folder open to everyone and
    // owned by nobody, children of each user can create and rename files in it.
    fs::permissions(dir_, fs::perms::all);
    if (IsRoot()) {
      ASSERT_EQ(::chown(dir_.c_str(), kNobody, kNobody), 0);
    }
    // The old content is saved once outside dir_ and kept as bytes, so that PutOld can place it
    // without a save of its own and HoldsOld can compare it exactly.
    Config* tree = BuildTree("old{(1 [x] [])}");
    ASSERT_EQ(Save(root_ / "old.cvc", tree), 1);
    FreeDatabase(tree);
    oldBytes_ = test::ReadBytes(root_ / "old.cvc");
    fs::remove(root_ / "old.cvc");
    next_ = BuildTree("new{(2 [y] [])}");
  }
  void TearDown() override {
    FreeDatabase(next_);
    // A row may have taken the write bits off the folder, and without them a user other than root
    // could not delete what is in it. The path is empty when the set-up was skipped, and next_ is
    // then null.
    if (!dir_.empty()) fs::permissions(dir_, fs::perms::all);
    DeviceTest::TearDown();
  }

  fs::path PutOld(const std::string& name) const {
    test::WriteBytes(dir_ / name, oldBytes_);
    return dir_ / name;
  }
  // A link owned by nobody in a sticky folder that anyone may write, owned
  // by root, to a file of root's.
  fs::path PlantedLink(const fs::path& d) const {
    // The kernel's rule for such folders lets a link be followed when it belongs to the one who
    // follows it or to the folder's owner. Here root follows, the folder is root's and the link is
    // nobody's, so neither holds. The target starts with .. because it is resolved from the sticky
    // folder.
    PutOld("db");
    fs::create_directory(d / "sticky");
    EXPECT_EQ(::chown((d / "sticky").c_str(), 0, 0), 0);
    EXPECT_EQ(::chmod((d / "sticky").c_str(), 01777), 0);
    fs::create_symlink("../db", d / "sticky" / "link");
    // lchown changes the link itself; chown would follow it and give away db.
    EXPECT_EQ(::lchown((d / "sticky" / "link").c_str(), kNobody, kNobody), 0);
    return d / "sticky" / "link";
  }
  bool HoldsOld(const fs::path& file) const { return test::ReadBytes(file) == oldBytes_; }
  // Goes through a load, so it also shows that the file can be read back. A failed load gives
  // null, whose description differs from the new content.
  bool HoldsNew(const fs::path& file) {
    Config* loaded = Load(file);
    const bool isNew = test::Describe(loaded) == "new{(0x2 [y] [])}";
    FreeDatabase(loaded);
    return isNew;
  }
  // Counts each name in dir_, links and subfolders included but not what the subfolders hold. A
  // fresh file that a save left behind shows up as one entry too many.
  std::size_t Entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  using DeviceTest::Save;

  fs::path dir_;
  std::vector<std::uint8_t> oldBytes_;
  Config* next_ = nullptr;
  // Carries the list from the make step of the ACL row to its check.
  std::string aclBefore_;
};

// One thing to load. The function make gets an empty folder, puts the thing there and returns the
// path to load; rows that need root are passed over without it.
struct LoadRow {
  const char* kind;
  bool needsRoot;
  std::function<fs::path(PathKindsTest&, const fs::path&)> make;
  bool loads;
};

TEST_F(PathKindsTest, LoadTakesRegularFilesOnly) {
  // NAME_MAX - 4 letters and the four of .cvc make a name of exactly NAME_MAX.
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
         // Two names for one file are no obstacle to a load; only saves refuse them.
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
         // Opening a FIFO for reading normally waits for a writer, and none ever comes. A load
         // that did so would be ended by the child's alarm and reported as hung.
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
      {"chain of 40 links, as many as the kernel follows", false,
       [](PathKindsTest& t, const fs::path& d) {
         // The kernel follows at most 40 links in one lookup. With 40 links the file is reached;
         // the row with 41 has to fail.
         t.PutOld("a");
         return LinkChain(d, 40, "a");
       },
       true},
      {"chain of 41 links", false,
       [](PathKindsTest& t, const fs::path& d) {
         t.PutOld("a");
         return LinkChain(d, 41, "a");
       },
       false},
      {"another user's link in a sticky folder that anyone may write", true,
       [](PathKindsTest& t, const fs::path& d) { return t.PlantedLink(d); },
       !LinksAreProtected()},
  };
  for (const LoadRow& row : rows) {
    if (row.needsRoot && !IsRoot()) continue;
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    // Runs in the parent, so that a failed expectation inside make is recorded; in the child it
    // would be lost at _exit.
    const fs::path path = row.make(*this, dir_);
    const Outcome o = InChild(nullptr, [&] {
      Config* loaded = Load(path);
      // The tree exists in the child alone, so just the answer 1 or 0 is handed back.
      const int loadedOne = loaded != nullptr ? 1 : 0;
      FreeDatabase(loaded);
      return loadedOne;
    });
    EXPECT_TRUE(o.finished) << row.kind << ": the load hung";
    EXPECT_EQ(o.result, row.loads ? 1 : 0) << row.kind;
    // A load that fails for any of these reasons does so without an error box.
    EXPECT_EQ(o.messages, 0) << row.kind;
  }
}

// One thing to save over. The parent makes it, a child saves next_ to the returned path as the
// given user, and the parent then checks the result, errno and steps, and calls check for what
// stands in the folder afterwards.
struct SaveRow {
  const char* kind;
  bool needsRoot;
  const User* as;  // null: the test's own user
  std::function<fs::path(PathKindsTest&, const fs::path&)> make;
  int result;
  int error;              // errno after a refusal
  const char* stepsEnd;   // how the save's file steps end; null: not checked
  std::function<void(PathKindsTest&, const fs::path&, const char*)> check;
};

// Saves `configs` to `file` as `user` in a child; its result.
int SavedAs(PathKindsTest& t, const User& user, const fs::path& file, Config* configs);

int SavedAs(PathKindsTest& t, const User& user, const fs::path& file, Config* configs) {
  // A child that hung or could not change its user gives -1, so such a run counts neither as saved
  // nor as refused.
  return InChild(&user, [&] { return t.Save(file, configs); }).result;
}

TEST_F(PathKindsTest, SaveReplacesOnlyAFileItMayAndKeepsWhatStandsThere) {
  const std::string longName = std::string(NAME_MAX - 4, 'x') + ".cvc";
  const bool protectedLinks = LinksAreProtected();
  // The check of refused saves: the old bytes are untouched, and the single entry shows that no
  // fresh file stayed.
  const auto holdsOld = [](PathKindsTest& t, const fs::path& d, const char* kind) {
    EXPECT_TRUE(t.HoldsOld(d / "db")) << kind;
    EXPECT_EQ(t.Entries(), 1u) << kind;
  };
  // Makes the saver the owner either way. Under root the file goes to nobody, as whom the child
  // then runs; otherwise both the file and the child belong to the user of the tests.
  const auto ownedByNobody = [](PathKindsTest& t, const fs::path& d) {
    const auto file = t.PutOld("db");
    if (IsRoot()) {
      EXPECT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    }
    return d / "db";
  };
  const SaveRow rows[] = {
      {"regular file", false, nullptr,
       [](PathKindsTest& t, const fs::path&) { return t.PutOld("db"); }, 1, 0,
       kFlushedFolder,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(t.HoldsNew(d / "db")) << kind;
         EXPECT_EQ(t.Entries(), 1u) << kind;
       }},
      {"symbolic link", false, nullptr,
       [](PathKindsTest& t, const fs::path& d) {
         t.PutOld("real");
         fs::create_symlink("real", d / "link");
         return d / "link";
       },
       1, 0, kFlushedFolder,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         // The save replaces the file that the link leads to. A rename onto the link's own name
         // would turn it into a regular file and leave real with the old content.
         EXPECT_TRUE(fs::is_symlink(d / "link")) << kind;
         EXPECT_TRUE(t.HoldsNew(d / "real")) << kind;
         EXPECT_EQ(t.Entries(), 2u) << kind;
       }},
      {"dangling symbolic link", false, nullptr,
       [](PathKindsTest&, const fs::path& d) {
         // The save creates the missing target and keeps the link, which gives two entries.
         fs::create_symlink("missing", d / "link");
         return d / "link";
       },
       1, 0, kFlushedFolder,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(fs::is_symlink(d / "link")) << kind;
         EXPECT_TRUE(t.HoldsNew(d / "missing")) << kind;
         EXPECT_EQ(t.Entries(), 2u) << kind;
       }},
      {"hard link", false, nullptr,
       [](PathKindsTest& t, const fs::path& d) {
         // A rename would put the new file under one name and leave the other with the old
         // content, so a save refuses a file with more than one link.
         fs::create_hard_link(t.PutOld("db"), d / "other");
         return d / "db";
       },
       0, EMLINK, nullptr,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(t.HoldsOld(d / "db") && t.HoldsOld(d / "other")) << kind;
         EXPECT_EQ(fs::hard_link_count(d / "db"), 2u) << kind;
         EXPECT_EQ(t.Entries(), 2u) << kind;
       }},
      {"directory", false, nullptr,
       [](PathKindsTest&, const fs::path& d) {
         fs::create_directory(d / "db");
         return d / "db";
       },
       0, EISDIR, nullptr,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(fs::is_directory(d / "db")) << kind;
         EXPECT_EQ(t.Entries(), 1u) << kind;
       }},
      {"FIFO", false, nullptr,
       [](PathKindsTest&, const fs::path& d) {
         // Saving may neither open the FIFO, which could wait for a reader, nor rename a regular
         // file over it.
         EXPECT_EQ(::mkfifo((d / "db").c_str(), 0666), 0);
         return d / "db";
       },
       0, EINVAL, nullptr,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(fs::is_fifo(d / "db")) << kind;
         EXPECT_EQ(t.Entries(), 1u) << kind;
       }},
      {"character device", true, nullptr,
       [](PathKindsTest&, const fs::path& d) {
         EXPECT_EQ(::mknod((d / "db").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         return d / "db";
       },
       0, EINVAL, nullptr,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(fs::is_character_file(d / "db")) << kind;
         EXPECT_EQ(t.Entries(), 1u) << kind;
       }},
      {"read-only file, saved by its owner", false, &kAsNobody,
       [=](PathKindsTest& t, const fs::path& d) {
         const auto file = ownedByNobody(t, d);
         // The folder would allow a rename over this file, since that asks for rights to the
         // folder and not to the file. The refusal therefore has to come from a look at the file's
         // own permissions.
         fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
         return file;
       },
       0, EACCES, nullptr, holdsOld},
      {"read-only file, saved by root", true, nullptr,
       [=](PathKindsTest& t, const fs::path& d) {
         const auto file = ownedByNobody(t, d);
         fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
         return file;
       },
       1, 0, kFlushedFolder,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(t.HoldsNew(d / "db")) << kind;
         // Root passes the permission check, and the replacement takes over the mode of the old
         // file, here 0440, instead of the mode of a fresh one.
         EXPECT_EQ(fs::status(d / "db").permissions() & fs::perms::all,
                   fs::perms::owner_read | fs::perms::group_read)
             << kind;
       }},
      {"writable file in a read-only folder", false, &kAsNobody,
       [=](PathKindsTest& t, const fs::path& d) {
         const auto file = ownedByNobody(t, d);
         // Mode 0555: names can be looked up but not added. The file itself may be written, yet
         // the save needs a fresh file in this folder and does not fall back to overwriting in
         // place.
         fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
         return file;
       },
       0, EACCES, nullptr, holdsOld},
      {"file of another owner", true, nullptr, ownedByNobody, 1, 0, kFlushedFolder,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(t.HoldsNew(d / "db")) << kind;
         struct stat info;
         ASSERT_EQ(::stat((d / "db").c_str(), &info), 0);
         // The fresh file is root's at first, so equal ids show that the save handed it to the old
         // owner and group.
         EXPECT_EQ(info.st_uid, kNobody) << kind;
         EXPECT_EQ(info.st_gid, kNobody) << kind;
       }},
      {"name of the longest length", false, nullptr,
       [&](PathKindsTest& t, const fs::path&) { return t.PutOld(longName); }, 1, 0,
       kFlushedFolder,
       [&](PathKindsTest& t, const fs::path& d, const char* kind) {
         // A fresh file whose name added something to the target's would exceed the limit, so
         // success shows that its name is formed in another way.
         EXPECT_TRUE(t.HoldsNew(d / longName)) << kind;
         EXPECT_EQ(t.Entries(), 1u) << kind;
       }},
      {"socket", false, nullptr,
       [](PathKindsTest&, const fs::path& d) {
         MakeSocket(d / "db");
         return d / "db";
       },
       0, EINVAL, nullptr,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(fs::is_socket(d / "db")) << kind;
         EXPECT_EQ(t.Entries(), 1u) << kind;
       }},
      {"loop of links", false, nullptr,
       [](PathKindsTest&, const fs::path& d) {
         // The links lead to each other, so the lookup ends at the kernel's limit and not at a
         // missing file. Unlike the dangling link, nothing can be created here.
         fs::create_symlink("b", d / "a");
         fs::create_symlink("a", d / "b");
         return d / "a";
       },
       0, ELOOP, nullptr,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(fs::is_symlink(d / "a") && fs::is_symlink(d / "b")) << kind;
         EXPECT_EQ(t.Entries(), 2u) << kind;
       }},
      {"chain of 40 links, as many as the kernel follows", false, nullptr,
       [](PathKindsTest& t, const fs::path& d) {
         t.PutOld("db");
         return LinkChain(d, 40, "db");
       },
       1, 0, kFlushedFolder,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(t.HoldsNew(d / "db")) << kind;
         EXPECT_TRUE(fs::is_symlink(d / "link1") && fs::is_symlink(d / "link40")) << kind;
         // The 40 links and db. In the row with 41 links the count is 42.
         EXPECT_EQ(t.Entries(), 41u) << kind;
       }},
      {"chain of 41 links", false, nullptr,
       [](PathKindsTest& t, const fs::path& d) {
         t.PutOld("db");
         return LinkChain(d, 41, "db");
       },
       0, ELOOP, nullptr,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(t.HoldsOld(d / "db")) << kind;
         EXPECT_EQ(t.Entries(), 42u) << kind;
       }},
      {"another user's link in a sticky folder that anyone may write", true, nullptr,
       [](PathKindsTest& t, const fs::path& d) { return t.PlantedLink(d); },
       protectedLinks ? 0 : 1, protectedLinks ? EACCES : 0, nullptr,
       [=](PathKindsTest& t, const fs::path& d, const char* kind) {
         // Either outcome is consistent: where the kernel protects links the save is refused and
         // db stays old; elsewhere the save goes through the link and db is new.
         EXPECT_EQ(t.HoldsNew(d / "db"), !protectedLinks) << kind;
         EXPECT_TRUE(fs::is_symlink(d / "sticky" / "link")) << kind;
       }},
      {"file in a folder that may be written but not read", false, &kAsNobody,
       [=](PathKindsTest& t, const fs::path& d) {
         const auto file = ownedByNobody(t, d);
         // Mode 0300 lets the saver create and rename but not open the folder for reading, which
         // flushing the folder needs. The save then flushes the file system instead, which is the
         // last step expected here. The entries are counted after the loop has given the folder
         // its bits back.
         fs::permissions(d, fs::perms::owner_write | fs::perms::owner_exec);
         return file;
       },
       1, 0, "rename flush-filesystem ",
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(t.HoldsNew(d / "db")) << kind;
         EXPECT_EQ(t.Entries(), 1u) << kind;
       }},
      {"file of the saver's group, saved by a member of it", true, &kMember,
       [](PathKindsTest& t, const fs::path&) {
         const auto file = t.PutOld("db");
         // The saver gets its write permission from group 2000 alone: the file belongs to user
         // 1000 and has mode 0664.
         EXPECT_EQ(::chown(file.c_str(), kOwner.uid, kMember.groups[0]), 0);
         EXPECT_EQ(::chmod(file.c_str(), 0664), 0);
         return file;
       },
       1, 0, kFlushedFolder,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(t.HoldsNew(d / "db")) << kind;
         struct stat info;
         ASSERT_EQ(::stat((d / "db").c_str(), &info), 0);
         // The replacement is a new file of user 1001, which only root could give to user 1000.
         // Group and mode have to be kept, because the former owner now depends on them for the
         // save below.
         EXPECT_EQ(info.st_uid, kMember.uid) << kind << ": only root may keep the owner";
         EXPECT_EQ(info.st_gid, kMember.groups[0]) << kind;
         EXPECT_EQ(info.st_mode & 07777, 0664u) << kind;
         EXPECT_EQ(SavedAs(t, kOwner, d / "db", t.next_), 1) << kind << ": the owner's next save";
       }},
      {"file with an ACL and a user attribute, saved by the user whom the ACL lets write", true,
       &kAclUser,
       [](PathKindsTest& t, const fs::path&) {
         const auto file = t.PutOld("db");
         EXPECT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
         // Mode 0640 gives users outside the group nothing, so the saver's right to write comes
         // from the ACL entry alone.
         EXPECT_EQ(::chmod(file.c_str(), 0640), 0);
         const std::string grant = "setfacl -m u:" + std::to_string(kAclUser.uid) + ":rw '" +
                                   file.string() + "'";
         EXPECT_EQ(std::system(grant.c_str()), 0) << "setfacl (package acl)";
         EXPECT_TRUE(SetAttribute(file, "user.note", "kept"));
         t.aclBefore_ = AccessControlList(file);
         // Makes sure that the entry is really there before the save; otherwise the comparison
         // afterwards could pass without showing anything about ACLs.
         EXPECT_NE(t.aclBefore_.find("user:" + std::to_string(kAclUser.uid) + ":rw-"),
                   std::string::npos);
         return file;
       },
       1, 0, kFlushedFolder,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(t.HoldsNew(d / "db")) << kind;
         EXPECT_EQ(AccessControlList(d / "db"), t.aclBefore_) << kind;
         EXPECT_EQ(Attribute(d / "db", "user.note"), "kept") << kind;
         // A second save by the same user shows that the replacement did not lock out the one who
         // made it.
         EXPECT_EQ(SavedAs(t, kAclUser, d / "db", t.next_), 1) << kind << ": its next save";
       }},
      {"file with attributes that only root may set, saved by its owner", true, &kAsNobody,
       [=](PathKindsTest& t, const fs::path& d) {
         const auto file = ownedByNobody(t, d);
         // Attributes in the trusted class need root, so the saver cannot carry this one over. It
         // is lost without making the save fail, while the user attribute beside it is kept.
         EXPECT_TRUE(SetAttribute(file, "trusted.note", "root's"));
         EXPECT_TRUE(SetAttribute(file, "user.note", "kept"));
         return file;
       },
       1, 0, kFlushedFolder,
       [](PathKindsTest& t, const fs::path& d, const char* kind) {
         EXPECT_TRUE(t.HoldsNew(d / "db")) << kind;
         EXPECT_EQ(Attribute(d / "db", "user.note"), "kept") << kind;
         EXPECT_EQ(Attribute(d / "db", "trusted.note"), "(none)") << kind;
       }},
  };
  for (const SaveRow& row : rows) {
    if (row.needsRoot && !IsRoot()) continue;
    fs::permissions(dir_, fs::perms::all);
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    // The umask cuts the bits of a new folder, and a folder that root makes is root's. Both have
    // to be put right before a child runs as another user.
    fs::permissions(dir_, fs::perms::all);
    if (IsRoot()) {
      ASSERT_EQ(::chown(dir_.c_str(), kNobody, kNobody), 0);
    }
    const fs::path path = row.make(*this, dir_);
    const Outcome o = InChild(row.as, [&] { return Save(path, next_); });
    // Comes before the checks, since some of them list the folder or save into it again, and a row
    // may have closed it.
    fs::permissions(dir_, fs::perms::all);
    EXPECT_TRUE(o.finished) << row.kind << ": the save hung";
    EXPECT_EQ(o.result, row.result) << row.kind;
    if (row.result == 0) {
      EXPECT_EQ(o.error, row.error) << row.kind << ": " << std::strerror(o.error);
      // The refusal is decided before the first file step, so not even a short-lived fresh file
      // appears in the folder.
      EXPECT_EQ(o.steps, "") << row.kind << ": a refused save touches no file";
    }
    if (row.stepsEnd != nullptr) {
      const std::string end = row.stepsEnd;
      // The length is compared first: with fewer steps than expected the unsigned subtraction
      // would wrap round. Just the end is compared, because the earlier steps depend on whether
      // the file system offers unnamed files.
      EXPECT_TRUE(o.steps.size() >= end.size() &&
                  o.steps.compare(o.steps.size() - end.size(), end.size(), end) == 0)
          << row.kind << ": " << o.steps;
    }
    EXPECT_EQ(o.messages, 0) << row.kind;
    row.check(*this, dir_, row.kind);
  }
}

// A large database saved over and over by a child that SIGTERM ends at
// random moments: the file is always one whole version, and no fresh file
// stays beside it.
TEST_F(PathKindsTest, SavesEndedBySignalsLeaveOneWholeFileAndNoLitter) {
  // 400 Configs with 200 letters each make 80,000 letters, which stretches a save enough for
  // signals to hit it at different points.
  std::string text;
  for (int i = 0; i < 400; ++i) {
    if (i != 0) text += "; ";
    text += "5.2." + std::to_string(i) + "{(0x10 [" + std::string(200, 'r') + "] [])}";
  }
  Config* big = BuildTree(text);
  const fs::path file = dir_ / "db";
  ASSERT_EQ(Save(file, big), 1);
  // A fixed seed repeats the same delays, though not the same moments within a save. The child
  // works on a copy made at the fork, so its draws do not advance the parent's, which moves on by
  // one each round.
  std::mt19937 random(12345);
  for (int round = 0; round < 25; ++round) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Never ends by itself; the signal is the only way out. Alternating between a large and a
      // small tree makes sizes change, so a mixture of two versions would not load.
      for (;;) Save(file, (random() & 1) != 0 ? big : next_);
    }
    // Waits 0 to 19,999 microseconds, so some signals come before the first save and others in the
    // midst of one.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Config* loaded = Load(file);
    EXPECT_NE(loaded, nullptr) << "round " << round;
    FreeDatabase(loaded);
    // SIGTERM can be held back while a fresh file has a name, so no later save is needed to tidy
    // up. SIGKILL cannot, which AfterRandomDeathsOneSaveLeavesTheDatabaseAlone covers.
    EXPECT_EQ(Entries(), 1u) << "round " << round << ": a fresh file stayed";
  }
  FreeDatabase(big);
}

// A child that saves and is killed once the save has done `step`.
struct DeathRow {
  bool named;        // the fresh file named from the start
  const char* step;  // the child dies once this step is done
  bool leftBehind;   // its fresh file stays until the next save
};

// An unnamed file vanishes with its process, so a death leaves something only between link, which
// names it, and rename, which uses that name up. A file named from the start can be left from
// create until rename. Deaths after rename leave the new database alone in the folder.
const DeathRow kDeaths[] = {
    {false, "create-unnamed", false}, {false, "write", false}, {false, "flush", false},
    {false, "link", true},            {false, "rename", false}, {false, "flush-folder", false},
    {true, "create", true},           {true, "write", true},    {true, "flush", true},
    {true, "rename", false},          {true, "flush-folder", false},
};

void DieAtStep(const char* step, void* context) {
  // The context is the name of the step to die at. SIGKILL cannot be caught or blocked, so the
  // save gets no chance to tidy up after itself.
  if (std::strcmp(step, static_cast<const char*>(context)) == 0) ::raise(SIGKILL);
}

void CollectStep(const char* step, void* context) {
  *static_cast<std::string*>(context) += std::string(step) + " ";
}

// Whatever step a save dies after, the database is whole, old or new; what
// the dead save left is only its fresh file, and the next save of that
// database takes it away.
TEST_F(PathKindsTest, AfterADeathAtAnyStepTheNextSaveLeavesTheDatabaseAlone) {
  Config* old = BuildTree("old{(1 [x] [])}");
  for (const DeathRow& row : kDeaths) {
    const std::string what = std::string(row.named ? "named, " : "unnamed, ") + row.step;
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    const fs::path file = dir_ / "db";
    ASSERT_EQ(Save(file, old), 1);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Affects the child's copy of the switch only. The save that the parent makes later picks
      // its own way, so it also has to find what a save of the other kind left.
      CvcdbFailUnnamedFiles(row.named ? 1 : 0);
      CvcdbOnFileStep(&DieAtStep, const_cast<char*>(row.step));
      Save(file, next_);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that was not stopped ends by _exit(0), so a misspelt or skipped step fails here
    // instead of passing as a death without traces.
    ASSERT_TRUE(WIFSIGNALED(status)) << what << ": the save never took that step";
    Config* loaded = Load(file);
    const std::string text = test::Describe(loaded);
    FreeDatabase(loaded);
    EXPECT_TRUE(text == "old{(0x1 [x] [])}" || text == "new{(0x2 [y] [])}") << what << ": " << text;
    // Two entries are the database and the fresh file of the dead save.
    EXPECT_EQ(Entries(), row.leftBehind ? 2u : 1u) << what;
    std::string steps;
    CvcdbOnFileStep(&CollectStep, &steps);
    EXPECT_EQ(Save(file, next_), 1) << what;
    CvcdbOnFileStep(nullptr, nullptr);
    // The step reclaim has to appear exactly when something was left, so the save neither misses a
    // leftover nor reports one that is not there.
    EXPECT_EQ(steps.find("reclaim") != std::string::npos, row.leftBehind) << what << ": " << steps;
    EXPECT_TRUE(HoldsNew(file)) << what;
    EXPECT_EQ(Entries(), 1u) << what;
  }
  FreeDatabase(old);
}

// How the child is ended. Signals are blocked per thread, and one sent to the process goes to a
// thread that does not block it. With a second, idle thread SIGTERM therefore ends the process
// even while the saving thread holds it back.
struct SignalRow {
  const char* what;
  int signal;
  bool secondThread;  // a thread that does not block signals while a save renames
};

// Saves ended at random moments, by a signal that cannot be blocked or by
// one that another thread takes: after each death the database is whole,
// and one save leaves it alone in its folder.
TEST_F(PathKindsTest, AfterRandomDeathsOneSaveLeavesTheDatabaseAlone) {
  std::string text;
  for (int i = 0; i < 400; ++i) {
    if (i != 0) text += "; ";
    text += "5.2." + std::to_string(i) + "{(0x10 [" + std::string(200, 'r') + "] [])}";
  }
  Config* big = BuildTree(text);
  const SignalRow rows[] = {{"SIGKILL", SIGKILL, false}, {"SIGTERM, second thread", SIGTERM, true}};
  const fs::path file = dir_ / "db";
  std::mt19937 random(54321);
  for (const SignalRow& row : rows) {
    for (int round = 0; round < 25; ++round) {
      // Starts each round from the large tree, since the round before ended with next_. It also
      // has to succeed in the folder that the last death and save left.
      ASSERT_EQ(Save(file, big), 1);
      const pid_t pid = ::fork();
      if (pid == 0) {
        // Started after the fork, because a fork copies just the calling thread. The loop keeps
        // the thread there should pause return.
        if (row.secondThread) std::thread([] { for (;;) ::pause(); }).detach();
        for (;;) Save(file, (random() & 1) != 0 ? big : next_);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
      ::kill(pid, row.signal);
      int status = 0;
      ::waitpid(pid, &status, 0);
      Config* loaded = Load(file);
      EXPECT_NE(loaded, nullptr) << row.what << ", round " << round;
      FreeDatabase(loaded);
      // After SIGKILL a fresh file may or may not be left, so the entries are counted only after
      // this save, which has to clear it away.
      EXPECT_EQ(Save(file, next_), 1) << row.what << ", round " << round;
      EXPECT_EQ(Entries(), 1u) << row.what << ", round " << round;
    }
  }
  FreeDatabase(big);
}

// A save that meets another save at work on the same database, holding its
// fresh file's name, takes nothing from it and does not wait for it either:
// both succeed, the one that renames last gives the content, and what a
// third save that died meanwhile left is gone after that rename.
TEST_F(PathKindsTest, ASaveTakesNothingFromAnotherAtWorkOnTheSameDatabase) {
  const fs::path file = dir_ / "db";
  Config* mine = BuildTree("mine{(3 [z] [])}");
  for (const bool named : {false, true}) {
    const char* what = named ? "named from the start" : "unnamed";
    ASSERT_EQ(Save(file, mine), 1);
    // Two pipes make the order certain without delays: the child writes to the first when its
    // fresh file has a name, then waits on the second until the parent lets it go on.
    int reached[2];
    int release[2];
    ASSERT_EQ(::pipe(reached), 0);
    ASSERT_EQ(::pipe(release), 0);
    struct Pause {
      int reached;
      int release;
    } pause{reached[1], release[0]};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(10);
      CvcdbFailUnnamedFiles(named ? 1 : 0);
      CvcdbOnFileStep(
          [](const char* step, void* context) {
            const auto* p = static_cast<const Pause*>(context);
            char byte = 0;
            // These are the steps after which a fresh file has its name: link for an unnamed one,
            // create for one named from the start. At other steps the save runs on.
            if (std::strcmp(step, "link") != 0 && std::strcmp(step, "create") != 0) return;
            if (::write(p->reached, &byte, 1) != 1 || ::read(p->release, &byte, 1) != 1) {
              ::_exit(97);
            }
          },
          &pause);
      ::_exit(Save(file, next_));
    }
    char byte = 0;
    ASSERT_EQ(::read(reached[0], &byte, 1), 1) << what << ": the other save holds its name";
    std::string steps;
    CvcdbFailUnnamedFiles(named ? 1 : 0);
    CvcdbOnFileStep(&CollectStep, &steps);
    // Runs to its end while the other save is still paused, so it renames first. If it waited for
    // the other one, neither would go on and the child's alarm would end that save.
    EXPECT_EQ(Save(file, mine), 1) << what << ": the save meanwhile";
    CvcdbOnFileStep(nullptr, nullptr);
    CvcdbFailUnnamedFiles(0);
    // The other save's fresh file looks like a leftover, but its maker is alive. Taking it would
    // make the paused rename fail.
    EXPECT_EQ(steps.find("reclaim"), std::string::npos) << what << ": " << steps;
    EXPECT_EQ(Entries(), 2u) << what << ": the other save's fresh file is still there";
    // A third save dies holding another name; the first one's rename, when
    // it comes, removes what that one left.
    const pid_t dying = ::fork();
    if (dying == 0) {
      CvcdbFailUnnamedFiles(named ? 1 : 0);
      // Dies as soon as its fresh file has a name, the same point at which the first save is
      // paused. So the folder then holds the database, the live save's file and the dead one's,
      // three entries.
      CvcdbOnFileStep(&DieAtStep, const_cast<char*>(named ? "create" : "link"));
      Save(file, mine);
      ::_exit(0);
    }
    int died = 0;
    ::waitpid(dying, &died, 0);
    EXPECT_TRUE(WIFSIGNALED(died)) << what << ": the third save";
    EXPECT_EQ(Entries(), 3u) << what << ": the dead save's fresh file";
    // One byte ends the child's read. Its save renames over the content of mine and then removes
    // what the dead save left.
    ASSERT_EQ(::write(release[1], &byte, 1), 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (const int fd : {reached[0], reached[1], release[0], release[1]}) ::close(fd);
    // The child's exit status is the result of its save, so 1 means success here and not an error.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << what << ": the other save";
    EXPECT_TRUE(HoldsNew(file)) << what << ": the later rename";
    EXPECT_EQ(Entries(), 1u) << what;
  }
  FreeDatabase(mine);
}

}  // namespace
}  // namespace cvcdb
