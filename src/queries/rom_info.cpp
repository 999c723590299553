// GetROMInfo: the ROM information string and the version of an
// application's newest record in a list that the caller holds.
#include "cvcdb.h"
#include "platform/wide_string.h"
#include "queries/version_quad.h"

namespace cvcdb {
namespace {

// Only records of exactly this identifier, bit 31 included, with a non-zero
// first count take part.
bool Counts(const AppRecord* record, std::uint32_t appId) {
  return record->appId == appId && record->firstCount != 0;
}

bool BeginsWithDigit(const WideChar* text) {
  return text != nullptr && text[0] >= u'0' && text[0] <= u'9';
}

// The first text among the first firstCount nodes that begins with an ASCII
// digit, else the first node's text; null when there is neither.
const WideChar* RomInformation(const AppRecord* record) {
  std::int32_t seen = 0;
  for (const StringNode* node = record->firstList; node != nullptr && seen < record->firstCount;
       node = node->next, ++seen) {
    if (BeginsWithDigit(node->text)) return node->text;
  }
  return record->firstList != nullptr ? record->firstList->text : nullptr;
}

}  // namespace
}  // namespace cvcdb

extern "C" int32_t GetROMInfo(Config* configs, uint32_t appId, WideChar* romOut,
                              WideChar* versionOut) noexcept {
  using namespace cvcdb;
  std::int32_t found = 0;
  VersionQuad best;
  for (const Config* config = configs; config != nullptr; config = config->next) {
    for (const AppRecord* record = config->records; record != nullptr; record = record->next) {
      if (!Counts(record, appId)) continue;
      found = 1;
      const VersionQuad version = ReadVersionQuad(config->name);
      if (!IsNewerVersion(version, best)) continue;
      best = version;
      if (const WideChar* rom = RomInformation(record)) platform::WideCopy(romOut, rom);
      // Only a named Config can read as newer than 0.0.0.0.
      platform::WideCopy(versionOut, config->name);
    }
  }
  return found;
}
