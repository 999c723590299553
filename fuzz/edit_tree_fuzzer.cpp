// A loaded tree goes through the merge, the removal and the queries while
// allocations fail: nothing crashes, nothing leaks, and every tree that the
// edits leave can still be written as an image that loads.
//
// The input: 4 bytes for the allocation that fails (and from then on, when
// the top bit is set), 4 for an application identifier, 4 for a major
// version, then a database image.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "cvcdb_testing.h"
#include "platform/wide_string.h"
#include "queries/version_quad.h"
#include "store/image_format.h"
#include "store/image_reader.h"
#include "store/image_verifier.h"
#include "store/image_writer.h"
#include "store/merge.h"
#include "store/tree.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void IgnoreMessage(const WideChar*, const WideChar*, void*) {}

// The image of a tree; every tree the library leaves behind can be written
// and read back.
std::vector<std::uint8_t> ImageOf(const Config* tree) {
  cvcdb::ImageLayout layout;
  Require(layout.Measure(tree));
  std::vector<std::uint8_t> image(static_cast<std::size_t>(layout.Size()));
  layout.LayOut(tree, image);
  Require(cvcdb::IsInWriterOrder(image));
  return image;
}

void RequireWritable(const Config* tree) {
  if (tree != nullptr) ImageOf(tree);
}

// The longest string of the tree, terminator included: what GetROMInfo's
// buffers must hold for any identifier.
std::size_t LongestString(const Config* tree) {
  std::size_t longest = 1;
  const auto measure = [&](const WideChar* text) {
    if (text != nullptr) longest = std::max(longest, cvcdb::platform::WideLength(text) + 1);
  };
  for (; tree != nullptr; tree = tree->next) {
    measure(tree->name);
    for (const AppRecord* r = tree->records; r != nullptr; r = r->next) {
      for (const StringNode* n = r->firstList; n != nullptr; n = n->next) measure(n->text);
    }
  }
  return longest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return 0;
  const std::uint32_t failure = cvcdb::image::LoadU32(data);
  const std::uint32_t appId = cvcdb::image::LoadU32(data + 4);
  const auto major = static_cast<std::int32_t>(cvcdb::image::LoadU32(data + 8));
  const std::span<const std::uint8_t> image(data + 12, size - 12);
  if (!cvcdb::VerifyImage(image)) return 0;

  CvcdbSetErrorBoxSink(&IgnoreMessage, nullptr);
  const std::int64_t live = CvcdbCountLiveBlocks();
  Config* incoming = cvcdb::BuildTreeFromImage(image);
  Require(incoming != nullptr);
  Config* target = cvcdb::BuildTreeFromImage(image);
  Require(target != nullptr);

  // The merge through its index, from the first search on, and the plain
  // scan make the same allocations, so that the same failure leaves them the
  // same tree.
  const auto failFrom = [&] {
    CvcdbFailAllocation(failure & 0x7FFF, (failure & 0x80000000u) != 0 ? 1 : 0);
  };
  Config* indexed = cvcdb::BuildTreeFromImage(image);
  Config* scanned = cvcdb::BuildTreeFromImage(image);
  Require(indexed != nullptr && scanned != nullptr);
  failFrom();
  const std::int32_t indexedResult = cvcdb::MergeLists(&indexed, incoming, 0);
  failFrom();
  const std::int32_t scannedResult = cvcdb::MergeLists(&scanned, incoming, SIZE_MAX);
  failFrom();
  cvcdb::MergeLists(&indexed, indexed, 0);
  failFrom();
  cvcdb::MergeLists(&scanned, scanned, SIZE_MAX);
  CvcdbFailAllocation(0, 0);
  Require(indexedResult == scannedResult && ImageOf(indexed) == ImageOf(scanned));
  FreeDatabase(indexed);
  FreeDatabase(scanned);

  failFrom();
  Config* fresh = nullptr;
  MergeDatabase(&fresh, incoming);
  MergeDatabase(&target, incoming);  // every Config and record matches
  MergeDatabase(&target, target);    // a list merged into itself
  RemoveApps(&target, appId, major);
  RemoveApps(&fresh, appId, major);
  CvcdbFailAllocation(0, 0);

  RequireWritable(fresh);
  RequireWritable(target);
  std::vector<WideChar> rom(LongestString(target), 0x7777);
  std::vector<WideChar> version(LongestString(target), 0x7777);
  GetROMInfo(target, appId, rom.data(), version.data());
  cvcdb::VersionQuad best;
  cvcdb::FindLatestVersion(target, appId, best);
  cvcdb::FindLatestVersionOfMajor(fresh, appId, major, best);
  WideChar text[CVCDB_VERSION_TEXT_UNITS];
  cvcdb::FormatVersionQuad(best, text);

  FreeDatabase(fresh);
  FreeDatabase(target);
  FreeDatabase(incoming);
  Require(CvcdbCountLiveBlocks() == live);
  CvcdbSetErrorBoxSink(nullptr, nullptr);
  return 0;
}
