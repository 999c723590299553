// What the tool does when memory runs out: an edit either writes the whole
// result or nothing, and every command ends with exit 2 and one sentence
// that says memory ran out, never a crash and never a word against the file.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tool_runner.h"

namespace cvcdb::test {
namespace {

namespace fs = std::filesystem;

const std::string kRanOut = "ran out of memory, so the command stopped; nothing was written";

// The one line of a run that ran out of memory.
[[maybe_unused]] bool SaysOutOfMemory(const Outcome& o) {
  return o.err == "cvcdb: " + kRanOut + "\n";
}

class ToolMemoryTest : public ToolTest {
 protected:
  // Every string in both lists, so that a load has many strings to lose.
  void StoreDatabase(const std::string& name) {
    Store(name,
          "5.2.1.0{(0x10 [a,bb,ccc] [x,y]) (0x20 [] []) (0x30 [p] [q,r])}; "
          "6.0.0.0{(0x10 [d,ee] [z]) (0x40 [] [])}; 5.9.0.0{(0x20 [] [])}");
  }
  void StoreIncoming(const std::string& name) {
    Store(name, "5.2.1.0{(0x10 [n1,n2,n3] [m1]) (0x50 [k1,k2] [])}; 7.0.0.0{(0x60 [s,t] [u])}");
  }
  void WriteJson(const std::string& name) {
    Write(name, R"({"configs":[{"name":"1.2.3.4","records":[)"
                R"({"appId":"0x10","features":"0x1","firstCount":3,"first":["a","b","c"],)"
                R"("secondCount":2,"second":["x","y"]},)"
                R"({"appId":"0x20","features":"0x0","firstCount":1,"first":["q"],)"
                R"("secondCount":0,"second":[]}]},{"name":"2.0.0.0","records":[]}]})");
  }

#if !defined(_WIN32)
  // Runs the test variant of the tool with the nth allocation of `kind`
  // (CVCDB_FAIL_ALLOCATION or CVCDB_FAIL_WORKING_MEMORY) failing; `fired`
  // receives how many failed (0: the run passed the last allocation).
  Outcome RunFailing(const std::vector<std::string>& args, const std::string& kind, long nth,
                     long& fired) {
    const fs::path out = root_ / ".out", err = root_ / ".err", count = root_ / ".fired";
    std::string command = "cd " + ShellQuote(root_.string()) + " && " + kind + "=" +
                          std::to_string(nth) + " CVCDB_FAULTS_FIRED=" +
                          ShellQuote(count.string()) + " timeout 60 " +
                          ShellQuote(CVCDB_FAULTS_TOOL_PATH);
    for (const auto& arg : args) command += " " + ShellQuote(arg);
    command += " > " + ShellQuote(out.string()) + " 2> " + ShellQuote(err.string());
    const int status = std::system(("sh -c " + ShellQuote(command)).c_str());
    Outcome outcome{WEXITSTATUS(status), Slurp(out), Slurp(err)};
    std::istringstream(Slurp(count)) >> fired;
    for (const fs::path& file : {out, err, count}) fs::remove(file);
    return outcome;
  }
#endif
};

struct EditCase {
  const char* name;
  std::vector<std::string> args;  // the edit, of target.cvc
};

// Every allocation of the library that an edit makes, failed one at a
// time, for both kinds of memory: each run either exits 2 with its one
// sentence and target.cvc as it was, or writes the whole result that a run
// without failures writes. A load that lost a string and was saved anyway
// fails here.
TEST_F(ToolMemoryTest, EveryFailedAllocationOfAnEditWritesTheWholeResultOrNothing) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("the test variant of the tool and a POSIX shell");
#else
  const EditCase cases[] = {
      {"convert", {"convert", "0x10", "0x99", "target.cvc"}},
      {"merge", {"merge", "incoming.cvc", "--into", "target.cvc"}},
      {"remove", {"remove", "0x20", "5", "--into", "target.cvc"}},
      {"import", {"import", "incoming.json", "-o", "target.cvc"}},
  };
  StoreIncoming("incoming.cvc");
  WriteJson("incoming.json");
  for (const EditCase& c : cases) {
    StoreDatabase("target.cvc");
    const std::string before = Slurp(root_ / "target.cvc");
    long fired = 0;
    const Outcome clean = RunFailing(c.args, "CVCDB_FAIL_ALLOCATION", 0, fired);
    ASSERT_EQ(clean.code, 0) << c.name << ": " << clean.err;
    const std::string whole = Slurp(root_ / "target.cvc");
    ASSERT_NE(whole, before) << c.name;
    for (const char* kind : {"CVCDB_FAIL_ALLOCATION", "CVCDB_FAIL_WORKING_MEMORY"}) {
      long refused = 0;
      for (long nth = 1;; ++nth) {
        ASSERT_LT(nth, 5000) << c.name << " " << kind << ": the failures never end";
        StoreDatabase("target.cvc");
        const Outcome o = RunFailing(c.args, kind, nth, fired);
        const std::string after = Slurp(root_ / "target.cvc");
        const std::string at = std::string(c.name) + " " + kind + "=" + std::to_string(nth);
        if (fired == 0) {  // past the last allocation: the clean run again
          EXPECT_EQ(o.code, 0) << at << ": " << o.err;
          EXPECT_EQ(after, whole) << at;
          break;
        }
        if (o.code == 0) {
          EXPECT_EQ(after, whole) << at << ": a partial tree was written";
          EXPECT_EQ(o.err, "") << at;
        } else {
          ++refused;
          EXPECT_EQ(o.code, 2) << at << ": " << o.err;
          EXPECT_TRUE(SaysOutOfMemory(o)) << at << ": " << o.err;
          EXPECT_EQ(after, before) << at << ": the file changed";
        }
      }
      // The library's own allocations come first in every edit.
      EXPECT_GT(refused, 0) << c.name << " " << kind;
    }
  }
#endif
}

// The table of commands run under a limit of the address space below what
// their input needs: each exits 2 with the one sentence and leaves the file
// as it was, or (for a command that needs less) ends as it does without the
// limit. Several limits, so that the failure falls in different places: the
// file's buffer, the tree, the JSON, the differ, the output.
TEST_F(ToolMemoryTest, EveryCommandUnderAMemoryLimitSaysMemoryRanOut) {
#if defined(_WIN32)
  CVCDB_WINDOWS_LACKS("ulimit");
#elif defined(CVCDB_ADDRESS_SANITIZED)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space, so that a limit of it "
                  "stops the tool before it starts";
#else
  // 100 records of 2,000 strings: 8 MB of JSON, a 33 MB image.
  {
    std::ofstream json(root_ / "big.json", std::ios::binary);
    json << R"({"configs":[{"name":"5.2.1.0","records":[)";
    for (int r = 0; r < 100; ++r) {
      json << (r ? "," : "") << R"({"appId":")" << 16 + r
           << R"(","features":"0x0","firstCount":2000,"first":[)";
      for (int s = 0; s < 2000; ++s) {
        json << (s ? "," : "") << "\"s" << std::string(30, 'x') << s << "\"";
      }
      json << R"(],"secondCount":0,"second":[]})";
    }
    json << "]}]}";
  }
  ASSERT_EQ(Run({"import", "big.json", "-o", "big.cvc"}).code, 0);
  ASSERT_EQ(Run({"import", "big.json", "-o", "other.cvc"}).code, 0);
  ASSERT_EQ(Run({"convert", "16", "0x99", "other.cvc"}).code, 0);
  fs::copy_file(root_ / "other.cvc", root_ / "other.orig");
  const fs::path scratch = root_ / "scratch";
  fs::create_directory(scratch);
  const std::string big = Slurp(root_ / "big.cvc");
  const std::string other = Slurp(root_ / "other.cvc");
  const auto reset = [&] {
    for (const auto& [from, to] : {std::pair{"big.cvc", "target.cvc"}, {"other.orig", "other.cvc"}}) {
      fs::copy_file(root_ / from, root_ / to, fs::copy_options::overwrite_existing);
    }
  };
  const std::vector<std::vector<std::string>> commands = {
      {"show", "target.cvc"},
      {"export", "target.cvc"},
      {"inspect", "target.cvc"},
      {"inspect", "--json", "target.cvc"},
      {"diff", "target.cvc", "other.cvc"},
      {"diff", "--json", "target.cvc", "other.cvc"},
      {"latest", "16", "target.cvc"},
      {"rominfo", "16", "target.cvc"},
      {"import", "big.json", "-o", "target.cvc"},
      {"import", "big.json", "-o", "-"},
      {"merge", "other.cvc", "--into", "target.cvc"},
      {"merge", "target.cvc", "--into", "other.cvc"},
      {"convert", "16", "0x77", "target.cvc"},
      {"remove", "16", "5", "--into", "target.cvc"},
  };
  for (const auto& args : commands) {
    std::string line;
    for (const auto& arg : args) line += arg + " ";
    reset();
    const Outcome free = Run(args);
    ASSERT_LE(free.code, 1) << line << free.err;
    for (const int kib : {16000, 32000, 48000, 72000}) {
      reset();
      RunOptions limited;
      limited.shellBefore = "TMPDIR=" + ShellQuote(scratch.string()) + "; export TMPDIR; ulimit -v " +
                            std::to_string(kib) + ";";
      const Outcome o = Run(args, limited);
      const std::string at = line + "under " + std::to_string(kib) + " KiB";
      // Whatever way it ended, it left no scratch folder.
      EXPECT_TRUE(fs::is_empty(scratch)) << at;
      if (o.code == free.code && o.err == free.err) {
        EXPECT_EQ(o.out, free.out) << at;
        continue;
      }
      EXPECT_EQ(o.code, 2) << at << ": " << o.err;
      EXPECT_TRUE(SaysOutOfMemory(o)) << at << ": " << o.err;
      EXPECT_EQ(Slurp(root_ / "target.cvc"), big) << at << ": the file changed";
      EXPECT_EQ(Slurp(root_ / "other.cvc"), other) << at << ": the file changed";
    }
  }
#endif
}

}  // namespace
}  // namespace cvcdb::test
