/*
 * Decides by two significant bytes, the brace and what follows it, so a head that is empty or ends
 * right after '{' counts as not JSON.
 */
#include "content_kind.h"

namespace cvcdb::tool {
namespace {

std::size_t SkipSpace(std::span<const std::uint8_t> bytes, std::size_t at) {
  while (at < bytes.size() &&
         (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\r')) {
    ++at;
  }
  return at;
}

}  // namespace

bool LooksLikeJson(std::span<const std::uint8_t> head) {
  std::size_t at = SkipSpace(head, 0);
  if (at >= head.size() || head[at] != '{') return false;
  at = SkipSpace(head, at + 1);
  return at < head.size() && (head[at] == '"' || head[at] == '}');
}

}  // namespace cvcdb::tool
