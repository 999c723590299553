// The record editor's lines: every string comes back from its line unchanged,
// and a line that cannot be a string is refused with a reason.
#include "editable_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cvcdb::tool {
namespace {

WideString Units(std::initializer_list<unsigned> units) {
  WideString out;
  for (const unsigned unit : units) out += static_cast<WideChar>(unit);
  return out;
}

TEST(EditableText, EachStringShowsAsALineThatReadsBackTheSame) {
  struct Case {
    WideString text;
    std::string line;
  };
  const std::vector<Case> cases = {
      {FromUtf8("\\windows\\mail.exe"), "\\windows\\mail.exe"},  // backslashes as they stand
      {FromUtf8("say \"hi\""), "say \"hi\""},                    // a quote inside is plain
      {FromUtf8(" padded "), " padded "},
      {FromUtf8("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"), "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
      {WideString(), "\"\""},                           // empty: visible, not a gap
      {FromUtf8("  "), "\"  \""},                       // spaces only: not a blank line
      {FromUtf8("\"quoted\""), "\"\\\"quoted\\\"\""},   // a leading quote
      {FromUtf8("two\nlines"), "\"two\\u000Alines\""},  // a line break
      {FromUtf8("tab\there \\ \"x\""), "\"tab\\u0009here \\\\ \\\"x\\\"\""},
      {Units({'a', 0xD800, 'b'}), "\"a\\uD800b\""},  // a lone surrogate
      {Units({0xDC00}), "\"\\uDC00\""},
      {Units({0x202E, 'x'}), "\"\\u202Ex\""},  // a bidirectional override
  };
  for (const Case& c : cases) {
    const std::string line = ToEditable(c.text.c_str());
    EXPECT_EQ(line, c.line);
    std::string why;
    const auto back = FromEditable(line, why);
    ASSERT_TRUE(back.has_value()) << c.line << ": " << why;
    EXPECT_EQ(*back, c.text) << c.line;
  }
}

TEST(EditableText, QuotedLinesReadEscapesAndRefuseWhatIsNotOne) {
  struct Case {
    std::string line;
    std::optional<WideString> text;  // nullopt: refused
  };
  const std::vector<Case> cases = {
      {"\"\\uD83D\\uDE00\"", FromUtf8("\xF0\x9F\x98\x80")},  // a pair written as two escapes
      {"\"\\u00e9\"", FromUtf8("\xC3\xA9")},                 // lower-case hex digits
      {"a\\u0041", FromUtf8("a\\u0041")},                    // no quote: taken as it stands
      {"\"", std::nullopt},
      {"\"open", std::nullopt},
      {"\"a\"b\"", std::nullopt},   // a bare quote inside
      {"\"a\\\"", std::nullopt},    // its last quote escaped
      {"\"\\n\"", std::nullopt},    // not an escape of the tool's
      {"\"\\u12\"", std::nullopt},  // too few digits
      {"\"\\u12G4\"", std::nullopt},
      {"\"\\u0000\"", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"a\xED\xA0\x80", std::nullopt},  // U+D800 as it stands, as a page sends it (WTF-8)
      {"\xED\xBF\xBF", std::nullopt},   // U+DFFF
      {"\xED\x9F\xBF", FromUtf8("\xED\x9F\xBF")},  // U+D7FF is no surrogate
  };
  for (const Case& c : cases) {
    std::string why;
    const auto text = FromEditable(c.line, why);
    EXPECT_EQ(text, c.text) << c.line;
    EXPECT_EQ(why.empty(), c.text.has_value()) << c.line << ": " << why;
  }
}

TEST(EditableText, ALoneSurrogateAsItStandsIsRefusedWithTheQuotedWayToWriteIt) {
  std::string why;
  EXPECT_FALSE(FromEditable("x\xED\xB0\x81", why).has_value());
  EXPECT_EQ(why, "it holds a lone surrogate (U+DC01), which a line holds only quoted: write the "
                 "string in quotes with \\uDC01 where it stands");
}

}  // namespace
}  // namespace cvcdb::tool
