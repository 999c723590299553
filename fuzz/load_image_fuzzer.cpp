// Whatever the bytes, the loader neither crashes nor leaks; an image that
// loads, written and loaded again, gives the same tree; and the tool's own
// image walker (cvcdb inspect) accepts exactly what the loader accepts, and
// its JSON report, written as the walk goes, reads back whole.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cvcdb_testing.h"
#include "image_walker.h"
#include "json_text.h"
#include "platform/wide_string.h"
#include "render.h"
#include "store/image_reader.h"
#include "store/image_verifier.h"
#include "store/image_writer.h"
#include "store/tree.h"

namespace {

using cvcdb::platform::WideCompare;

void Require(bool condition) {
  if (!condition) std::abort();
}

bool SameText(const WideChar* a, const WideChar* b) {
  return a != nullptr && b != nullptr && WideCompare(a, b) == 0;
}

bool SameStrings(const StringNode* a, const StringNode* b) {
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
    if (!SameText(a->text, b->text)) return false;
  }
  return a == nullptr && b == nullptr;
}

bool SameRecords(const AppRecord* a, const AppRecord* b) {
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
    if (a->appId != b->appId || a->features != b->features || a->firstCount != b->firstCount ||
        a->secondCount != b->secondCount || !SameStrings(a->firstList, b->firstList) ||
        !SameStrings(a->secondList, b->secondList)) {
      return false;
    }
  }
  return a == nullptr && b == nullptr;
}

bool SameTree(const Config* a, const Config* b) {
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
    if (!SameText(a->name, b->name) || !SameRecords(a->records, b->records)) return false;
  }
  return a == nullptr && b == nullptr;
}

// Writes the tree as an image and loads that image back.
Config* WriteAndLoad(const Config* tree) {
  cvcdb::ImageLayout layout;
  Require(layout.Measure(tree));
  std::vector<std::uint8_t> image(static_cast<std::size_t>(layout.Size()));
  layout.LayOut(tree, image);
  Require(cvcdb::IsInWriterOrder(image));
  Config* loaded = cvcdb::BuildTreeFromImage(image);
  Require(loaded != nullptr);
  return loaded;
}

void NoMessage(const WideChar*, const WideChar*, void*) { std::abort(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CvcdbSetErrorBoxSink(&NoMessage, nullptr);
  const std::int64_t live = CvcdbCountLiveBlocks();
  const std::span<const std::uint8_t> image(data, size);
  // The one-pass check for the writer's layout accepts nothing that the
  // general check refuses.
  const bool wellFormed = cvcdb::VerifyImageInGeneral(image);
  Require(wellFormed || !cvcdb::IsInWriterOrder(image));
  const cvcdb::tool::ImageReport report = cvcdb::tool::WalkImage(image);
  Require(report.fault.has_value() != wellFormed);
  // inspect --json's text, written as the walk goes, reads back whole.
  std::string text;
  cvcdb::tool::StreamReportJson("image", image, [&](std::string_view part) { text += part; });
  const cvcdb::tool::Json json = cvcdb::tool::ReadJsonText(text);
  Require(json.at("pieces").size() == report.pieces);
  Require(json.at("wellFormed").get<bool>() == wellFormed);
  if (wellFormed) {
    Config* first = cvcdb::BuildTreeFromImage(image);
    Require(first != nullptr);
    // One write and load reverses the Configs; two restore the order.
    Config* reversed = WriteAndLoad(first);
    Config* again = WriteAndLoad(reversed);
    Require(SameTree(first, again));
    cvcdb::ReleaseConfigList(&first);
    cvcdb::ReleaseConfigList(&reversed);
    cvcdb::ReleaseConfigList(&again);
  }
  Require(CvcdbCountLiveBlocks() == live);
  return 0;
}
