// The record editor's lists and their counts. A database stores as many of
// a list's strings as its count says, so the count of a list decides what
// a save keeps: the editor's one rule for it lives here, for every frontend
// that edits a record as lines.
//
// The rule: a count that equalled its list's length when the record was
// shown follows the list as lines are added or removed; a count the person
// changes is kept as typed; any other count stays as it was. A save whose
// count would keep fewer strings than the list shows is refused, so that no
// line the person can see is dropped.
#ifndef CVCDB_TOOL_EDITOR_COUNTS_H
#define CVCDB_TOOL_EDITOR_COUNTS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvcdb::tool {

// The rule in one sentence, for the editor to show beside the fields.
extern const char* const kCountRule;

// The lines of an editor's text box that are strings: one a line, a blank
// line (empty, or spaces only) is none. An empty string is the line "".
std::vector<std::string_view> EditorLines(std::string_view text);

// Whether a stored count stands for its whole list (and so follows it).
bool CountFollows(std::int32_t count, std::size_t length);

// What the editor says beside a list shown with `count` and `length`
// strings: "the count follows the list" or "the count stays 3 unless you
// change it".
std::string CountNote(std::int32_t count, std::size_t length);

struct CountChoice {
  std::int32_t count = 0;
  std::optional<std::string> refusal;  // why the save would drop a string
};

// The count to save for a list `which` ("first") of `strings` strings,
// whose record held `stored` over `storedLength` strings, when the count
// field reads `typed`.
CountChoice ChooseCount(std::string_view which, std::int32_t stored, std::size_t storedLength,
                        std::int32_t typed, std::size_t strings);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_EDITOR_COUNTS_H
