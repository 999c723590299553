/*
 * Converts between UTF-16 units and generalized UTF-8 by way of code points, joining surrogate
 * pairs into one code point and letting lone surrogates through as ordinary three-byte values.
 */
#include "wtf8.h"

#include <cstdint>

namespace cvcdb::tool {
namespace {

void Append(std::string& out, std::uint32_t cp) {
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

bool IsHigh(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendUnits(WideString& out, std::uint32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<WideChar>(cp);
  } else {
    // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten,
    // 0x200, give DE00.
    out += static_cast<WideChar>(0xD800 + ((cp - 0x10000) >> 10));
    out += static_cast<WideChar>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  }
}

// The code point of the sequence at `at` and its length; length 0 when no
// valid sequence (surrogates allowed, alone) begins there.
std::uint32_t Decode(std::string_view bytes, std::size_t at, std::size_t& length) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[at + i]); };
  const std::uint8_t lead = byte(0);
  length = 0;
  std::size_t need = 0;
  std::uint32_t cp = 0;
  std::uint32_t least = 0;
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, cp = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, cp = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, cp = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  // The end cuts the sequence off: for E2 82 alone, need is 2 and 0 + 2 reaches the size.
  if (at + need >= bytes.size()) return 0;
  for (std::size_t i = 1; i <= need; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i) & 0x3Fu);
  }
  // Overlong and too large values fail here: E0 80 80 gives 0, below 0x800, and F4 90 80 80 gives
  // 0x110000.
  if (cp < least || cp > 0x10FFFF) return 0;
  length = need + 1;
  return cp;
}

}  // namespace

std::string ToWtf8(std::basic_string_view<WideChar> units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t unit = static_cast<std::uint16_t>(units[i]);
    // Zero is no low surrogate, so a high one at the very end counts as alone.
    const std::uint32_t next = i + 1 < units.size() ? static_cast<std::uint16_t>(units[i + 1]) : 0;
    if (IsHigh(unit) && IsLow(next)) {
      Append(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
      ++i;
    } else {
      Append(out, unit);
    }
  }
  return out;
}

WideString FromWtf8(std::string_view bytes) {
  WideString out;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t length = 0;
    const std::uint32_t cp = Decode(bytes, i, length);
    if (length == 0) {
      out += static_cast<WideChar>(0xFFFD);
      // Skips one byte only, so that whatever follows is still read: E2 41 gives U+FFFD and then
      // A.
      ++i;
      continue;
    }
    AppendUnits(out, cp);
    i += length;
  }
  return out;
}

}  // namespace cvcdb::tool
