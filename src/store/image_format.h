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

// The number of code units before the terminator of the string at `offset`,
// or -1 when the image ends first.
inline std::int64_t UnitsBeforeTerminator(const std::uint8_t* image, std::size_t size,
                                          std::size_t offset) {
  std::size_t at = offset;
  // Four code units at a time while no unit of them is zero (whatever the
  // byte order, a zero unit is two zero bytes at an even distance).
  constexpr std::uint64_t kLow = 0x0001000100010001ull;
  constexpr std::uint64_t kHigh = 0x8000800080008000ull;
  const auto hasZeroUnit = [](std::uint64_t units) {
    return ((units - kLow) & ~units & kHigh) != 0;
  };
  for (; at + 16 <= size; at += 16) {
    std::uint64_t first, second;
    std::memcpy(&first, image + at, 8);
    std::memcpy(&second, image + at + 8, 8);
    if (hasZeroUnit(first) || hasZeroUnit(second)) break;
  }
  for (; at + 8 <= size; at += 8) {
    std::uint64_t units;
    std::memcpy(&units, image + at, 8);
    if (hasZeroUnit(units)) break;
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
