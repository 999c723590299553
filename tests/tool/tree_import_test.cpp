// The import as its values come: text in memory, text in pieces of any size
// and a document built in code give the same tree or the same message; the
// first fault of the text is the one told; a count smaller than its list is
// refused with the path of its record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "json_text.h"
#include "tree_import.h"
#include "tree_json.h"

namespace cvcdb::tool {
namespace {

// The tree's export, or the message of the refusal.
std::string Outcome(const std::function<Tree()>& import) {
  try {
    const Tree tree = import();
    return "tree " + ExportTree(tree.get()).dump();
  } catch (const InputError& error) {
    return std::string("refused ") + error.what();
  }
}

std::string InMemory(const std::string& text) {
  return Outcome([&] { return ImportJsonText(text); });
}

// The text handed over `piece` bytes at a time, read once or twice.
std::string InPieces(const std::string& text, std::size_t piece, bool twice) {
  std::size_t at = 0;
  const ReadPiece read = [&](char* buffer, std::size_t size) {
    const std::size_t n = std::min({size, piece, text.size() - at});
    std::memcpy(buffer, text.data() + at, n);
    at += n;
    return n;
  };
  return Outcome([&] {
    return twice ? ImportJsonText(read, [&] { at = 0; }) : ImportJsonText(read);
  });
}

const std::string kRecord = R"({"appId": "0x10", "features": 7, "firstCount": 3,
  "first": ["a", {"utf16": [98, 55296]}], "second": []})";

TEST(TreeImport, PiecesOfAnySizeGiveWhatTheTextInMemoryGives) {
  const std::vector<std::string> texts = {
      R"({"configs": [{"name": "5.1", "records": [)" + kRecord + "]}, {\"name\": \"6.0\"}]}",
      "{\"configs\": []}",
      // Faults of the reader, whose place spans lines and pieces.
      "{\"configs\":\n [{\"name\": \"5.1\",\n  \"records\": [{\"appId\": 1, \"appId\": 2}]}]}",
      "{\"configs\":\n [\n  nul]}",
      "{\"configs\": []} x",
      std::string("{\"configs\": []}\0", 16),
      "",
      // Faults of the import, named by their path.
      R"({"configs": [{"name": "a"}, {"name": "b", "records": [{}]}]})",
      R"({"configs": [{"name": "a", "records": [{"appId": 1, "first": ["x", 5]}]}]})",
      R"({"configs": [{"name": {"utf16": [65, 0]}}]})",
  };
  for (const std::string& text : texts) {
    const std::string expected = InMemory(text);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{1} << 16}) {
      EXPECT_EQ(InPieces(text, piece, false), expected) << text << " in pieces of " << piece;
      EXPECT_EQ(InPieces(text, piece, true), expected) << text << " in pieces of " << piece;
    }
  }
  EXPECT_EQ(InMemory(texts[2]).find("refused line 3, column 34 (byte 63): the key \"appId\""), 0u)
      << InMemory(texts[2]);
  EXPECT_EQ(InMemory(texts[5]), "refused line 1, column 16 (byte 15): a NUL byte, which JSON "
                                "text cannot hold");
}

TEST(TreeImport, ADocumentImportsAsItsTextDoes) {
  // Counts built from int are signed JSON numbers; the text has them
  // unsigned. A text's -0 is signed too, and no identifier.
  const std::vector<Json> built = {
      Json{{"configs", Json::array({Json{{"name", "x"},
                                         {"records", Json::array({Json{{"appId", "0x10"},
                                                                       {"firstCount", 2},
                                                                       {"secondCount", -1},
                                                                       {"first", {"a"}}}})}}})}},
      Json{{"configs", Json::array({Json{{"name", "x"}, {"records", {Json{{"appId", -1}}}}}})}},
      Json{{"configs", Json::array({Json{{"name", "x"}, {"extra", 1}}})}},
  };
  for (const Json& document : built) {
    EXPECT_EQ(Outcome([&] { return ImportTree(document); }), InMemory(document.dump()))
        << document.dump();
  }
  const std::string read[] = {
      R"({"configs": [{"name": "x", "records": [{"appId": -0}]}]})",
      R"({"configs": [{"name": "x", "records": [{"appId": 1, "firstCount": -0}]}]})",
      R"({"configs": [{"name": "x", "records": [{"appId": 1, "secondCount": -2147483648}]}]})",
      "{\"configs\": [" + kRecord + "]}",
      R"({"configs": [{"name": "x", "records": [)" + kRecord + "]}]}",
  };
  for (const std::string& text : read) {
    EXPECT_EQ(Outcome([&] { return ImportTree(ReadJsonText(text)); }), InMemory(text)) << text;
  }
  EXPECT_EQ(InMemory(read[0]).rfind("refused configs[0].records[0].appId: expected a 32-bit", 0),
            0u);
}

TEST(TreeImport, ACountSmallerThanItsListIsRefusedWithThePathOfItsRecord) {
  const std::string head = R"({"configs": [{"name": "a", "records": [{"appId": 1}, )";
  const struct {
    std::string record;
    std::string outcome;  // the refusal, or the record as the export gives it
  } kCases[] = {
      {R"({"appId": "0x1", "firstCount": 0, "first": ["a", "b"]})",
       "refused configs[0].records[1]: \"firstCount\" is 0, fewer than the 2 strings of "
       "\"first\": a database holds only the strings that a count covers"},
      {R"({"appId": "0x1", "first": ["a", "b"], "firstCount": 1})",
       "refused configs[0].records[1]: \"firstCount\" is 1, fewer than the 2 strings"},
      {R"({"appId": "0x1", "secondCount": -1, "second": ["a"]})",
       "refused configs[0].records[1]: \"secondCount\" is -1, fewer than the 1 string of"},
      // A count larger than its list is kept; one below 1 of an empty list too.
      {R"({"appId": "0x1", "firstCount": 3, "first": ["a"], "secondCount": -4})",
       R"("firstCount":3,"secondCount":-4,"first":["a"],"second":[])"},
      {R"({"appId": "0x1", "first": ["a", "b"], "firstCount": 2, "second": []})",
       R"("firstCount":2,"secondCount":0,"first":["a","b"],"second":[])"},
      {R"({"appId": "0x1", "first": ["a", "b"]})",
       R"("firstCount":2,"secondCount":0,"first":["a","b"],"second":[])"},
  };
  for (const auto& c : kCases) {
    const std::string outcome = InMemory(head + c.record + "]}]}");
    if (c.outcome.rfind("refused", 0) == 0) {
      EXPECT_EQ(outcome.rfind(c.outcome, 0), 0u) << c.record << ": " << outcome;
    } else {
      EXPECT_NE(outcome.find(c.outcome), std::string::npos) << c.record << ": " << outcome;
    }
  }
}

TEST(TreeImport, TheFirstFaultOfTheTextIsTheOneTold) {
  std::string late = R"({"x": [)";
  for (int i = 0; i < 1000; ++i) late += "[], ";
  late += R"([]], "configs": []})";
  const struct {
    std::string text;
    std::string outcome;
  } kCases[] = {
      {late, "refused (top): unknown key \"x\""},
      {std::string(100, '['), "refused (top): expected an object"},
      {R"({"configs": [{"name": 5}], "extra": 1})",
       "refused configs[0].name: expected a string, or an object {\"utf16\": [code units]}"},
      {R"({"configs": [{"name": "a"}], "extra": 1})", "refused (top): unknown key \"extra\""},
      {R"({"configs": [{"name": "a", "records": [{"appId": 1}]}, nul])",
       "refused line 1, column 59 (byte 58): syntax error"},
      {R"({"configs": [{"records": [{"appId": true}]}]})",
       "refused configs[0].records[0].appId: expected a 32-bit unsigned value"},
  };
  for (const auto& c : kCases) {
    const std::string outcome = InMemory(c.text);
    EXPECT_EQ(outcome.rfind(c.outcome, 0), 0u) << c.text.substr(0, 60) << ": " << outcome;
  }
}

TEST(TreeImport, TheReaderStillRefusesNestingDeeperThanItsLimit) {
  // The import refuses any array or object out of place before it nests
  // deep; the reader of whole documents keeps its own limit.
  try {
    ReadJsonText(std::string(100, '['));
    FAIL() << "read";
  } catch (const InputError& error) {
    EXPECT_STREQ(error.what(),
                 "line 1, column 65 (byte 64): arrays and objects are nested deeper than 64 "
                 "levels");
  }
}

}  // namespace
}  // namespace cvcdb::tool
