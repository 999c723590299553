// The C interface of the core (cvcdb_core.h): each function catches what
// the C++ inside throws and answers in C terms.
#include "cvcdb_core.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "cvcdb_host.h"
#include "fleet_pass.h"
#include "image_report_json.h"
#include "image_walker.h"
#include "json_text.h"
#include "query_answers.h"
#include "refusals.h"
#include "render.h"
#include "tree_block.h"
#include "tree_edits.h"
#include "tree_import.h"
#include "tree_json.h"
#include "unicode.h"
#include "whole_tree.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace cvcdb::tool;

constexpr char kOutOfMemory[] = "Out of memory!!";
// The largest file that a load reads.
constexpr std::uint64_t kLargestImageFile = 0xFFFFFFFFu;

// A block of the C heap holding `bytes` and a terminator, or null (ENOMEM).
void* Copy(const void* bytes, std::size_t size, std::size_t terminator = 1) {
  // The terminator comes on top of `size`: the text "abc" takes 4 bytes, while a caller that
  // passes 0 gets a block of exactly its own bytes.
  void* block = std::malloc(size + terminator);
  if (block == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  // An empty string or vector may have a null data pointer, which memcpy must not be given even
  // for 0 bytes.
  if (size != 0) std::memcpy(block, bytes, size);
  std::memset(static_cast<char*>(block) + size, 0, terminator);
  return block;
}

// `*size` counts the bytes without the terminator, so "abc" gives 3.
char* Text(const std::string& text, std::size_t* size = nullptr) {
  if (size != nullptr) *size = text.size();
  return static_cast<char*>(Copy(text.data(), text.size()));
}

WideChar* WideText(const WideString& text) {
  // Two zero bytes end the text, since a single one would be only half of a 16-bit code unit.
  return static_cast<WideChar*>(Copy(text.data(), text.size() * sizeof(WideChar), 2));
}

// A null name becomes an empty one, because making a string from a null pointer is undefined.
std::string Shown(const char* name) { return ShowName(name != nullptr ? name : ""); }

std::span<const std::uint8_t> Bytes(const void* data, std::size_t size) {
  // Null data gives an empty span whatever `size` claims, so code that walks the span never
  // follows the null pointer.
  return {static_cast<const std::uint8_t*>(data), data != nullptr ? size : 0};
}

}  // namespace

extern "C" {

// Matches the malloc in Copy. Trees are not blocks of this kind: they go to CvcdbCoreFreeTree.
void CvcdbCoreFree(void* block) noexcept { std::free(block); }

char* CvcdbCoreShowName(const char* name) noexcept {
  try {
    return Text(Shown(name));
  } catch (...) {
    errno = ENOMEM;
    return nullptr;
  }
}

std::int32_t CvcdbCoreImportJson(const char* text, std::size_t size, Config** tree,
                                 char** message) noexcept {
  *tree = nullptr;
  *message = nullptr;
  try {
    // `built` owns the tree until release() hands it to the caller, so an exception before that
    // point frees it and leaves *tree null.
    Tree built = ImportJsonText(std::string_view(text, text != nullptr ? size : 0));
    *tree = built.release();
    return 1;
  } catch (const InputError& error) {
    *message = Text(error.what());
  } catch (const std::bad_alloc&) {
    *message = Text(kOutOfMemory);
  } catch (const std::exception& error) {
    *message = Text(error.what());
  }
  return 0;
}

char* CvcdbCoreExportJson(const Config* loaded, std::size_t* size) noexcept {
  try {
    std::string text;
    // The parts are gathered into one string first, because the caller gets a single block with
    // its length.
    StreamExportJson(loaded, [&](std::string_view part) { text.append(part); });
    return Text(text, size);
  } catch (...) {
    if (size != nullptr) *size = 0;
    errno = ENOMEM;
    return nullptr;
  }
}

// The watch of whole_tree.h, split in two for a caller that makes the
// library call itself.
void CvcdbCoreBeginWholeTree(void) noexcept { CvcdbTakeAllocationFailures(); }

// Counts on CvcdbCoreBeginWholeTree having discarded earlier failures. Without that call, a
// failure from before the load would make a complete tree look damaged.
std::int32_t CvcdbCoreTreeIsWhole(void) noexcept { return CvcdbTakeAllocationFailures() == 0; }

std::int32_t CvcdbCoreMerge(Config** target, Config* incoming, std::int32_t* changed,
                            std::int32_t* whole) noexcept {
  try {
    const EditOutcome outcome = MergeInto(target, incoming);
    *whole = !outcome.outOfMemory;
    *changed = outcome.changed;
    return outcome.completed ? 1 : 0;
  } catch (...) {
    // No room for the snapshot: merged without telling what changed.
    const WholeMerge merged = MergeWhole(target, incoming);
    *whole = !merged.outOfMemory;
    *changed = merged.completed;
    // On this path *changed merely repeats the result: a completed merge reports 1 even if it
    // altered nothing.
    return merged.completed ? 1 : 0;
  }
}

void CvcdbCoreFreeTree(Config** head) noexcept {
  // The caller's pointer is cleared before the tree goes, so it never refers to freed memory.
  // `head` itself must not be null.
  Config* tree = *head;
  *head = nullptr;
  FreeDatabase(tree);
}

char* CvcdbCoreWhyNotLoaded(const char* path, const char* shown, std::int32_t* reason) noexcept {
  *reason = 0;
#if defined(_WIN32)
  (void)path;
  (void)shown;
  return nullptr;
#else
  try {
    const FileProbe probe = ProbeFile(path, kLargestImageFile);
    if (probe.refusal == LoadRefusal::kNone) {
      ::close(probe.fd);
      // A probe that finds no refusal holds an open descriptor, which would leak on every such
      // call if it were not closed here. This null comes with *reason 0 and means that nothing
      // about the file itself prevents the load; the null of the handler below sets errno to
      // ENOMEM.
      return nullptr;
    }
    *reason = RefusalErrno(probe);
    return Text(LoadRefusalText(Shown(shown), probe, kLargestImageFile, "a load"));
  } catch (...) {
    errno = ENOMEM;
    return nullptr;
  }
#endif
}

char* CvcdbCoreWhyImageNotLoaded(const void* image, std::size_t size, const char* shown) noexcept {
  try {
    const ImageReport report = WalkImage(Bytes(image, size));
    if (report.fault) return Text(FaultLine(Shown(shown), *report.fault));
    return Text(Shown(shown) + ": not a database that loads");
  } catch (...) {
    errno = ENOMEM;
    return nullptr;
  }
}

char* CvcdbCoreWhyNotSaved(const char* path, const char* shown, std::int32_t reason,
                           std::int32_t replaced, std::size_t* reasonAt) noexcept {
  try {
    std::string line = Shown(shown);
    std::string why;
    // A non-zero `replaced` means that the new content is already in place, so the line must not
    // say that the write failed.
    if (replaced) {
      line += ": written, but not for sure: ";
      why = FlushFailureText(reason);
    } else {
      line += ": could not be written: ";
      const std::filesystem::path target = FinalTarget(path != nullptr ? path : "");
      SaveFacts facts{reason, std::nullopt, ""};
#if !defined(_WIN32)
      struct stat info;
      // The link count matters only for EMLINK. If stat fails, `links` stays empty and the
      // sentence has to do without a number.
      if (reason == EMLINK && ::stat(target.c_str(), &info) == 0) {
        facts.links = static_cast<std::uint64_t>(info.st_nlink);
      }
#endif
      // A bare file name has no parent path; "." stands for its folder, so that the message does
      // not name an empty one.
      const std::filesystem::path folder =
          target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
      facts.folderShown = ShowName(folder.string());
      why = SaveRefusalText(facts);
    }
    // Taken before the reason is appended: for the name "a.db" the prefix "a.db: could not be
    // written: " is 28 bytes long, so the reason starts at 28.
    if (reasonAt != nullptr) *reasonAt = line.size();
    return Text(line + why);
  } catch (...) {
    errno = ENOMEM;
    return nullptr;
  }
}

char* CvcdbCoreInspectJson(const void* image, std::size_t size, const char* shown,
                           std::int32_t pieces, std::size_t* length) noexcept {
  try {
    const auto bytes = Bytes(image, size);
    // The two forms are built differently. The full report is streamed and receives the raw name,
    // while the short one walks the image here and joins the summary to an object that already
    // holds the name.
    if (pieces) {
      std::string text;
      StreamReportJson(shown != nullptr ? shown : "", bytes,
                       [&](std::string_view part) { text.append(part); });
      return Text(text, length);
    }
    Json report{{"file", FileNameJson(shown != nullptr ? shown : "")}};
    report.update(ReportSummaryToJson(WalkImage(bytes)));
    return Text(WriteJsonText(report), length);
  } catch (...) {
    if (length != nullptr) *length = 0;
    errno = ENOMEM;
    return nullptr;
  }
}

std::int32_t CvcdbCoreRomInfo(Config* configs, std::uint32_t appId, WideChar** rom,
                              WideChar** version) noexcept {
  *rom = *version = nullptr;
  try {
    const RomAnswer answer = AskRomInfo(configs, appId);
    // A text that the query did not write leaves its pointer null without being an error; only a
    // failed copy gives -1. Callers therefore test each pointer even when the result is 1.
    if (answer.rom && (*rom = WideText(*answer.rom)) == nullptr) return -1;
    if (answer.version && (*version = WideText(*answer.version)) == nullptr) {
      // The first text is released when the second cannot be copied, so a caller that sees -1 has
      // nothing to free.
      std::free(*rom);
      *rom = nullptr;
      return -1;
    }
    return answer.found ? 1 : 0;
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

void* CvcdbCoreTreeBlock(const Config* configs, std::size_t* size) noexcept {
  try {
    const std::vector<std::uint8_t> block = TreeBlock(configs);
    *size = block.size();
    // No terminator is added: the block describes its own lengths, and *size covers all of it.
    return Copy(block.data(), block.size(), 0);
  } catch (...) {
    *size = 0;
    errno = ENOMEM;
    return nullptr;
  }
}

Config* CvcdbCoreBuildTree(const void* block, std::size_t size) noexcept {
  try {
    // BuildTree reports a malformed block with std::invalid_argument, which needs its own handler:
    // the general one would report bad input as a lack of memory.
    return BuildTree(Bytes(block, size)).release();
  } catch (const std::invalid_argument&) {
    errno = EINVAL;
  } catch (...) {
    errno = ENOMEM;
  }
  return nullptr;
}

void* CvcdbCoreFleetPass(const char* names, std::size_t size, std::uint32_t appId,
                         const std::int32_t* major, const Config* update,
                         std::size_t* length) noexcept {
  *length = 0;
#if defined(_WIN32)
  (void)names, (void)size, (void)appId, (void)major, (void)update;
  // ENOSYS tells a platform without this call from a pass that ran out of memory, since both
  // return null.
  errno = ENOSYS;
  return nullptr;
#else
  try {
    FleetQuestions questions{appId, std::nullopt, update};
    // A null `major` leaves the question without a major version, which differs from a pointer to
    // 0: that one asks for major version 0.
    if (major != nullptr) questions.major = *major;
    const std::vector<std::uint8_t> block =
        FleetPass(std::string_view(names, names != nullptr ? size : 0), questions);
    *length = block.size();
    return Copy(block.data(), block.size(), 0);
  } catch (...) {
    errno = ENOMEM;
    return nullptr;
  }
#endif
}

}  // extern "C"
