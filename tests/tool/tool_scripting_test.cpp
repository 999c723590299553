// The tool in scripts: exit codes, odd arguments and names, standard input
// and output, output that cannot be written, failed saves and parallel edits.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "tool_runner.h"

namespace cvcdb::test {
namespace {

namespace fs = std::filesystem;

// Runs the tool with prepared argument lists in a scratch folder and judges it as a script would:
// by exit code, by what it prints and by the bytes it leaves on disk. SetUp stores a device
// database, loadable and unloadable files, and a folder closed to writing; the tests then go
// through Run or ExpectFailure, with RunOptions for another user or redirected streams. Exit code
// 0 stands for success, 1 for a negative answer and 2 for trouble. TearDown compares the device
// database with the bytes kept in SetUp, so a test that reaches it by accident fails even when its
// own checks pass.
class ScriptingTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    StoreDevice("5.1{(0x10 [5.1 ROM] [])}");
    // Taken right after the store, before a test can run the tool. Raw bytes are kept rather than
    // a parsed tree, so even a rewrite with equal contents but other bytes would show.
    device_ = ReadBytes(HostPath("\\windows\\zrapps1.cvc"));
    // The tests count on 0x10 being in this database and 0x99 being absent, and AFailedSaveSaysWhy
    // compares the whole text again. A change here has to be made there too.
    Store("good.cvc", "5.2{(0x10:0x1 [5.2 ROM] []) (0x20 [] [])}");
    Store("other.cvc", "5.3{(0x10 [] [])}");
    // Thirteen bytes that do not load as a database. Commands that need its contents end with 2,
    // while inspect can still report on it and ends with 1.
    WriteBytes(root_ / "broken.cvc", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    fs::create_directory(root_ / "ro");
    Store("ro/db.cvc", "5.2{(0x10 [] [])}");
    // Without the write bit no file can be created or renamed in ro, yet the read and search bits
    // still let another user open ro/db.cvc. The database is stored first because an ordinary
    // owner could not add it afterwards.
    fs::permissions(root_ / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    // The other user must be able to enter and write in the root, so that a refused save under ro
    // is due to ro alone.
    fs::permissions(root_, fs::perms::all);
    Write("device.json", Slurp(examples_ + "/device.json"));
  }
  void TearDown() override {
    // An ordinary user cannot remove entries from a folder without its write bit, so the bit comes
    // back before the base class tears down.
    fs::permissions(root_ / "ro", fs::perms::all);
    // No command may have touched the device database unless asked to.
    EXPECT_EQ(ReadBytes(HostPath("\\windows\\zrapps1.cvc")), device_);
    ToolTest::TearDown();
  }
  // The device database as SetUp stored it; no test assigns to it.
  std::vector<std::uint8_t> device_;
};

// The rows for one command show the border between 1 and 2: "latest 0x99" on good.cvc is a plain
// no and gives 1, while the same command on a missing or broken file cannot answer and gives 2.
TEST_F(ScriptingTest, ExitCodesTellFoundFromNoFromTrouble) {
  const struct {
    std::vector<std::string> args;
    int code;
  } kCases[] = {
      {{"show", "good.cvc"}, 0},
      {{"show", "missing.cvc"}, 2},
      {{"show", "broken.cvc"}, 2},
      {{"latest", "0x10", "good.cvc"}, 0},
      {{"latest", "0x99", "good.cvc"}, 1},
      {{"latest", "0x10", "missing.cvc"}, 2},
      {{"latest", "0x10", "broken.cvc"}, 2},
      {{"rominfo", "0x10", "good.cvc"}, 0},
      {{"rominfo", "0x99", "good.cvc"}, 1},
      {{"rominfo", "0x10", "broken.cvc"}, 2},
      {{"inspect", "good.cvc"}, 0},
      {{"inspect", "broken.cvc"}, 1},
      {{"inspect", "missing.cvc"}, 2},
      {{"diff", "good.cvc", "good.cvc"}, 0},
      {{"diff", "good.cvc", "other.cvc"}, 1},
      {{"diff", "good.cvc", "broken.cvc"}, 2},
      {{"convert", "0x99", "0x98", "good.cvc"}, 1},
      {{"convert", "0x10", "0x11", "missing.cvc"}, 2},
      {{"convert", "0x10", "0x11", "broken.cvc"}, 2},
      {{"remove", "0x99", "5", "--into", "good.cvc"}, 1},
      {{"remove", "0x20", "5", "--into", "broken.cvc"}, 2},
      {{"merge", "broken.cvc", "--into", "good.cvc"}, 2},
      {{"merge", "missing.cvc", "--into", "good.cvc"}, 2},
      {{"import", "missing.json", "-o", "new.cvc"}, 2},
  };
  for (const auto& c : kCases) {
    // The rows share one folder. Those that name an edit are all expected to end with 1 or 2, so
    // good.cvc should still be as SetUp stored it for the rows that follow.
    const Outcome o = Run(c.args);
    std::string line;
    for (const auto& arg : c.args) line += arg + " ";
    EXPECT_EQ(o.code, c.code) << line << ": " << o.err;
    // Trouble is told in exactly one line: an empty message fails here as much as one of two
    // lines.
    if (c.code == 2) {
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << line << o.err;
    }
  }
}

// The edits of a file that the user may not replace fail with 2 and keep it.
TEST_F(ScriptingTest, EditsOfAnUnwritableTargetFailAndKeepIt) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("a run as another user (setpriv) and POSIX modes");
#else
  const auto before = ReadBytes(root_ / "ro/db.cvc");
  // The first list spells out its type because the loop deduces the element type from it; the bare
  // braces after it could not supply one.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"convert", "0x10", "0x11", "ro/db.cvc"},
        {"merge", "other.cvc", "--into", "ro/db.cvc"},
        {"import", "device.json", "-o", "ro/db.cvc"}}) {
    RunOptions nobody;
    // Mode bits do not hold back root, so the tool runs as another user and the save fails even
    // where the tests themselves run as root.
    nobody.asNobody = true;
    const Outcome o = Run(args, nobody);
    EXPECT_EQ(o.code, 2) << args[0] << ": " << o.out << o.err;
    EXPECT_NE(o.err.find("ro/db.cvc: could not be written"), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find("now"), std::string::npos) << o.out;
    // The same bytes serve for all three commands, so damage done by one would also fail those
    // after it.
    EXPECT_EQ(ReadBytes(root_ / "ro/db.cvc"), before) << args[0];
  }
#endif
}

// A file that the user may not reach is not called missing.
TEST_F(ScriptingTest, AFileInAnUnreadableFolderIsNotCalledMissing) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("a run as another user (setpriv) and POSIX modes");
#else
  fs::create_directory(root_ / "closed");
  Store("closed/db.cvc", "5.2{(0x10 [] [])}");
  // Others get no search permission on the folder, so a lookup inside it ends in "Permission
  // denied" whether or not the file exists. The owner keeps full access.
  fs::permissions(root_ / "closed", fs::perms::owner_all);
  RunOptions nobody;
  nobody.asNobody = true;
  ExpectFailure({"show", "closed/db.cvc"}, 2, "closed/db.cvc: cannot be read: Permission denied",
                nobody);
  ExpectFailure({"inspect", "closed/db.cvc"}, 2, "closed/db.cvc: cannot be read: Permission denied",
                nobody);
  fs::permissions(root_ / "closed", fs::perms::all);
#endif
}

// A script with an unset variable must not reach the device database.
TEST_F(ScriptingTest, EmptyAndOddArgumentsAreUsageErrors) {
  // The numeric rows sit just past the limits: 0x100000000 is 2^32, one more than an unsigned
  // 32-bit number holds, and 2147483648 is 2^31, one more than a signed one holds. In the last row
  // "dir" belongs to --root, so the suggestion must come from "lates".
  const struct {
    std::vector<std::string> args;
    const char* mention;
  } kCases[] = {
      {{"show", ""}, "empty"},
      {{"export", ""}, "empty"},
      {{"merge", "good.cvc", "--into", ""}, "empty"},
      {{"merge", "", "--into", "good.cvc"}, "empty"},
      {{"remove", "0x10", "5", "--into", ""}, "empty"},
      {{"rominfo", "0x10", ""}, "empty"},
      {{"latest", "0x10", ""}, "empty"},
      {{"latest", "0x10", "--major", ""}, "not a decimal number"},
      {{"convert", "0x10", "0x11", ""}, "empty"},
      {{"--root", "", "show"}, "empty"},
      {{"show", "--root", ""}, "empty"},
      {{"import", "", "-o", "new.cvc"}, "empty"},
      {{"import", "device.json", "-o", ""}, "empty"},
      {{"inspect", ""}, "empty"},
      {{"diff", "good.cvc", ""}, "empty"},
      {{"latest", " 16"}, "not a decimal or 0x hex number"},
      {{"latest", "+16"}, "not a decimal or 0x hex number"},
      {{"latest", "0x"}, "not a decimal or 0x hex number"},
      {{"latest", "0x100000000"}, "does not fit 32 bits"},
      {{"remove", "0x10", "2147483648"}, "does not fit 32 bits"},
      {{"remove", "0x10", "five"}, "not a decimal number"},
      {{"convert", "1", "2", "-"}, "standard input"},
      {{"merge", "good.cvc", "--into", "-"}, "standard input"},
      {{"latest"}, "APPID"},
      {{"frobnicate"}, "unknown command \"frobnicate\""},
      {{"shwo"}, "did you mean \"show\""},
      {{"--root", "dir", "lates", "0x10"}, "did you mean \"latest\""},
  };
  for (const auto& c : kCases) ExpectFailure(c.args, 2, c.mention);
  // Refers to the import row with an empty input name: it has to fail before its output file is
  // made.
  EXPECT_FALSE(fs::exists(root_ / "new.cvc"));
}

TEST_F(ScriptingTest, JsonIdentifiersAreStrictDecimalOrHex) {
  // The id is pasted into the JSON as written, quotes included, so "\"16\"" tests a JSON string
  // and "16" a JSON number. 4294967296 is 2^32, the first value too large for 32 bits.
  const struct {
    const char* id;
    bool accepted;
  } kCases[] = {{"\"16\"", true},   {"\"0x10\"", true}, {"16", true},      {"\"010\"", true},
                {"\" 16\"", false}, {"\"+16\"", false}, {"\"-1\"", false}, {"\"0x\"", false},
                {"\"16 \"", false}, {"\"1e1\"", false}, {"-1", false},     {"4294967296", false}};
  for (const auto& c : kCases) {
    Write("ids.json",
          std::string(R"({"configs": [{"name": "5.1", "records": [{"appId": )") + c.id + "}]}]}");
    const Outcome o = Run({"import", "ids.json", "-o", "ids.cvc"});
    EXPECT_EQ(o.code, c.accepted ? 0 : 2) << c.id << ": " << o.err;
    if (c.accepted) {
      // 16 and 0x10 are one number and both print as 0x10. A leading zero does not mean octal:
      // "010" is decimal ten and prints as 0xa, where an octal reading would give 0x8.
      EXPECT_EQ(TreeOf("ids.cvc"),
                std::string("5.1{(0x") + (std::string(c.id) == "\"010\"" ? "a" : "10") + " [] [])}")
          << c.id;
    } else {
      EXPECT_NE(o.err.find("ids.json: "), std::string::npos) << o.err;
    }
    // Keeps one row's output from passing for the next row's. Removing a file that is not there is
    // no error, so refused rows may come through here too.
    fs::remove(root_ / "ids.cvc");
  }
  // nlohmann's own errors name the file too.
  Write("huge.json", R"({"configs": [{"name": "5.1", "records": [{"appId": 1e999}]}]})");
  // 1e999 is beyond the largest double, about 1.8e308, so the parser itself gives up before there
  // is an appId to check.
  ExpectFailure({"import", "huge.json", "-o", "ids.cvc"}, 2, "huge.json: ");
}

TEST_F(ScriptingTest, OutputThatCannotBeWrittenFails) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("/dev/full, a closed pipe with SIGPIPE ignored and a shell");
#else
  // Failed output outranks the command's own answer: diff of these two files ends with 1 when its
  // output arrives, but must end with 2 here.
  const std::vector<std::string> kCommands[] = {
      {"export", "good.cvc"},
      {"show", "good.cvc"},
      {"inspect", "good.cvc"},
      {"import", "device.json", "-o", "-"},
      {"diff", "good.cvc", "other.cvc"},
      {"latest", "0x10", "good.cvc", "--json"},
  };
  for (const auto& args : kCommands) {
    RunOptions full;
    // On Linux this device can be opened, but writes to it fail with ENOSPC, as on a full disk.
    full.output = "/dev/full";
    const Outcome onFull = Run(args, full);
    EXPECT_EQ(onFull.code, 2) << args[0] << ": " << onFull.err;
    EXPECT_NE(onFull.err.find("standard output could not be written: No space left on device"),
              std::string::npos)
        << args[0] << ": " << onFull.err;
    // With SIGPIPE ignored, a write to a pipe without a reader returns EPIPE, which the tool can
    // report. Under the default action the signal would end the process before it could choose its
    // exit code.
    const Outcome closed = RunIntoClosedPipe(args);
    EXPECT_EQ(closed.code, 2) << args[0] << ": " << closed.err;
    EXPECT_NE(closed.err.find("Broken pipe"), std::string::npos) << args[0] << ": " << closed.err;
  }
  // No standard output at all.
  RunOptions closedOutput;
  // As a shell redirection this closes descriptor 1 instead of pointing it elsewhere. The number
  // is then free, and the next file opened could be given it.
  closedOutput.output = "&-";
  const Outcome none = Run({"show", "good.cvc"}, closedOutput);
  EXPECT_EQ(none.code, 2) << none.err;
#endif
}

// A FILE names exactly the host file of those bytes.
TEST_F(ScriptingTest, NamesThatAreNotUtf8OrBeginWithABackslashAreTheFilesNamed) {
#if defined(_WIN32)
  // A Windows name is UTF-16, which the ANSI code page of main's arguments
  // would lose. (A lone surrogate is a Windows name too, but Wine keeps
  // names as UTF-8 on Linux, which has none.)
  const std::string odd = "new-\xC3\xA9-\xF0\x9F\x98\x80.cvc";
  // The same name as in odd, written as UTF-16 for the file system calls of the test; the tool
  // gets the UTF-8 form.
  const std::wstring wide = L"new-\u00E9-\U0001F600.cvc";
  const Outcome imported = Run({"import", "device.json", "-o", odd});
  ASSERT_EQ(imported.code, 0) << imported.err;
  EXPECT_TRUE(fs::exists(root_ / wide));
  ASSERT_EQ(Run({"import", "device.json", "-o", "plain.cvc"}).code, 0);
  EXPECT_EQ(ReadBytes(root_ / wide), ReadBytes(root_ / "plain.cvc"));
  const Outcome shown = Run({"show", odd});
  EXPECT_EQ(shown.code, 0) << shown.err;
  EXPECT_EQ(shown.out, Run({"show", "plain.cvc"}).out);
  ASSERT_EQ(Run({"merge", "good.cvc", "--into", odd}).code, 0);
  // The loaded database belongs to the test, which hands it to FreeDatabase below.
  Config* merged = Load(root_ / wide);
  EXPECT_NE(Describe(merged).find("5.2{"), std::string::npos) << Describe(merged);
  FreeDatabase(merged);
  ExpectFailure({"show", "gone-\xC3\xA9.cvc"}, 2, "gone-\xC3\xA9.cvc: no such file");
  // A name that begins with a backslash is on the current drive, outside the
  // test's folder: that half is POSIX's. A network path has no drive, and
  // the library would take it for a device path.
  ExpectFailure({"show", "\\\\server\\share\\db.cvc"}, 2, "a network or device path");
#else
  // The byte 0xFF occurs in no valid UTF-8. A lossy conversion would put U+FFFD in its place,
  // whose bytes EF BF BD make up the name that must not exist below.
  const std::string odd = "new\xff.cvc";
  ASSERT_EQ(Run({"import", "device.json", "-o", odd}).code, 0);
  EXPECT_TRUE(fs::exists(root_ / odd));
  EXPECT_FALSE(fs::exists(root_ / "new\xEF\xBF\xBD.cvc"));
  EXPECT_EQ(Run({"show", odd}).code, 0);
  // The message shows the odd byte as the four characters \xFF, so the error text stays printable.
  ExpectFailure({"show", "gone\xff.cvc"}, 2, "gone\\xFF.cvc: no such file");

  // A host file whose name begins with a backslash, beside a device
  // database of that device path.
  Store("\\windows\\zrapps1.cvc", "9.9{(0x99 [] [])}");
  // The Config name tells which file was opened: 9.9 is in the host file alone, while the device
  // database of the same path holds 5.1. TearDown then confirms that the merge below left the
  // latter as it was.
  const Outcome host = Run({"show", "\\windows\\zrapps1.cvc"});
  EXPECT_EQ(host.code, 0) << host.err;
  EXPECT_NE(host.out.find("Config \"9.9\""), std::string::npos) << host.out;
  ASSERT_EQ(Run({"merge", "good.cvc", "--into", "\\windows\\zrapps1.cvc"}).code, 0);
  const std::string merged = TreeOf("\\windows\\zrapps1.cvc");
  EXPECT_NE(merged.find("9.9{"), std::string::npos) << merged;
  EXPECT_NE(merged.find("5.2{"), std::string::npos) << merged;
#endif
}

TEST_F(ScriptingTest, DashIsStandardInputAndOutput) {
  const struct {
    std::vector<std::string> args;
    const char* input;
    int code;
  } kCases[] = {
      {{"show", "-"}, "good.cvc", 0},
      {{"inspect", "-"}, "broken.cvc", 1},
      {{"latest", "0x10", "-"}, "good.cvc", 0},
      {{"latest", "0x99", "-"}, "good.cvc", 1},
      {{"rominfo", "0x10", "-"}, "good.cvc", 0},
      {{"diff", "-", "good.cvc"}, "good.cvc", 0},
      {{"show", "-"}, "broken.cvc", 2},
  };
  for (const auto& c : kCases) {
    RunOptions in;
    in.input = (root_ / c.input).string();
    const Outcome piped = Run(c.args, in);
    EXPECT_EQ(piped.code, c.code) << c.args[0] << ": " << piped.err;
    if (c.code == 0) {
      std::vector<std::string> named = c.args;
      // Builds the same command with the file named: "diff - good.cvc" becomes "diff good.cvc
      // good.cvc". Equal output means the result does not depend on how the database came in.
      std::replace(named.begin(), named.end(), std::string("-"), std::string(c.input));
      EXPECT_EQ(piped.out, Run(named).out) << c.args[0];
    }
  }
  RunOptions json;
  json.input = (root_ / "device.json").string();
  // The database itself goes to standard output here, so one stray message among its bytes would
  // break the comparison with named.cvc.
  json.output = (root_ / "piped.cvc").string();
  EXPECT_EQ(Run({"import", "-", "-o", "-"}, json).code, 0);
  ASSERT_EQ(Run({"import", "device.json", "-o", "named.cvc"}).code, 0);
  EXPECT_EQ(ReadBytes(root_ / "piped.cvc"), ReadBytes(root_ / "named.cvc"));
  RunOptions incoming;
  incoming.input = (root_ / "other.cvc").string();
  EXPECT_EQ(Run({"merge", "-", "--into", "good.cvc"}, incoming).code, 0);
  // good.cvc held 5.2 alone, so a 5.3 can only have come through standard input.
  EXPECT_NE(TreeOf("good.cvc").find("5.3{"), std::string::npos) << TreeOf("good.cvc");
}

// The tool tells why a save failed from the errno that the library leaves.
TEST_F(ScriptingTest, AFailedSaveSaysWhy) {
#if defined(_WIN32)
  // Windows has no FIFO, symbolic links only for the privileged, and no
  // file size limit: a directory, a file of two names, a device and a
  // read-only file.
  fs::create_directory(root_ / "dir.cvc");
  fs::create_hard_link(root_ / "good.cvc", root_ / "twin.cvc");
  Store("readonly.cvc", "5.2{(0x10 [] [])}");
  fs::permissions(root_ / "readonly.cvc", fs::perms::owner_read);
  const struct {
    std::vector<std::string> args;
    const char* mention;
  } kCases[] = {
      {{"import", "device.json", "-o", "dir.cvc"},
       "dir.cvc: could not be written: it is a directory"},
      {{"import", "device.json", "-o", "twin.cvc"},
       "twin.cvc: could not be written: it has 2 hard links"},
      {{"import", "device.json", "-o", "NUL"},
       "NUL: could not be written: it is not a regular file"},
      {{"merge", "other.cvc", "--into", "readonly.cvc"},
       "readonly.cvc: could not be written: Permission denied: the file, or its folder"},
      {{"import", "device.json", "-o", "missing/db.cvc"},
       "missing: the folder cannot be locked for the edit: "},
  };
  for (const auto& c : kCases) {
    ExpectFailure(c.args, 2, c.mention);
  }
  EXPECT_EQ(TreeOf("good.cvc"), "5.2{(0x10:0x1 [5.2 ROM] []) (0x20 [] [])}");
  EXPECT_EQ(TreeOf("readonly.cvc"), "5.2{(0x10 [] [])}");
  // Windows by default refuses to delete a read-only file, so the attribute is cleared before the
  // folder is torn down.
  fs::permissions(root_ / "readonly.cvc", fs::perms::all);
  fs::remove(root_ / "twin.cvc");
#else
  fs::create_directory(root_ / "dir.cvc");
  // A save makes a new file in the folder, and putting that in place of one name would part it
  // from the other. The link count of 2 is what the message reports.
  fs::create_hard_link(root_ / "good.cvc", root_ / "twin.cvc");
  // Each link names the other, so following either never reaches a file. The first can be made
  // before its target exists, since a link just stores the text.
  fs::create_symlink("loop-b.cvc", root_ / "loop-a.cvc");
  fs::create_symlink("loop-a.cvc", root_ / "loop-b.cvc");
  ::mkfifo((root_ / "fifo.cvc").c_str(), 0600);
  // The file itself becomes writable, which leaves the folder as the sole obstacle: a save needs
  // to create a file beside the old one.
  fs::permissions(root_ / "ro/db.cvc", fs::perms::all);
  const struct {
    std::vector<std::string> args;
    bool asNobody;
    const char* mention;
  } kCases[] = {
      {{"import", "device.json", "-o", "dir.cvc"},
       false,
       "dir.cvc: could not be written: it is a directory"},
      {{"import", "device.json", "-o", "twin.cvc"},
       false,
       "twin.cvc: could not be written: it has 2 hard links"},
      {{"import", "device.json", "-o", "fifo.cvc"},
       false,
       "fifo.cvc: could not be written: it is not a regular file"},
      {{"import", "device.json", "-o", "loop-a.cvc"},
       false,
       "loop-a.cvc: could not be written: its symbolic links loop"},
      {{"merge", "other.cvc", "--into", "ro/db.cvc"},
       true,
       "ro/db.cvc: could not be written: Permission denied: the file, or its folder ro where a "
       "save makes the new file, may not be written"},
      {{"import", "device.json", "-o", "missing/db.cvc"},
       false,
       "missing: the folder cannot be locked for the edit: No such file or directory"},
  };
  for (const auto& c : kCases) {
    RunOptions options;
    options.asNobody = c.asNobody;
    ExpectFailure(c.args, 2, c.mention, options);
  }
  // twin.cvc and good.cvc are one file, so this also shows that the refused import did not write
  // through the second name.
  EXPECT_EQ(TreeOf("good.cvc"), "5.2{(0x10:0x1 [5.2 ROM] []) (0x20 [] [])}");
  fs::remove(root_ / "twin.cvc");
  // The system's own reason: here a file size limit (in blocks of 512 or
  // 1024 bytes) that the save exceeds, and that a one-line message does not.
  Store("big.cvc", "5.9{(0x10 [" + std::string(8000, 'x') + "] [])}");
  RunOptions limited;
  // Four blocks are 2048 or 4096 bytes, less than the 8000 characters in big.cvc. Crossing the
  // limit raises SIGXFSZ, which ends a process by default; the empty trap is inherited by the
  // tool, whose write then fails with EFBIG, "File too large".
  limited.shellBefore = "ulimit -f 4; trap '' XFSZ;";
  const Outcome o = Run({"merge", "big.cvc", "--into", "limited.cvc"}, limited);
  EXPECT_EQ(o.code, 2);
  // The library's own message box comes first.
  EXPECT_EQ(o.err,
            "cvcdb: Error: Run out of disk space!!\n"
            "cvcdb: limited.cvc: could not be written: File too large\n");
  // The target did not exist before, so a failed save must not leave a partial file under its
  // name.
  EXPECT_FALSE(fs::exists(root_ / "limited.cvc"));
#endif
}

// Twenty merges of one database at once keep every Config.
TEST_F(ScriptingTest, ParallelMergesUnderTheLockKeepEveryConfig) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("a shell that starts the merges at once");
#else
  constexpr int kMerges = 20;
  std::string script = "cd " + ShellQuote(root_.string()) + " || exit 1; ";
  for (int i = 0; i < kMerges; ++i) {
    Store("u" + std::to_string(i) + ".cvc", "7." + std::to_string(i) + "{(0x10 [] [])}");
    // The merges run in the background, where their exit codes are lost, so a failure prints a
    // line into the log instead. The timeout turns a merge stuck on the lock into such a failure.
    script += "{ timeout 60 " + ShellQuote(CVCDB_TOOL_PATH) + " merge u" + std::to_string(i) +
              ".cvc --into same.cvc || echo fail; } & ";
  }
  // Holds the shell until all merges have ended; without it the log and same.cvc could be read too
  // early.
  script += "wait";
  Store("same.cvc", "5.1{(0x10 [] [])}");
  const auto log = root_ / "merges.log";
  // Zero just means that the shell ran to its end, as a bare wait succeeds whatever its jobs
  // returned. The log lines tell how the merges went.
  ASSERT_EQ(std::system(("sh -c " + ShellQuote(script) + " > " + log.string() + " 2>&1").c_str()),
            0);
  // Each merge says what it did, and none failed.
  std::vector<std::string> said, expected;
  std::istringstream lines(Slurp(log));
  for (std::string line; std::getline(lines, line);) said.push_back(line);
  for (int i = 0; i < kMerges; ++i) {
    expected.push_back("merged u" + std::to_string(i) + ".cvc into same.cvc");
  }
  // The merges finish in no fixed order, so both lists are sorted. As text u10 comes before u2,
  // which does no harm because both follow the same order.
  std::sort(said.begin(), said.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(said, expected);
  const std::string merged = TreeOf("same.cvc");
  for (int i = 0; i < kMerges; ++i) {
    // The brace ends the name: "7.1{" does not match inside "7.10{", so a lost 7.1 cannot hide
    // behind a longer name.
    EXPECT_NE(merged.find("7." + std::to_string(i) + "{"), std::string::npos)
        << i << ": " << merged;
  }
  // One brace opens each Config: twenty merged ones and the 5.1 from the start make 21. A higher
  // count would mean that a merge was applied twice.
  EXPECT_EQ(std::count(merged.begin(), merged.end(), '{'), kMerges + 1) << merged;
#endif
}

}  // namespace
}  // namespace cvcdb::test
