/*
 * Puts the two queries to the library and keeps their answers as values that own their text, which
 * ToJson then turns into objects. Both forms of AskLatest give the library fixed buffers and share
 * Answer to read the result. AskRomInfo first walks the tree to size its buffers, then finds out
 * from their content whether the call wrote to them.
 */
#include "query_answers.h"

#include <vector>

#include "cvcdb_host.h"
#include "hex.h"

namespace cvcdb::tool {
namespace {

// Length in code units up to the terminator, which is not counted; a null text counts as 0.
std::size_t Units(const WideChar* text) {
  std::size_t length = 0;
  while (text != nullptr && text[length] != 0) ++length;
  return length;
}

// The longest text that GetROMInfo may copy: a Config's name or a string of
// a first list.
std::size_t LongestText(const Config* configs) {
  std::size_t longest = 0;
  for (const Config* c = configs; c != nullptr; c = c->next) {
    longest = std::max(longest, Units(c->name));
    for (const AppRecord* r = c->records; r != nullptr; r = r->next) {
      for (const StringNode* n = r->firstList; n != nullptr; n = n->next) {
        longest = std::max(longest, Units(n->text));
      }
    }
  }
  return longest;
}

// Only an absent text becomes null here; an empty one stays a string, unlike in the JSON of a
// LatestAnswer.
Json TextOrNull(const std::optional<WideString>& text) {
  return text ? TextToJson(text->c_str()) : Json(nullptr);
}

LatestAnswer Answer(std::uint32_t appId, std::optional<std::int32_t> major, std::int32_t found,
                    const WideChar* version, const WideChar* suite) {
  // Only a result of 1 counts as installed. For any other the buffers are not looked at, and both
  // texts stay empty.
  LatestAnswer answer{appId, major, found == 1, {}, {}};
  if (answer.installed) {
    answer.version = version;
    answer.suite = suite;
  }
  return answer;
}

}  // namespace

LatestAnswer AskLatest(std::uint32_t appId, std::optional<std::int32_t> major) {
  // Zeroed, so that a text the call does not write reads as empty instead of as stray memory.
  WideChar version[CVCDB_VERSION_TEXT_UNITS] = {0};
  WideChar suite[CVCDB_VERSION_TEXT_UNITS] = {0};
  const std::int32_t found = major ? GetLatestVersionStrEx(appId, *major, version, suite)
                                   : GetLatestVersionStr(appId, version, suite);
  return Answer(appId, major, found, version, suite);
}

LatestAnswer AskLatest(const Config* configs, std::uint32_t appId,
                       std::optional<std::int32_t> major) {
  WideChar version[CVCDB_VERSION_TEXT_UNITS] = {0};
  WideChar suite[CVCDB_VERSION_TEXT_UNITS] = {0};
  // A null pointer says that no major was asked for; otherwise it points into this function's own
  // parameter, which outlives the call.
  const std::int32_t found =
      CvcdbLatestVersionIn(configs, appId, major ? &*major : nullptr, version, suite);
  return Answer(appId, major, found, version, suite);
}

Json ToJson(const LatestAnswer& a) {
  const auto text = [&](const WideString& s) {
    return a.installed && !s.empty() ? TextToJson(s.c_str()) : Json(nullptr);
  };
  return Json{{"appId", HexWord(a.appId)},
              {"major", a.major ? Json(*a.major) : Json(nullptr)},
              {"installed", a.installed},
              {"version", text(a.version)},
              {"suite", text(a.suite)}};
}

RomAnswer AskRomInfo(Config* configs, std::uint32_t appId) {
  // Buffers without a terminator: one that the call wrote holds one, also
  // when the text it wrote is a lone U+FFFF.
  const std::size_t units = LongestText(configs) + 1;
  std::vector<WideChar> rom(units, 0xFFFF), version(units, 0xFFFF);
  // The first zero unit ends the text, and no zero at all means that nothing was written. With
  // one-unit buffers, an empty text leaves {0} and gives "", while an untouched buffer keeps
  // {0xFFFF} and gives none.
  const auto written = [](const std::vector<WideChar>& b) -> std::optional<WideString> {
    for (std::size_t i = 0; i < b.size(); ++i) {
      if (b[i] == 0) return WideString(b.data(), i);
    }
    return std::nullopt;
  };
  const std::int32_t found = GetROMInfo(configs, appId, rom.data(), version.data());
  // The texts are read whatever the result was, so rom and version can be told apart from found.
  return RomAnswer{appId, found == 1, written(rom), written(version)};
}

Json ToJson(const RomAnswer& a) {
  return Json{{"appId", HexWord(a.appId)},
              {"found", a.found},
              {"rom", TextOrNull(a.rom)},
              {"version", TextOrNull(a.version)}};
}

}  // namespace cvcdb::tool
