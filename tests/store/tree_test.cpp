// Copying and releasing pieces of the tree.
#include "store/tree.h"

#include <gtest/gtest.h>

#include "platform/device_services.h"
#include "test_support.h"

namespace cvcdb {
namespace {

using test::BuildTree;
using test::Describe;

// Builds trees from their compact text, runs the store's copy and release functions on them, and
// compares the results as text again. Tests of running out of memory arm an allocation fault only
// after the source tree exists, so that the numbering starts with the copy, and disarm it before
// going on. Each fixture test releases what it built or copied before it ends, because the fixture
// then compares the count of live heap blocks with the one taken at the start.
class TreeTest : public test::DeviceTest {
 protected:
  // Copies `source` with `count` and describes the copy, then releases it.
  std::string CopiedList(const StringNode* source, std::int32_t count) {
    StringNode* copy = reinterpret_cast<StringNode*>(0x1);  // must be overwritten
    CopyStringList(count, source, &copy);
    const std::string text = test::DescribeStrings(copy);
    ReleaseStringList(&copy);
    EXPECT_EQ(copy, nullptr);
    return text;
  }
};

TEST_F(TreeTest, StringListCopyIsBoundedByCountAndList) {
  Config* tree = BuildTree("n{(1 [a,b,c] [])}");
  const StringNode* source = tree->records->firstList;
  struct Case {
    std::int32_t count;
    const char* expected;
  } cases[] = {{5, "[a,b,c]"}, {3, "[a,b,c]"}, {2, "[a,b]"}, {1, "[a]"}, {0, "[]"}, {-4, "[]"}};
  for (const Case& c : cases) EXPECT_EQ(CopiedList(source, c.count), c.expected) << c.count;
  EXPECT_EQ(CopiedList(nullptr, 3), "[]") << "a null source must clear the destination";
  FreeDatabase(tree);
}

TEST_F(TreeTest, StringListCopyOutOfMemory) {
  Config* tree = BuildTree("n{(1 [a,b,c] [])}");
  // A node that cannot be allocated is skipped, while a text that cannot be allocated drops its
  // node and ends the copy. With allocation 3 failing, node b is missed and no text is requested
  // for it, so c follows a; with 4 failing, text b is lost and the result is [a].
  struct Case {
    std::int64_t failing;  // allocations: node a, text a, node b, text b, ...
    const char* expected;
  } cases[] = {{3, "[a,c]"}, {4, "[a]"}, {1, "[b,c]"}, {2, "[]"}, {6, "[a,b]"}};
  for (const Case& c : cases) {
    CvcdbFailAllocation(c.failing, 0);
    EXPECT_EQ(CopiedList(tree->records->firstList, 3), c.expected) << "allocation " << c.failing;
    CvcdbFailAllocation(0, 0);
  }
  EXPECT_TRUE(messages_.empty()) << "a list copy shows no message";
  FreeDatabase(tree);
}

TEST_F(TreeTest, RecordChainCopyKeepsOrderFieldsAndCounts) {
  // The list [s]#0 copies as empty because its count is 0, and [y,z]#1 copies one node. The count
  // 3 over [a,b] survives, so the description still shows #3.
  Config* tree = BuildTree("n{(0x10:0x7 [a,b]#3 [x]) (0x20 [s]#0 []#-1) (0x80000001 [] [y,z]#1)}");
  // DeleteConfig releases the records but not the Config itself, so the destination can live on
  // the stack.
  Config copy{nullptr, nullptr, nullptr};
  CopyRecordChain(&copy.records, tree->records);
  // Counts are kept although the lists fall short; lists follow the counts.
  EXPECT_EQ(Describe(&copy), "~{(0x10:0x7 [a,b]#3 [x]) (0x20 [] []#-1) (0x80000001 [] [y])}");
  DeleteConfig(&copy);
  EXPECT_EQ(copy.records, nullptr);

  CopyRecordChain(nullptr, tree->records);  // no destination: nothing happens
  copy.records = reinterpret_cast<AppRecord*>(0x1);
  CopyRecordChain(&copy.records, nullptr);
  EXPECT_EQ(copy.records, nullptr);
  FreeDatabase(tree);
}

// Only one allocation fails, so record 3 could still have been copied; the chain must end at
// record 2 nevertheless, with a single message.
TEST_F(TreeTest, RecordChainCopyStopsAtARecordThatCannotBeAllocated) {
  Config* tree = BuildTree("n{(1 [a] []) (2 [b] []) (3 [] [])}");
  CvcdbFailAllocation(4, 0);  // record 1, node a, text a, then record 2
  Config copy{nullptr, nullptr, nullptr};
  CopyRecordChain(&copy.records, tree->records);
  CvcdbFailAllocation(0, 0);
  EXPECT_EQ(Describe(&copy), "~{(0x1 [a] [])}");
  EXPECT_EQ(messages_, std::vector<std::string>{test::kOutOfMemory});
  DeleteConfig(&copy);
  CvcdbFailAllocation(1, 0);
  EXPECT_EQ(CopyRecord(tree->records), nullptr);
  EXPECT_EQ(messages_.size(), 2u);
  FreeDatabase(tree);
}

TEST_F(TreeTest, ReleaseGoesToTheEndOfEveryListWhateverTheCounts) {
  // Counts of 0 and below over lists that hold nodes: all of them are freed,
  // which the fixture's leak check confirms.
  Config* tree = BuildTree("a{(1 [x,y]#0 [z]#-3) (2 [~] [])}; b{}; ~{(3 [] [])}");
  EXPECT_EQ(FreeDatabase(tree), 1);
  EXPECT_EQ(FreeDatabase(nullptr), 0);
  Config* none = nullptr;
  ReleaseConfigList(&none);
  ReleaseConfigList(nullptr);
}

// The emptied Config stays linked in its list, and comparing pointers shows that its name is the
// same block, not an equal copy.
TEST_F(TreeTest, DeleteConfigKeepsNameAndPlace) {
  Config* tree = BuildTree("a{(1 [x] []) (2 [] [])}; b{}");
  WideChar* name = GetVersionString(tree);
  DeleteConfig(tree);
  EXPECT_EQ(Describe(tree), "a{}; b{}");
  EXPECT_EQ(GetVersionString(tree), name);
  EXPECT_EQ(test::Narrow(GetVersionString(tree)), "a");
  DeleteConfig(tree->next);  // no records: nothing changes
  DeleteConfig(nullptr);
  EXPECT_EQ(Describe(tree), "a{}; b{}");
  FreeDatabase(tree);
}

TEST_F(TreeTest, VersionStringOfNullAndOfANamelessConfig) {
  Config* tree = BuildTree("~{}");
  EXPECT_EQ(GetVersionString(nullptr), nullptr);
  EXPECT_EQ(GetVersionString(tree), nullptr);
  FreeDatabase(tree);
}

TEST_F(TreeTest, MissingTextsAndNamesCopyAsEmptyStrings) {
  Config* tree = BuildTree("~{(1 [~,b] [])}");
  AppRecord* copy = CopyRecord(tree->records);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->firstList->text, nullptr);
  EXPECT_EQ(copy->firstList->text[0], 0);
  ReleaseRecord(copy);
  // Even for a null name the caller receives a block of its own and has to release it.
  WideChar* name = CopyNameBlock(nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name[0], 0);
  platform::HeapRelease(name);
  FreeDatabase(tree);
}

// No fixture is needed, as nothing here touches the device root. The last value lies outside the
// reasons 0 to 3 that Windows defines.
TEST(LibraryEntry, ReportsSuccessForEveryReason) {
  for (std::uint32_t reason : {0u, 1u, 2u, 3u, 0xFFFFFFFFu}) {
    EXPECT_EQ(DllMain(nullptr, reason, nullptr), 1);
  }
}

}  // namespace
}  // namespace cvcdb
