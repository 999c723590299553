#include "unicode.h"

#include <cstdint>
#include <cstdio>

namespace cvcdb::tool {
namespace {

bool IsHigh(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Picks one to four bytes by size: U+20AC gives E2 82 AC. It doesn't reject surrogates but writes
// them as three bytes, which ToWtf8 needs; callers that want strict UTF-8 must check the flag from
// Walk.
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

// Four digits are enough for what is passed here: lone surrogates and the code points of
// IsControl, the highest of which is U+2069.
void AppendEscape(std::string& out, std::uint32_t cp) {
  char escape[16];
  std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(cp));
  out += escape;
}

// Walks UTF-16, handing each code point (or lone surrogate, flagged) to `put`.
template <class Put>
void Walk(std::basic_string_view<WideChar> units, Put put) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t unit = static_cast<std::uint16_t>(units[i]);
    // The last unit is followed by 0, which is no low surrogate, so a high one at the end counts
    // as lone.
    const std::uint32_t following =
        i + 1 < units.size() ? static_cast<std::uint16_t>(units[i + 1]) : 0;
    if (IsHigh(unit) && IsLow(following)) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The low
      // half is then skipped so that it isn't handed on again as a lone one.
      put(0x10000 + ((unit - 0xD800) << 10) + (following - 0xDC00), false);
      ++i;
    } else {
      put(unit, IsHigh(unit) || IsLow(unit));
    }
  }
}

template <class Put>
void Walk(const WideChar* text, Put put) {
  // Null text makes no calls, so the callers return an empty string for it.
  if (text != nullptr) Walk(std::basic_string_view<WideChar>(text), put);
}

// The length of the UTF-8 sequence that `lead` begins; 0 when it begins none.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 could begin only overlong forms, and leads above F4 only values past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

bool IsControl(std::uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD || cp == 0x061C || cp == 0x180E ||
         cp == 0x200B || cp == 0x200E || cp == 0x200F || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2064) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

// Decodes UTF-8, handing each byte outside a valid sequence to `invalid`;
// with `surrogates`, the three bytes of a surrogate's value decode to it.
template <class Invalid>
WideString Decode(std::string_view text, Invalid invalid, bool surrogates = false) {
  WideString out;
  out.reserve(text.size());  // never fewer bytes than units: one block, of at most the size
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const std::size_t length = SequenceLength(byte);
    std::uint32_t cp = length == 1 ? byte : byte & (0xFFu >> (length + 1));
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      cp = cp << 6 | (next & 0x3F);
    }
    const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && cp >= minimum[length] && cp <= 0x10FFFF &&
            (surrogates || !(cp >= 0xD800 && cp <= 0xDFFF));
    if (!valid) {
      out += invalid(static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      out += static_cast<WideChar>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<WideChar>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<WideChar>(cp);
    }
    i += static_cast<std::size_t>(length);
  }
  return out;
}

WideString FromUtf8(std::string_view text) {
  return Decode(text, [](unsigned char) { return static_cast<WideChar>(0xFFFD); });
}

WideString FromHostName(std::string_view name) {
  // ASCII bytes are always valid, so the byte is at least 0x80 and the unit falls in DC80 to DCFF,
  // the range ShowName looks for.
  return Decode(name, [](unsigned char byte) { return static_cast<WideChar>(0xDC00 + byte); });
}

std::string ToWtf8(std::basic_string_view<WideChar> units) {
  std::string out;
  Walk(units, [&](std::uint32_t cp, bool) { Append(out, cp); });
  return out;
}

WideString FromWtf8(std::string_view bytes) {
  // Passing true lets the three-byte surrogates that ToWtf8 writes decode to themselves instead of
  // counting as invalid.
  return Decode(bytes, [](unsigned char) { return static_cast<WideChar>(0xFFFD); }, true);
}

std::optional<std::string> ToUtf8(const WideChar* text) {
  std::string out;
  bool lone = false;
  Walk(text, [&](std::uint32_t cp, bool isLone) {
    lone = lone || isLone;
    Append(out, cp);
  });
  if (lone) return std::nullopt;
  return out;
}

std::string ToDisplay(const WideChar* text) {
  std::string out;
  Walk(text, [&](std::uint32_t cp, bool isLone) {
    if (!isLone) return Append(out, cp);
    AppendEscape(out, cp);
  });
  return out;
}

std::string ToQuoted(const WideChar* text) {
  std::string out;
  Walk(text, [&](std::uint32_t cp, bool isLone) {
    // The backslash is escaped too, so that one in the text can't be mistaken for the start of an
    // escape.
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (isLone || IsControl(cp)) {
      AppendEscape(out, cp);
    } else {
      Append(out, cp);
    }
  });
  return out;
}

std::string ShowName(std::string_view name) {
  std::string out;
  const WideString decoded = FromHostName(name);
  Walk(decoded.c_str(), [&](std::uint32_t cp, bool isLone) {
    char escape[16];
    // FromHostName yields lone surrogates for invalid bytes alone, so subtracting 0xDC00 restores
    // the byte: FF became DCFF and is shown as \xFF.
    if (isLone && cp >= 0xDC80 && cp <= 0xDCFF) {
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(cp - 0xDC00));
      out += escape;
    } else if (isLone || IsControl(cp)) {
      AppendEscape(out, cp);
    } else {
      Append(out, cp);
    }
  });
  return out;
}

}  // namespace cvcdb::tool
