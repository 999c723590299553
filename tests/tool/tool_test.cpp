// The command-line tool, driven as a user drives it, in temporary folders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "test_support.h"

namespace cvcdb {
namespace {

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ToolTest : public test::DeviceTest {
 protected:
  // `asNobody`: as the unprivileged user 65534 when the tests run as root.
  Outcome Run(const std::vector<std::string>& args, bool asNobody = false) {
    std::string command = "cd " + Quote(root_.string()) + " && ";
    if (asNobody && ::geteuid() == 0) {
      command += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    command += Quote(CVCDB_TOOL_PATH);
    for (const auto& arg : args) command += " " + Quote(arg);
    const auto out = root_ / ".out";
    const auto err = root_ / ".err";
    command += " > " + Quote(out.string()) + " 2> " + Quote(err.string());
    const int status = std::system(command.c_str());
    Outcome outcome{WEXITSTATUS(status), Slurp(out), Slurp(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return outcome;
  }

  // A failure: the exit code, and exactly one line on stderr.
  void ExpectFailure(const std::vector<std::string>& args, int code, const std::string& mention) {
    const Outcome o = Run(args);
    EXPECT_EQ(o.code, code) << args[0] << ": " << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find(mention), std::string::npos) << o.err << " lacks " << mention;
  }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(root_ / name) << text;
  }

  void StoreDevice(const std::string& tree) {
    MakeFolder("\\windows");
    Config* configs = test::BuildTree(tree);
    ASSERT_EQ(SaveDatabase(nullptr, configs), 1);
    FreeDatabase(configs);
  }

  std::string DeviceTree() {
    Config* loaded = OpenDatabase(nullptr);
    const std::string text = test::Describe(loaded);
    FreeDatabase(loaded);
    return text;
  }

  const std::string examples_ = CVCDB_EXAMPLES_DIR;
};

TEST_F(ToolTest, ExportThenImportRewritesTheSameBytes) {
  ASSERT_EQ(Run({"import", examples_ + "/device.json", "-o", "a.cvc"}).code, 0);
  // A count longer than its list, and a string with a lone surrogate.
  Config* odd = test::BuildTree("x.1{(0x80000001:0xFF [p,q]#7 [r]#-2)}; y{}");
  odd->records->firstList->text[0] = 0xDC00;
  ASSERT_EQ(Save(root_ / "b.cvc", odd), 1);
  FreeDatabase(odd);
  for (const std::string file : {"a.cvc", "b.cvc"}) {
    const Outcome exported = Run({"export", file});
    ASSERT_EQ(exported.code, 0) << exported.err;
    Write("exported.json", exported.out);
    ASSERT_EQ(Run({"import", "exported.json", "-o", "again.cvc"}).code, 0);
    EXPECT_EQ(test::ReadBytes(root_ / "again.cvc"), test::ReadBytes(root_ / file)) << file;
  }
  const Outcome lone = Run({"export", "b.cvc"});
  EXPECT_NE(lone.out.find("\"utf16\""), std::string::npos) << lone.out;
  EXPECT_NE(lone.out.find("56320"), std::string::npos) << lone.out;
}

TEST_F(ToolTest, ShowMarksCountsThatTheirListsDoNotReach) {
  StoreDevice("5.2{(0x10:0x3 [a,b]#3 [])}");
  const Outcome o = Run({"show"});
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out,
            "Config \"5.2\"\n"
            "  app 0x00000010  features 0x00000003\n"
            "    first  (3, the list holds only 2): \"a\" \"b\"\n"
            "    second (0):\n");
}

TEST_F(ToolTest, InspectListsBlocksAndNamesTheBrokenLimit) {
  Config* example = test::BuildTree("10{(16 [ab] [])}");
  ASSERT_EQ(Save(root_ / "good.cvc", example), 1);
  FreeDatabase(example);
  const Outcome good = Run({"inspect", "good.cvc"});
  EXPECT_EQ(good.code, 0);
  EXPECT_NE(good.out.find("      24      28  AppRecord    appId=0x00000010"), std::string::npos)
      << good.out;
  EXPECT_NE(good.out.find("      60      12  string slot  \"ab\""), std::string::npos) << good.out;
  EXPECT_NE(good.out.find("72 bytes: 1 Configs, 1 AppRecords, 1 strings; well formed"),
            std::string::npos);

  auto bytes = test::ReadBytes(root_ / "good.cvc");
  bytes[56] = 52;  // the StringNode's next names itself
  test::WriteBytes(root_ / "bad.cvc", bytes);
  const Outcome bad = Run({"inspect", "bad.cvc"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.out.find("malformed: StringNode block at 52 is named by a second link"),
            std::string::npos)
      << bad.out;
  EXPECT_NE(bad.out.find("(the link at offset 56)"), std::string::npos) << bad.out;
}

// 400 nodes that all name one string of 1000 code units build about 250
// times the image: over the load's budget, which inspect names.
TEST_F(ToolTest, InspectNamesTheBudgetWhenAnImageWouldBuildTooMuch) {
  constexpr std::uint32_t kNodes = 400;
  test::ImageBytes image;
  image.U32(20).U32(12).U32(0).Text("1").Zeros(4);
  image.U32(16).U32(0).U32(kNodes).U32(0).U32(48).U32(0).U32(0);
  for (std::uint32_t i = 0; i < kNodes; ++i) {
    image.U32(48 + 8 * kNodes).U32(i + 1 < kNodes ? 56 + 8 * i : 0);
  }
  image.Text(std::string(1000, 'x'));
  test::WriteBytes(root_ / "shared.cvc", image.bytes);
  const Outcome o = Run({"inspect", "shared.cvc"});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.out.find("malformed: the image would build more than the load's budget"),
            std::string::npos)
      << o.out.substr(o.out.size() > 400 ? o.out.size() - 400 : 0);
  EXPECT_EQ(Load(root_ / "shared.cvc"), nullptr);
}

TEST_F(ToolTest, MergeRemoveConvertAndQueriesOnTheDeviceDatabase) {
  StoreDevice("5.1{(0x10 [5.1 ROM] []) (0x40 [] [])}");
  ASSERT_EQ(Run({"import", examples_ + "/update.json", "-o", "update.cvc"}).code, 0);
  EXPECT_EQ(Run({"merge", "update.cvc"}).code, 0);
  EXPECT_EQ(DeviceTree(),
            "5.1{(0x10 [5.1 ROM] []) (0x40 [] [])}; "
            "5.2.1059.0{(0x20:0x1 [5.2.1059 ROM,Calendar] [])}; "
            "5.2.1100.7{(0x10:0x7 [5.2.1100 ROM,Mail] "
            "[\\windows\\mail.exe,\\windows\\mailui.dll]) (0x80000f9f [Suite] [])}");

  const Outcome latest = Run({"latest", "16"});
  EXPECT_EQ(latest.code, 0);
  EXPECT_EQ(latest.out, "version: 5.2.1100.7\nsuite:   5.2.1100.7\n");
  EXPECT_EQ(Run({"latest", "0x10", "--major", "4"}).code, 1);
  const Outcome rom = Run({"rominfo", "0x10"});
  EXPECT_EQ(rom.out, "rom:     5.2.1100 ROM\nversion: 5.2.1100.7\n");
  EXPECT_EQ(Run({"rominfo", "0x99"}).code, 1);

  const Outcome convert = Run({"convert", "0x40", "0x41"});
  EXPECT_EQ(convert.code, 0);
  EXPECT_EQ(convert.out, "1 record of 0x00000040 now 0x00000041\n");
  EXPECT_EQ(Run({"remove", "0x41", "5"}).code, 0);
  EXPECT_EQ(DeviceTree().find("0x41"), std::string::npos) << DeviceTree();
}

TEST_F(ToolTest, BadInputGivesOneLineAndTouchesNoFile) {
  StoreDevice("5.1{(0x10 [a] [])}");
  const auto device = HostPath("\\windows\\zrapps1.cvc");
  const auto before = test::ReadBytes(device);
  test::WriteBytes(root_ / "broken.cvc", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
  Write("bad.json", "{\"configs\": [ {\"name\": \"a\",, } ]}");
  Write("range.json", "{\"configs\": [{\"name\": \"a\", \"records\": [{\"appId\": 4294967296}]}]}");
  Write("typo.json", "{\"configs\": [{\"name\": \"a\", \"record\": []}]}");

  ExpectFailure({"show", "missing.cvc"}, 1, "missing.cvc: no such file");
  ExpectFailure({"show", "broken.cvc"}, 1, "cvcdb inspect broken.cvc");
  ExpectFailure({"merge", "broken.cvc"}, 1, "broken.cvc");
  ExpectFailure({"import", "bad.json", "-o", "out.cvc"}, 1, "line 1, column 28");
  ExpectFailure({"import", "range.json", "-o", "out.cvc"}, 1, "configs[0].records[0].appId");
  ExpectFailure({"import", "typo.json", "-o", "out.cvc"}, 1, "unknown key \"record\"");
  ExpectFailure({"frobnicate"}, 2, "unknown command \"frobnicate\"");
  ExpectFailure({"latest", "0x100000000"}, 2, "does not fit 32 bits");
  ExpectFailure({"remove", "0x10", "five"}, 2, "not a decimal number");
  ExpectFailure({"latest"}, 2, "APPID");
  EXPECT_FALSE(std::filesystem::exists(root_ / "out.cvc"));
  EXPECT_EQ(test::ReadBytes(device), before);

  std::filesystem::remove(device);
  ExpectFailure({"latest", "0x10"}, 1, "no such file");
  ExpectFailure({"convert", "1", "2"}, 1, "no such file");
}

// The library says only that a save failed; the tool says why.
TEST_F(ToolTest, AFailedSaveSaysWhy) {
  namespace fs = std::filesystem;
  const fs::path folder = root_ / "ro";
  fs::create_directory(folder);
  fs::permissions(root_, fs::perms::all);
  ASSERT_EQ(Run({"import", examples_ + "/device.json", "-o", "ro/db.cvc"}).code, 0);
  fs::create_directory(root_ / "dir.cvc");
  ExpectFailure({"import", examples_ + "/device.json", "-o", "dir.cvc"}, 1, "it is a directory");
  fs::create_hard_link(folder / "db.cvc", root_ / "twin.cvc");
  ExpectFailure({"import", examples_ + "/device.json", "-o", "twin.cvc"}, 1, "2 hard links");
  fs::remove(root_ / "twin.cvc");

  // A writable file in a folder that the saving user may not write.
  fs::permissions(folder / "db.cvc", fs::perms::all);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  if (::geteuid() != 0) {
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
  }
  const auto before = test::ReadBytes(folder / "db.cvc");
  const Outcome o = Run({"merge", "ro/db.cvc", "--into", "ro/db.cvc"}, true);
  fs::permissions(folder, fs::perms::all);
  EXPECT_EQ(o.code, 1) << o.err;
  EXPECT_NE(o.err.find("its folder"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("may not be written"), std::string::npos) << o.err;
  EXPECT_EQ(test::ReadBytes(folder / "db.cvc"), before);
}

TEST_F(ToolTest, HelpOnEveryCommand) {
  for (const char* command :
       {"show", "export", "import", "inspect", "merge", "remove", "convert", "latest", "rominfo"}) {
    const Outcome o = Run({command, "--help"});
    EXPECT_EQ(o.code, 0) << command;
    EXPECT_NE(o.out.find("--root"), std::string::npos) << command;
  }
}

}  // namespace
}  // namespace cvcdb
