/*
 * Answers the same questions about a batch of image files and packs the results into one flat
 * block. Each name passes through AnswerFile, which probes, reads and loads the file, queries the
 * tree and, if asked, merges the update into it. A failure ends only that file's work and becomes
 * its status, so the other files still get answers. The block is sized from the finished answers
 * first and then filled in the same order.
 */
#include "fleet_pass.h"

// Host files are read as POSIX reads them; Windows has no fleet pass.
#if !defined(_WIN32)

#include <cerrno>
#include <cstring>
#include <string>

#include "cvcdb_host.h"
#include "image_walker.h"
#include "query_answers.h"
#include "refusals.h"
#include "render.h"
#include "tree_edits.h"
#include "unicode.h"
#include "whole_tree.h"

#include <unistd.h>

namespace cvcdb::tool {
namespace {

// The largest file that a load reads.
constexpr std::uint64_t kLargestImageFile = 0xFFFFFFFFu;

// These values are written into the block as they stand, so renumbering them changes what its
// reader sees.
enum Status : std::int64_t { kLoaded = 0, kRefused = 1, kMalformed = 2, kOutOfMemory = 3 };
// The order fixes both each text's mask bit and its place among the units; kTexts is the number of
// texts.
enum Text { kRom, kRomVersion, kVersion, kSuite, kMessage, kFault, kTexts };

// The defaults serve files that stop early: a link or changed of -1 means there is none to report.
struct FileAnswer {
  std::int64_t status = kLoaded, reason = 0, link = -1, romFound = 0, latestFound = 0,
               changed = -1;
  std::optional<WideString> texts[kTexts];
};

// The whole content of the opened file `fd`, closed on the way out.
bool ReadAll(int fd, std::uint64_t size, std::vector<std::uint8_t>& bytes, int& reason) {
  // The buffer is shared by the whole batch; clearing it drops the previous file's bytes.
  bytes.clear();
  // The probed size is only a hint for the reservation; the loop reads until the end of the file.
  bytes.reserve(static_cast<std::size_t>(size));
  std::uint8_t chunk[1 << 16];
  bool read = true;
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = errno;
      read = false;
      break;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
    // Checked again during the read, since a file can grow after it was probed.
    if (bytes.size() > kLargestImageFile) {
      reason = EFBIG;
      read = false;
      break;
    }
  }
  ::close(fd);
  return read;
}

void Ask(const Config* loaded, const FleetQuestions& q, FileAnswer& a) {
  Config* tree = const_cast<Config*>(loaded);
  // The call's answer as it wrote it, as Database.latest gives it: the
  // suite's version also when the application itself is not installed.
  WideChar version[CVCDB_VERSION_TEXT_UNITS + 1] = {0};
  // Zeroed beforehand, so that an empty first unit below means no suite version was written.
  WideChar suite[CVCDB_VERSION_TEXT_UNITS + 1] = {0};
  a.latestFound =
      CvcdbLatestVersionIn(tree, q.appId, q.major ? &*q.major : nullptr, version, suite) == 1;
  if (a.latestFound) a.texts[kVersion] = WideString(version);
  if (suite[0] != 0) a.texts[kSuite] = WideString(suite);
  RomAnswer rom = AskRomInfo(tree, q.appId);
  a.romFound = rom.found;
  a.texts[kRom] = std::move(rom.rom);
  a.texts[kRomVersion] = std::move(rom.version);
}

FileAnswer AnswerFile(const std::string& name, const FleetQuestions& q,
                      std::vector<std::uint8_t>& bytes) {
  FileAnswer a;
  const std::string shown = ShowName(name);
  FileProbe probe = ProbeFile(name.c_str(), kLargestImageFile);
  // A failed read is folded into the probe, so one branch below reports both kinds of refusal.
  if (probe.refusal == LoadRefusal::kNone &&
      !ReadAll(probe.fd, probe.size, bytes, probe.reason)) {
    probe.refusal = probe.reason == EFBIG ? LoadRefusal::kTooLarge : LoadRefusal::kUnreadable;
  }
  if (probe.refusal != LoadRefusal::kNone) {
    a.status = kRefused;
    a.reason = RefusalErrno(probe);
    a.texts[kMessage] = FromUtf8(LoadRefusalText(shown, probe, kLargestImageFile, "a load"));
    return a;
  }
  WholeLoad load = LoadImageWhole(bytes.data(), bytes.size());
  if (load.outOfMemory) {
    a.status = kOutOfMemory;
    a.texts[kMessage] = FromUtf8(shown + ": Out of memory!!");
    return a;
  }
  if (!load.tree) {
    a.status = kMalformed;
    // The walk runs only after a failed load, to find the link at fault. It may find none, and
    // then a general message is given.
    const ImageReport report = WalkImage(bytes);
    if (report.fault) {
      a.link = static_cast<std::int64_t>(report.fault->link);
      a.texts[kFault] = FromUtf8(report.fault->message);
      a.texts[kMessage] = FromUtf8(FaultLine(shown, *report.fault));
    } else {
      a.texts[kMessage] = FromUtf8(shown + ": not a database that loads");
    }
    return a;
  }
  // The questions come before the merge, so the answers describe the file as it was and not as
  // updated.
  Ask(load.tree.get(), q, a);
  if (q.update != nullptr) {
    // The tree is this call's own copy of the file: the merge changes
    // nothing on disk.
    Config* target = load.tree.release();
    const EditOutcome outcome = MergeInto(&target, const_cast<Config*>(q.update));
    // The merge gets the address of the pointer and may change it, so ownership is taken back
    // through target, whatever the outcome.
    load.tree.reset(target);
    if (outcome.outOfMemory || !outcome.completed) {
      // Drops the answers already gathered, so that a failed merge leaves only the status and
      // message.
      a = FileAnswer{};
      a.status = kOutOfMemory;
      a.texts[kMessage] = FromUtf8(shown + ": Out of memory!!");
      return a;
    }
    a.changed = outcome.changed;
  }
  return a;
}

// Writes the bytes of `value` at `at`, which it moves past them.
void Put(std::uint8_t*& at, const void* value, std::size_t size) {
  if (size != 0) std::memcpy(at, value, size);
  at += size;
}

}  // namespace

// A final NUL adds no empty name, and a last name without one is still read. Answers keep the
// order of the names.
std::vector<std::uint8_t> FleetPass(std::string_view names, const FleetQuestions& questions) {
  std::vector<FileAnswer> answers;
  std::vector<std::uint8_t> bytes;
  for (std::size_t at = 0; at < names.size();) {
    std::size_t end = names.find('\0', at);
    if (end == std::string_view::npos) end = names.size();
    answers.push_back(AnswerFile(std::string(names.substr(at, end - at)), questions, bytes));
    at = end + 1;
  }
  constexpr WideChar kEnd = 0;
  // Eight bytes for the file count and 56 for each file's seven numbers; every text then adds its
  // units and a terminator, even when absent.
  std::size_t size = sizeof(std::uint64_t) + answers.size() * 7 * sizeof(std::int64_t);
  for (const FileAnswer& a : answers) {
    for (const auto& text : a.texts) size += ((text ? text->size() : 0) + 1) * sizeof(WideChar);
  }
  std::vector<std::uint8_t> block(size);
  std::uint8_t* at = block.data();
  const std::uint64_t files = answers.size();
  Put(at, &files, sizeof files);
  for (const FileAnswer& a : answers) {
    std::int64_t mask = 0;
    // The mask tells an absent text from an empty one, as both are written as a lone terminator. A
    // malformed file with message and fault gets bits 4 and 5, which is 48.
    for (int i = 0; i < kTexts; ++i) mask |= a.texts[i] ? std::int64_t{1} << i : 0;
    const std::int64_t numbers[] = {a.status, a.reason, a.link, a.romFound, a.latestFound,
                                    a.changed, mask};
    Put(at, numbers, sizeof numbers);
  }
  // All numbers precede all texts, so the 64-bit values stay at multiples of 8 whatever the text
  // lengths.
  for (const FileAnswer& a : answers) {
    for (const auto& text : a.texts) {
      if (text) Put(at, text->data(), text->size() * sizeof(WideChar));
      Put(at, &kEnd, sizeof kEnd);
    }
  }
  return block;
}

}  // namespace cvcdb::tool

#endif  // !_WIN32
