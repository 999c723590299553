/*
 * Walks the UTF-16 units up to the terminator, joins surrogate pairs into one code point, and
 * appends each code point as one to four bytes.
 */
#include "platform/host/utf8.h"

#include <cstdint>

namespace cvcdb::platform::host {
namespace {

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The lead byte tells the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
void AppendCodePoint(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string ToUtf8(const WideChar* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const WideChar* p = text; *p != 0; ++p) {
    const std::uint32_t unit = static_cast<std::uint16_t>(*p);
    // Reading one unit ahead stays within the string, since the current unit is not the
    // terminator.
    const std::uint32_t following = static_cast<std::uint16_t>(p[1]);
    if (IsHighSurrogate(unit) && IsLowSurrogate(following)) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step below then skips the
      // low half.
      AppendCodePoint(out, 0x10000 + ((unit - 0xD800) << 10) + (following - 0xDC00));
      ++p;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendCodePoint(out, 0xFFFD);
    } else {
      AppendCodePoint(out, unit);
    }
  }
  return out;
}

}  // namespace cvcdb::platform::host
