// The tool's commands on good and broken files: what each prints and writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tool_runner.h"

namespace cvcdb::test {
namespace {

using Json = nlohmann::json;

// Export prints JSON, the fixture saves it and import builds again.cvc from it. The comparison is
// of raw bytes, not of trees, so a corrected count, a changed list order or a replaced surrogate
// would show up as a difference.
TEST_F(ToolTest, ExportThenImportRewritesTheSameBytes) {
  ASSERT_EQ(Run({"import", examples_ + "/device.json", "-o", "a.cvc"}).code, 0);
  // A count longer than its list, and a string with a lone surrogate.
  Config* odd = BuildTree("x.1{(0x80000001:0xFF [p,q]#7 [r]#-2)}; y{}");
  // Overwrites the p of the first list. 0xDC00 is a low surrogate with no high one before it, so
  // the string has no valid UTF-8 form, while its terminator stays where it was.
  odd->records->firstList->text[0] = 0xDC00;
  // Save returns 1 on success, whereas the tool's exit code for success is 0.
  ASSERT_EQ(Save(root_ / "b.cvc", odd), 1);
  FreeDatabase(odd);
  for (const std::string file : {"a.cvc", "b.cvc"}) {
    const Outcome exported = Run({"export", file});
    ASSERT_EQ(exported.code, 0) << exported.err;
    Write("exported.json", exported.out);
    ASSERT_EQ(Run({"import", "exported.json", "-o", "again.cvc"}).code, 0);
    EXPECT_EQ(ReadBytes(root_ / "again.cvc"), ReadBytes(root_ / file)) << file;
  }
  Json lone = Json::parse(Run({"export", "b.cvc"}).out);
  // 56320 is 0xDC00 in decimal. A string that is not valid UTF-16 is exported as an array of its
  // code units, so the value survives the trip through JSON text.
  EXPECT_EQ(lone.at("configs").at(0).at("records").at(0).at("first").at(0),
            Json::parse(R"({"utf16": [56320]})"));
}

// A string from a file cannot end its quotes early or reach the terminal as
// a control sequence.
TEST_F(ToolTest, ShowEscapesQuotesBackslashesAndControlCharacters) {
  // Strings of the lengths needed, overwritten in place.
  Config* odd = BuildTree("5.2{(0x10:0x3 [123456789,b]#3 [12345678])}");
  // Nine code units and the terminator exactly fill the space of the placeholder 123456789.
  // std::copy checks no bounds, so a longer text here needs a longer placeholder in the tree
  // above.
  const WideChar forged[] = {u'o', u'n', u'e', u'"', u' ', u'"', u't', u'w', u'o', 0};
  // Eight units and the terminator, the length of 12345678: an escape sequence that clears a
  // terminal, a backslash, the one-unit control 0x9B, a right-to-left override and a lone high
  // surrogate.
  const WideChar control[] = {0x1B, u'[', u'2', u'J', u'\\', 0x9B, 0x202E, 0xD800, 0};
  std::copy(std::begin(forged), std::end(forged), odd->records->firstList->text);
  std::copy(std::begin(control), std::end(control), odd->records->secondList->text);
  ASSERT_EQ(Save(root_ / "odd.cvc", odd), 1);
  FreeDatabase(odd);
  const Outcome o = Run({"show", "odd.cvc"});
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_EQ(o.out,
            "Config \"5.2\"\n"
            "  app 0x00000010  features 0x00000003\n"
            "    first  (3, the list holds only 2): \"one\\\" \\\"two\" \"b\"\n"
            "    second (1): \"\\u001B[2J\\\\\\u009B\\u202E\\uD800\"\n");
  const Outcome inspected = Run({"inspect", "odd.cvc"});
  EXPECT_NE(inspected.out.find("\"one\\\" \\\"two\""), std::string::npos) << inspected.out;
  EXPECT_EQ(inspected.out.find('\x1B'), std::string::npos);
}

TEST_F(ToolTest, InspectListsBlocksAndNamesTheBrokenLimitOnStderr) {
  Config* example = BuildTree("10{(16 [ab] [])}");
  ASSERT_EQ(Save(root_ / "good.cvc", example), 1);
  FreeDatabase(example);
  const Outcome good = Run({"inspect", "good.cvc"});
  EXPECT_EQ(good.code, 0);
  EXPECT_EQ(good.err, "");
  // The offsets follow from the sizes: the Config takes 0 to 12, its name "10" takes 6 bytes and 6
  // of padding up to 24, the AppRecord 28 bytes up to 52, the StringNode 8 up to 60. A change to
  // the tree above moves these numbers.
  EXPECT_NE(good.out.find("      24      28  AppRecord    appId=0x00000010"), std::string::npos)
      << good.out;
  // "ab" and its terminator take 6 bytes and the zero half of the slot another 6, which gives 12
  // and ends the file at 72.
  EXPECT_NE(good.out.find("      60      12  string slot  \"ab\""), std::string::npos) << good.out;
  // Every byte of the writer's own file lies in a block, a string or its slot.
  EXPECT_NE(good.out.find("good.cvc: 72 bytes: 1 Config, 1 AppRecord, 1 string; well formed\n"),
            std::string::npos)
      << good.out;

  auto bytes = ReadBytes(root_ / "good.cvc");
  // The field was 0 as the end of the list, and words are little-endian, so writing its lowest
  // byte is enough to make it 52.
  bytes[56] = 52;  // the StringNode's next names itself
  WriteBytes(root_ / "bad.cvc", bytes);
  const Outcome bad = Run({"inspect", "bad.cvc"});
  EXPECT_EQ(bad.code, 1);
  // The walker marks offset 52 when it first meets the node, so following the link at 56 finds the
  // mark and stops there instead of looping. The message names both the block and the link that
  // led to it.
  EXPECT_EQ(bad.err,
            "cvcdb: bad.cvc: malformed: StringNode block at 52 is named by a second link "
            "(a shared block or a cycle) (the link at offset 56)\n");
  // The verdict on a broken file belongs to stderr alone; stdout carries only the listing.
  EXPECT_EQ(bad.out.find("malformed"), std::string::npos);

  // Several files; -q leaves only what is wrong.
  const Outcome quiet = Run({"inspect", "-q", "good.cvc", "bad.cvc", "good.cvc"});
  EXPECT_EQ(quiet.code, 1);
  EXPECT_EQ(quiet.out, "");
  // One newline means one message: the two good files add nothing, and the bad one in the middle
  // does not stop the run.
  EXPECT_EQ(std::count(quiet.err.begin(), quiet.err.end(), '\n'), 1) << quiet.err;
  EXPECT_EQ(Run({"inspect", "-q", "good.cvc", "good.cvc"}).code, 0);
  // A file that cannot be read outranks a malformed one: the exit code is 2 although bad.cvc alone
  // would give 1.
  EXPECT_EQ(Run({"inspect", "-q", "good.cvc", "bad.cvc", "missing.cvc"}).code, 2);
}

// 400 nodes that all name one string of 1000 code units build about 250
// times the image: over the load's budget, which inspect names.
TEST_F(ToolTest, InspectNamesTheBudgetWhenAnImageWouldBuildTooMuch) {
  constexpr std::uint32_t kNodes = 400;
  ImageBytes image;
  // The Config: records at 20, name at 12, no next. The name "1" with its terminator takes 4 bytes
  // and the zeros 4 more, so the record starts at 20 as promised.
  image.U32(20).U32(12).U32(0).Text("1").Zeros(4);
  // The AppRecord fills 28 bytes from 20, so its first list begins at 48; the second list and the
  // next record are 0, meaning none.
  image.U32(16).U32(0).U32(kNodes).U32(0).U32(48).U32(0).U32(0);
  for (std::uint32_t i = 0; i < kNodes; ++i) {
    // Each node is 8 bytes, so the shared string lies behind all of them at 48 + 3200 = 3248. Node
    // 0 at 48 links to 56, and the last node writes 0 to end the list. Sharing a string is legal,
    // so no link fault comes before the budget.
    image.U32(48 + 8 * kNodes).U32(i + 1 < kNodes ? 56 + 8 * i : 0);
  }
  image.Text(std::string(1000, 'x'));
  WriteBytes(root_ / "shared.cvc", image.bytes);
  const Outcome o = Run({"inspect", "shared.cvc"});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.err.find("shared.cvc: malformed: the image would build more than the load's budget"),
            std::string::npos)
      << o.err;
  // The library must refuse the same image, which ties the tool's separate walker to the loader's
  // limit.
  EXPECT_EQ(Load(root_ / "shared.cvc"), nullptr);
}

// What inspect takes is what a load takes: regular files within the
// loader's size limit, and nothing that could block.
TEST_F(ToolTest, InspectRefusesWhatALoadRefusesAndNamesTheFile) {
  std::filesystem::create_directory(root_ / "folder.cvc");
  // Opening a FIFO for reading normally waits for a writer, so a tool that opened it before
  // checking its type could hang this test.
  ASSERT_EQ(::mkfifo((root_ / "fifo.cvc").c_str(), 0600), 0);
  {
    std::ofstream huge(root_ / "huge.cvc", std::ios::binary);
    // Seeking to 4 GiB and writing one byte gives a size of 4294967297, just over the limit,
    // without writing the bytes in between.
    huge.seekp(0x100000000LL);
    huge.put('\0');
  }
  const struct {
    const char* file;
    const char* mention;
  } kCases[] = {
      {"folder.cvc", "folder.cvc: is a directory"},
      {"fifo.cvc", "fifo.cvc: not a regular file"},
      {"huge.cvc", "huge.cvc: larger than the 4294967295 bytes that a load accepts"},
      {"missing.cvc", "missing.cvc: no such file"},
  };
  // Exit code 2 marks a file that could not be taken at all, as opposed to 1 for one that was read
  // and found malformed.
  for (const auto& c : kCases) ExpectFailure({"inspect", c.file}, 2, c.mention);
  std::filesystem::remove(root_ / "huge.cvc");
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

  // App ids may be given in decimal: 16 is the 0x10 of the tree above. Both 5.1 and 5.2.1100.7
  // hold it, and the higher version is reported.
  const Outcome latest = Run({"latest", "16"});
  EXPECT_EQ(latest.code, 0);
  EXPECT_EQ(latest.out, "version: 5.2.1100.7\nsuite:   5.2.1100.7\n");
  // --root before the command, as git -C.
  std::filesystem::create_directories(root_ / "elsewhere/windows");
  Store("elsewhere/windows/zrapps1.cvc", "6.0.1.2{(0x10 [] [])}");
  const Outcome rooted = Run({"--root", "elsewhere", "latest", "16"});
  EXPECT_EQ(rooted.code, 0) << rooted.err;
  EXPECT_EQ(rooted.out, "version: 6.0.1.2\nsuite:   (none)\n");
  // Not finding the app is an answer, not a failure: the text goes to stdout and the exit code is
  // 1.
  const Outcome none = Run({"latest", "0x10", "--major", "4"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, "0x00000010 is not installed in major version 4\n");
  const Outcome rom = Run({"rominfo", "0x10"});
  // The rom line is the first string of the record's first list; Mail, the second, is left out.
  EXPECT_EQ(rom.out, "rom:     5.2.1100 ROM\nversion: 5.2.1100.7\n");
  EXPECT_EQ(Run({"rominfo", "0x99"}).code, 1);

  const Outcome convert = Run({"convert", "0x40", "0x41"});
  EXPECT_EQ(convert.code, 0);
  EXPECT_EQ(convert.out, "1 record of 0x00000040 now 0x00000041\n");
  // Depends on the convert above, which created 0x41. The 5.1 Config still holds 0x10, so it stays
  // and the count of configurations is 0.
  const Outcome removed = Run({"remove", "0x41", "5"});
  EXPECT_EQ(removed.code, 0);
  EXPECT_EQ(removed.out, "removed 1 record and 0 configurations\n");
  EXPECT_EQ(DeviceTree().find("0x41"), std::string::npos) << DeviceTree();
}

// A command that changes nothing writes nothing; a remove that leaves no
// Config deletes the database, which to the library is the same as empty.
TEST_F(ToolTest, RemoveWritesOnlyAChangeAndDeletesAnEmptiedDatabase) {
  Store("db.cvc", "5.1{(0x10 [] [])}; 5.2{(0x20 [a] [])}");
  const auto before = ReadBytes(root_ / "db.cvc");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"remove", "0x20", "5", "--into", "db.cvc"},
        {"remove", "0x10", "6", "--into", "db.cvc"},
        {"convert", "0x99", "0x98", "db.cvc"}}) {
    const Outcome o = Run(args);
    EXPECT_EQ(o.code, 1) << args[0] << ": " << o.err;
    EXPECT_NE(o.out.find("nothing was written"), std::string::npos) << o.out;
    EXPECT_EQ(ReadBytes(root_ / "db.cvc"), before) << args[0];
  }
  Store("last.cvc", "5.1{(0x10 [] [])}");
  // The only record of the only Config goes, so the Config is dropped as well and counted, unlike
  // a Config that keeps another record.
  const Outcome emptied = Run({"remove", "0x10", "5", "--into", "last.cvc"});
  EXPECT_EQ(emptied.code, 0) << emptied.err;
  EXPECT_EQ(emptied.out,
            "removed 1 record and 1 configuration; no configuration was left, so last.cvc was "
            "deleted\n");
  EXPECT_FALSE(std::filesystem::exists(root_ / "last.cvc"));
}

TEST_F(ToolTest, JsonOutputsParseBackWithTheirDocumentedShape) {
  Store("db.cvc", "5.2.1100.7{(0x10:0x7 [5.2 ROM] [x]) (0x80000f9f [Suite] [])}");
  Json shown = Json::parse(Run({"show", "--json", "db.cvc"}).out);
  EXPECT_EQ(shown["configs"][0]["name"], "5.2.1100.7");
  EXPECT_EQ(shown["configs"][0]["records"][0]["features"], "0x00000007");
  EXPECT_EQ(shown, Json::parse(Run({"export", "db.cvc"}).out));

  Json latest = Json::parse(Run({"latest", "0x10", "db.cvc", "--json"}).out);
  // Without --major the key is still present, as null.
  EXPECT_EQ(latest, Json::parse(R"({"appId": "0x00000010", "major": null, "installed": true,
                                   "version": "5.2.1100.7", "suite": "5.2.1100.7"})"));
  Json absent = Json::parse(Run({"latest", "0x11", "db.cvc", "--major", "5", "--json"}).out);
  EXPECT_EQ(absent["installed"], false);
  EXPECT_EQ(absent["major"], 5);
  EXPECT_TRUE(absent["version"].is_null());

  Json rom = Json::parse(Run({"rominfo", "0x10", "db.cvc", "--json"}).out);
  EXPECT_EQ(rom, Json::parse(R"({"appId": "0x00000010", "found": true, "rom": "5.2 ROM",
                                "version": "5.2.1100.7"})"));

  auto bytes = ReadBytes(root_ / "db.cvc");
  // Byte 10 is the third byte of the little-endian word at 8, so the link becomes 0x00FF0000, or
  // 16711680.
  bytes[10] = 0xFF;  // the Config's next points far past the end
  WriteBytes(root_ / "bad.cvc", bytes);
  const Outcome inspected = Run({"inspect", "--json", "db.cvc", "bad.cvc"});
  EXPECT_EQ(inspected.code, 1);
  std::istringstream lines(inspected.out);
  std::string line;
  std::vector<Json> reports;
  while (std::getline(lines, line)) reports.push_back(Json::parse(line));
  // With --json each file yields one object on a line of its own, in the order of the arguments.
  // The checks below index both, so a wrong count must end the test here.
  ASSERT_EQ(reports.size(), 2u) << inspected.out;
  EXPECT_EQ(reports[0]["file"], "db.cvc");
  EXPECT_EQ(reports[0]["wellFormed"], true);
  EXPECT_EQ(reports[0]["unreached"], 0);
  // The name slot starts at 12 and takes 44 bytes, which puts the first record at 56.
  EXPECT_EQ(reports[0]["pieces"][0], Json::parse(R"({"offset": 0, "size": 12, "kind": "Config",
                                                    "records": 56, "name": 12, "next": 0})"));
  EXPECT_EQ(reports[0]["pieces"][1]["string"], "5.2.1100.7");
  // Ten characters and the terminator make 22 bytes, and the zero half of the slot is as long
  // again.
  EXPECT_EQ(reports[0]["pieces"][1]["padding"], 22);
  EXPECT_EQ(reports[1]["wellFormed"], false);
  // The fault gives the offset of the link that was followed, here the Config's next field at 8,
  // not the offset it points to.
  EXPECT_EQ(reports[1]["fault"]["link"], 8);
  EXPECT_NE(reports[1]["fault"]["message"].get<std::string>().find("does not lie inside"),
            std::string::npos);
}

TEST_F(ToolTest, DiffKeysConfigsByNameAndRecordsByAppId) {
  const struct {
    const char* name;
    const char* first;
    const char* second;
    int code;
    const char* text;
  } kCases[] = {
      {"same", "1{(0x10 [a] [])}; 2{}", "1{(0x10 [a] [])}; 2{}", 0, ""},
      // Trees in the text form are lists as loaded: the file holds them reversed.
      {"reordered", "1{(0x10 [] [])}; 2{}", "2{}; 1{(0x10 [] [])}", 1,
       "order of Configs: \"1\" \"2\" -> \"2\" \"1\"\n"},
      {"added Config", "1{}", "3{}; 1{}", 1, "+ Config \"3\"\n"},
      {"removed record", "1{(0x10 [] []) (0x20 [] [])}", "1{(0x20 [] [])}", 1,
       "- Config \"1\" app 0x00000010\n"},
      {"changed string", "1{(0x10 [a,b] [])}", "1{(0x10 [a,c] [])}", 1,
       "~ Config \"1\" app 0x00000010: first[1] \"b\" -> \"c\"\n"},
      {"changed count", "1{(0x10 [a] [])}", "1{(0x10 [a]#3 [])}", 1,
       "~ Config \"1\" app 0x00000010: firstCount 1 -> 3\n"},
      {"changed features", "1{(0x10:0x1 [] [])}", "1{(0x10:0x3 [] [])}", 1,
       "~ Config \"1\" app 0x00000010: features 0x00000001 -> 0x00000003\n"},
  };
  for (const auto& c : kCases) {
    // Both files are written anew for each case, so no case sees the trees of the one before.
    Store("a.cvc", c.first);
    Store("b.cvc", c.second);
    const Outcome o = Run({"diff", "a.cvc", "b.cvc"});
    EXPECT_EQ(o.code, c.code) << c.name << ": " << o.err;
    EXPECT_EQ(o.out, c.text) << c.name;
    Json json = Json::parse(Run({"diff", "--json", "a.cvc", "b.cvc"}).out);
    EXPECT_EQ(json["same"], c.code == 0) << c.name;
  }
  Store("a.cvc", "1{(0x10 [a,b] [])}");
  Store("b.cvc", "1{(0x10 [a,c] [])}");
  // The index counts from 0 within the list, so b, the second string, is 1. The order array stays
  // empty because the Configs kept their order.
  EXPECT_EQ(Json::parse(Run({"diff", "--json", "a.cvc", "b.cvc"}).out),
            Json::parse(R"({"same": false, "order": [], "changes": [
              {"change": "changed", "config": "1", "appId": "0x00000010", "field": "first",
               "index": 1, "from": "b", "to": "c"}]})"));
}

TEST_F(ToolTest, HelpShowsExamplesAndExitCodes) {
  for (const char* command : {"show", "export", "import", "inspect", "diff", "merge", "remove",
                              "convert", "latest", "rominfo"}) {
    const Outcome o = Run({command, "--help"});
    EXPECT_EQ(o.code, 0) << command;
    EXPECT_NE(o.out.find("--root"), std::string::npos) << command;
    EXPECT_NE(o.out.find("Exit codes"), std::string::npos) << command;
  }
  EXPECT_NE(Run({"--help"}).out.find("cvcdb diff old.cvc new.cvc"), std::string::npos);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(Run({"--version"}).out.rfind("cvcdb ", 0), 0u);
}

}  // namespace
}  // namespace cvcdb::test
