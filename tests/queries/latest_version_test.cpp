// GetLatestVersionStr and GetLatestVersionStrEx on a database file, and the
// same walk on a loaded tree.
#include <gtest/gtest.h>

#include <optional>

#include "test_support.h"

namespace cvcdb {
namespace {

// One row of the table: `database` is the tree text to be saved and then queried, `what` names the
// row in failure messages. `result` follows the version alone, so a row can expect 0 and still
// expect a suite text.
struct LatestCase {
  const char* what;
  const char* database;
  std::uint32_t appId;
  std::optional<std::int32_t> major;  // GetLatestVersionStrEx when set
  std::int32_t result;
  const char* version;
  const char* suite;
};

// Expected texts have at least three components, and a fourth appears only when it is not zero:
// 5.10 gives 5.10.0, 5.2.1059.0 gives 5.2.1059, 5.2.1059.7 stays whole. Components compare as
// unsigned numbers: 10 beats 2, and -1, read as 0xFFFFFFFF, beats 9.
const LatestCase kLatest[] = {
    {"nothing found", "5.2{(0x2 [] [])}", 0x1, {}, 0, "0.0.0", ""},
    {"nothing found, the suite is", "5.2{(0x80000F9F [] [])}", 0x1, {}, 0, "0.0.0", "5.2.0"},
    {"a name that begins with a letter", "beta{(0x1 [] [])}", 0x1, {}, 1, "0.0.0", ""},
    {"the fourth component decides",
     "5.2.1059.0{(1 [] [])}; 5.2.1059.7{(1 [] [])}",
     0x1,
     {},
     1,
     "5.2.1059.7",
     ""},
    {"numbers, not text", "5.10{(1 [] [])}; 5.2.1059.0{(1 [] [])}", 0x1, {}, 1, "5.10.0", ""},
    {"negative is newer", "9.9.9.9{(1 [] [])}; -1.3{(1 [] [])}", 0x1, {}, 1, "-1.3.0", ""},
    {"bit 31 set matches a plain query", "4.1{(0x80000001 [] [])}", 0x1, {}, 1, "4.1.0", ""},
    {"plain ids choose suite 0xF9F",
     "1.0{(0x80000F9F [] [])}; 2.0{(0x80000060 [] [])}",
     0x1,
     {},
     0,
     "0.0.0",
     "1.0.0"},
    {"bit 5 or 6 chooses suite 0x060",
     "1.0{(0x80000F9F [] [])}; 2.0{(0x80000060 [] [])}",
     0x40,
     {},
     0,
     "0.0.0",
     "2.0.0"},
    {"any bit-31 id chooses suite 0x060",
     "1.0{(0x80000F9F [] [])}; 2.0{(0x80000060 [] [])}",
     0x80000F9F,
     {},
     1,
     "1.0.0",
     "2.0.0"},
    {"the suite walk wants the exact id",
     "3.0{(0x20 [] [])}; 4.0{(0x60 [] [])}",
     0x20,
     {},
     1,
     "3.0.0",
     ""},
    {"several records of one Config", "5.2{(1 [] []) (1 [a] [])}", 0x1, {}, 1, "5.2.0", ""},
    {"major 5 takes 5 and 5.2, not 50.1", "50.1{(1 [] [])}; 5{(1 [] [])}; 5.2.1059.0{(1 [] [])}",
     0x1, 5, 1, "5.2.1059", ""},
    {"a Config named 5 alone", "5{(1 [] [])}", 0x1, 5, 1, "5.0.0", ""},
    {"major 0 counts a name of letters", "beta{(1 [] [])}", 0x1, 0, 1, "0.0.0", ""},
    {"nothing of that major", "6.1{(1 [] [])}", 0x1, 5, 0, "0.0.0", ""},
    {"the suite only in other majors", "5.1{(1 [] [])}; 6.1{(0x80000F9F [] [])}", 0x1, 5, 1,
     "5.1.0", ""},
    {"the suite in the same major", "5.1{(1 [] [])}; 5.3{(0x80000F9F [] [])}", 0x1, 5, 1, "5.1.0",
     "5.3.0"},
    {"major -1 is the 0xFFFFFFFF component", "-1.2{(1 [] [])}", 0x1, -1, 1, "-1.2.0", ""},
};

class LatestVersionTest : public test::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // Only the folder is made here. Each row of Table saves its own database, and
    // NoDatabaseTouchesNeitherBuffer depends on there being none.
    MakeFolder("\\IPSM\\windows");
  }
  // The test is whether `major` is set, not its value, so major 0 still goes to
  // GetLatestVersionStrEx.
  std::int32_t Query(std::uint32_t appId, std::optional<std::int32_t> major) {
    return major ? GetLatestVersionStrEx(appId, *major, version_, suite_)
                 : GetLatestVersionStr(appId, version_, suite_);
  }
  WideChar version_[CVCDB_VERSION_TEXT_UNITS];
  WideChar suite_[CVCDB_VERSION_TEXT_UNITS];
};

TEST_F(LatestVersionTest, Table) {
  for (const LatestCase& c : kLatest) {
    Config* tree = test::BuildTree(c.database);
    ASSERT_EQ(SaveDatabase(nullptr, tree), 1);
    FreeDatabase(tree);
    // The buffers are shared by all rows, so they are overwritten first: a text left by the row
    // before cannot pass for this row's answer.
    std::fill(std::begin(version_), std::end(version_), u'?');
    std::fill(std::begin(suite_), std::end(suite_), u'?');
    // Counted after the built tree is released, so that a difference after the query can come only
    // from the query.
    const std::int64_t live = CvcdbCountLiveBlocks();
    EXPECT_EQ(Query(c.appId, c.major), c.result) << c.what;
    EXPECT_EQ(CvcdbCountLiveBlocks(), live) << c.what << ": the query must release its tree";
    EXPECT_EQ(test::Narrow(version_), c.version) << c.what;
    EXPECT_EQ(test::Narrow(suite_), c.suite) << c.what;

    // The same question of a loaded tree gives the same answer.
    Config* loaded = OpenDatabase(nullptr);
    // Filled again because the query on the file has just left the expected texts here.
    std::fill(std::begin(version_), std::end(version_), u'?');
    std::fill(std::begin(suite_), std::end(suite_), u'?');
    // Null stands for a query without a major, the counterpart of GetLatestVersionStr.
    const std::int32_t* major = c.major ? &*c.major : nullptr;
    EXPECT_EQ(CvcdbLatestVersionIn(loaded, c.appId, major, version_, suite_), c.result) << c.what;
    EXPECT_EQ(test::Narrow(version_), c.version) << c.what << " (loaded tree)";
    EXPECT_EQ(test::Narrow(suite_), c.suite) << c.what << " (loaded tree)";
    FreeDatabase(loaded);
  }
  // Checked once for the whole table: rows that find nothing must show no message either.
  EXPECT_TRUE(messages_.empty());
}

// Result 0 has two forms. A database without a match writes 0.0.0, as the first row of the table
// expects; with no database the buffers keep what they held.
TEST_F(LatestVersionTest, NoDatabaseTouchesNeitherBuffer) {
  for (std::optional<std::int32_t> major : {std::optional<std::int32_t>{}, {5}}) {
    std::fill(std::begin(version_), std::end(version_), u'?');
    std::fill(std::begin(suite_), std::end(suite_), u'?');
    EXPECT_EQ(Query(0x1, major), 0);
    // The first unit is enough: writing 0.0.0 or an empty string would replace it.
    EXPECT_EQ(version_[0], u'?');
    EXPECT_EQ(suite_[0], u'?');
  }
}

}  // namespace
}  // namespace cvcdb
