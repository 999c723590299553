// A read-only command over many files: each file's answer is one record of
// standard output, written whole (see PrintRecord), and a file that cannot
// be read or loaded gets a record that says why instead of ending the
// command.
#ifndef CVCDB_TOOL_BATCH_H
#define CVCDB_TOOL_BATCH_H

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "file_list.h"
#include "tree.h"
#include "tree_json.h"

namespace cvcdb::tool {

// One file's output, collected to be written in one piece; past
// kWholeRecord bytes it goes out as it comes.
class Record {
 public:
  Record() = default;
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  void Add(std::string_view part);
  void Line(std::string_view line);  // `line` and a line end
  void JsonLine(const Json& json);   // on one line, and a line end
  // Writes what is collected; a record dropped without it writes nothing
  // more.
  void Finish();

 private:
  std::string text_;
  bool streaming_ = false;
};

// The name of a file in messages: "standard input" for "-".
std::string Shown(const std::string& file);

// Answers for one file into `out`; returns kExitOk or kExitNo, or throws
// CommandError (naming the file) when the file cannot be read or loaded.
using FileAnswer = std::function<int(const std::string& file, Record& out)>;

// Runs `answer` for each file of `list`, in order. A file whose answer
// throws CommandError is told on stderr and, with `json`, by the record
// {"file", "error"}, and the next file follows. Returns kExitTrouble when a
// file could not be read or loaded, else kExitNo when an answer was no,
// else kExitOk.
int AnswerEach(const FileList& list, bool json, const FileAnswer& answer);

// The tree that `image` loads as, through the library's load of bytes.
// Throws CommandError naming `shown` with why it does not load: the fault
// that inspect finds, or memory that ran out.
Tree LoadImageBytes(const std::string& shown, std::span<const std::uint8_t> image);
// The tree of the file `file` ("-": standard input), read as a load reads
// it (never a FIFO, a folder or a device).
Tree LoadNamed(const std::string& file);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_BATCH_H
