/*
 * Binds the file arguments of a command to a FileList and later turns that list into a stream of
 * names. AddFileList stores references to the list's fields in the parser, so the list must
 * outlive the parse. ForEachName makes its checks first, then hands on the names from the command
 * line, and ReadNames follows with those of --files-from. An exception from the callback ends the
 * walk, and the stream is closed on the way out.
 */
#include "file_list.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "command_error.h"
#include "command_table.h"
#include "host_files.h"
#include "session.h"
#include "unicode.h"

namespace cvcdb::tool {
namespace {

// Standard input is borrowed from the process, so it is left open; a list opened by name is closed
// here.
struct Closer {
  void operator()(std::FILE* file) const {
    if (file != stdin) std::fclose(file);
  }
};
using Stream = std::unique_ptr<std::FILE, Closer>;

Stream OpenList(const std::string& name) {
  if (name == "-") return Stream(stdin);
#if defined(_WIN32)
  std::FILE* file = ::_wfopen(HostPath(name).c_str(), L"rb");
#else
  std::FILE* file = std::fopen(HostPath(name).c_str(), "rb");
#endif
  if (file == nullptr) {
    throw CommandError("--files-from " + ShowName(name) + ": cannot be read: " +
                       SystemReason(errno));
  }
  return Stream(file);
}

// The names of the list, each handed on as soon as its end is read, so that
// answers flow while a producer (find, a pipe) still writes names.
void ReadNames(const std::string& from, char separator,
               const std::function<void(const std::string&)>& each) {
  const Stream list = OpenList(from);
  const std::string shown = from == "-" ? std::string("standard input") : ShowName(from);
  std::string name;
  char chunk[1 << 14];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, list.get());
    for (std::size_t i = 0; i < got; ++i) {
      // A name may span two chunks, so it is gathered in a string that outlives the chunk. With
      // '\n' as separator, "a\n\nb" gives a and b, the empty name between them being dropped.
      if (chunk[i] != separator) {
        name += chunk[i];
        continue;
      }
      // A name from the list never means standard input.
      if (!name.empty()) each(name == "-" ? "./-" : name);
      name.clear();
    }
    // A short count means the end or a failure, which ferror tells apart below.
    if (got < sizeof chunk) break;
  }
  if (std::ferror(list.get())) {
    throw CommandError("--files-from " + shown + ": cannot be read: " + SystemReason(errno));
  }
  // The last name may lack its separator. It is handed on after the error check, so a name cut
  // short by a failed read is not taken for a whole one.
  if (!name.empty()) each(name == "-" ? "./-" : name);
}

}  // namespace

void AddFileList(CLI::App& command, FileList& list, const char* what) {
  command.add_option("FILE", list.files, what)->type_name("")->check(NotEmpty());
  command
      .add_option("--files-from", list.filesFrom,
                  "Also the files that LIST names, one a line (\"-\": standard input)")
      ->type_name("LIST")
      ->check(NotEmpty());
  command.add_flag("-0,--null", list.nulSeparated,
                   "The names of --files-from end with NUL, not a line end (find -print0)");
}

void ForEachName(const FileList& list, const std::function<void(const std::string&)>& each) {
  // Standard input reads once: a second claim is refused before anything is read.
  for (const std::string& file : list.files) {
    if (file == "-") Database{file};
  }
  if (list.filesFrom && *list.filesFrom == "-") Database{"-"};
  if (list.nulSeparated && !list.filesFrom) {
    throw CommandError("-0 (--null) is for the names of --files-from, and none is given");
  }
  for (const std::string& file : list.files) each(file);
  if (list.filesFrom) ReadNames(*list.filesFrom, list.nulSeparated ? '\0' : '\n', each);
}

Json JsonFileName(const std::string& file) { return FileNameJson(file); }

}  // namespace cvcdb::tool
