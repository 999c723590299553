// The tool over a fleet of databases: many files in one command (FILE...
// and --files-from), a record per file that parallel runs cannot tear, a
// record for each file that cannot be read, the dry run of a merge, and
// latest answered from the loaded tree.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>

#include "tool_runner.h"

namespace cvcdb::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each line as JSON; a line that does not parse fails the test.
std::vector<Json> JsonLines(const std::string& text) {
  std::vector<Json> out;
  for (const std::string& line : SplitLines(text)) {
    Json parsed = Json::parse(line, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << "not one JSON line: " << line.substr(0, 200);
    out.push_back(std::move(parsed));
  }
  return out;
}

Json Without(Json json, const char* key) {
  json.erase(key);
  return json;
}

// A tree in the text form of test_support.h, of the shapes that the
// queries tell apart: names that read as odd versions, identifiers with
// bit 31, suites, counts that do not match their lists, repeated names.
std::string RandomTree(std::mt19937& random) {
  static const char* kNames[] = {"5.2.1059.0", "5.2.1059.7", "5.10", "5", "-1.3", "abc",
                                 "50.1",       "5.2.1.0",    "5.2.1", "9.9.9.9", "0.0"};
  static const char* kIds[] = {"0x10", "0x80000010", "0x20", "0x40", "0x80000060", "0x80000f9f"};
  static const char* kItems[] = {"5.2 ROM", "ROM", "7x", "~", "Suite", "1"};
  static const char* kCounts[] = {"", "", "", "#0", "#-1", "#5"};
  const auto pick = [&](const auto& table) {
    return std::string(table[random() % std::size(table)]);
  };
  const auto list = [&] {
    std::string out = "[";
    for (std::size_t i = 0, n = random() % 3; i < n; ++i) out += (i != 0 ? "," : "") + pick(kItems);
    return out + "]" + pick(kCounts);
  };
  std::string tree;
  for (std::size_t c = 0, configs = 1 + random() % 5; c < configs; ++c) {
    tree += (c != 0 ? "; " : "") + pick(kNames) + "{";
    for (std::size_t r = 0, records = random() % 4; r < records; ++r) {
      tree += "(" + pick(kIds) + ":0x" + std::to_string(random() % 8) + " " + list() + " " +
              list() + ")";
    }
    tree += "}";
  }
  return tree;
}

class FleetTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    std::mt19937 random(33);
    for (int i = 0; i < 20; ++i) {
      const std::string name = "d" + std::to_string(i) + ".cvc";
      Store(name, RandomTree(random));
      distinct_.push_back(name);
    }
    // Damaged as a fleet is: a link past the end, and a cut-off copy.
    auto bytes = ReadBytes(root_ / "d0.cvc");
    bytes[10] = 0xFF;
    WriteBytes(root_ / "past-end.cvc", bytes);
    bytes = ReadBytes(root_ / "d1.cvc");
    bytes.resize(bytes.size() / 2);
    WriteBytes(root_ / "cut.cvc", bytes);
    WriteBytes(root_ / "empty.cvc", {});
    fs::create_directory(root_ / "folder.cvc");
    for (const char* name : {"past-end.cvc", "cut.cvc", "empty.cvc", "missing.cvc", "folder.cvc"}) {
      distinct_.push_back(name);
    }
  }

  bool IsRegular(const std::string& name) const { return fs::is_regular_file(root_ / name); }

  // `count` names, the distinct files in turn: each regular one under a
  // name of its own (a hard link in fleet/), the others as they stand.
  std::vector<std::string> Fleet(std::size_t count) {
    fs::create_directories(root_ / "fleet");
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string& of = distinct_[i % distinct_.size()];
      if (!IsRegular(of)) {
        names.push_back(of);
        continue;
      }
      names.push_back("fleet/" + std::to_string(i) + "-" + of);
      fs::create_hard_link(root_ / of, root_ / names.back());
    }
    return names;
  }

  void WriteList(const std::string& file, const std::vector<std::string>& names, char end) {
    std::string text;
    for (const std::string& name : names) text += name + end;
    Write(file, text);
  }

  std::vector<std::string> distinct_;
};

// The answer of one run for one file, as the line of a run over many
// should give it: the JSON without "file", or "error" when it failed.
Json SingleAnswer(const Outcome& o, const std::string& command) {
  if (o.code == 2) return Json{{"error", true}};
  Json answer = Json::parse(o.out);
  if (command == "inspect") answer = Without(answer, "pieces");
  return Without(answer, "file");
}

Json BatchAnswer(const Json& line) {
  if (line.contains("error")) return Json{{"error", true}};
  return Without(line, "file");
}

TEST_F(FleetTest, TenThousandNamesGiveOneLineEachWithTheAnswersOfOneRunPerFile) {
#if defined(_WIN32)
  constexpr std::size_t kFiles = 2000;  // Wine makes each file and process slow
#else
  constexpr std::size_t kFiles = 10000;
#endif
  const std::vector<std::string> names = Fleet(kFiles);
  WriteList("names.txt", names, '\n');
  WriteList("names.nul", names, '\0');
  const struct {
    std::vector<std::string> single;  // the file's name follows
    std::vector<std::string> batch;   // then --files-from names.txt
  } kCommands[] = {
      {{"latest", "0x10", "--json"}, {"latest", "0x10", "--json"}},
      {{"latest", "0x80000f9f", "--major", "5", "--json"},
       {"latest", "0x80000f9f", "--major", "5", "--json"}},
      {{"rominfo", "0x20", "--json"}, {"rominfo", "0x20", "--json"}},
      {{"inspect", "--json"}, {"inspect", "--summary", "--json"}},
      {{"show", "--json"}, {"show", "--json"}},
      {{"export"}, {"export"}},
  };
  for (const auto& c : kCommands) {
    std::map<std::string, Json> expected;
    for (const std::string& file : distinct_) {
      std::vector<std::string> args = c.single;
      args.push_back(file);
      const Outcome o = Run(args);
      expected[file] = SingleAnswer(o, c.single[0]);
    }
    std::vector<std::string> args = c.batch;
    args.insert(args.end(), {"--files-from", "names.txt"});
    const Outcome o = Run(args);
    EXPECT_EQ(o.code, 2) << c.batch[0] << ": a file that does not load makes it trouble";
    const std::vector<Json> lines = JsonLines(o.out);
    ASSERT_EQ(lines.size(), kFiles) << c.batch[0];
    for (std::size_t i = 0; i < kFiles; ++i) {
      const std::string& of = distinct_[i % distinct_.size()];
      ASSERT_EQ(lines[i].value("file", ""), names[i]) << c.batch[0] << " line " << i;
      ASSERT_EQ(BatchAnswer(lines[i]), expected[of]) << c.batch[0] << " " << names[i];
    }
    // The same names NUL-separated, through standard input, give the same.
    args.back() = "-";
    args.push_back("-0");
    RunOptions fromInput;
    fromInput.input = (root_ / "names.nul").string();
    EXPECT_EQ(Run(args, fromInput).out, o.out) << c.batch[0] << " -0";
  }
}

TEST_F(FleetTest, FilesThatCannotBeReadGetAnErrorLineAndTheOthersTheirAnswer) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("FIFOs");
#else
  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
  const std::vector<std::string> files = {"d2.cvc", "missing.cvc", "fifo", "folder.cvc",
                                          "past-end.cvc", "d3.cvc"};
  const std::map<std::string, std::string> kWhy = {
      {"missing.cvc", "no such file"},
      {"fifo", "not a regular file (a device, FIFO or socket)"},
      {"folder.cvc", "is a directory"},
  };
  const std::vector<std::vector<std::string>> kCommands = {
      {"inspect", "--json", "-q"}, {"inspect", "--json", "--summary"},
      {"latest", "0x10", "--json"}, {"rominfo", "0x10", "--json"},
      {"show", "--json"},           {"export"},
      {"merge", "--dry-run", "--json", "d4.cvc"},
  };
  for (const auto& command : kCommands) {
    std::vector<std::string> args = command;
    args.insert(args.end(), files.begin(), files.end());
    // A FIFO with no writer must not hold the run: Run ends it after 60 s.
    const Outcome o = Run(args);
    EXPECT_EQ(o.code, 2) << command[0] << ": " << o.err;
    std::map<std::string, Json> byFile;
    for (const Json& line : JsonLines(o.out)) byFile[line.at("file")] = line;
    for (const auto& [file, why] : kWhy) {
      if (command[0] == "merge" && file == "missing.cvc") {
        // A merge makes a database where there is none: the dry run says so.
        EXPECT_EQ(byFile[file].value("changed", false), true) << o.out;
        continue;
      }
      ASSERT_TRUE(byFile.contains(file)) << command[0] << " " << file << ": " << o.out;
      EXPECT_EQ(byFile[file], (Json{{"file", file}, {"error", why}})) << command[0];
      EXPECT_NE(o.err.find("cvcdb: " + file + ": " + why + "\n"), std::string::npos) << o.err;
    }
    if (command[0] == "inspect") {
      // Damaged is an answer of inspect's, not trouble.
      EXPECT_EQ(byFile["past-end.cvc"].value("wellFormed", true), false) << o.out;
      EXPECT_EQ(byFile.contains("d2.cvc"), command[2] != "-q") << o.out;
    } else {
      EXPECT_NE(byFile["past-end.cvc"].value("error", "").find("malformed: "), std::string::npos)
          << command[0] << ": " << o.out;
      EXPECT_FALSE(byFile["d3.cvc"].contains("error")) << command[0] << ": " << o.out;
      EXPECT_EQ(byFile.size(), files.size()) << command[0] << ": " << o.out;
    }
  }
  // Without --json the reasons go to stderr alone, and the others are answered.
  const Outcome text = Run({"latest", "0x10", "d2.cvc", "missing.cvc", "d3.cvc"});
  EXPECT_EQ(text.code, 2);
  EXPECT_EQ(SplitLines(text.err), std::vector<std::string>{"cvcdb: missing.cvc: no such file"});
  const std::vector<std::string> lines = SplitLines(text.out);
  ASSERT_EQ(lines.size(), 2u) << text.out;
  EXPECT_EQ(lines[0].rfind("d2.cvc: ", 0), 0u) << text.out;
  EXPECT_EQ(lines[1].rfind("d3.cvc: ", 0), 0u) << text.out;
#endif
}

// Exit codes over several files: 2 when a file could not be read or
// loaded, else 1 when an answer is no, else 0.
TEST_F(FleetTest, ExitCodesOfSeveralFiles) {
  Store("has.cvc", "5.2{(0x10 [5.2 ROM] [])}");
  Store("lacks.cvc", "5.2{(0x20 [] [])}");
  const struct {
    std::vector<std::string> args;
    int code;
  } kCases[] = {
      {{"latest", "0x10", "has.cvc", "has.cvc"}, 0},
      {{"latest", "0x10", "has.cvc", "lacks.cvc"}, 1},
      {{"latest", "0x10", "lacks.cvc", "missing.cvc", "has.cvc"}, 2},
      {{"rominfo", "0x10", "lacks.cvc", "has.cvc"}, 1},
      {{"rominfo", "0x10", "cut.cvc", "has.cvc"}, 2},
      {{"inspect", "--summary", "has.cvc", "cut.cvc"}, 1},
      {{"inspect", "--summary", "has.cvc", "cut.cvc", "folder.cvc"}, 2},
      {{"show", "has.cvc", "lacks.cvc"}, 0},
      {{"show", "has.cvc", "empty.cvc"}, 2},
      {{"merge", "-n", "has.cvc", "has.cvc", "lacks.cvc"}, 1},
      {{"merge", "-n", "has.cvc", "lacks.cvc"}, 0},
  };
  for (const auto& c : kCases) {
    const Outcome o = Run(c.args);
    std::string line;
    for (const auto& arg : c.args) line += arg + " ";
    EXPECT_EQ(o.code, c.code) << line << ": " << o.out << o.err;
  }
  const struct {
    std::vector<std::string> args;
    const char* mention;
  } kUsage[] = {
      {{"latest", "0x10", "has.cvc", "-0"}, "-0 (--null) is for the names of --files-from"},
      {{"latest", "0x10", "-", "--files-from", "-"}, "standard input (\"-\") is named twice"},
      {{"merge", "has.cvc", "lacks.cvc"}, "FILE... and --files-from are for --dry-run"},
      {{"merge", "has.cvc", "--into", "lacks.cvc", "--json"}, "--json is for --dry-run"},
      {{"inspect", "--summary"}, "name the images to inspect"},
      {{"show", "--files-from", "missing.txt"}, "--files-from missing.txt: cannot be read"},
  };
  for (const auto& c : kUsage) ExpectFailure(c.args, 2, c.mention);
}

#if !defined(_WIN32)
struct Stamp {
  ino_t inode;
  long long mtimeNs;
  std::vector<std::uint8_t> bytes;
  bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return {info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
          ReadBytes(file)};
}

std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// The changes of a diff in an order of their own, to compare as sets.
std::multiset<std::string> Changes(const Json& changes) {
  std::multiset<std::string> out;
  for (const Json& change : changes) out.insert(change.dump());
  return out;
}
#endif

TEST_F(FleetTest, MergeDryRunWritesNothingLocksNothingAndAgreesWithTheMerge) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("flock on a folder and POSIX file times");
#else
  const struct {
    const char* target;  // "" : no database there yet
    const char* incoming;
  } kCases[] = {
      {"5.2{(0x10 [a] [])}", "6.0{(0x10 [b] [])}"},                  // a new Config
      {"5.2{(0x10 [a] [])}", "5.2{(0x10 [a] [])}"},                  // all there already
      {"5.2{(0x10:0x1 [a] []) (0x20 [] [])}", "5.2{(0x10:0x3 [a] [])}"},  // a field
      {"5.2{(0x10 [a] [])}; 5.1{}", "5.1{(0x40 [] [x])}"},           // a new record
      {"5.2{(0x10 [a] [])}", "5.2{(0x10 [a,b]#1 [])}"},              // strings past the count
      {"", "5.2{(0x10 [a] [])}"},                                     // no database yet
  };
  int index = 0;
  for (const auto& c : kCases) {
    const fs::path folder = root_ / ("case" + std::to_string(index++));
    fs::create_directory(folder);
    const std::string target = (folder / "db.cvc").string();
    Store(fs::relative(folder / "up.cvc", root_).string(), c.incoming);
    if (*c.target != 0) Store(fs::relative(target, root_).string(), c.target);
    // Another edit holds the folder's lock all along.
    const int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::set<std::string> before = Listing(folder);
    const std::optional<Stamp> stamp =
        *c.target != 0 ? std::optional<Stamp>(StampOf(target)) : std::nullopt;
    const Outcome dry =
        Run({"merge", "--dry-run", "--json", (folder / "up.cvc").string(), "--into", target});
    ASSERT_NE(dry.code, 2) << dry.err;
    const std::vector<Json> lines = JsonLines(dry.out);
    ASSERT_EQ(lines.size(), 1u) << dry.out;
    EXPECT_EQ(lines[0]["file"], target);
    EXPECT_EQ(Listing(folder), before) << c.target;
    if (stamp) {
      EXPECT_EQ(StampOf(target), *stamp) << c.target;
    }
    ::close(held);

    // The merge itself, on a copy where there is one.
    const std::string copy = (folder / "copy.cvc").string();
    if (*c.target != 0) fs::copy_file(target, copy);
    const Outcome merged = Run({"merge", (folder / "up.cvc").string(), "--into", copy});
    ASSERT_NE(merged.code, 2) << merged.err;
    const bool changed = lines[0]["changed"];
    EXPECT_EQ(merged.code == 0, changed) << c.target << " <- " << c.incoming;
    EXPECT_EQ(dry.code == 0, changed);
    if (*c.target != 0 && changed) {
      // What it said would change is what changed, the Configs' order apart.
      const Json diff = Json::parse(Run({"diff", "--json", target, copy}).out);
      EXPECT_EQ(Changes(lines[0]["changes"]), Changes(diff["changes"])) << c.target;
    }
    EXPECT_EQ(lines[0]["changes"].empty(), !changed) << dry.out;
  }
#endif
}

// Without --json a dry run says for each database whether it would change,
// and what, as diff says it.
TEST_F(FleetTest, MergeDryRunInTextTellsEachDatabase) {
  Store("up.cvc", "6.0{(0x10 [b] [])}; 5.2{(0x10:0x3 [a] [])}");
  Store("one.cvc", "5.2{(0x10:0x1 [a] [])}");
  Store("two.cvc", "6.0{(0x10 [b] [])}; 5.2{(0x10:0x3 [a] [])}");
  const Outcome o = Run({"merge", "-n", "up.cvc", "one.cvc", "two.cvc"});
  EXPECT_EQ(o.code, 1) << o.err;
  EXPECT_EQ(SplitLines(o.out), (std::vector<std::string>{
                                   "one.cvc: would change (2 differences)",
                                   "  + Config \"6.0\"",
                                   "  ~ Config \"5.2\" app 0x00000010: features 0x00000001 -> "
                                   "0x00000003",
                                   "two.cvc: nothing would change",
                               }));
  EXPECT_EQ(TreeOf("one.cvc"), "5.2{(0x10:0x1 [a] [])}");
}

// latest FILE is asked of the loaded tree: no scratch device folder, so a
// TMPDIR that cannot be written does not stop it, and its answers are
// those of GetLatestVersionStr(Ex) on the same database as the device's.
TEST_F(FleetTest, LatestOfAFileNeedsNoFolderAndAnswersAsTheLibrary) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("a shell to set TMPDIR");
#else
  const std::vector<std::string> good(distinct_.begin(), distinct_.begin() + 20);
  WriteList("good.txt", good, '\n');
  RunOptions noTmp;
  noTmp.shellBefore = "TMPDIR=/nonexistent/cvcdb-tmp; export TMPDIR;";
  const Outcome one = Run({"latest", "0x10", "d5.cvc", "--json"}, noTmp);
  EXPECT_NE(one.code, 2) << one.err;
  for (const std::uint32_t appId : {0x10u, 0x80000010u, 0x20u, 0x80000060u, 0x80000F9Fu}) {
    for (const std::optional<std::int32_t> major :
         {std::optional<std::int32_t>(), std::optional<std::int32_t>(5),
          std::optional<std::int32_t>(0), std::optional<std::int32_t>(-1)}) {
      std::vector<std::string> args = {"latest", std::to_string(appId), "--json", "--files-from",
                                       "good.txt"};
      if (major) args.push_back("--major=" + std::to_string(*major));
      const Outcome o = Run(args, noTmp);
      ASSERT_NE(o.code, 2) << o.err;
      const std::vector<Json> lines = JsonLines(o.out);
      ASSERT_EQ(lines.size(), good.size());
      for (std::size_t i = 0; i < good.size(); ++i) {
        // The same database as the device's, asked through the export.
        MakeFolder("\\windows");
        fs::copy_file(root_ / good[i], HostPath("\\windows\\zrapps1.cvc"),
                      fs::copy_options::overwrite_existing);
        WideChar version[CVCDB_VERSION_TEXT_UNITS] = {0}, suite[CVCDB_VERSION_TEXT_UNITS] = {0};
        const std::int32_t found = major ? GetLatestVersionStrEx(appId, *major, version, suite)
                                         : GetLatestVersionStr(appId, version, suite);
        const Json& line = lines[i];
        EXPECT_EQ(line["installed"], found == 1) << good[i] << " " << appId;
        if (found != 1) continue;
        EXPECT_EQ(line["version"], Narrow(version)) << good[i] << " " << appId;
        EXPECT_EQ(line["suite"], *suite != 0 ? Json(Narrow(suite)) : Json(nullptr)) << good[i];
      }
    }
  }
#endif
}

// A parallel scan into one file: every record whole, however long, one
// line per file (per damaged file with -q, whose records carry its pieces).
TEST_F(FleetTest, AParallelScanGivesOneParseableLinePerFile) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("xargs and a shell");
#else
  // A damaged database whose record runs to tens of kilobytes.
  std::string big = "5.2{";
  for (int r = 0; r < 300; ++r) big += "(0x" + std::to_string(r + 1) + " [5.2 ROM,x] [y])";
  Store("big.cvc", big + "}");
  auto bytes = ReadBytes(root_ / "big.cvc");
  bytes.resize(bytes.size() - 40);
  WriteBytes(root_ / "big-cut.cvc", bytes);
  distinct_ = {"d6.cvc", "big-cut.cvc", "d7.cvc", "past-end.cvc", "big-cut.cvc", "d8.cvc"};
  constexpr std::size_t kFiles = 1200;
  const std::vector<std::string> names = Fleet(kFiles);
  const std::size_t damaged = kFiles / 2;
  const std::string tool = ToolCommand(false);
  for (const char* options : {"-q --json", "--summary --json"}) {
    const std::string line = "cd " + ShellQuote(root_.string()) +
                             " && find fleet -name '*.cvc' -print0 | timeout 120 xargs -0 -P 8 "
                             "-n 25 " +
                             tool + " inspect " + options + " > out.jsonl 2>/dev/null";
    std::system(line.c_str());
    const std::vector<Json> lines = JsonLines(Slurp(root_ / "out.jsonl"));
    const bool quiet = std::string(options).rfind("-q", 0) == 0;
    EXPECT_EQ(lines.size(), quiet ? damaged : kFiles) << options;
    std::set<std::string> files;
    for (const Json& l : lines) files.insert(l.value("file", ""));
    EXPECT_EQ(files.size(), lines.size()) << options << ": a file twice, or a line torn";
  }
#endif
}

}  // namespace
}  // namespace cvcdb::test
