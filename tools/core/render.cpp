/*
 * Turns trees, answers and edit outcomes into lines of text, and exports and differences into
 * JSON. The JSON streams write the outer braces, brackets and indentation by hand and put
 * JsonLines of one small value at a time between them, so their literal spaces must match the
 * two-space indent that JsonLines uses. ListLine and RecordLines build the lines of a record,
 * which ShowLines hands on to a sink.
 */
#include "render.h"

#include "hex.h"
#include "json_text.h"
#include "unicode.h"

namespace cvcdb::tool {
namespace {

std::int32_t Length(const StringNode* list) {
  std::int32_t length = 0;
  for (; list != nullptr; list = list->next) ++length;
  return length;
}

std::string ListLine(const char* label, std::int32_t count, const StringNode* list,
                     std::size_t longest) {
  const std::int32_t length = Length(list);
  std::string line = std::string("    ") + label + " (" + std::to_string(count);
  // The stored count and the nodes found are told apart: a count of 5 over 3 nodes gives "(5, the
  // list holds only 3)".
  if (count > length) line += ", the list holds only " + std::to_string(length);
  line += "):";
  std::size_t listed = 0;
  for (; list != nullptr; list = list->next, ++listed) {
    std::string quoted = " \"" + ToQuoted(list->text) + "\"";
    // The first string is written however long it is. The limit covers the label too, but not the
    // "... and N more" that may follow.
    if (listed > 0 && line.size() + quoted.size() > longest) break;
    line += quoted;
  }
  // Only the break leaves `list` on a node, the first one not written. With 5 strings of which 2
  // fit, the line ends in "... and 3 more".
  if (list != nullptr) {
    line += " ... and " + std::to_string(static_cast<std::size_t>(length) - listed) + " more";
  }
  return line;
}

std::string Quoted(const WideString& text) { return ToQuoted(text.c_str()); }

}  // namespace

std::string Plural(std::uint64_t count, std::string_view noun) {
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

Lines JsonLines(const Json& json) {
  const std::string text = WriteJsonText(json, 2);
  Lines lines;
  for (std::size_t start = 0;;) {
    // Without a further line end, `end` is npos and substr clamps the huge length, so the last
    // line runs to the end of the text.
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

std::string ConfigLine(const Config* config) { return "Config \"" + ToQuoted(config->name) + "\""; }

Lines RecordLines(const AppRecord* r, std::size_t longest) {
  return {"  app " + HexWord(r->appId) + "  features " + HexWord(r->features),
          ListLine("first ", r->firstCount, r->firstList, longest),
          ListLine("second", r->secondCount, r->secondList, longest)};
}

void ShowLines(const Config* loaded, const LineSink& line) {
  for (const Config* config = loaded; config != nullptr; config = config->next) {
    line(ConfigLine(config));
    for (const AppRecord* r = config->records; r != nullptr; r = r->next) {
      for (std::string& text : RecordLines(r)) line(std::move(text));
    }
  }
}

Lines ShowLines(const Config* loaded) {
  Lines lines;
  ShowLines(loaded, [&](std::string&& line) { lines.push_back(std::move(line)); });
  return lines;
}

void StreamExportJson(const Config* loaded, const std::function<void(std::string_view)>& write) {
  // The list links one way only, so its nodes are collected first and then written from last to
  // first. The records within each keep their list order.
  std::vector<const Config*> configs;
  for (const Config* c = loaded; c != nullptr; c = c->next) configs.push_back(c);
  // An empty array closes on its own line, as the indented writer prints it; the general path
  // would break the line inside it.
  if (configs.empty()) return write("{\n  \"configs\": []\n}\n");
  write("{\n  \"configs\": [");
  for (auto c = configs.rbegin(); c != configs.rend(); ++c) {
    write(c == configs.rbegin() ? "\n    {\n      \"name\": " : ",\n    {\n      \"name\": ");
    // A name that is no plain string ({"utf16": [...]}) spans lines, as the
    // records do, indented to its place.
    const Lines name = JsonLines(TextToJson((*c)->name));
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (i != 0) write("\n      ");
      write(name[i]);
    }
    write(",\n      \"records\": [");
    for (const AppRecord* r = (*c)->records; r != nullptr; r = r->next) {
      // The separator goes before a record, so none trails after the last.
      write(r == (*c)->records ? "\n" : ",\n");
      const Lines lines = JsonLines(RecordToJson(r));
      for (std::size_t i = 0; i < lines.size(); ++i) {
        write(i == 0 ? "        " : "\n        ");
        write(lines[i]);
      }
    }
    write((*c)->records != nullptr ? "\n      ]\n    }" : "]\n    }");
  }
  write("\n  ]\n}\n");
}

bool StreamDiffJson(const Config* first, const Config* second,
                    const std::function<void(std::string_view)>& write) {
  // "same" comes first: a walk that stops at the first difference tells it.
  struct Differs {};
  // Throwing is how the walk is left early. Only this local type is caught below, so any other
  // exception still reaches the caller.
  const auto stop = [](const Json&, const std::string&) { throw Differs{}; };
  bool same = true;
  try {
    DiffTrees(first, second, DiffSink{stop, stop});
  } catch (const Differs&) {
    same = false;
  }
  bool listed = false;  // whether the open list has an entry
  // Serves both lists: `listed` picks the comma and, after the walk, the closing bracket, so it
  // must be reset before the second list.
  const auto entry = [&](const Json& item, const std::string&) {
    write(listed ? ",\n" : "\n");
    listed = true;
    const Lines lines = JsonLines(item);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      write(i == 0 ? "    " : "\n    ");
      write(lines[i]);
    }
  };
  write(same ? "{\n  \"same\": true,\n  \"changes\": [" : "{\n  \"same\": false,\n  \"changes\": [");
  // This walk passes on changes alone and the later one order alone, which keeps the two arrays
  // apart without storing either. Equal trees skip both walks.
  if (!same) DiffTrees(first, second, DiffSink{entry, {}});
  write(listed ? "\n  ],\n  \"order\": [" : "],\n  \"order\": [");
  listed = false;
  if (!same) DiffTrees(first, second, DiffSink{{}, entry});
  write(listed ? "\n  ]\n}\n" : "]\n}\n");
  return same;
}

Lines LatestLines(const LatestAnswer& a) {
  if (!a.installed) {
    return {HexWord(a.appId) + " is not installed" +
            (a.major ? " in major version " + std::to_string(*a.major) : std::string())};
  }
  return {"version: " + Quoted(a.version),
          "suite:   " + (a.suite.empty() ? std::string("(none)") : Quoted(a.suite))};
}

// An absent text shows as (none), an empty one as "". `found` is not shown.
Lines RomInfoLines(const RomAnswer& a) {
  const auto text = [](const std::optional<WideString>& t) {
    return t ? Quoted(*t) : std::string("(none)");
  };
  return {"rom:     " + text(a.rom), "version: " + text(a.version)};
}

Lines DiffLines(const TreeDiff& diff) { return diff.lines; }

std::string OutcomeLine(const EditOutcome& o) {
  switch (o.kind) {
    case EditKind::kMerge:
      // Tested before `changed`, so that a merge cut short is never reported as having nothing to
      // do.
      if (!o.completed) return "the merge stopped before its end";
      if (!o.changed) {
        return "nothing to merge: " + o.target + " already holds all that " + o.source + " holds";
      }
      return "merged " + o.source + " into " + o.target;
    case EditKind::kRemove:
      if (!o.changed) {
        return "nothing to remove: no empty record of " + HexWord(o.appId) +
               " and no empty configuration in major version " + std::to_string(o.major);
      }
      // Relies on a removal never adding anything, as a negative difference would turn into a huge
      // count. Going from 3 records to 2 gives "1 record".
      return "removed " + Plural(o.before.records - o.after.records, "record") + " and " +
             Plural(o.before.configs - o.after.configs, "configuration");
    case EditKind::kConvert:
      // No match must be ruled out first; only then does an unchanged tree mean that both
      // identifiers are equal.
      if (o.matches == 0) return "no record of " + HexWord(o.appId);
      if (!o.changed) {
        return "the old and the new identifier are the same (" + HexWord(o.appId) + ")";
      }
      return Plural(o.matches, "record") + " of " + HexWord(o.appId) + " now " + HexWord(o.newId);
  }
  return {};
}

}  // namespace cvcdb::tool
