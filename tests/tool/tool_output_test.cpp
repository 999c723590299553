// What the tool prints: strings, keys and arguments that could forge a line
// or steer a terminal come out escaped in text and JSON alike; JSON that is
// not one whole document is refused with its place; hostile input stays
// within a memory ceiling; the help, the version and the suggestions.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>
#include <nlohmann/json.hpp>

#include "tool_runner.h"

namespace cvcdb::test {
namespace {

using Json = nlohmann::json;

// UTF-8 of code points that no output may show as they stand.
const struct {
  const char* name;
  const char* utf8;
  const char* escape;  // as JSON in a file writes it
} kHostile[] = {
    {"ESC", "\x1B", "\\u001b"},
    {"newline", "\n", "\\n"},
    {"DEL", "\x7F", "\\u007f"},
    {"NEL (C1)", "\xC2\x85", "\\u0085"},
    {"CSI (C1)", "\xC2\x9B", "\\u009b"},
    {"LRM", "\xE2\x80\x8E", "\\u200e"},
    {"RLM", "\xE2\x80\x8F", "\\u200f"},
    {"LINE SEPARATOR", "\xE2\x80\xA8", "\\u2028"},
    {"PARAGRAPH SEP", "\xE2\x80\xA9", "\\u2029"},
    {"LRE", "\xE2\x80\xAA", "\\u202a"},
    {"RLO", "\xE2\x80\xAE", "\\u202e"},
    {"LRI", "\xE2\x81\xA6", "\\u2066"},
    {"PDI", "\xE2\x81\xA9", "\\u2069"},
    {"NO-BREAK SPACE", "\xC2\xA0", "\\u00a0"},
    {"ALM", "\xD8\x9C", "\\u061c"},
    {"ZERO WIDTH SPACE", "\xE2\x80\x8B", "\\u200b"},
    {"WORD JOINER", "\xE2\x81\xA0", "\\u2060"},
    {"BOM", "\xEF\xBB\xBF", "\\ufeff"},
};

// Every hostile code point that `text` holds raw, but for line ends, which
// are the output's own (the tests count the lines).
std::string RawHostile(const std::string& text) {
  std::string found;
  for (const auto& h : kHostile) {
    if (std::string(h.utf8) == "\n") continue;
    if (text.find(h.utf8) != std::string::npos) found += std::string(h.name) + " ";
  }
  return found;
}

// A JSON string literal of every hostile code point, after `prefix`.
std::string HostileLiteral(const std::string& prefix) {
  std::string literal = "\"" + prefix;
  for (const auto& h : kHostile) literal += h.escape;
  return literal + "\\\"\\\\\"";
}

class OutputTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // Two databases whose Config names, strings and ROM text hold them all.
    for (const char* side : {"a", "b"}) {
      Write(std::string(side) + ".json", R"({"configs": [{"name": )" + HostileLiteral(side) +
                                             R"(, "records": [{"appId": 16, "first": [)" +
                                             HostileLiteral("rom") + ", " + HostileLiteral(side) +
                                             R"(], "second": [)" + HostileLiteral("") + "]}]}]}");
      const Outcome imported =
          Run({"import", std::string(side) + ".json", "-o", std::string(side) + ".cvc"});
      ASSERT_EQ(imported.code, 0) << imported.err;
    }
  }
#if !defined(_WIN32)

  static constexpr long kNoTracing = -2;

  // The peak resident size, in KiB, of the tool run with `args` (standard
  // output thrown away): its VmHWM, read when it stops at its exit. Neither
  // getrusage nor wait4 will do: their peak counts the test's own pages,
  // which the child had before it ran the tool.
  long PeakKib(const std::vector<std::string>& args) {
    const pid_t child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      if (::chdir(root_.c_str()) != 0) ::_exit(127);
      // A sanitizer build keeps freed blocks for a while, and its leak
      // check cannot run under a tracer.
      ::setenv("ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=16", 1);
      if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
      ExecTool(args, 120);
    }
    long peak = -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {  // at exec
      return WIFEXITED(status) && WEXITSTATUS(status) == 126 ? kNoTracing : peak;
    }
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
    int deliver = 0;
    for (;;) {
      ::ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
      if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return peak;
      deliver = 0;
      if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
        std::ifstream proc("/proc/" + std::to_string(child) + "/status");
        for (std::string line; std::getline(proc, line);) {
          if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
        }
      } else if (WSTOPSIG(status) != SIGTRAP) {
        deliver = WSTOPSIG(status);
      }
    }
  }
#endif
};

TEST_F(OutputTest, HostileStringsAreEscapedInEveryOutput) {
  const std::vector<std::string> kOutputs[] = {
      {"show", "a.cvc"},
      {"show", "--json", "a.cvc"},
      {"export", "a.cvc"},
      {"inspect", "a.cvc"},
      {"inspect", "--json", "a.cvc"},
      {"diff", "a.cvc", "b.cvc"},
      {"diff", "--json", "a.cvc", "b.cvc"},
  };
  for (const auto& args : kOutputs) {
    const Outcome o = Run(args);
    std::string line;
    for (const auto& arg : args) line += arg + " ";
    EXPECT_LE(o.code, 1) << line << o.err;
    EXPECT_NE(o.out, "") << line;
    EXPECT_EQ(RawHostile(o.out), "") << line << ": " << o.out;
    EXPECT_EQ(RawHostile(o.err), "") << line << ": " << o.err;
  }
  // The text escapes them as \uXXXX, quotes and backslashes with a backslash.
  const Outcome shown = Run({"show", "a.cvc"});
  EXPECT_EQ(shown.out.rfind("Config \"a\\u001B\\u000A\\u007F\\u0085\\u009B\\u200E\\u200F"
                            "\\u2028\\u2029\\u202A\\u202E\\u2066\\u2069\\u00A0\\u061C\\u200B"
                            "\\u2060\\uFEFF\\\"\\\\\"\n",
                            0),
            0u)
      << shown.out;
}

// Escaped JSON is still JSON of the same strings: parsed, it holds them
// raw, and imported again it gives the same bytes.
TEST_F(OutputTest, EscapedJsonReadsBackToTheSameStringsAndBytes) {
  const Outcome exported = Run({"export", "a.cvc"});
  ASSERT_EQ(exported.code, 0) << exported.err;
  const Json json = Json::parse(exported.out);
  std::string expected = "a";
  for (const auto& h : kHostile) expected += h.utf8;
  expected += "\"\\";
  EXPECT_EQ(json["configs"][0]["name"], expected);
  Write("again.json", exported.out);
  ASSERT_EQ(Run({"import", "again.json", "-o", "again.cvc"}).code, 0);
  EXPECT_EQ(ReadBytes(root_ / "again.cvc"), ReadBytes(root_ / "a.cvc"));

  // inspect --json's strings too, and one line per file.
  const Outcome inspected = Run({"inspect", "--json", "a.cvc"});
  ASSERT_EQ(std::count(inspected.out.begin(), inspected.out.end(), '\n'), 1) << inspected.out;
  EXPECT_EQ(Json::parse(inspected.out)["pieces"][1]["string"], expected);
}

// The export, written a record at a time, is the text of the whole
// document indented by two spaces.
TEST_F(OutputTest, TheExportIsOneDocumentIndentedAsAWhole) {
  ASSERT_EQ(Run({"import", examples_ + "/device.json", "-o", "device.cvc"}).code, 0);
  Store("bare.cvc", "1{}; 2{(0x10 [] [])}; 3{}");
  Store("one.cvc", "5.1{(0x10:0x3 [a,b]#5 [c]#-1)}");
  // Names and strings with a lone surrogate are objects that span lines.
  Write("lone.json", R"({"configs": [{"name": {"utf16": [55296]}, "records": [)"
                     R"({"appId": 16, "first": [{"utf16": [56320, 97]}]}]}, {"name": {"utf16": [56320]}, "records": []}]})");
  ASSERT_EQ(Run({"import", "lone.json", "-o", "lone.cvc"}).code, 0);
  for (const std::string file : {"device.cvc", "bare.cvc", "one.cvc", "lone.cvc"}) {
    for (const auto& args : {std::vector<std::string>{"export", file}, {"show", "--json", file}}) {
      const Outcome o = Run(args);
      ASSERT_EQ(o.code, 0) << file << ": " << o.err;
      EXPECT_EQ(o.out, nlohmann::ordered_json::parse(o.out).dump(2) + "\n") << args[0] << file;
    }
  }
}

// A key, an argument or a file name that a person or a glob supplies comes
// out escaped in the one line of the message.
TEST_F(OutputTest, HostileKeysAndArgumentsAreEscapedInMessages) {
  std::string hostile;
  for (const auto& h : kHostile) hostile += h.utf8;
  Write("key.json", R"({"configs": [{"name": "a", )" + HostileLiteral("") + ": 1}]}");
  const struct {
    std::vector<std::string> args;
    const char* mention;
  } kCases[] = {
      {{"import", "key.json", "-o", "x.cvc"}, "unknown key \"\\u001B\\u000A"},
      {{"show", "--x" + hostile}, "not expected: --x\\u001B\\u000A"},
      {{"diff", "a.cvc", "a.cvc", "extra" + hostile}, "not expected: extra\\u001B"},
      {{"latest", "1" + hostile}, "application identifier \"1\\u001B"},
      {{"remove", "1", "5" + hostile}, "major version \"5\\u001B"},
      {{"show", "missing" + hostile + ".cvc"}, "missing\\u001B\\u000A"},
      {{"inspect", "missing" + hostile}, "missing\\u001B"},
      {{"frob" + hostile}, "unknown command \"frob\\u001B"},
      {{"help", "frob" + hostile}, "unknown command \"frob\\u001B"},
  };
  for (const auto& c : kCases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.code, 2) << c.args[0] << ": " << o.err;
    EXPECT_EQ(RawHostile(o.err), "") << c.args[0] << ": " << o.err;
    ExpectFailure(c.args, 2, c.mention);
  }
}

// A JSON text is one document: nothing after it but white space, no key
// twice, no NUL; and a fault is named by its line, column and byte.
TEST_F(OutputTest, JsonThatIsNotOneWholeDocumentIsRefusedWithItsPlace) {
  const std::string db = R"({"configs": [{"name": "5.1", "records": []}]})";
  const struct {
    const char* name;
    std::string text;
    const char* mention;
  } kCases[] = {
      {"garbage after", db + " x", "line 1, column 47 (byte 46): syntax error"},
      {"a second document", db + "\n" + db, "line 2, column 1 (byte 46)"},
      {"NUL and garbage", db + std::string("\0garbage", 8),
       "line 1, column 46 (byte 45): a NUL byte"},
      {"key twice", R"({"configs": [], "configs": []})", "the key \"configs\" is given twice"},
      {"key twice in a record",
       "{\"configs\": [{\"name\": \"5.1\",\n \"records\": [{\"appId\": 1, \"appId\": 2}]}]}",
       "line 2, column 33 (byte 61): the key \"appId\" is given twice in one object"},
      {"a number too large", R"({"configs": [{"name": "5.1", "records": [{"appId": 1e999}]}]})",
       "number overflow"},
      {"empty", "", "line 1, column 1 (byte 0)"},
      {"bad literal on line 3", "{\n \"configs\":\n  [nul]}",
       "line 3, column 7 (byte 20): syntax error"},
  };
  for (const auto& c : kCases) {
    Write("in.json", c.text);
    const Outcome o = Run({"import", "in.json", "-o", "out.cvc"});
    EXPECT_EQ(o.code, 2) << c.name;
    EXPECT_EQ(o.err.find("cvcdb: in.json: line "), 0u) << c.name << ": " << o.err;
    EXPECT_NE(o.err.find(c.mention), std::string::npos) << c.name << ": " << o.err;
    EXPECT_EQ(o.err.find("json.exception"), std::string::npos) << c.name << ": " << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.name << ": " << o.err;
    EXPECT_FALSE(std::filesystem::exists(root_ / "out.cvc")) << c.name;
  }
}

// Hostile input stays far below what it took before the reader was bounded
// and inspect streamed (744 MB for the bomb, 2 GB for inspect --json), and a
// refused import below what it took when it held the document. The
// ceilings leave room for sanitizer builds; the walk needs the image and a
// quarter of it, the import only the pieces of its text that it reads.
TEST_F(OutputTest, HostileInputStaysWithinAMemoryCeiling) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("ptrace and /proc to measure a child's peak memory");
#else
  std::ofstream(root_ / "bomb.json") << std::string(10 << 20, '[');
  // One record whose million StringNodes all name one string: 8 MB.
  constexpr std::uint32_t kNodes = 1'000'000;
  constexpr std::uint32_t kFirstNode = 48;
  ImageBytes image;
  image.U32(20).U32(12).U32(0).Text("1").Zeros(4);
  image.U32(16).U32(0).U32(kNodes).U32(0).U32(kFirstNode).U32(0).U32(0);
  for (std::uint32_t i = 0; i < kNodes; ++i) {
    image.U32(kFirstNode + 8 * kNodes).U32(i + 1 < kNodes ? kFirstNode + 8 * (i + 1) : 0);
  }
  image.Text("shared");
  WriteBytes(root_ / "dense.cvc", image.bytes);
  ASSERT_EQ(Run({"inspect", "-q", "dense.cvc"}).code, 0);

  // 5 MB of JSON refused at its very end, which took 40 times its size
  // while the import held the whole document.
  std::string late = R"({"configs": [{"name": "5.1", "records": [)";
  for (int i = 0; i < 150'000; ++i) late += R"({"appId": 16, "first": ["s"]}, )";
  late += R"({"appId": 16}]}], "extra": 1})";
  std::ofstream(root_ / "late.json") << late;
  ExpectFailure({"import", "late.json", "-o", "late.cvc"}, 2,
                "late.json: (top): unknown key \"extra\"");

  const struct {
    std::vector<std::string> args;
    long ceilingKib;
    bool readsWhole;  // holds its file whole, which the measure must see
  } kCases[] = {
      {{"import", "bomb.json", "-o", "bomb.cvc"}, 96 << 10, false},
      {{"import", "late.json", "-o", "late.cvc"}, 96 << 10, false},
      {{"inspect", "--json", "dense.cvc"}, 128 << 10, true},
      {{"inspect", "-q", "dense.cvc"}, 128 << 10, true},
      {{"inspect", "dense.cvc"}, 128 << 10, true},
  };
  for (const auto& c : kCases) {
    const long peak = PeakKib(c.args);
    if (peak == kNoTracing) GTEST_SKIP() << "this system lets no process trace its child";
    if (c.readsWhole) {
      EXPECT_GT(peak, 8 << 10) << c.args[0] << " " << c.args[1] << ": " << peak << " KiB";
    }
    EXPECT_LT(peak, c.ceilingKib) << c.args[0] << " " << c.args[1] << ": " << peak << " KiB";
  }
#endif
}

TEST_F(OutputTest, VersionHelpAndSuggestions) {
  const Outcome version = Run({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("cvcdb ", 0), 0u) << version.out;
  EXPECT_EQ(Run({"-V"}).out, version.out);

  const struct {
    std::vector<std::string> args;
    const char* mention;
  } kTypos[] = {
      {{"show", "--jsn", "a.cvc"},
       "cvcdb: the following argument was not expected: --jsn; did you mean \"--json\"?"},
      {{"diff", "a", "b", "c", "d"}, "cvcdb: the following arguments were not expected"},
      {{"latest"}, "cvcdb: APPID is required"},
      {{"inspect", "--quite", "a.cvc"}, "did you mean \"--quiet\""},
      {{"merge", "a.cvc", "--int", "b.cvc"}, "did you mean \"--into\""},
      {{"latest", "16", "--majr", "5"}, "did you mean \"--major\""},
      {{"--rot", "dir", "show"}, "did you mean \"--root\""},
      {{"merge", "a.cvc", "--wait", "soon"}, "expected a number of seconds from 0 to 86400"},
      {{"merge", "a.cvc", "--wait", "-1"}, "expected a number of seconds from 0 to 86400"},
      {{"help", "shwo"}, "did you mean \"show\""},
  };
  for (const auto& c : kTypos) ExpectFailure(c.args, 2, c.mention);

  // Each command's help, by --help or by `cvcdb help`, shows its own
  // examples and names what an argument takes.
  const struct {
    const char* command;
    const char* example;
    const char* placeholder;
  } kHelp[] = {
      {"show", "cvcdb show --json db.cvc | jq '.configs[0]'", "FILE"},
      {"export", "cvcdb export db.cvc | jq -r '.configs[].name'", "FILE"},
      {"import", "cvcdb import db.json -o db.cvc", "--wait SECONDS"},
      {"inspect", "cvcdb inspect -q *.cvc", "FILE"},
      {"diff", "cvcdb diff old.cvc new.cvc", "A"},
      {"merge", "cvcdb merge update.cvc --into db.cvc --wait 0", "--into FILE"},
      {"remove", "cvcdb remove 0x10 5 --into db.cvc", "MAJOR N"},
      {"convert", "cvcdb convert 0x10 0x11 db.cvc", "OLDID ID"},
      {"latest", "cvcdb latest 16 db.cvc --major 5", "--major N"},
      {"rominfo", "cvcdb rominfo 0x10 db.cvc", "APPID ID"},
  };
  for (const auto& h : kHelp) {
    const Outcome asked = Run({h.command, "--help"});
    EXPECT_EQ(asked.code, 0) << h.command;
    EXPECT_NE(asked.out.find(h.example), std::string::npos) << h.command << ": " << asked.out;
    EXPECT_NE(asked.out.find(h.placeholder), std::string::npos) << h.command << ": " << asked.out;
    EXPECT_EQ(asked.out.find("TEXT"), std::string::npos) << h.command << ": " << asked.out;
    if (std::string(h.command) != "diff") {
      EXPECT_EQ(asked.out.find("cvcdb diff old.cvc new.cvc"), std::string::npos) << h.command;
    }
    const Outcome byHelp = Run({"help", h.command});
    EXPECT_EQ(byHelp.code, 0) << h.command;
    EXPECT_EQ(byHelp.out, asked.out) << h.command;
  }
  const Outcome general = Run({"help"});
  EXPECT_EQ(general.code, 0);
  EXPECT_EQ(general.out, Run({"--help"}).out);
  EXPECT_NE(general.out.find("jq '.configs[0]'"), std::string::npos) << general.out;
  EXPECT_NE(general.out.find("help "), std::string::npos) << general.out;
}

// A database that does not load points at the inspect command that tells
// why, as the user would type it.
TEST_F(OutputTest, ADatabaseThatDoesNotLoadPointsAtInspect) {
  WriteBytes(root_ / "broken.cvc", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
  RunOptions piped;
  piped.input = (root_ / "broken.cvc").string();
  const struct {
    std::vector<std::string> args;
    RunOptions options;
    const char* mention;
  } kCases[] = {
      {{"show", "broken.cvc"},
       {},
       "broken.cvc: not a database that loads (`cvcdb inspect broken.cvc` tells why)"},
      {{"show", "-"},
       piped,
       "standard input: not a database that loads (`cvcdb inspect -` tells why)"},
      {{"rominfo", "16", "-"}, piped, "(`cvcdb inspect -` tells why)"},
  };
  for (const auto& c : kCases) ExpectFailure(c.args, 2, c.mention, c.options);
  const Outcome inspected = Run({"inspect", "-"}, piped);
  EXPECT_EQ(inspected.code, 1);
  EXPECT_NE(inspected.err.find("standard input: malformed: "), std::string::npos) << inspected.err;
}

// A failed write of standard output gives the system's reason.
TEST_F(OutputTest, OutputFailuresGiveTheSystemsReason) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("/dev/full, a closed pipe with SIGPIPE ignored and ulimit");
#else
  const struct {
    std::vector<std::string> args;
    std::string shellBefore;
    const char* reason;
  } kCases[] = {
      {{"--version"}, "", "No space left on device"},
      {{"-V"}, "", "No space left on device"},
      {{"help"}, "", "No space left on device"},
      {{"remove", "--help"}, "", "No space left on device"},
      {{"show", "a.cvc"}, "", "No space left on device"},
      // Larger than the output's buffer, so that the write itself fails.
      {{"import", "long.json", "-o", "-"}, "", "No space left on device"},
  };
  Write("long.json", R"({"configs": [{"name": "5.1", "records": [{"appId": 1, "first": [")" +
                         std::string(20000, 'x') + R"("]}]}]})");
  for (const auto& c : kCases) {
    RunOptions full;
    full.output = "/dev/full";
    ExpectFailure(c.args, 2, std::string("standard output could not be written: ") + c.reason,
                  full);
    const Outcome closed = RunIntoClosedPipe(c.args);
    EXPECT_EQ(closed.code, 2) << c.args[0];
    EXPECT_EQ(closed.err, "cvcdb: standard output could not be written: Broken pipe\n")
        << c.args[0];
  }
  // A file size limit (in blocks of 512 or 1024 bytes) that the output
  // exceeds.
  Store("big.cvc", "5.9{(0x10 [" + std::string(8000, 'x') + "] [])}");
  RunOptions limited;
  limited.shellBefore = "ulimit -f 4; trap '' XFSZ;";
  limited.output = (root_ / "limited.txt").string();
  ExpectFailure({"show", "big.cvc"}, 2, "standard output could not be written: File too large",
                limited);
#endif
}

}  // namespace
}  // namespace cvcdb::test
