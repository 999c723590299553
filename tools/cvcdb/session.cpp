#include "session.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "cvcdb_host.h"
#include "unicode.h"

namespace cvcdb::tool {
namespace {

std::filesystem::path deviceRootPath;

void PrintErrorBox(const WideChar* caption, const WideChar* text, void*) {
  std::cerr << "cvcdb: " << ToDisplay(caption) << ": " << ToDisplay(text) << "\n";
}

std::string Describe(const std::optional<std::string>& file) {
  return file ? *file : DefaultDatabaseFile().string();
}

WideString PathOf(const std::string& file) { return FromUtf8(file); }

// Why the library would not replace `file`: it says only that it did not.
std::string WhyNotWritten(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path target = fs::weakly_canonical(file, error);
  const fs::path named = error ? file : target;
  const fs::file_status status = fs::status(named, error);
  if (fs::exists(status)) {
    if (fs::is_directory(status)) return "it is a directory";
    if (!fs::is_regular_file(status)) return "it is not a regular file (a device, FIFO or socket)";
    const auto links = fs::hard_link_count(named, error);
    if (!error && links > 1) {
      return "it has " + std::to_string(links) +
             " hard links, whose other names would keep the old content";
    }
    if (::access(named.c_str(), W_OK) != 0) {
      return std::string("the file may not be written (") + std::strerror(errno) + ")";
    }
  }
  const fs::path folder = named.has_parent_path() ? named.parent_path() : fs::path(".");
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return "its folder " + folder.string() + " may not be written (" + std::strerror(errno) +
           "), and a save puts the new file there before it takes the old one's place";
  }
  return "the disk may be full (a save needs room for a second copy of the file)";
}

}  // namespace

void StartSession(const std::filesystem::path& deviceRoot) {
  deviceRootPath = std::filesystem::absolute(deviceRoot);
  CvcdbSetDeviceRoot(deviceRootPath.string().c_str());
  CvcdbSetErrorBoxSink(&PrintErrorBox, nullptr);
}

// The library's own choice, a device path, as the host file below the root.
std::filesystem::path DefaultDatabaseFile() {
  WideChar devicePath[CVCDB_PATH_UNITS];
  CvcdbDefaultDatabasePath(devicePath);
  std::string relative = ToDisplay(devicePath);
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  return deviceRootPath.string() + relative;
}

Tree LoadDatabase(const std::optional<std::string>& file) {
  Config* loaded = file ? OpenDatabase(PathOf(*file).c_str()) : OpenDatabase(nullptr);
  if (loaded != nullptr) return Tree(loaded);
  const std::string name = Describe(file);
  std::error_code ignored;
  if (!std::filesystem::exists(name, ignored)) throw CommandError(name + ": no such file");
  throw CommandError(name + ": not a database that loads (`cvcdb inspect " + name + "` tells why)");
}

Tree LoadDatabaseOrEmpty(const std::optional<std::string>& file) {
  std::error_code ignored;
  if (!std::filesystem::exists(Describe(file), ignored)) return Tree();
  return LoadDatabase(file);
}

void SaveTree(const std::optional<std::string>& file, Config* configs) {
  if (configs == nullptr) {
    throw CommandError(Describe(file) +
                       ": not written: a database must hold at least one configuration");
  }
  const std::int32_t saved =
      file ? SaveDatabase(PathOf(*file).c_str(), configs) : SaveDatabase(nullptr, configs);
  if (saved != 1) {
    const std::string name = Describe(file);
    throw CommandError(name + ": could not be written: " + WhyNotWritten(name));
  }
}

std::uint32_t ParseIdentifier(const std::string& text, const char* what) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
  if (digits.empty() || digits.find_first_not_of(allowed) != std::string::npos) {
    throw CommandError(std::string(what) + " \"" + text + "\" is not a decimal or 0x hex number",
                       kExitUsage);
  }
  errno = 0;
  const unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  if (errno != 0 || value > 0xFFFFFFFFull) {
    throw CommandError(std::string(what) + " \"" + text + "\" does not fit 32 bits", kExitUsage);
  }
  return static_cast<std::uint32_t>(value);
}

std::int32_t ParseMajor(const std::string& text) {
  const std::size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (text.size() == start || text.find_first_not_of("0123456789", start) != std::string::npos) {
    throw CommandError("major version \"" + text + "\" is not a decimal number", kExitUsage);
  }
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno != 0 || value < INT32_MIN || value > INT32_MAX) {
    throw CommandError("major version \"" + text + "\" does not fit 32 bits", kExitUsage);
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace cvcdb::tool
