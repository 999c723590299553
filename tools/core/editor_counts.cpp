/*
 * Splits an editor's text into strings and settles which count a save writes beside them.
 * CountFollows is the shared test: CountNote words its result for display, and ChooseCount applies
 * it to the stored values. Nothing here writes a record; a refusal is handed back as text.
 */
#include "editor_counts.h"

#include "render.h"

namespace cvcdb::tool {

const char* const kCountRule =
    "A count that equals its list's length when the record is shown follows the list; a count "
    "you change is kept as you type it; any other count stays. A database keeps only as many "
    "strings as the count says, so a save that would drop a line is refused. A blank line is not "
    "a string; \"\" is the empty string.";

// The views point into the caller's text, which must outlive them. Leading spaces stay part of a
// line.
std::vector<std::string_view> EditorLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Adding 1 to npos would wrap to 0 and the loop would never end, so the last line empties the
    // text instead.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(' ') != std::string_view::npos) lines.push_back(line);
  }
  return lines;
}

bool CountFollows(std::int32_t count, std::size_t length) {
  // Counts below 1 are handled before the cast, which would turn -1 into a huge length.
  return count < 1 ? length == 0 : static_cast<std::size_t>(count) == length;
}

std::string CountNote(std::int32_t count, std::size_t length) {
  if (CountFollows(count, length)) return "the count follows the list";
  return "the count stays " + std::to_string(count) + " unless you change it";
}

CountChoice ChooseCount(std::string_view which, std::int32_t stored, std::size_t storedLength,
                        std::int32_t typed, std::size_t strings) {
  CountChoice choice;
  if (typed != stored) {
    choice.count = typed;
  } else if (CountFollows(stored, storedLength)) {
    // Stored 3 over 3 strings, typed 3, now 5 lines: 5 is saved.
    choice.count = static_cast<std::int32_t>(strings);
  } else {
    choice.count = stored;
  }
  const std::size_t kept = choice.count < 1 ? 0 : static_cast<std::size_t>(choice.count);
  // Stored 2 over 3 strings, untouched, keeps 2 of 3 shown lines and is refused.
  if (kept < strings) {
    const std::string name(which);
    choice.refusal = "The " + name + " count " + std::to_string(choice.count) + " keeps " +
                     std::to_string(kept) + " of the " + Plural(strings, name + " string") +
                     " shown: a database stores only as many strings as the count says. Make the " +
                     name + " count " + std::to_string(strings) + ", or remove " +
                     Plural(strings - kept, "line") + ". Nothing was written.";
  }
  return choice;
}

}  // namespace cvcdb::tool
