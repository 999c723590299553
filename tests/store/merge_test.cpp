// MergeDatabase: the orders that callers see, overwrites, failures, and a
// list merged into itself.
#include <gtest/gtest.h>

#include "test_support.h"

namespace cvcdb {
namespace {

using test::BuildTree;
using test::Describe;

// Trees are written head first, as name{records}, with each record as (appId:features [first list]
// [second list]). A # after a list gives a count that differs from its length, and ~ stands for a
// null name. The merged text is compared with Describe's output, so its appIds must be in
// hexadecimal.
struct MergeCase {
  const char* what;
  const char* target;
  const char* incoming;
  const char* merged;
};

// The orders follow from walking the incoming list front to back and putting each new node at the
// head: a, b, c arrive as c, b, a. Records entering a matched Config are reversed in the same way,
// but a new Config is copied whole, so its records keep their order and even their duplicates. In
// the row with #2 and #5, the count 2 cuts p,q,r to p,q, while the count 5 is kept although only
// s,t exist to copy.
const MergeCase kMerges[] = {
    {"empty target takes every Config, reversed", "", "a{(1 [x] [])}; b{}; c{(2 [] [y])}",
     "c{(0x2 [] [y])}; b{}; a{(0x1 [x] [])}"},
    {"a match takes the records, a new Config goes to the head", "a{(1 [x] [])}",
     "a{(2 [y] [])}; b{(3 [] [])}", "b{(0x3 [] [])}; a{(0x2 [y] []) (0x1 [x] [])}"},
    {"a matched Config without records changes nothing", "a{(1 [x] [])}", "a{}", "a{(0x1 [x] [])}"},
    {"an unmatched Config without records is added", "a{(1 [x] [])}", "b{}",
     "b{}; a{(0x1 [x] [])}"},
    {"a second Config of one name merges into the copy of the first", "z{}",
     "n{(1 [a] [])}; n{(2 [b] [])}", "n{(0x2 [b] []) (0x1 [a] [])}; z{}"},
    {"two records of one appId into a match: the second overwrites the first", "n{}",
     "n{(5 [a] []) (5:0x1 [b,c] [])}", "n{(0x5:0x1 [b,c] [])}"},
    {"two records of one appId into a new Config are both copied", "",
     "n{(5 [a] []) (5:0x1 [b,c] [])}", "n{(0x5 [a] []) (0x5:0x1 [b,c] [])}"},
    {"inserted records go to the head in reverse order of arrival", "n{(9 [] [])}",
     "n{(1 [] []) (2 [] []) (3 [] [])}", "n{(0x3 [] []) (0x2 [] []) (0x1 [] []) (0x9 [] [])}"},
    {"names differing in case or a leading zero are other Configs", "5.2.a{}", "5.02.a{}; 5.2.A{}",
     "5.2.A{}; 5.02.a{}; 5.2.a{}"},
    {"both counts 0 empty the matched record", "n{(1:0x1 [a,b] [c])}", "n{(1:0x2 [] [])}",
     "n{(0x1:0x2 [] [])}"},
    {"an overwrite copies as many strings as the new count", "n{(1 [a] [])}",
     "n{(1 [p,q,r]#2 [s,t]#5)}", "n{(0x1 [p,q] [s,t]#5)}"},
    {"an overwritten record keeps its place", "n{(1 [] []) (2 [old] []) (3 [] [])}",
     "n{(2:0x9 [new] [])}", "n{(0x1 [] []) (0x2:0x9 [new] []) (0x3 [] [])}"},
    {"only the Config nearest the head receives records", "n{}; n{}", "n{(1 [] [])}",
     "n{(0x1 [] [])}; n{}"},
    {"only the record nearest the head is overwritten", "n{(1 [a] []) (1 [b] [])}", "n{(1 [c] [])}",
     "n{(0x1 [c] []) (0x1 [b] [])}"},
    {"appIds are compared on all 32 bits", "n{(0x80000001 [] [])}", "n{(1 [] [])}",
     "n{(0x1 [] []) (0x80000001 [] [])}"},
    {"nameless Configs match each other as empty names", "~{(1 [] [])}", "~{(2 [] [])}",
     "~{(0x2 [] []) (0x1 [] [])}"},
};

class MergeTest : public test::DeviceTest {};

TEST_F(MergeTest, OrdersAndMatches) {
  for (const MergeCase& c : kMerges) {
    Config* target = BuildTree(c.target);
    Config* incoming = BuildTree(c.incoming);
    const std::string before = Describe(incoming);
    EXPECT_EQ(MergeDatabase(&target, incoming), 1) << c.what;
    EXPECT_EQ(Describe(target), c.merged) << c.what;
    EXPECT_EQ(Describe(incoming), before) << c.what << ": the incoming list must stay as it was";
    // Both trees are freed separately, so a block shared between them would be released twice, and
    // one owned by neither would show in LiveBlocks.
    FreeDatabase(target);
    FreeDatabase(incoming);
    EXPECT_EQ(LiveBlocks(), 0) << c.what << ": blocks left allocated";
  }
  EXPECT_TRUE(messages_.empty());
}

// The second merge finds a, c and their records already there and overwrites them with equal
// values. This relies on distinct appIds: a new Config that took two records 5 would have the
// first overwritten by the second next time.
TEST_F(MergeTest, MergingAgainChangesNothing) {
  Config* target = BuildTree("a{(1 [x] [])}; b{}");
  Config* incoming = BuildTree("a{(2 [y] [z])}; c{(3 [] [])}");
  ASSERT_EQ(MergeDatabase(&target, incoming), 1);
  const std::string once = Describe(target);
  ASSERT_EQ(MergeDatabase(&target, incoming), 1);
  EXPECT_EQ(Describe(target), once);
  FreeDatabase(target);
  FreeDatabase(incoming);
}

// An empty incoming list is a null pointer, so merging nothing returns 0, not 1.
TEST_F(MergeTest, NullArgumentsTouchNothing) {
  Config* list = BuildTree("a{}");
  Config* target = list;
  EXPECT_EQ(MergeDatabase(nullptr, list), 0);
  EXPECT_EQ(MergeDatabase(&target, nullptr), 0);
  EXPECT_EQ(target, list);
  Config* empty = nullptr;
  EXPECT_EQ(MergeDatabase(&empty, nullptr), 0);
  EXPECT_EQ(empty, nullptr);
  FreeDatabase(list);
}

// Every name finds a match, so the list does not grow while it is walked. A record that matches
// itself has to be skipped, because an overwrite that releases the old lists before copying would
// read freed strings. With two Configs a, the second one's record matches the first one's and
// replaces x with y.
TEST_F(MergeTest, AListMergedIntoItselfOrIntoAListHoldingItStaysWhole) {
  const char* trees[] = {"a{(1 [x,y] [z]) (2 [] [])}; b{(3 [w] [])}",
                         // duplicate names and appIds: a later one overwrites the first
                         "a{(1 [x] [])}; a{(1 [y] [])}", "n{(5 [p] []) (5 [q,r] [])}"};
  const char* expected[] = {"a{(0x1 [x,y] [z]) (0x2 [] [])}; b{(0x3 [w] [])}",
                            "a{(0x1 [y] [])}; a{(0x1 [y] [])}", "n{(0x5 [q,r] []) (0x5 [q,r] [])}"};
  for (std::size_t i = 0; i < std::size(trees); ++i) {
    Config* db = BuildTree(trees[i]);
    EXPECT_EQ(MergeDatabase(&db, db), 1) << trees[i];
    EXPECT_EQ(Describe(db), expected[i]) << trees[i];
    FreeDatabase(db);
  }
  // Here the incoming list is the tail of the target, so b and c match themselves and the single
  // FreeDatabase releases both lists.
  Config* db = BuildTree("a{(1 [x] [])}; b{(2 [y] [])}; c{}");
  EXPECT_EQ(MergeDatabase(&db, db->next), 1);
  EXPECT_EQ(Describe(db), "a{(0x1 [x] [])}; b{(0x2 [y] [])}; c{}");
  FreeDatabase(db);
}

// Merging incoming a{1 [x], 3:0x5 [z]}, b{2 [y]} into a{3} allocates:
//  1 record 1   2 node x   3 text x   4 node z   5 text z
//  6 Config b   7 record 2 8 node y   9 text y  10 name b
struct MergeSweepCase {
  std::int64_t failing;
  std::int32_t result;
  const char* merged;
  int messages;
};

// A failed record (1, 7) is left out with a message and the merge goes on. A failed node or text
// (2 to 5, 8, 9) leaves the list empty without a message but keeps the count, hence []#1; in rows
// 4 and 5 the old string is gone as well. A failed Config or name (6, 10) drops b entirely and
// returns 0, while the changes to a stay. Row 11 lies past the last allocation, so nothing fails.
const MergeSweepCase kMergeSweep[] = {
    {1, 1, "b{(0x2 [y] [])}; a{(0x3:0x5 [z] [])}", 1},
    {2, 1, "b{(0x2 [y] [])}; a{(0x1 []#1 []) (0x3:0x5 [z] [])}", 0},
    {3, 1, "b{(0x2 [y] [])}; a{(0x1 []#1 []) (0x3:0x5 [z] [])}", 0},
    {4, 1, "b{(0x2 [y] [])}; a{(0x1 [x] []) (0x3:0x5 []#1 [])}", 0},
    {5, 1, "b{(0x2 [y] [])}; a{(0x1 [x] []) (0x3:0x5 []#1 [])}", 0},
    {6, 0, "a{(0x1 [x] []) (0x3:0x5 [z] [])}", 1},
    {7, 1, "b{}; a{(0x1 [x] []) (0x3:0x5 [z] [])}", 1},
    {8, 1, "b{(0x2 []#1 [])}; a{(0x1 [x] []) (0x3:0x5 [z] [])}", 0},
    {9, 1, "b{(0x2 []#1 [])}; a{(0x1 [x] []) (0x3:0x5 [z] [])}", 0},
    {10, 0, "a{(0x1 [x] []) (0x3:0x5 [z] [])}", 1},
    {11, 1, "b{(0x2 [y] [])}; a{(0x1 [x] []) (0x3:0x5 [z] [])}", 0},
};

TEST_F(MergeTest, EveryAllocationFailingOnce) {
  Config* incoming = BuildTree("a{(1 [x] []) (3:0x5 [z] [])}; b{(2 [y] [])}");
  // The incoming tree stays alive through the loop, so a leak shows as a rise above this number,
  // not above zero.
  const std::int64_t incomingBlocks = LiveBlocks();
  for (const MergeSweepCase& c : kMergeSweep) {
    messages_.clear();
    Config* target = BuildTree("a{(3 [old] [])}");
    // Armed only after the target is built, so that allocation 1 is the merge's first; it is
    // disarmed before Describe runs.
    CvcdbFailAllocation(c.failing, 0);
    EXPECT_EQ(MergeDatabase(&target, incoming), c.result) << "allocation " << c.failing;
    CvcdbFailAllocation(0, 0);
    EXPECT_EQ(Describe(target), c.merged) << "allocation " << c.failing;
    EXPECT_EQ(messages_,
              std::vector<std::string>(static_cast<std::size_t>(c.messages), test::kOutOfMemory))
        << "allocation " << c.failing;
    FreeDatabase(target);
    EXPECT_EQ(LiveBlocks(), incomingBlocks) << "allocation " << c.failing << ": a leak";
  }
  FreeDatabase(incoming);
}

// From allocation k on, all requests fail. Config b needs allocations 6 to 10, so any k up to 10
// stops it; k = 11 is never reached and gives 1.
TEST_F(MergeTest, EveryAllocationFailingFromThenOn) {
  Config* incoming = BuildTree("a{(1 [x] []) (3:0x5 [z] [])}; b{(2 [y] [])}");
  for (std::int64_t k = 1; k <= 11; ++k) {
    messages_.clear();
    Config* target = BuildTree("a{(3 [old] [])}");
    CvcdbFailAllocation(k, 1);
    const std::int32_t result = MergeDatabase(&target, incoming);
    CvcdbFailAllocation(0, 0);
    // The new Config b can never be completed, so the merge stops with 0;
    // what it did before stays, and the tree stays sound enough to save.
    EXPECT_EQ(result, k <= 10 ? 0 : 1) << "allocation " << k;
    // Only the text is checked, because the number of messages depends on k.
    for (const auto& message : messages_) EXPECT_EQ(message, test::kOutOfMemory);
    // Saving must also cope with records whose count exceeds their list, such as record 1 with
    // []#1 when k is 2.
    EXPECT_EQ(Save(root_ / "after.cvc", target), 1) << "allocation " << k;
    FreeDatabase(target);
  }
  FreeDatabase(incoming);
}

}  // namespace
}  // namespace cvcdb
