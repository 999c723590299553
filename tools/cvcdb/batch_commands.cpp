// The read-only commands over many files (FILE... or --files-from): show
// and export, latest, rominfo, and the dry run of a merge. Each file is
// answered in one record: a JSON line with its "file", or its text lines.
#include <deque>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "batch.h"
#include "commands.h"
#include "host_files.h"
#include "render.h"
#include "tree_diff.h"
#include "tree_edits.h"

namespace cvcdb::tool {
namespace {

// The lines of an answer on one line: "version: "5.2.1100"; suite: (none)".
std::string OneLine(const Lines& lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += "; ";
    const std::size_t colon = line.find(':');
    const std::size_t value =
        colon == std::string::npos ? std::string::npos : line.find_first_not_of(' ', colon + 1);
    out += value == std::string::npos ? line : line.substr(0, colon + 1) + " " + line.substr(value);
  }
  return out;
}

// A JSON record: {"file": the file's name, then the answer's members}.
Json Named(const Json& jsonName, const Json& answer) {
  Json line{{"file", jsonName}};
  line.update(answer);
  return line;
}

// A dry run's target as the merge takes it: a name where nothing stands (a
// dangling link included) is a database that starts empty.
Tree LoadTarget(const std::string& file) {
  if (file != "-" && NothingAt(HostPath(file))) return Tree();
  return LoadNamed(file);
}

WideString NameOf(const Config* config) {
  return config->name != nullptr ? WideString(config->name) : WideString();
}

// The Configs of a tree that a merge of `incoming` may change: those that
// bear the name of an incoming Config (a merge adds, and writes into, no
// other). Made before the merge as a deep copy, and after it as a view of
// the merged tree's, so that a diff of the two tells what the merge did at
// the cost of the Configs that it touched.
class TouchedConfigs {
 public:
  explicit TouchedConfigs(const Config* incoming) {
    for (const Config* c = incoming; c != nullptr; c = c->next) names_.insert(NameOf(c));
  }
  TouchedConfigs(const TouchedConfigs&) = delete;
  TouchedConfigs& operator=(const TouchedConfigs&) = delete;

  // Copies of the touched Configs of `configs`, records and strings too, in
  // list order.
  const Config* CopyOf(const Config* configs) {
    return Link([&](const Config* c) {
      Config copy{nullptr, Text(c->name), nullptr};
      AppRecord** tail = &copy.records;
      for (const AppRecord* r = c->records; r != nullptr; r = r->next) {
        *tail = &records_.emplace_back(AppRecord{r->appId, r->features, r->firstCount,
                                                 r->secondCount, List(r->firstList),
                                                 List(r->secondList), nullptr});
        tail = &(*tail)->next;
      }
      return copy;
    }, configs);
  }
  // The touched Configs of `configs` as they stand, their records shared.
  const Config* ViewOf(const Config* configs) {
    return Link([](const Config* c) { return Config{c->records, c->name, nullptr}; }, configs);
  }

 private:
  template <class Make>
  const Config* Link(const Make& make, const Config* configs) {
    const std::size_t first = configs_.size();
    for (const Config* c = configs; c != nullptr; c = c->next) {
      if (names_.contains(NameOf(c))) configs_.push_back(make(c));
    }
    for (std::size_t i = first; i + 1 < configs_.size(); ++i) configs_[i].next = &configs_[i + 1];
    return first < configs_.size() ? &configs_[first] : nullptr;
  }
  WideChar* Text(const WideChar* text) {
    if (text == nullptr) return nullptr;
    return texts_.emplace_back(text).data();
  }
  StringNode* List(const StringNode* list) {
    StringNode* head = nullptr;
    StringNode** tail = &head;
    for (; list != nullptr; list = list->next) {
      *tail = &nodes_.emplace_back(StringNode{Text(list->text), nullptr});
      tail = &(*tail)->next;
    }
    return head;
  }

  std::set<WideString> names_;
  std::deque<Config> configs_;
  std::deque<AppRecord> records_;
  std::deque<StringNode> nodes_;
  std::deque<WideString> texts_;
};

// What merging `incoming` into `tree` would change, into `out`; kExitOk
// when it changes the tree (a merge would save it), else kExitNo.
int DryRunOne(const Json& jsonName, const std::string& shown, const Config* incoming,
              Tree tree, bool json, Record& out) {
  Config* target = tree.release();
  TouchedConfigs touched(incoming);
  const Config* before = touched.CopyOf(target);
  const EditOutcome outcome = MergeInto(&target, const_cast<Config*>(incoming));
  const Tree merged(target);
  if (!outcome.completed) throw CommandError(shown + ": the merge would stop before its end");
  Json changes = Json::array();
  std::vector<std::string> lines;
  if (outcome.changed) {
    TreeDiff diff = DiffTrees(before, touched.ViewOf(merged.get()));
    // The merge moves nothing that was there: what it adds and overwrites
    // is all that changes (the reversal of the Configs is the save's).
    changes = std::move(diff.json["changes"]);
    for (std::string& line : diff.lines) {
      if (line.rfind("order of ", 0) != 0) lines.push_back(std::move(line));
    }
  }
  if (json) {
    out.JsonLine(Named(jsonName, Json{{"changed", outcome.changed}, {"changes", std::move(changes)}}));
  } else if (!outcome.changed) {
    out.Line(shown + ": nothing would change");
  } else {
    out.Line(shown + ": would change (" + Plural(lines.size(), "difference") + ")");
    for (const std::string& line : lines) out.Line("  " + line);
  }
  return outcome.changed ? kExitOk : kExitNo;
}

}  // namespace

int ShowEach(const FileList& files, bool json) {
  return AnswerEach(files, json, [json](const std::string& file, Record& out) {
    const Tree tree = LoadNamed(file);
    if (json) {
      out.JsonLine(Named(JsonFileName(file), ExportTree(tree.get())));
    } else {
      out.Line("==> " + Shown(file) + " <==");
      ShowLines(tree.get(), [&](std::string&& line) { out.Line(line); });
    }
    return kExitOk;
  });
}

int LatestEach(std::uint32_t appId, std::optional<std::int32_t> major, const FileList& files,
               bool json) {
  return AnswerEach(files, json, [&](const std::string& file, Record& out) {
    const Tree tree = LoadNamed(file);
    const LatestAnswer answer = AskLatest(tree.get(), appId, major);
    json ? out.JsonLine(Named(JsonFileName(file), ToJson(answer)))
         : out.Line(Shown(file) + ": " + OneLine(LatestLines(answer)));
    return answer.installed ? kExitOk : kExitNo;
  });
}

int RomInfoEach(std::uint32_t appId, const FileList& files, bool json) {
  return AnswerEach(files, json, [&](const std::string& file, Record& out) {
    const Tree tree = LoadNamed(file);
    const RomAnswer answer = AskRomInfo(tree.get(), appId);
    json ? out.JsonLine(Named(JsonFileName(file), ToJson(answer)))
         : out.Line(Shown(file) + ": " + OneLine(RomInfoLines(answer)));
    return answer.found ? kExitOk : kExitNo;
  });
}

int MergeDryRun(const Database& incoming, const FileList& targets, bool json) {
  const Tree source = incoming.Load();
  if (targets.Empty()) {
    // The device database, as the merge would load it.
    const Database device(std::nullopt);
    Record out;
    const int code =
        DryRunOne(device.Describe(), device.Describe(), source.get(), device.LoadOrEmpty(), json, out);
    out.Finish();
    return code;
  }
  return AnswerEach(targets, json, [&](const std::string& file, Record& out) {
    return DryRunOne(JsonFileName(file), Shown(file), source.get(), LoadTarget(file), json, out);
  });
}

}  // namespace cvcdb::tool
