// Windows names as the tool holds them: generalized UTF-8 that carries a
// lone surrogate, and back to the same code units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unicode.h"

namespace cvcdb::tool {
namespace {

WideString Units(std::initializer_list<unsigned> units) {
  WideString out;
  for (const unsigned unit : units) out += static_cast<WideChar>(unit);
  return out;
}

TEST(Wtf8, NamesGoToBytesAndBackUnchanged) {
  struct Case {
    WideString units;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {Units({'d', 'b'}), "db"},
      {Units({0xE9}), "\xC3\xA9"},
      {Units({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},  // a pair is one code point
      {Units({0xD800}), "\xED\xA0\x80"},              // a lone high surrogate
      {Units({'a', 0xDC00, 'b'}), "a\xED\xB0\x80" "b"},  // a lone low one inside
      {Units({0xDC00, 0xD800}), "\xED\xB0\x80\xED\xA0\x80"},  // the wrong order: two
      {Units({'a', 0, 'b'}), std::string("a\0b", 3)},  // a view, not a C string
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToWtf8(c.units), c.bytes) << c.bytes;
    EXPECT_EQ(FromWtf8(c.bytes), c.units) << c.bytes;
  }
}

TEST(Wtf8, BytesOutsideAnySequenceReadAsReplacements) {
  EXPECT_EQ(FromWtf8("a\xFF" "b"), Units({'a', 0xFFFD, 'b'}));
  EXPECT_EQ(FromWtf8("\xC0\x80"), Units({0xFFFD, 0xFFFD}));  // an overlong NUL
  EXPECT_EQ(FromWtf8("\xED\xA0"), Units({0xFFFD, 0xFFFD}));  // a cut surrogate
  // Plain UTF-8 still refuses the surrogate that generalized UTF-8 carries.
  EXPECT_EQ(FromUtf8("\xED\xA0\x80"), Units({0xFFFD, 0xFFFD, 0xFFFD}));
}

}  // namespace
}  // namespace cvcdb::tool
