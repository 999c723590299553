// RemoveApps: which Configs match a major version, which records go, and how
// the list is relinked.
#include <gtest/gtest.h>

#include "test_support.h"

namespace cvcdb {
namespace {

using test::BuildTree;
using test::Describe;

// One removal: tree is what BuildTree reads, pruned is what Describe writes afterwards, with
// identifiers in hexadecimal, so 7 comes back as 0x7.
struct RemoveCase {
  const char* what;
  const char* tree;
  std::uint32_t removeId;
  std::int32_t major;
  const char* pruned;
};

// The major version is the number before the first full stop, read past leading white space and
// ended by the first character that is no digit: 5x.1 gives 5, beta.2 gives 0, and 99999999999
// becomes 2147483647. In a matching Config a record goes when its identifier is removeId and both
// its counts are 0; the Config goes when no record is left.
const RemoveCase kRemovals[] = {
    {"a name without a full stop never matches", "5{}; 5{(7 [] [])}", 7, 5, "5{}; 5{(0x7 [] [])}"},
    {"major 0: a leading full stop or letters match", ".1{(7 [] [])}; beta.2{}; x{}", 7, 0, "x{}"},
    {"white space before digits, letters after them", " \t5x.1{}; 6.5{}", 1, 5, "6.5{}"},
    {"a leading minus sign", "-1.3{(7 [] [])}; 1.3{(7 [] [])}", 7, -1, "1.3{(0x7 [] [])}"},
    {"a matching Config without records goes whatever removeId", "5.2.1059.0{}; 50.1{}", 99, 5,
     "50.1{}"},
    {"its only removable record, then the Config itself", "5.2{(7 [] [])}; 6.0{}", 7, 5, "6.0{}"},
    {"a record that counts a string stays", "5.2{(7 [] [s])}", 7, 5, "5.2{(0x7 [] [s])}"},
    {"a negative count is not 0", "5.2{(7 []#-1 [])}", 7, 5, "5.2{(0x7 []#-1 [])}"},
    {"only removable records go; the others keep their order",
     "5.2{(7 [] []) (1 [] []) (7 [] []) (7 [] []) (2 [a] []) (7 [] [])}", 7, 5,
     "5.2{(0x1 [] []) (0x2 [a] [])}"},
    {"records of another major version stay", "6.2{(7 [] [])}", 7, 5, "6.2{(0x7 [] [])}"},
    {"bit 31 makes another identifier", "5.2{(0x80000007 [] [])}", 7, 5, "5.2{(0x80000007 [] [])}"},
    {"suite identifiers are removed like any other", "5.2{(0x80000060 [] []) (1 [] [])}",
     0x80000060, 5, "5.2{(0x1 [] [])}"},
    {"the first two Configs go", "5.0{}; 5.1{(7 [] [])}; 6.0{}", 7, 5, "6.0{}"},
    {"every Config goes", "5.0{}; 5.1{(7 [] [])}", 7, 5, ""},
    {"two in a row in the middle", "4.0{}; 5.0{}; 5.1{}; 6.0{}", 7, 5, "4.0{}; 6.0{}"},
    {"the last one goes", "4.0{}; 5.0{(7 [] [])}", 7, 5, "4.0{}"},
    {"a Config without a name never matches", "~{}", 7, 0, "~{}"},
    {"a major outside 32 bits saturates", "99999999999.1{}; 2147483647.1{}", 7, 2147483647, ""},
};

class RemoveAppsTest : public test::DeviceTest {};

TEST_F(RemoveAppsTest, Prunes) {
  for (const RemoveCase& c : kRemovals) {
    Config* head = BuildTree(c.tree);
    RemoveApps(&head, c.removeId, c.major);
    EXPECT_EQ(Describe(head), c.pruned) << c.what;
    FreeDatabase(head);
    // A removed Config is out of reach of FreeDatabase, so the count gets to 0 only if RemoveApps
    // released it with its records and strings.
    EXPECT_EQ(LiveBlocks(), 0) << c.what << ": blocks left allocated";
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(RemoveAppsTest, HeadPointerFollowsTheRemovals) {
  Config* head = BuildTree("5.0{}; 5.1{}; 6.0{}; 6.1{}");
  // Taken before the removal, to show that the surviving Config is the same block, relinked and
  // not copied.
  Config* third = head->next->next;
  RemoveApps(&head, 7, 5);
  EXPECT_EQ(head, third);
  RemoveApps(&head, 7, 6);
  EXPECT_EQ(head, nullptr);
  RemoveApps(&head, 7, 6);  // an empty list: nothing happens
  RemoveApps(nullptr, 7, 6);
  EXPECT_EQ(head, nullptr);
}

TEST_F(RemoveAppsTest, AllocatesNothingAndLeavesLongNamesAsTheyWere) {
  std::string longName = "5.";
  longName.append(5000, '9');
  // The long name has major version 5, but its record is 1 and not 7; the second name has no full
  // stop. So both Configs stay.
  Config* head = BuildTree(longName + "{(1 [] [])}; 5{}");
  const WideChar* name = head->name;
  // Set after BuildTree, which needs the heap, and lifted before Narrow and FreeDatabase run.
  CvcdbFailAllocation(1, 1);  // any allocation would fail, and the removal needs none
  RemoveApps(&head, 7, 5);
  CvcdbFailAllocation(0, 0);
  EXPECT_EQ(head->name, name);
  EXPECT_EQ(test::Narrow(head->name), longName);
  FreeDatabase(head);
}

}  // namespace
}  // namespace cvcdb
