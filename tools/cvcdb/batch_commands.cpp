// The read-only commands over many files (FILE... or --files-from): show
// and export, latest, rominfo, and the dry run of a merge. Each file is
// answered in one record: a JSON line with its "file", or its text lines.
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
Json Named(const std::string& jsonName, const Json& answer) {
  Json line{{"file", jsonName}};
  line.update(answer);
  return line;
}

// A dry run's target as the merge would take it: a name where nothing
// stands (a dangling link included) is a database that starts empty.
class DryRunTarget {
 public:
  explicit DryRunTarget(std::string file) : file_(std::move(file)) {
    absent_ = file_ != "-" && NothingAt(HostPath(file_));
    if (!absent_) image_ = ReadImage(file_);
  }
  Tree Load() const { return absent_ ? Tree() : LoadImageBytes(Shown(file_), image_); }

 private:
  std::string file_;
  bool absent_ = false;
  std::vector<std::uint8_t> image_;
};

// What merging `incoming` into `load()`'s tree would change, into `out`;
// kExitOk when it would change the tree (a merge would save it), else
// kExitNo.
template <class Load>
int DryRunOne(const std::string& jsonName, const std::string& shown, const Config* incoming,
              const Load& load, bool json, Record& out) {
  Config* target = load().release();
  const EditOutcome outcome = MergeInto(&target, const_cast<Config*>(incoming));
  const Tree merged(target);
  if (!outcome.completed) throw CommandError(shown + ": the merge would stop before its end");
  Json changes = Json::array();
  std::vector<std::string> lines;
  if (outcome.changed) {
    const Tree before = load();
    TreeDiff diff = DiffTrees(before.get(), merged.get());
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
    const int code = DryRunOne(
        device.Describe(), device.Describe(), source.get(), [&] { return device.LoadOrEmpty(); },
        json, out);
    out.Finish();
    return code;
  }
  return AnswerEach(targets, json, [&](const std::string& file, Record& out) {
    const DryRunTarget target(file);
    return DryRunOne(JsonFileName(file), Shown(file), source.get(), [&] { return target.Load(); }, json, out);
  });
}

}  // namespace cvcdb::tool
