/*
 * Does the bare reading, allocating, copying and writing against which load, save and merge are
 * timed. For a load, the file is read whole and the plan's blocks are filled from that image; for
 * a save, the tree is walked into a buffer which one of the two writers puts on disk. Blocks are
 * handed over as a vector whose indexes matter, because a release order refers to them.
 */
#include "floors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace cvcdb::bench {
namespace {

std::size_t Units(const WideChar* text) {
  return std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(text));
}

// A block `factor` times the string's bytes, the string copied into it.
void* Copy(const WideChar* text, std::size_t factor) {
  // The terminating zero counts: "abc" is 4 units, so 8 bytes are copied, into a block of 16 when
  // `factor` is 2.
  const std::size_t bytes = 2 * (Units(text) + 1);
  void* block = std::malloc(factor * bytes);
  std::memcpy(block, text, bytes);
  return block;
}

void WriteAll(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written <= 0) std::abort();
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace

std::uint8_t* ReadFloor(const std::string& path, std::size_t& size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0) std::abort();
  size = static_cast<std::size_t>(info.st_size);
  auto* buffer = static_cast<std::uint8_t*>(std::malloc(size));
  // A read may return less than was asked, so the loop goes on from where it stopped. A result of
  // 0 before `size` bytes means that the file shrank after fstat, and aborts as an error does.
  for (std::size_t at = 0; at < size;) {
    const ssize_t got = ::read(fd, buffer + at, size - at);
    if (got <= 0) std::abort();
    at += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return buffer;
}

void AllocateFloor(const std::vector<BlockPlan>& plan, const std::uint8_t* image,
                   std::vector<void*>& blocks) {
  blocks.resize(plan.size());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    blocks[i] = std::malloc(plan[i].bytes);
    // Offset 0 marks a block without a string: it is allocated and left unwritten.
    if (plan[i].textOffset != 0) {
      std::memcpy(blocks[i], image + plan[i].textOffset, plan[i].textBytes);
    }
  }
}

void FreeFloor(std::vector<void*>& blocks) {
  for (void* block : blocks) std::free(block);
}

void FreeFloorInOrder(std::vector<void*>& blocks, const std::vector<std::size_t>& order) {
  for (const std::size_t index : order) std::free(blocks[index]);
}

void WalkCopyFloor(const Config* configs, std::uint8_t* buffer) {
  std::size_t at = 0;
  const auto put = [&](const WideChar* text) {
    const std::size_t bytes = 2 * (Units(text) + 1);
    std::memcpy(buffer + at, text, bytes);
    // A slot is twice its string's bytes, with only the first half written: a 3-unit name at
    // offset 12 fills 12 to 19, and the walk goes on at 28.
    at += 2 * bytes;
  };
  for (const Config* c = configs; c != nullptr; c = c->next) {
    at += 12;
    put(c->name);
    for (const AppRecord* r = c->records; r != nullptr; r = r->next) {
      at += 28;
      for (const StringNode* list : {r->firstList, r->secondList}) {
        for (const StringNode* s = list; s != nullptr; s = s->next) {
          at += 8;
          put(s->text);
        }
      }
    }
  }
}

void WriteFloor(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes, 1, size, file) != size) std::abort();
  std::fclose(file);
}

void DurableWriteFloor(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
  const std::string fresh = path + ".fresh";
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  WriteAll(fd, bytes, size);
  // The data must reach the disk before the rename, or a crash could leave `path` naming an
  // incomplete file. The folder's fsync then makes the rename itself last.
  if (::fsync(fd) != 0 || ::close(fd) != 0) std::abort();
  if (::rename(fresh.c_str(), path.c_str()) != 0) std::abort();
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(dir);
  ::close(dir);
}

void DeepCopyFloor(const Config* configs, std::vector<void*>& blocks) {
  // Releasing leaves the freed pointers in the vector, so they are dropped here before a repeated
  // run; the capacity stays.
  blocks.clear();
  for (const Config* c = configs; c != nullptr; c = c->next) {
    blocks.push_back(std::malloc(sizeof(Config)));
    for (const AppRecord* r = c->records; r != nullptr; r = r->next) {
      blocks.push_back(std::malloc(sizeof(AppRecord)));
      for (const StringNode* list : {r->firstList, r->secondList}) {
        for (const StringNode* s = list; s != nullptr; s = s->next) {
          blocks.push_back(std::malloc(sizeof(StringNode)));
          blocks.push_back(Copy(s->text, 1));
        }
      }
    }
    // The name comes after the config's records. The position matters, since a release order made
    // for the plan is also applied to these blocks.
    blocks.push_back(Copy(c->name, 2));
  }
}

}  // namespace cvcdb::bench
