// Where scripts meet the tool: empty option values, the file names that
// `inspect --json` hands on, and the edit lock of a database reached through
// a symbolic link to nothing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <sstream>

#include "tool_runner.h"

namespace cvcdb::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class ToolSeamsTest : public ToolTest {};

// An option written with "=" and nothing after it is a usage error: it
// never takes the next argument as its value.
TEST_F(ToolSeamsTest, AnEmptyOptionValueIsAUsageError) {
  Store("db.cvc", "5.2.1.0{(0x10 [a] [])}");
  Write("j.json", R"({"configs":[{"name":"1.0","records":[]}]})");
  const struct {
    std::vector<std::string> args;
    const char* mention;
  } cases[] = {
      {{"show", "--root=", "db.cvc"}, "--root="},
      {{"--root=", "show", "db.cvc"}, "--root="},
      {{"latest", "0x10", "--major=", "db.cvc"}, "--major="},
      {{"import", "j.json", "--output=", "y.cvc"}, "--output="},
      {{"merge", "db.cvc", "--into=", "y.cvc"}, "--into="},
      {{"convert", "0x10", "0x20", "--wait=", "db.cvc"}, "--wait="},
  };
  const std::string before = Slurp(root_ / "db.cvc");
  for (const auto& c : cases) {
    ExpectFailure(c.args, 2, std::string(c.mention) + ": an empty value names nothing");
    EXPECT_FALSE(fs::exists(root_ / "y.cvc")) << c.mention;
  }
  EXPECT_EQ(Slurp(root_ / "db.cvc"), before);
  // After "--" it is a name like any other.
  const Outcome named = Run({"show", "--", "--x="});
  EXPECT_EQ(named.code, 2);
  EXPECT_NE(named.err.find("--x="), std::string::npos) << named.err;
  EXPECT_EQ(named.err.find("empty value"), std::string::npos) << named.err;
}

// "file" carries the name itself: the two names that look alike when shown
// escaped stay apart, and a name that is not UTF-8 gets an object that no
// valid name can give.
TEST_F(ToolSeamsTest, InspectJsonNamesEachFileByItsOwnName) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("a line feed in a file name");
#else
  const std::vector<std::string> names = {"new\nline.cvc", "new\\u000Aline.cvc",
                                          "bad\xFFname.cvc", "\xE2\x80\xAE" "rtl.cvc"};
  Store("db.cvc", "5.2.1.0{(0x10 [a] [])}");
  for (const auto& name : names) fs::copy_file(root_ / "db.cvc", root_ / name);
  std::vector<std::string> args{"inspect", "--json"};
  args.insert(args.end(), names.begin(), names.end());
  args.push_back("-");
  RunOptions fromFile;
  fromFile.input = names[0];
  const Outcome o = Run(args, fromFile);
  ASSERT_EQ(o.code, 0) << o.err;
  std::istringstream lines(o.out);
  std::vector<Json> files;
  for (std::string line; std::getline(lines, line);) files.push_back(Json::parse(line)["file"]);
  ASSERT_EQ(files.size(), 5u) << o.out;
  EXPECT_EQ(files[0], "new\nline.cvc");
  EXPECT_EQ(files[1], "new\\u000Aline.cvc");
  EXPECT_EQ(files[2], Json::parse(R"({"bytes": "626164ff6e616d652e637663"})"));
  EXPECT_EQ(files[3], "\xE2\x80\xAE" "rtl.cvc");
  EXPECT_EQ(files[4], "-");
  // What a script reads back names the file that was inspected.
  for (std::size_t i = 0; i < 4; ++i) {
    if (files[i].is_string()) {
      EXPECT_TRUE(fs::exists(root_ / files[i].get<std::string>())) << files[i];
    }
  }
#endif
}

// Two merges at once into one database that does not exist yet, one through
// a symbolic link to it and one by its own name: both lock the folder that
// the save writes in, so each merge finds the other's result and the
// database ends with both.
TEST_F(ToolSeamsTest, MergesThroughADanglingLinkAndByNameLockOneFolder) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("symbolic links and fork");
#else
  Store("a.cvc", "1.0.0.0{(0x10 [a] [])}");
  Store("b.cvc", "2.0.0.0{(0x20 [b] [])}");
  fs::create_directory(root_ / "data");
  fs::create_directory(root_ / "links");
  fs::create_symlink("../data/db.cvc", root_ / "links" / "db.cvc");
  const auto start = [&](const std::vector<std::string>& args) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    if (::chdir(root_.c_str()) != 0) ::_exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ExecTool(args, 60);  // ended by an alarm should it hang
  };
  for (int round = 0; round < 20; ++round) {
    fs::remove(root_ / "data" / "db.cvc");
    const pid_t viaLink = start({"merge", "a.cvc", "--into", "links/db.cvc", "--wait", "30"});
    const pid_t byName = start({"merge", "b.cvc", "--into", "data/db.cvc", "--wait", "30"});
    int linkStatus = 0, nameStatus = 0;
    ASSERT_EQ(::waitpid(viaLink, &linkStatus, 0), viaLink);
    ASSERT_EQ(::waitpid(byName, &nameStatus, 0), byName);
    ASSERT_TRUE(WIFEXITED(linkStatus) && WEXITSTATUS(linkStatus) == 0) << round;
    ASSERT_TRUE(WIFEXITED(nameStatus) && WEXITSTATUS(nameStatus) == 0) << round;
    const std::string tree = TreeOf("data/db.cvc");
    EXPECT_NE(tree.find("1.0.0.0{(0x10 [a] [])}"), std::string::npos) << round << ": " << tree;
    EXPECT_NE(tree.find("2.0.0.0{(0x20 [b] [])}"), std::string::npos) << round << ": " << tree;
    EXPECT_TRUE(fs::is_symlink(root_ / "links" / "db.cvc"));
  }
#endif
}

// A count below the length of its list would drop the strings past it: the
// import is refused with the record's path, and nothing is written. A
// count above its list is kept.
TEST_F(ToolSeamsTest, ACountBelowItsListIsRefusedAndOneAboveItIsKept) {
  const auto record = [](const std::string& fields) {
    return R"({"configs":[{"name":"1.0","records":[{"appId":"0x1",)" + fields + "}]}]}";
  };
  const struct {
    const char* fields;
    const char* mention;
  } refused[] = {
      {R"("firstCount":0,"first":["a","b"])",
       "in.json: configs[0].records[0]: \"firstCount\" is 0, fewer than the 2 strings of \"first\""},
      {R"("firstCount":1,"first":["a","b"])", "\"firstCount\" is 1, fewer than the 2 strings"},
      {R"("secondCount":-1,"second":["x"])", "\"secondCount\" is -1, fewer than the 1 string of"},
  };
  for (const auto& c : refused) {
    Write("in.json", record(c.fields));
    ExpectFailure({"import", "in.json", "-o", "out.cvc"}, 2, c.mention);
    EXPECT_FALSE(fs::exists(root_ / "out.cvc")) << c.fields;
  }
  Write("in.json", record(R"("firstCount":3,"first":["a"],"secondCount":0,"second":[])"));
  ASSERT_EQ(Run({"import", "in.json", "-o", "out.cvc"}).code, 0);
  const Json kept = Json::parse(Run({"export", "out.cvc"}).out)["configs"][0]["records"][0];
  EXPECT_EQ(kept["firstCount"], 3) << kept;
  EXPECT_EQ(kept["first"], Json::array({"a"})) << kept;
}

// A database read from standard input is loaded from memory: the commands
// that only read it need no scratch folder, so a TMPDIR that does not exist
// stops none of them.
TEST_F(ToolSeamsTest, StandardInputIsReadWithoutAScratchFolder) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("TMPDIR set from a POSIX shell");
#else
  Store("db.cvc", "5.2.1.0{(0x10 [a] [b])}; 6.0.0.0{(0x20 [] [])}");
  Store("other.cvc", "5.2.1.0{(0x10 [c] [])}");
  Write("broken.cvc", std::string(40, 'x'));
  RunOptions piped;
  piped.shellBefore = "TMPDIR=" + ShellQuote((root_ / "nowhere").string()) + "; export TMPDIR;";
  piped.input = (root_ / "db.cvc").string();
  // As the same commands of the file itself end (export prints no name).
  const struct {
    std::vector<std::string> args;
    int code;
  } reads[] = {
      {{"show", "-"}, 0},
      {{"export", "-"}, 0},
      {{"diff", "-", "other.cvc"}, 1},
      {{"diff", "--json", "other.cvc", "-"}, 1},
  };
  for (const auto& c : reads) {
    const Outcome o = Run(c.args, piped);
    EXPECT_EQ(o.err, "") << c.args[0];
    EXPECT_EQ(o.code, c.code) << c.args[0];
    EXPECT_NE(o.out, "") << c.args[0];
  }
  EXPECT_EQ(Run({"export", "-"}, piped).out, Run({"export", "db.cvc"}).out);
  const Outcome merged = Run({"merge", "-", "--into", "other.cvc"}, piped);
  EXPECT_EQ(merged.code, 0) << merged.err;
  EXPECT_EQ(Run({"diff", "db.cvc", "other.cvc"}).code, 1);
  piped.input = (root_ / "broken.cvc").string();
  const Outcome broken = Run({"show", "-"}, piped);
  EXPECT_EQ(broken.code, 2);
  EXPECT_EQ(broken.err,
            "cvcdb: standard input: not a database that loads (`cvcdb inspect -` tells why)\n");
#endif
}

#if defined(_WIN32)
// The edit lock's own file on Windows is no database: an edit refuses the
// name, in any letter case, and writes nothing.
TEST_F(ToolSeamsTest, ADatabaseNamedAfterTheLockFileIsRefused) {
  Write("j.json", R"({"configs":[{"name":"1.0","records":[]}]})");
  Store("db.cvc", "5.2.1.0{(0x10 [a] [])}");
  for (const char* name : {"cvcdb.lock", "CVCDB.LOCK"}) {
    ExpectFailure({"import", "j.json", "-o", name}, 2, "a database cannot be named cvcdb.lock");
    ExpectFailure({"merge", "db.cvc", "--into", name}, 2, "a database cannot be named cvcdb.lock");
  }
  EXPECT_FALSE(fs::exists(root_ / "cvcdb.lock") && fs::file_size(root_ / "cvcdb.lock") != 0);
}

// \\?\ before a drive names the same file.
TEST_F(ToolSeamsTest, TheLongPathPrefixNamesTheFileOnItsDrive) {
  Store("db.cvc", "5.2.1.0{(0x10 [a] [])}");
  const std::string file = "\\\\?\\" + fs::absolute(root_ / "db.cvc").string();
  const Outcome shown = Run({"show", file});
  EXPECT_EQ(shown.code, 0) << file << ": " << shown.err;
  EXPECT_NE(shown.out.find("5.2.1.0"), std::string::npos) << shown.out;
  const Outcome converted = Run({"convert", "0x10", "0x20", file});
  EXPECT_EQ(converted.code, 0) << file << ": " << converted.err;
  EXPECT_EQ(TreeOf("db.cvc"), "5.2.1.0{(0x20 [a] [])}");
}

// A database that another program holds open: a load that it does not let
// read, and a save that it does not let replace, say so.
TEST_F(ToolSeamsTest, AFileThatAnotherProgramHoldsOpenIsNamedAsSuch) {
  Write("j.json", R"({"configs":[{"name":"1.0","records":[]}]})");
  Store("db.cvc", "5.2.1.0{(0x10 [a] [])}");
  const std::string before = Slurp(root_ / "db.cvc");
  const struct {
    DWORD share;
    std::vector<std::string> args;
  } cases[] = {
      {0, {"import", "j.json", "-o", "db.cvc"}},
      {0, {"convert", "0x10", "0x20", "db.cvc"}},
      {FILE_SHARE_READ, {"import", "j.json", "-o", "db.cvc"}},
      {FILE_SHARE_READ, {"convert", "0x10", "0x20", "db.cvc"}},
  };
  for (const auto& c : cases) {
    const HANDLE held = ::CreateFileW((root_ / "db.cvc").c_str(), GENERIC_READ, c.share, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ExpectFailure(c.args, 2, "another program has the file open");
    ::CloseHandle(held);
    EXPECT_EQ(Slurp(root_ / "db.cvc"), before);
  }
}
#endif

}  // namespace
}  // namespace cvcdb::test
