// The merge's searches against the plain scan from the head: random trees
// with repeated names and identifiers, merged into other trees, into
// themselves, into copies and into lists that hold them, give the same
// tree node for node, whether the index takes over at once, midway or not
// at all; and so they do when working memory fails at any request, and the
// index is given up for the scan.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>

#include "store/merge.h"
#include "store/merge_index.h"
#include "store/tree.h"
#include "store/tree_copy.h"
#include "test_support.h"

namespace cvcdb {
namespace {

using test::BuildTree;
using test::Describe;

// The merge as a plain scan: every search from the current head.
bool SameName(const WideChar* a, const WideChar* b) {
  return test::Narrow(a != nullptr ? a : CVCDB_WIDE("")) ==
         test::Narrow(b != nullptr ? b : CVCDB_WIDE(""));
}

std::int32_t ReferenceMerge(Config** target, Config* incoming) {
  if (target == nullptr || incoming == nullptr) return 0;
  for (const Config* in = incoming; in != nullptr; in = in->next) {
    Config* match = *target;
    while (match != nullptr && !SameName(match->name, in->name)) match = match->next;
    if (match == nullptr) {
      Config* copy = CopyConfigFrom(MemoryRecord(in->records), MemoryText(in->name));
      if (copy == nullptr) return 0;
      copy->next = *target;
      *target = copy;
      continue;
    }
    for (const AppRecord* record = in->records; record != nullptr; record = record->next) {
      AppRecord* existing = match->records;
      while (existing != nullptr && existing->appId != record->appId) existing = existing->next;
      if (existing == record) continue;
      if (existing == nullptr) {
        AppRecord* copy = CopyRecord(record);
        if (copy == nullptr) continue;
        copy->next = match->records;
        match->records = copy;
        continue;
      }
      existing->features = record->features;
      existing->firstCount = record->firstCount;
      existing->secondCount = record->secondCount;
      ReleaseStringList(&existing->firstList);
      CopyStringList(existing->firstCount, record->firstList, &existing->firstList);
      ReleaseStringList(&existing->secondList);
      CopyStringList(existing->secondCount, record->secondList, &existing->secondList);
    }
  }
  return 1;
}

// A tree with few names and few identifiers, so that both repeat: within
// the target, within the incoming list and between them.
std::string RandomTree(std::mt19937& random, int configs) {
  static const char* names[] = {"5.2.1", "5.2.2", "6.0", "~", ""};
  static const char* ids[] = {"1", "2", "3", "0x80000001", "0x80000F9F"};
  static const char* texts[] = {"x", "y", "zz", "~"};
  std::ostringstream out;
  for (int c = 0; c < configs; ++c) {
    if (c != 0) out << "; ";
    out << names[random() % 5] << '{';
    for (int r = static_cast<int>(random() % 5); r > 0; --r) {
      out << '(' << ids[random() % 5] << ':' << random() % 4;
      for (int list = 0; list < 2; ++list) {
        const int length = static_cast<int>(random() % 4);
        out << " [";
        for (int s = 0; s < length; ++s) out << (s != 0 ? "," : "") << texts[random() % 4];
        out << ']';
        if (random() % 4 == 0) out << '#' << static_cast<int>(random() % 6) - 1;
      }
      out << ')';
    }
    out << '}';
  }
  return out.str();
}

// The tree's text, with each Config and record marked by its place in the
// target before the merge ("new" for a node that the merge made): the two
// merges must overwrite and insert the same nodes, not only give equal text.
class Places {
 public:
  explicit Places(const Config* target) {
    for (const Config* c = target; c != nullptr; c = c->next) {
      Mark(c);
      for (const AppRecord* r = c->records; r != nullptr; r = r->next) Mark(r);
    }
  }
  std::string Describe(const Config* tree) const {
    std::ostringstream out;
    out << test::Describe(tree) << " |";
    for (const Config* c = tree; c != nullptr; c = c->next) {
      out << ' ' << Place(c) << '{';
      for (const AppRecord* r = c->records; r != nullptr; r = r->next) out << Place(r) << ',';
      out << '}';
    }
    return out.str();
  }

 private:
  void Mark(const void* node) { places_.emplace(node, places_.size()); }
  std::string Place(const void* node) const {
    const auto found = places_.find(node);
    return found != places_.end() ? std::to_string(found->second) : "new";
  }
  std::map<const void*, std::size_t> places_;
};

// How the incoming list relates to the target.
enum class Shape { kSeparate, kItself, kCopy, kHeldByTarget, kTwice };

struct Merged {
  std::int32_t result;
  std::string tree;
};

// Builds the pair from its texts and merges it with `merge`.
template <class Merge>
Merged MergeShaped(Merge merge, Shape shape, const std::string& targetText,
                   const std::string& incomingText) {
  Config* target = BuildTree(targetText);
  Config* incoming = nullptr;
  if (shape == Shape::kSeparate || shape == Shape::kTwice) incoming = BuildTree(incomingText);
  if (shape == Shape::kCopy) incoming = BuildTree(targetText);
  if (shape == Shape::kItself) incoming = target;
  if (shape == Shape::kHeldByTarget) incoming = target != nullptr ? target->next : nullptr;
  const Places places(target);
  Merged merged{merge(&target, incoming), ""};
  if (shape == Shape::kTwice) merged.result += merge(&target, incoming);
  merged.tree = places.Describe(target);
  if (shape == Shape::kSeparate || shape == Shape::kTwice || shape == Shape::kCopy) {
    FreeDatabase(incoming);
  }
  FreeDatabase(target);
  return merged;
}

class MergeIndexTest : public test::DeviceTest {};

TEST_F(MergeIndexTest, RandomMergesMatchThePlainScan) {
  const Shape shapes[] = {Shape::kSeparate, Shape::kItself, Shape::kCopy, Shape::kHeldByTarget,
                          Shape::kTwice};
  std::mt19937 random(2026);
  for (int round = 0; round < 300; ++round) {
    // Now and then enough Configs and records for the tables to grow.
    const int size = round % 10 == 0 ? 60 : 1 + static_cast<int>(random() % 12);
    const std::string targetText = RandomTree(random, static_cast<int>(random() % 2) * size);
    const std::string incomingText = RandomTree(random, size);
    for (const Shape shape : shapes) {
      const Merged expected = MergeShaped(&ReferenceMerge, shape, targetText, incomingText);
      for (const std::size_t indexAfter : {std::size_t{0}, std::size_t{5}, std::size_t{40}}) {
        const Merged merged = MergeShaped(
            [&](Config** t, Config* in) { return MergeLists(t, in, indexAfter); }, shape,
            targetText, incomingText);
        ASSERT_EQ(merged.result, expected.result);
        ASSERT_EQ(merged.tree, expected.tree)
            << "shape " << static_cast<int>(shape) << ", index after " << indexAfter
            << "\ntarget:   " << targetText << "\nincoming: " << incomingText;
      }
      EXPECT_EQ(MergeShaped(&MergeDatabase, shape, targetText, incomingText).tree, expected.tree);
    }
  }
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(LiveBlocks(), 0);
}

TEST_F(MergeIndexTest, WorkingMemoryFailingAtAnyRequestGivesTheSameTree) {
  std::mt19937 random(7);
  const std::string targetText = RandomTree(random, 40);
  const std::string incomingText = RandomTree(random, 40);
  for (const Shape shape : {Shape::kSeparate, Shape::kCopy, Shape::kItself}) {
    const Merged expected = MergeShaped(&ReferenceMerge, shape, targetText, incomingText);
    for (const int persistent : {0, 1}) {
      std::int64_t nth = 1;
      for (;; ++nth) {
        CvcdbFailWorkingMemory(nth, persistent);
        const Merged merged = MergeShaped(
            [](Config** t, Config* in) { return MergeLists(t, in, 0); }, shape, targetText,
            incomingText);
        const std::int64_t fired = CvcdbFaultsFired();
        CvcdbFailWorkingMemory(0, 0);
        EXPECT_EQ(merged.result, expected.result) << "request " << nth;
        EXPECT_EQ(merged.tree, expected.tree) << "request " << nth << ", persistent " << persistent;
        if (fired == 0) break;
      }
      // The tables grew more than once on the way.
      EXPECT_GT(nth, 3) << "shape " << static_cast<int>(shape);
    }
  }
  EXPECT_TRUE(messages_.empty()) << "the scan takes over without a message";
  EXPECT_EQ(LiveBlocks(), 0);
}

TEST_F(MergeIndexTest, TheTablesTakeOverOnceTheScansHaveWalkedTheirBudget) {
  Config* target = BuildTree("a{}; b{}; c{(1 [] []) (2 [] [])}");
  MergeIndex index(&target, 4);
  EXPECT_EQ(index.FindConfig(test::W("c").c_str()), target->next->next);  // 3 steps
  EXPECT_FALSE(index.Indexed());
  EXPECT_EQ(index.FindRecord(target->next->next, 2), target->next->next->records->next);
  EXPECT_FALSE(index.Indexed()) << "the budget is spent; the next Config search indexes";
  EXPECT_EQ(index.FindConfig(test::W("b").c_str()), target->next);
  EXPECT_TRUE(index.Indexed());
  EXPECT_EQ(index.FindConfig(test::W("z").c_str()), nullptr);
  EXPECT_EQ(index.FindConfig(test::W("c").c_str()), target->next->next);
  EXPECT_EQ(index.FindRecord(target->next->next, 2), target->next->next->records->next);
  EXPECT_EQ(index.FindRecord(target->next->next, 3), nullptr);
  FreeDatabase(target);
}

}  // namespace
}  // namespace cvcdb
