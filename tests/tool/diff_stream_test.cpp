// The diff as it is found: the JSON written an entry at a time is the text
// of the whole report, and the lines handed over are its lines, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_text.h"
#include "render.h"
#include "tree_diff.h"
#include "tree_import.h"

namespace cvcdb::tool {
namespace {

// Diffs one fixed tree against four others in three ways: collected whole, streamed as JSON text,
// and handed to line callbacks. The collected result is the reference for the other two, so their
// agreement is tested, not the wording of a difference.
TEST(DiffStream, TheStreamedReportIsTheWholeReport) {
  // App 16 stands twice under 5.1, so an id alone does not single out a record; 55296 is 0xD800, a
  // lone surrogate.
  const std::string a = R"({"configs": [{"name": "5.1", "records": [
      {"appId": 16, "first": ["x", "y"]}, {"appId": 32}, {"appId": 16}]},
      {"name": {"utf16": [55296]}}, {"name": "6.0"}]})";
  const struct {
    const char* name;
    std::string second;
  } kCases[] = {
      {"same", a},
      {"changes and orders", R"({"configs": [{"name": "6.0"}, {"name": "5.1", "records": [
          {"appId": 32, "features": 1}, {"appId": 16, "first": ["x", "z", "w"]}]},
          {"name": "7.0", "records": [{"appId": 64}]}]})"},
      {"order of records alone", R"({"configs": [{"name": "5.1", "records": [
          {"appId": 32}, {"appId": 16, "first": ["x", "y"]}, {"appId": 16}]},
          {"name": {"utf16": [55296]}}, {"name": "6.0"}]})"},
      {"empty", R"({"configs": []})"},
  };
  const Tree first = ImportJsonText(a);
  for (const auto& c : kCases) {
    const Tree second = ImportJsonText(c.second);
    const TreeDiff whole = DiffTrees(first.get(), second.get());
    std::string streamed;
    const bool same =
        StreamDiffJson(first.get(), second.get(), [&](std::string_view part) { streamed += part; });
    // Where the stream splits its text does not matter, but each byte does, the final newline
    // included.
    EXPECT_EQ(streamed, WriteJsonText(whole.json, 2) + "\n") << c.name;
    EXPECT_EQ(same, whole.same) << c.name;
    std::vector<std::string> lines;
    const auto line = [&](const Json&, const std::string& text) { lines.push_back(text); };
    // Both callbacks fill one vector, so order across them is checked too.
    EXPECT_EQ(DiffTrees(first.get(), second.get(), DiffSink{line, line}), whole.same) << c.name;
    EXPECT_EQ(lines, whole.lines) << c.name;
    // Moving app 32 ahead of the first 16 must already count as a difference.
    EXPECT_EQ(whole.same, std::string(c.name) == "same") << c.name;
  }
}

}  // namespace
}  // namespace cvcdb::tool
