// A private folder in $TMPDIR for what a command must hand the library as a
// file, removed on every way out: when it goes out of scope, and when a
// signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ) ends the
// process. On Windows (scratch_folder_win32.cpp) the folder is in the one
// that GetTempPathW names, and a console event stands for the signals.
#ifndef CVCDB_TOOL_SCRATCH_FOLDER_H
#define CVCDB_TOOL_SCRATCH_FOLDER_H

#include <cstddef>
#include <filesystem>
#include <string>

namespace cvcdb::tool {

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

  // The path of the file `name` in the folder, recorded before anything is
  // made there so that a signal handler can remove it.
  std::filesystem::path File(const std::string& name);
  // The same for a folder inside, which this call makes.
  std::filesystem::path Folder(const std::string& name);

 private:
  std::filesystem::path path_;
  std::size_t mark_ = 0;  // the records that were there before this folder's
};

// Removes every scratch folder with system calls alone, for a way out that
// runs no destructor (std::terminate).
void RemoveEveryScratchFolder() noexcept;

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_SCRATCH_FOLDER_H
