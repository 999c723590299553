// Loading and saving files: the default place, every failure and what it
// shows, and that the database survives a save that fails.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#endif
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "store/database_file.h"
#include "test_support.h"

namespace cvcdb {
namespace {

using test::BuildTree;
using test::Describe;
using test::W;

class DatabaseFileTest : public test::DeviceTest {
 protected:
  std::string DefaultPath() {
    WideChar buffer[kPathUnits];
    DefaultDatabasePath(buffer);
    return test::Narrow(buffer);
  }
};

TEST_F(DatabaseFileTest, DefaultPathFollowsTheFoldersThatExist) {
  EXPECT_EQ(DefaultPath(), "\\windows\\zrapps1.cvc");
  MakeFolder("\\Storage\\windows");
  EXPECT_EQ(DefaultPath(), "\\Storage\\windows\\zrapps1.cvc");
  MakeFolder("\\IPSM\\windows");
  EXPECT_EQ(DefaultPath(), "\\IPSM\\windows\\zrapps1.cvc");
}

TEST_F(DatabaseFileTest, LoadAndSaveWithoutAPathUseTheDefaultPlace) {
  struct Case {
    std::vector<std::string> folders;
    std::string expected;
  } cases[] = {{{"\\windows"}, "\\windows\\zrapps1.cvc"},
               {{"\\windows", "\\Storage\\windows"}, "\\Storage\\windows\\zrapps1.cvc"},
               {{"\\Storage\\windows", "\\IPSM\\windows"}, "\\IPSM\\windows\\zrapps1.cvc"}};
  for (const Case& c : cases) {
    for (const auto& folder : c.folders) MakeFolder(folder);
    Config* tree = BuildTree("5.2.1059.0{(1 [a] [])}");
    ASSERT_EQ(SaveDatabase(nullptr, tree), 1);
    FreeDatabase(tree);
    EXPECT_TRUE(std::filesystem::exists(HostPath(c.expected))) << c.expected;
    Config* loaded = OpenDatabase(nullptr);
    EXPECT_EQ(Describe(loaded), "5.2.1059.0{(0x1 [a] [])}");
    FreeDatabase(loaded);
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(DatabaseFileTest, NoDefaultDatabaseLoadsAsNothingSilently) {
  EXPECT_EQ(OpenDatabase(nullptr), nullptr);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(DatabaseFileTest, EmptyPathOpensNothing) {
  // An empty path names no file for the load, and is not the default place
  // for the save either.
  MakeFolder("\\windows");
  Config* tree = BuildTree("a{}");
  ASSERT_EQ(SaveDatabase(nullptr, tree), 1);
  EXPECT_EQ(OpenDatabase(W("").c_str()), nullptr);
  const auto before = test::ReadBytes(HostPath("\\windows\\zrapps1.cvc"));
  EXPECT_EQ(SaveDatabase(W("").c_str(), tree), 0);
  EXPECT_EQ(test::ReadBytes(HostPath("\\windows\\zrapps1.cvc")), before);
  FreeDatabase(tree);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(DatabaseFileTest, FileOver4GiBLoadsAsNothingWithoutReadingIt) {
  // A sparse file: its size says more than any image's offsets can reach.
  const auto file = root_ / "huge.cvc";
  test::WriteBytes(file, {0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0x41, 0, 0, 0});
  std::error_code error;
  std::filesystem::resize_file(file, 0x100000010ull, error);
  if (error) GTEST_SKIP() << "no sparse file here: " << error.message();
  if (std::filesystem::file_size(file) != 0x100000010ull) {
    GTEST_SKIP() << "this file system reports sizes past 4 GiB wrongly";
  }
  CvcdbFailAllocation(1, 1);  // a buffer for it must not even be asked for
  EXPECT_EQ(Load(file), nullptr);
  CvcdbFailAllocation(0, 0);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(DatabaseFileTest, SavingNothingLeavesTheFileUntouched) {
  const auto file = root_ / "db.cvc";
  test::WriteBytes(file, {1, 2, 3});
  EXPECT_EQ(Save(file, nullptr), 0);
  EXPECT_EQ(test::ReadBytes(file), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_TRUE(messages_.empty());
}

TEST_F(DatabaseFileTest, LoadBufferOutOfMemoryShowsOnce) {
  const auto file = root_ / "db.cvc";
  Config* tree = BuildTree("a{(1 [x] [])}");
  ASSERT_EQ(Save(file, tree), 1);
  FreeDatabase(tree);
  CvcdbFailAllocation(1, 0);
  EXPECT_EQ(Load(file), nullptr);
  EXPECT_EQ(messages_, std::vector<std::string>{test::kOutOfMemory});
}

TEST_F(DatabaseFileTest, ImageBufferOutOfMemoryOpensNoFile) {
  const auto file = root_ / "db.cvc";
  Config* tree = BuildTree("a{(1 [x] [])}");
  CvcdbFailAllocation(1, 0);
  EXPECT_EQ(Save(file, tree), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(messages_, std::vector<std::string>{test::kOutOfMemory});
  FreeDatabase(tree);
}

TEST_F(DatabaseFileTest, UnopenableFileFailsSilently) {
  Config* tree = BuildTree("a{}");
  EXPECT_EQ(Save(root_ / "no-such-folder" / "db.cvc", tree), 0);
  EXPECT_TRUE(messages_.empty());
  FreeDatabase(tree);
}

// Each step of putting the new file in place fails in turn: the write and
// the flush to disk as on a full disk, the replace as a refusal.
struct FileStepFailure {
  const char* step;
  void (*fail)(std::int32_t on);
  bool diskFullShown;
};

const FileStepFailure kFileStepFailures[] = {
    {"write", &CvcdbFailWrites, true},
    {"flush to disk", &CvcdbFailSyncs, true},
    {"replace", &CvcdbFailReplaces, false},
};

TEST_F(DatabaseFileTest, AFailedFileStepKeepsTheOldDatabaseAndLeavesNoNewFile) {
  const auto file = root_ / "db.cvc";
  Config* old = BuildTree("old{(1 [x] [])}");
  ASSERT_EQ(Save(file, old), 1);
  const auto before = test::ReadBytes(file);
  Config* next = BuildTree("new{(2 [y,z] [])}");
  for (const FileStepFailure& c : kFileStepFailures) {
    messages_.clear();
    c.fail(1);
    EXPECT_EQ(Save(file, next), 0) << c.step;
    c.fail(0);
    const auto expected =
        c.diskFullShown ? std::vector<std::string>{test::kDiskFull} : std::vector<std::string>{};
    EXPECT_EQ(messages_, expected) << c.step;
    EXPECT_EQ(test::ReadBytes(file), before) << c.step;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 1)
        << c.step << ": the abandoned new file must not stay beside the database";
  }
  FreeDatabase(old);
  FreeDatabase(next);
}

// Through a dangling link the save creates the file that the link names;
// a step that fails afterwards takes that file away again.
TEST_F(DatabaseFileTest, AFailedFileStepThroughADanglingLinkLeavesOnlyTheLink) {
#if defined(_WIN32)
  GTEST_SKIP() << "POSIX only: a save through a dangling symbolic link";
#endif
  const auto link = root_ / "link.cvc";
  std::filesystem::create_symlink("named.cvc", link);
  Config* next = BuildTree("new{(2 [y,z] [])}");
  for (const FileStepFailure& c : kFileStepFailures) {
    c.fail(1);
    EXPECT_EQ(Save(link, next), 0) << c.step;
    c.fail(0);
    EXPECT_FALSE(std::filesystem::exists(root_ / "named.cvc")) << c.step;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 1) << c.step;
  }
  FreeDatabase(next);
}

// A replace that cannot be put on disk is no success, though every reader
// already sees the new content: it would not survive a power cut. A folder
// whose flush the disk refuses is not flushed another way instead.
TEST_F(DatabaseFileTest, AReplaceThatCannotBeFlushedIsNoSuccess) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows writes the replace through; no flush follows it";
#endif
  const auto file = root_ / "db.cvc";
  Config* old = BuildTree("old{(1 [x] [])}");
  Config* next = BuildTree("new{(2 [y] [])}");
  ASSERT_EQ(Save(file, old), 1);
  CvcdbFailFolderSyncs(1);
  errno = 0;
  EXPECT_EQ(Save(file, next), 0);
  EXPECT_EQ(errno, EIO);
  CvcdbFailFolderSyncs(0);
  EXPECT_TRUE(messages_.empty());
  Config* loaded = Load(file);
  EXPECT_EQ(Describe(loaded), "new{(0x2 [y] [])}");
  FreeDatabase(loaded);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 1);
  FreeDatabase(old);
  FreeDatabase(next);
}

void CollectStep(const char* step, void* context) {
  *static_cast<std::string*>(context) += std::string(step) + " ";
}

// The file steps of a save, in order: the data is written and flushed to
// disk before the fresh file takes the target's place, and that place is
// flushed before the save reports success; a refused replace removes the
// fresh file and flushes that removal too.
struct StepOrder {
  const char* what;
  bool named;           // the fresh file named from the start
  bool replaceRefused;
  const char* steps;
};

#if defined(_WIN32)
// MoveFileExW writes the replace through: no flush of the folder follows.
const StepOrder kStepOrders[] = {
    {"a save", false, false, "create write flush rename "},
    {"a refused replace", false, true, "create write flush unlink "},
};
#elif defined(__linux__) && !defined(__EMSCRIPTEN__)
const StepOrder kStepOrders[] = {
    {"a save", false, false, "create-unnamed write flush link rename flush-folder "},
    {"a save named from the start", true, false, "create write flush rename flush-folder "},
    {"a refused replace", false, true, "create-unnamed write flush link unlink flush-folder "},
    {"a refused replace named from the start", true, true,
     "create write flush unlink flush-folder "},
};
#else
const StepOrder kStepOrders[] = {
    {"a save", false, false, "create write flush rename flush-folder "},
    {"a refused replace", false, true, "create write flush unlink flush-folder "},
};
#endif

TEST_F(DatabaseFileTest, ASaveTakesItsFileStepsInOrder) {
  const auto file = root_ / "db.cvc";
  Config* tree = BuildTree("a{(1 [x] [])}");
  ASSERT_EQ(Save(file, tree), 1);
  for (const StepOrder& row : kStepOrders) {
    std::string steps;
    CvcdbFailUnnamedFiles(row.named ? 1 : 0);
    CvcdbFailReplaces(row.replaceRefused ? 1 : 0);
    CvcdbOnFileStep(&CollectStep, &steps);
    EXPECT_EQ(Save(file, tree), row.replaceRefused ? 0 : 1) << row.what;
    CvcdbOnFileStep(nullptr, nullptr);
    CvcdbFailReplaces(0);
    CvcdbFailUnnamedFiles(0);
    EXPECT_EQ(steps, row.steps) << row.what;
  }
  FreeDatabase(tree);
}

#if defined(_WIN32)
// A directory, a device or a read-only file at the path is no database and is
// never replaced, and errno says which. (The POSIX rows are in
// path_kinds_test.cpp.)
TEST_F(DatabaseFileTest, DirectoriesDevicesAndReadOnlyFilesAreNeitherLoadedNorReplaced) {
  Config* tree = BuildTree("new{(2 [y] [])}");
  const auto folder = root_ / "folder";
  std::filesystem::create_directory(folder);
  EXPECT_EQ(Load(folder), nullptr);
  errno = 0;
  EXPECT_EQ(Save(folder, tree), 0);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  for (const char* device : {"NUL", "CON", "\\\\.\\NUL"}) {
    EXPECT_EQ(Load(device), nullptr) << device;
    errno = 0;
    EXPECT_EQ(Save(device, tree), 0) << device;
    EXPECT_EQ(errno, EINVAL) << device;
  }
  const auto readOnly = root_ / "ro.cvc";
  ASSERT_EQ(Save(readOnly, tree), 1);
  const auto before = test::ReadBytes(readOnly);
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  Config* other = BuildTree("other{}");
  errno = 0;
  EXPECT_EQ(Save(readOnly, other), 0);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(test::ReadBytes(readOnly), before);
  Config* loaded = Load(readOnly);
  EXPECT_NE(loaded, nullptr) << "a read-only file still loads";
  FreeDatabase(loaded);
  std::filesystem::permissions(readOnly, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  EXPECT_TRUE(messages_.empty());
  FreeDatabase(other);
  FreeDatabase(tree);
}
#endif

#if !defined(_WIN32)
TEST_F(DatabaseFileTest, SaveKeepsThePermissionBitsOfTheOldFile) {
  const auto file = root_ / "db.cvc";
  test::WriteBytes(file, {0});
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  Config* tree = BuildTree("a{}");
  ASSERT_EQ(Save(file, tree), 1);
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  FreeDatabase(tree);
}
#endif

TEST_F(DatabaseFileTest, ReaderDuringSavesAlwaysSeesOneWholeVersion) {
  CVCDB_SKIP_ON_WASM("no threads");
  const auto file = root_ / "db.cvc";
  Config* small = BuildTree("s{(1 [a] [])}");
  Config* large = BuildTree("l{(2 [b,c,d,e,f,g,h] [i,j,k])}; m{(3 [] [])}");
  ASSERT_EQ(Save(file, small), 1);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      EXPECT_EQ(Save(file, i % 2 ? small : large), 1);
    }
    done = true;
  });
  int loads = 0;
  while (!done || loads == 0) {
    Config* loaded = Load(file);
    const std::string text = Describe(loaded);
    EXPECT_TRUE(text == "s{(0x1 [a] [])}" ||
                text == "m{(0x3 [] [])}; l{(0x2 [b,c,d,e,f,g,h] [i,j,k])}")
        << text;
    FreeDatabase(loaded);
    ++loads;
  }
  writer.join();
  FreeDatabase(small);
  FreeDatabase(large);
}

// Two threads saving one database at once: every save succeeds, each waits
// for the other's where they meet, and the database stays alone in its
// folder, holding one of the two.
TEST_F(DatabaseFileTest, SavesFromTwoThreadsAtOnceAllSucceedAndLeaveOneFile) {
  CVCDB_SKIP_ON_WASM("no threads");
  const auto file = root_ / "db.cvc";
  Config* trees[2] = {BuildTree("a{(1 [a] [])}"), BuildTree("b{(2 [b,c] [])}")};
  std::atomic<int> failed{0};
  std::atomic<int> reason{0};
  std::thread savers[2];
  for (int t = 0; t < 2; ++t) {
    savers[t] = std::thread([&, t] {
      for (int i = 0; i < 100; ++i) {
        if (Save(file, trees[t]) == 1) continue;
        ++failed;
        reason = errno;
      }
    });
  }
  for (std::thread& saver : savers) saver.join();
  EXPECT_EQ(failed.load(), 0) << std::strerror(reason.load());
  Config* loaded = Load(file);
  const std::string text = Describe(loaded);
  EXPECT_TRUE(text == "a{(0x1 [a] [])}" || text == "b{(0x2 [b,c] [])}") << text;
  FreeDatabase(loaded);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 1);
  EXPECT_TRUE(messages_.empty());
  FreeDatabase(trees[0]);
  FreeDatabase(trees[1]);
}


#if defined(_WIN32)
// The id of a process that has ended: this test program, run to list no
// test, and waited for.
DWORD EndedProcessId() {
  wchar_t self[MAX_PATH];
  const DWORD units = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self, units) + L"\" --gtest_filter=-*";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
    return 0;
  }
  ::WaitForSingleObject(process.hProcess, 60000);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return process.dwProcessId;
}

// A save whose process died leaves its fresh file, a whole copy, beside the
// database: the next save removes it. A live save's file, and any other
// file, stays.
TEST_F(DatabaseFileTest, ASaveReclaimsTheFreshFileThatADeadSaveLeft) {
  const auto file = root_ / "db.cvc";
  Config* tree = BuildTree("a{(1 [x] [])}");
  ASSERT_EQ(Save(file, tree), 1);
  const DWORD dead = EndedProcessId();
  ASSERT_NE(dead, 0u);
  const std::string deadName = "db.cvc.new-" + std::to_string(dead) + "-0";
  const std::string liveName = "db.cvc.new-" + std::to_string(::GetCurrentProcessId()) + "-77";
  const std::vector<std::string> kept = {liveName, "db.cvc.new-x-0", "db.cvc.new-1", "other.cvc.new-" + std::to_string(dead) + "-0"};
  test::WriteBytes(root_ / deadName, test::WorkedExampleImage());
  for (const auto& name : kept) test::WriteBytes(root_ / name, test::WorkedExampleImage());
  std::string steps;
  CvcdbOnFileStep(&CollectStep, &steps);
  EXPECT_EQ(Save(file, tree), 1);
  CvcdbOnFileStep(nullptr, nullptr);
  EXPECT_EQ(steps, "reclaim create write flush rename ");
  EXPECT_FALSE(std::filesystem::exists(root_ / deadName));
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(root_ / name)) << name;
  EXPECT_TRUE(messages_.empty());
  FreeDatabase(tree);
}

// A file that another program holds open without letting it be replaced:
// the save waits for it, then fails with EBUSY and keeps the old content.
TEST_F(DatabaseFileTest, AFileHeldOpenByAnotherProgramIsNotReplacedAndSaysSo) {
  const auto file = root_ / "db.cvc";
  Config* tree = BuildTree("a{(1 [x] [])}");
  Config* other = BuildTree("b{}");
  ASSERT_EQ(Save(file, tree), 1);
  const auto before = test::ReadBytes(file);
  for (const DWORD share : {DWORD{0}, DWORD{FILE_SHARE_READ}}) {
    const HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    errno = 0;
    EXPECT_EQ(Save(file, other), 0) << share;
    EXPECT_EQ(errno, EBUSY) << share;
    ::CloseHandle(held);
    EXPECT_EQ(test::ReadBytes(file), before) << share;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 1) << share;
  }
  FreeDatabase(other);
  FreeDatabase(tree);
}
#endif

}  // namespace
}  // namespace cvcdb
