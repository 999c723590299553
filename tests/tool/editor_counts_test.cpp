// The record editor's count rule: what a save keeps of each list, and the
// saves it refuses because they would drop a line the person sees.
#include "editor_counts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace cvcdb::tool {
namespace {

TEST(EditorCounts, BlankLinesAreNoStringsAndQuotedEmptyOnesAre) {
  struct Case {
    std::string text;
    std::vector<std::string_view> lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"\n", {}},
      {"a\nb\n", {"a", "b"}},         // a trailing line end adds nothing
      {"a\n\n\nb", {"a", "b"}},       // nor do empty lines between
      {"a\n   \nb", {"a", "b"}},      // nor a line of spaces
      {"a\r\nb\r\n", {"a", "b"}},     // pasted with Windows line ends
      {"\"\"\n\"\"", {"\"\"", "\"\""}},  // two empty strings
      {" x ", {" x "}},               // spaces around text are the string's
  };
  for (const Case& c : cases) EXPECT_EQ(EditorLines(c.text), c.lines) << c.text;
}

TEST(EditorCounts, ACountFollowsOnlyWhenItStoodForTheWholeList) {
  struct Case {
    std::int32_t stored;
    std::size_t storedLength;
    std::int32_t typed;
    std::size_t strings;
    std::int32_t count;
    bool refused;
  };
  const std::vector<Case> cases = {
      {3, 3, 3, 4, 4, false},   // it equalled the list: it follows a line added
      {3, 3, 3, 1, 1, false},   // and lines removed
      {0, 0, 0, 2, 2, false},   // an empty list's count follows it
      {-1, 0, -1, 2, 2, false}, // so does a count below 1 over an empty list
      {3, 2, 3, 2, 3, false},   // a count over the list stays as it was
      {3, 2, 3, 3, 3, false},   // and keeps the line added up to it
      {3, 2, 3, 4, 3, true},    // but never drops the fourth line
      {3, 3, 1, 3, 1, true},    // a count lowered under the list is refused
      {3, 3, 5, 3, 5, false},   // a count typed over the list is kept
      {1, 1, 0, 0, 0, false},   // count and list both emptied
      {2, 2, 2, 0, 0, false},   // every line removed: the count follows
      {0, 3, 0, 3, 0, true},    // a count of 0 over three strings keeps none
  };
  for (const Case& c : cases) {
    const CountChoice choice = ChooseCount("first", c.stored, c.storedLength, c.typed, c.strings);
    EXPECT_EQ(choice.count, c.count) << c.stored << "/" << c.storedLength << " " << c.typed;
    EXPECT_EQ(choice.refusal.has_value(), c.refused) << c.stored << "/" << c.storedLength;
  }
}

TEST(EditorCounts, ARefusalSaysWhatTheCountKeepsAndWhatToChange) {
  const CountChoice choice = ChooseCount("first", 3, 2, 3, 4);
  ASSERT_TRUE(choice.refusal.has_value());
  EXPECT_EQ(*choice.refusal,
            "The first count 3 keeps 3 of the 4 first strings shown: a database stores only as "
            "many strings as the count says. Make the first count 4, or remove 1 line. Nothing "
            "was written.");
  EXPECT_EQ(CountNote(3, 2), "the count stays 3 unless you change it");
  EXPECT_EQ(CountNote(2, 2), "the count follows the list");
}

}  // namespace
}  // namespace cvcdb::tool
