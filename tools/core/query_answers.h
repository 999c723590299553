// The library's two queries as the tool and the browser page ask them, and
// their answers as JSON: {appId, major, installed, version, suite} and
// {appId, found, rom, version}, a text that is absent being null.
#ifndef CVCDB_TOOL_QUERY_ANSWERS_H
#define CVCDB_TOOL_QUERY_ANSWERS_H

#include <cstdint>
#include <optional>

#include "cvcdb.h"
#include "tree_json.h"
#include "unicode.h"

namespace cvcdb::tool {

struct LatestAnswer {
  std::uint32_t appId = 0;
  std::optional<std::int32_t> major;
  bool installed = false;
  WideString version;  // empty when not installed
  WideString suite;    // empty when there is no suite version
};

// GetLatestVersionStr, or GetLatestVersionStrEx with a major version, on the
// device database.
LatestAnswer AskLatest(std::uint32_t appId, std::optional<std::int32_t> major);
// The same question of a loaded tree (CvcdbLatestVersionIn): the rule of
// those two functions, without a device database.
LatestAnswer AskLatest(const Config* configs, std::uint32_t appId,
                       std::optional<std::int32_t> major);
Json ToJson(const LatestAnswer& answer);

struct RomAnswer {
  std::uint32_t appId = 0;
  bool found = false;
  std::optional<WideString> rom;  // none when the call wrote nothing there
  std::optional<WideString> version;
};

// GetROMInfo on a tree, with buffers as long as any text it may copy.
RomAnswer AskRomInfo(Config* configs, std::uint32_t appId);
Json ToJson(const RomAnswer& answer);

}  // namespace cvcdb::tool

#endif  // CVCDB_TOOL_QUERY_ANSWERS_H
