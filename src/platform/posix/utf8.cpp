#include "platform/posix/utf8.h"

#include <cstdint>

namespace cvcdb::platform::posix {
namespace {

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

template <class Put>
void PutCodePoint(std::uint32_t cp, Put put) {
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

// Calls put(byte) for each byte of the UTF-8 form of `text`. With
// `rawBytes`, a lone U+DC80..U+DCFF stands for the byte 0x80..0xFF that it
// names, so that a file name that is not UTF-8 can still be given exactly.
template <class Put>
void ConvertUtf16(const WideChar* text, bool rawBytes, Put put) {
  if (text == nullptr) return;
  for (const WideChar* p = text; *p != 0; ++p) {
    const std::uint32_t unit = static_cast<std::uint16_t>(*p);
    const std::uint32_t following = static_cast<std::uint16_t>(p[1]);
    if (IsHighSurrogate(unit) && IsLowSurrogate(following)) {
      PutCodePoint(0x10000 + ((unit - 0xD800) << 10) + (following - 0xDC00), put);
      ++p;
    } else if (rawBytes && unit >= 0xDC80 && unit <= 0xDCFF) {
      put(unit - 0xDC00);
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      PutCodePoint(0xFFFD, put);
    } else {
      PutCodePoint(unit, put);
    }
  }
}

}  // namespace

WorkingString ToHostName(const WideChar* text) {
  WorkingString out;
  ConvertUtf16(text, true, [&](std::uint32_t byte) { out += static_cast<char>(byte); });
  return out;
}

void PutUtf8(const WideChar* text, std::FILE* stream) {
  ConvertUtf16(text, false,
               [&](std::uint32_t byte) { std::fputc(static_cast<int>(byte), stream); });
}

}  // namespace cvcdb::platform::posix
