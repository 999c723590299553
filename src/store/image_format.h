// The database image: 32-bit little-endian blocks linked by byte offsets from
// the start of the image, 0 meaning none. The first Config block stands at
// offset 0. Each string lies in a slot of (L + 1) x 4 bytes: its UTF-16LE code
// units and terminator, then as many zero bytes.
//
// Readers go byte by byte: offsets need not be aligned, and an image may
// come from anywhere.
#ifndef CVCDB_STORE_IMAGE_FORMAT_H
#define CVCDB_STORE_IMAGE_FORMAT_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cvcdb::image {

// Block sizes and the offsets of their fields.
inline constexpr std::uint32_t kConfigBlockBytes = 12;
inline constexpr std::uint32_t kConfigRecords = 0;
inline constexpr std::uint32_t kConfigName = 4;
inline constexpr std::uint32_t kConfigNext = 8;

inline constexpr std::uint32_t kRecordBlockBytes = 28;
inline constexpr std::uint32_t kRecordAppId = 0;
inline constexpr std::uint32_t kRecordFeatures = 4;
inline constexpr std::uint32_t kRecordFirstCount = 8;
inline constexpr std::uint32_t kRecordSecondCount = 12;
inline constexpr std::uint32_t kRecordFirstList = 16;
inline constexpr std::uint32_t kRecordSecondList = 20;
inline constexpr std::uint32_t kRecordNext = 24;

inline constexpr std::uint32_t kNodeBlockBytes = 8;
inline constexpr std::uint32_t kNodeText = 0;
inline constexpr std::uint32_t kNodeNext = 4;

// The largest image whose offsets all fit 32 bits.
inline constexpr std::uint64_t kMaxImageBytes = 0xFFFFFFFFu;

inline std::uint32_t LoadU32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

inline std::uint16_t LoadU16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

inline void StoreU32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
  at[2] = static_cast<std::uint8_t>(value >> 16);
  at[3] = static_cast<std::uint8_t>(value >> 24);
}

inline void StoreU16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

// The index (0 to 3) of the first zero code unit among the four that a
// 64-bit load of image bytes holds, or 4 when none is zero. A zero unit is
// two zero bytes at an even distance, whatever the byte order; the test
// marks each zero lane, and may also mark lanes above a zero one (where the
// borrow runs on), so the lowest mark is the first zero.
inline unsigned FirstZeroUnit(std::uint64_t units) {
  constexpr std::uint64_t kLow = 0x0001000100010001ull;
  constexpr std::uint64_t kHigh = 0x8000800080008000ull;
  const std::uint64_t marks = (units - kLow) & ~units & kHigh;
  if (marks == 0) return 4;
  if constexpr (std::endian::native == std::endian::little) {
    // The lowest lane holds the lowest address.
    return static_cast<unsigned>(std::countr_zero(marks)) / 16;
  } else {
    unsigned lane = 0;
    while (lane < 4 && ((units >> (48 - 16 * lane)) & 0xFFFF) != 0) ++lane;
    return lane;
  }
}

// The number of code units before the terminator of the string at `offset`,
// or -1 when the image ends first.
inline std::int64_t UnitsBeforeTerminator(const std::uint8_t* image, std::size_t size,
                                          std::size_t offset) {
  std::size_t at = offset;
#if defined(__SSE2__)
  // Most strings are shorter than 64 units: the first 64 are looked at in
  // one step, whatever the string's length, so that no branch depends on it
  // (a loop that stops at the terminator mispredicts about once a string).
  if (at + 128 <= size) {
    const auto zeroUnits = [&](std::size_t from) {  // one bit for each of 16 units
      const auto* block = reinterpret_cast<const __m128i*>(image + from);
      const __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(block), _mm_setzero_si128());
      const __m128i high = _mm_cmpeq_epi16(_mm_loadu_si128(block + 1), _mm_setzero_si128());
      return static_cast<std::uint64_t>(
          static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high))));
    };
    const std::uint64_t zeros = zeroUnits(at) | zeroUnits(at + 32) << 16 |
                                zeroUnits(at + 64) << 32 | zeroUnits(at + 96) << 48;
    if (zeros != 0) return std::countr_zero(zeros);
    at += 128;
  }
  // Eight code units at a time where the processor compares them at once.
  for (; at + 16 <= size; at += 16) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(image + at));
    const auto zeros =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, _mm_setzero_si128())));
    if (zeros != 0) {
      return static_cast<std::int64_t>((at - offset) / 2 +
                                       static_cast<unsigned>(std::countr_zero(zeros)) / 2);
    }
  }
#endif
  // Four code units at a time while a whole word lies inside the image.
  for (; at + 8 <= size; at += 8) {
    std::uint64_t units;
    std::memcpy(&units, image + at, 8);
    const unsigned zero = FirstZeroUnit(units);
    if (zero != 4) return static_cast<std::int64_t>((at - offset) / 2 + zero);
  }
  while (at + 2 <= size && (image[at] | image[at + 1]) != 0) at += 2;
  if (at + 2 > size) return -1;
  return static_cast<std::int64_t>((at - offset) / 2);
}

// Copies `units` UTF-16LE code units between the image and 16-bit units in
// memory, wherever either lies.
template <class Unit>
void LoadUnits(Unit* out, const std::uint8_t* in, std::size_t units) {
  static_assert(sizeof(Unit) == 2);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, in, 2 * units);
  } else {
    for (std::size_t i = 0; i < units; ++i) out[i] = static_cast<Unit>(LoadU16(in + 2 * i));
  }
}

template <class Unit>
void StoreUnits(std::uint8_t* out, const Unit* in, std::size_t units) {
  static_assert(sizeof(Unit) == 2);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, in, 2 * units);
  } else {
    for (std::size_t i = 0; i < units; ++i)
      StoreU16(out + 2 * i, static_cast<std::uint16_t>(in[i]));
  }
}

}  // namespace cvcdb::image

#endif  // CVCDB_STORE_IMAGE_FORMAT_H
