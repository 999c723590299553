/*
 * Checks the 16-bit string helpers: length, copy, compare, find, number parsing, scanning and
 * printing. Texts are mostly written as narrow literals and widened by W, and printed results are
 * narrowed again for comparison. Parsing and scanning run from tables of cases, where numbers out
 * of range must saturate instead of wrapping. The tests that write into buffers fill them with a
 * marker value first, so that a write past the terminator or the capacity shows.
 */
#include "platform/wide_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "test_support.h"

namespace cvcdb::platform {
namespace {

using test::W;

TEST(WideString, LengthReadsNothingPastTheTerminator) {
  // Each string in a block of exactly its size, so that the sanitizer
  // builds catch a read past its end, at every length modulo four.
  for (std::size_t length = 0; length < 11; ++length) {
    // The filler is not zero, so the unit set to 0 at the end is the only terminator in the block.
    std::vector<WideChar> block(length + 1, static_cast<WideChar>(0xFFFF));
    block[length] = 0;
    EXPECT_EQ(WideLength(block.data()), length);
    if (length > 0) {
      // For length 7 the zero goes to index 3 and the expected length is 3, although the zero at
      // index 7 is still there.
      block[length / 2] = 0;  // the first zero ends the string
      EXPECT_EQ(WideLength(block.data()), length / 2);
    }
  }
}

TEST(WideString, LengthCopyCompareFind) {
  const auto abc = W("abc");
  EXPECT_EQ(WideLength(abc.c_str()), 3u);
  EXPECT_EQ(WideLength(W("").c_str()), 0u);

  // Copying "abc" takes indexes 0 to 3 with its terminator, so index 4 is the first unit that must
  // keep its 9.
  WideChar buffer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  WideCopy(buffer, abc.c_str());
  EXPECT_EQ(test::WideString(buffer), abc);
  EXPECT_EQ(buffer[4], 9) << "copy wrote past the terminator";

  EXPECT_EQ(WideCompare(abc.c_str(), W("abc").c_str()), 0);
  EXPECT_LT(WideCompare(W("ab").c_str(), abc.c_str()), 0);
  // Case is not folded: 'a' is 0x61 and 'A' is 0x41.
  EXPECT_GT(WideCompare(abc.c_str(), W("ABC").c_str()), 0);
  // Code units compare as unsigned 16-bit values, surrogates above ASCII.
  const WideChar high[] = {0xD800, 0};
  // Read as a signed 16-bit value, 0xD800 would be negative and sort below 'a'.
  EXPECT_GT(WideCompare(high, abc.c_str()), 0);

  EXPECT_EQ(WideFind(abc.c_str(), u'b'), abc.c_str() + 1);
  EXPECT_EQ(WideFind(abc.c_str(), u'.'), nullptr);
  // The terminator counts as part of the string, so a search for 0 finds it instead of giving
  // null.
  EXPECT_EQ(WideFind(abc.c_str(), 0), abc.c_str() + 3);
}

struct ToIntCase {
  const char* text;
  std::int32_t value;
};

class WideToIntTest : public ::testing::TestWithParam<ToIntCase> {};

TEST_P(WideToIntTest, ConvertsLeadingDecimal) {
  EXPECT_EQ(WideToInt(W(GetParam().text).c_str()), GetParam().value) << GetParam().text;
}

// A sign must stand directly before its digits, so "- 1" gives 0. 4294967301 is 2^32 + 5:
// arithmetic that wrapped at 32 bits would give 5, not INT32_MAX.
INSTANTIATE_TEST_SUITE_P(
    Table, WideToIntTest,
    ::testing::Values(ToIntCase{"5", 5}, ToIntCase{"  \t\n12abc", 12}, ToIntCase{"-1", -1},
                      ToIntCase{"+7", 7}, ToIntCase{"", 0}, ToIntCase{"abc", 0},
                      ToIntCase{"- 1", 0}, ToIntCase{"--1", 0}, ToIntCase{"007", 7},
                      ToIntCase{"2147483647", INT32_MAX}, ToIntCase{"-2147483648", INT32_MIN},
                      // Out of range saturates, however many digits follow.
                      ToIntCase{"2147483648", INT32_MAX}, ToIntCase{"-2147483649", INT32_MIN},
                      ToIntCase{"99999999999999999999999999", INT32_MAX},
                      ToIntCase{"-99999999999999999999999999", INT32_MIN},
                      ToIntCase{"4294967301", INT32_MAX}));

// Outputs that the scan does not reach keep the 0 the test put there, so converted tells a scanned
// 0 from an untouched one: "5.2.1059.0" converts 4, "5.2" only 2.
struct ScanCase {
  const char* text;
  int converted;
  std::int32_t a, b, c, d;
};

class WideScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(WideScanTest, ScansDottedNumbers) {
  const ScanCase& c = GetParam();
  std::int32_t v[4] = {0, 0, 0, 0};
  std::int32_t* outs[4] = {&v[0], &v[1], &v[2], &v[3]};
  EXPECT_EQ(WideScan(W(c.text).c_str(), W("%d.%d.%d.%d").c_str(), outs, 4), c.converted) << c.text;
  EXPECT_EQ(v[0], c.a) << c.text;
  EXPECT_EQ(v[1], c.b) << c.text;
  EXPECT_EQ(v[2], c.c) << c.text;
  EXPECT_EQ(v[3], c.d) << c.text;
}

// The scan stops at the first mismatch and keeps what it has. In "5.2beta7" the format wants a
// full stop where the text has 'b', so two numbers are converted and the 7 is never reached.
// Blanks before a number are skipped, as in " 1. 2.\t3".
INSTANTIATE_TEST_SUITE_P(
    Table, WideScanTest,
    ::testing::Values(ScanCase{"5.2.1059.0", 4, 5, 2, 1059, 0},
                      ScanCase{"5.2.1059.7extra", 4, 5, 2, 1059, 7}, ScanCase{"5.2", 2, 5, 2, 0, 0},
                      ScanCase{"5.2beta7", 2, 5, 2, 0, 0}, ScanCase{"beta", 0, 0, 0, 0, 0},
                      ScanCase{"", 0, 0, 0, 0, 0}, ScanCase{"-1.3", 2, -1, 3, 0, 0},
                      ScanCase{" 1. 2.\t3", 3, 1, 2, 3, 0},
                      // A full stop of the format needs one in the text, with no space before.
                      ScanCase{"1 .2", 1, 1, 0, 0, 0}, ScanCase{"1..2", 1, 1, 0, 0, 0},
                      ScanCase{"1.-", 1, 1, 0, 0, 0},
                      ScanCase{"99999999999.-99999999999.2", 3, INT32_MAX, INT32_MIN, 2, 0}));

TEST(WidePrint, PrintsNumbersAndTexts) {
  WideChar buffer[64];
  const auto name = W("zrapps1.cvc");
  // The count leaves out the terminator: 9 units for "\windows\" and 11 for the name make 20.
  EXPECT_EQ(WidePrint(buffer, 64, W("\\windows\\%s").c_str(), {name.c_str()}), 20u);
  EXPECT_EQ(test::Narrow(buffer), "\\windows\\zrapps1.cvc");

  WidePrint(buffer, 64, W("%d.%d.%d.%d").c_str(), {INT32_MIN, -1, 0, INT32_MAX});
  EXPECT_EQ(test::Narrow(buffer), "-2147483648.-1.0.2147483647");

  // A missing argument prints nothing; "%%" prints "%"; other sequences stay.
  WidePrint(buffer, 64, W("%d|%s|%%|%x").c_str(), {42});
  EXPECT_EQ(test::Narrow(buffer), "42||%|%x");
}

TEST(WidePrint, CutsToCapacityAndAlwaysTerminates) {
  WideChar buffer[6] = {7, 7, 7, 7, 7, 7};
  // The capacity includes the terminator, so 5 leaves room for four digits. The return value is
  // the number of units written, 4, not the 6 that the whole text needs.
  EXPECT_EQ(WidePrint(buffer, 5, W("%d").c_str(), {123456}), 4u);
  EXPECT_EQ(test::Narrow(buffer), "1234");
  EXPECT_EQ(buffer[5], 7) << "wrote past the capacity";
  EXPECT_EQ(WidePrint(buffer, 1, W("abc").c_str(), {}), 0u);
  EXPECT_EQ(buffer[0], 0);
  buffer[0] = 7;
  // With capacity 0 there is no room even for a terminator, so the buffer must stay as it was.
  EXPECT_EQ(WidePrint(buffer, 0, W("abc").c_str(), {}), 0u);
  EXPECT_EQ(buffer[0], 7);
}

}  // namespace
}  // namespace cvcdb::platform
