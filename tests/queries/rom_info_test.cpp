// GetROMInfo on lists that the test holds.
#include <gtest/gtest.h>

#include "test_support.h"

namespace cvcdb {
namespace {

// In the tree text, "#n" sets the first count apart from the texts listed, as in "[rom,2nd]#1",
// and "~" is a node without text.
struct RomCase {
  const char* what;
  const char* tree;
  std::uint32_t appId;
  std::int32_t result;
  const char* rom;      // "?" when untouched
  const char* version;  // "?" when untouched
};

const RomCase kRoms[] = {
    {"a zero first count does not count", "5.2{(1 [9]#0 [])}; 5.3{(1 []#0 [x])}", 1, 0, "?", "?"},
    {"bit 31 set is another identifier", "5.2{(0x80000001 [9] [])}", 1, 0, "?", "?"},
    {"a name of letters: found, nothing written", "beta{(1 [9] [])}", 1, 1, "?", "?"},
    {"the name as stored, not its text form", "5.2.1059.0{(1 [7.1] [])}", 1, 1, "7.1",
     "5.2.1059.0"},
    {"equal versions: the nearer Config wins", "5.2.1{(1 [a] [])}; 5.2.1.0{(1 [b] [])}", 1, 1, "a",
     "5.2.1"},
    {"the newest Config wins", "5.1{(1 [old] [])}; 5.3{(1 [new] [])}; 5.2{(1 [mid] [])}", 1, 1,
     "new", "5.3"},
    {"the first digit-led text within the count", "1.0{(1 [rom,2nd] [])}", 1, 1, "2nd", "1.0"},
    {"a count of 1 does not reach the second", "1.0{(1 [rom,2nd]#1 [])}", 1, 1, "rom", "1.0"},
    {"a count past the list stops at its end", "1.0{(1 [a,b]#9 [])}", 1, 1, "a", "1.0"},
    {"a negative count looks at no node", "1.0{(1 [a,3]#-1 [])}", 1, 1, "a", "1.0"},
    {"blank and empty texts and letters are not digits", "1.0{(1 [ 1,,\xef,x]#4 [])}", 1, 1, " 1",
     "1.0"},
    {"no strings: the version alone", "1.0{(1 []#2 [])}", 1, 1, "?", "1.0"},
    {"a node without text is passed over", "1.0{(1 [~,5] [])}", 1, 1, "5", "1.0"},
    {"only a node without text: no ROM string", "1.0{(1 [~] [])}", 1, 1, "?", "1.0"},
    {"a newer record without ROM string keeps the older one", "1.0{(1 [r1] [])}; 2.0{(1 []#1 [])}",
     1, 1, "r1", "2.0"},
    {"only the first counted record of a Config", "1.0{(1 [a] []) (1 [9] [])}", 1, 1, "a", "1.0"},
};

class RomInfoTest : public test::DeviceTest {};

TEST_F(RomInfoTest, Table) {
  for (const RomCase& c : kRoms) {
    Config* tree = test::BuildTree(c.tree);
    const std::string before = test::Describe(tree);
    // One '?' and a terminator, so that an untouched buffer narrows to the "?" of the table.
    WideChar rom[32] = {u'?', 0};
    WideChar version[32] = {u'?', 0};
    // The tree is already built here and still held at the second count, so only blocks left by
    // GetROMInfo would change the number.
    const std::int64_t live = CvcdbCountLiveBlocks();
    EXPECT_EQ(GetROMInfo(tree, c.appId, rom, version), c.result) << c.what;
    EXPECT_EQ(CvcdbCountLiveBlocks(), live) << c.what;
    EXPECT_EQ(test::Narrow(rom), c.rom) << c.what;
    EXPECT_EQ(test::Narrow(version), c.version) << c.what;
    EXPECT_EQ(test::Describe(tree), before) << c.what << ": the list is only read";
    FreeDatabase(tree);
  }
}

TEST_F(RomInfoTest, NullListWritesNothing) {
  WideChar rom[4] = {u'?', 0};
  WideChar version[4] = {u'?', 0};
  EXPECT_EQ(GetROMInfo(nullptr, 1, rom, version), 0);
  EXPECT_EQ(rom[0], u'?');
  EXPECT_EQ(version[0], u'?');
}

TEST_F(RomInfoTest, FullWidthDigitIsNoDigit) {
  Config* tree = test::BuildTree("1.0{(1 [a,b] [])}");
  // Overwrites the single unit of "b" in place. If U+FF11 passed as a digit, this second text
  // would be chosen; since it does not, the first text "a" is the answer.
  tree->records->firstList->next->text[0] = 0xFF11;  // FULLWIDTH DIGIT ONE
  WideChar rom[4] = {0};
  WideChar version[8] = {0};
  EXPECT_EQ(GetROMInfo(tree, 1, rom, version), 1);
  EXPECT_EQ(test::Narrow(rom), "a");
  FreeDatabase(tree);
}

}  // namespace
}  // namespace cvcdb
