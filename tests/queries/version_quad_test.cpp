// Config names read as VersionQuads, their order and their text form.
#include "queries/version_quad.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace cvcdb {
namespace {

using test::W;

// One name, the components it must read as, and the text they must format back to, which need not
// equal the name.
struct QuadCase {
  const char* name;
  std::uint32_t a, b, c, d;
  const char* text;
};

// Components that cannot be read stay 0 and a fifth is dropped. Text always shows three components
// and adds the fourth only when it is nonzero; values print as signed, so 0xFFFFFFFF gives -1.
const QuadCase kQuads[] = {
    {"5.2.1059.0", 5, 2, 1059, 0, "5.2.1059"},
    {"5.2.1059.7", 5, 2, 1059, 7, "5.2.1059.7"},
    {"5.2", 5, 2, 0, 0, "5.2.0"},
    {"5.2beta7", 5, 2, 0, 0, "5.2.0"},
    {"beta", 0, 0, 0, 0, "0.0.0"},
    {"-1.3", 0xFFFFFFFF, 3, 0, 0, "-1.3.0"},
    {"5", 5, 0, 0, 0, "5.0.0"},
    {"1.2.3.4.5", 1, 2, 3, 4, "1.2.3.4"},
    {"3000000000.1", 0x7FFFFFFF, 1, 0, 0, "2147483647.1.0"},  // the scan saturates
    {"-2147483648.-2147483648.-2147483648.-2147483648", 0x80000000, 0x80000000, 0x80000000,
     0x80000000, "-2147483648.-2147483648.-2147483648.-2147483648"},
};

TEST(VersionQuad, ReadsAndFormatsNames) {
  for (const QuadCase& c : kQuads) {
    const VersionQuad quad = ReadVersionQuad(W(c.name).c_str());
    EXPECT_EQ(quad.part[0], c.a) << c.name;
    EXPECT_EQ(quad.part[1], c.b) << c.name;
    EXPECT_EQ(quad.part[2], c.c) << c.name;
    EXPECT_EQ(quad.part[3], c.d) << c.name;
    // The longest text is four times the 11 units of -2147483648, three dots and a terminator: 48.
    // The eight extra units are guards whose filler must survive.
    WideChar text[kVersionTextUnits + 8];
    std::fill(std::begin(text), std::end(text), WideChar{0x7777});
    FormatVersionQuad(quad, text);
    EXPECT_EQ(test::Narrow(text), c.text) << c.name;
    EXPECT_EQ(text[kVersionTextUnits], 0x7777) << "wrote past 48 code units for " << c.name;
  }
  EXPECT_EQ(ReadVersionQuad(nullptr).part[0], 0u);
}

// Components compare as numbers from the left, so 5.10 beats 5.2.1059; -1 is 0xFFFFFFFF and beats
// 9. Equal versions are not newer.
TEST(VersionQuad, OrderIsUnsignedAndComponentWise) {
  const auto quad = [](const char* name) { return ReadVersionQuad(W(name).c_str()); };
  struct {
    const char* candidate;
    const char* current;
    bool newer;
  } cases[] = {{"5.2.1059.7", "5.2.1059.0", true}, {"5.10", "5.2.1059.0", true},
               {"5.2.1.0", "5.2.1", false},        {"-1.3", "9.9.9.9", true},
               {"9.9.9.9", "-1.3", false},         {"0.0.0.1", "0", true},
               {"1.0", "0.4294967295", true},      {"5.2", "5.2.0.1", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsNewerVersion(quad(c.candidate), quad(c.current)), c.newer)
        << c.candidate << " over " << c.current;
  }
}

TEST(VersionQuad, WalksMatchBit31OnlyForPlainQueries) {
  Config* tree =
      test::BuildTree("1.0{(0x80000010 [] [])}; 2.0{(0x10 [] [])}; 3.0{(0x80000060 [] [])}");
  VersionQuad best;
  EXPECT_EQ(FindLatestVersion(tree, 0x10, best), 1);
  EXPECT_EQ(best.part[0], 2u);
  best = {};
  EXPECT_EQ(FindLatestVersion(tree->next->next, 0x10, best), 0);
  // Bit 31 is also set in 3.0's 0x80000060, so a match on shared bits would wrongly pick 3.0.
  EXPECT_EQ(FindLatestVersion(tree, 0x80000010, best), 1);
  EXPECT_EQ(best.part[0], 1u) << "a suite query matches only its exact value";
  // Without this reset, the 1 left by the previous walk would satisfy the check below.
  best = {};
  EXPECT_EQ(FindLatestVersionOfMajor(tree, 0x10, 1, best), 1);
  EXPECT_EQ(best.part[0], 1u);
  // Major 3 exists, but its 0x80000060 lacks bit 0x10.
  EXPECT_EQ(FindLatestVersionOfMajor(tree, 0x10, 3, best), 0);
  EXPECT_EQ(FindLatestVersion(nullptr, 0x10, best), 0);
  FreeDatabase(tree);
}

}  // namespace
}  // namespace cvcdb
