// The scan for a string's terminator, which the checks and the build run
// over every string, 64, eight or four code units at a time where it can:
// it must find exactly the first zero code unit, at any offset and length,
// and never read past the image.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "store/image_format.h"

namespace cvcdb {
namespace {

std::int64_t Reference(const std::vector<std::uint8_t>& image, std::size_t offset) {
  for (std::size_t at = offset; at + 2 <= image.size(); at += 2) {
    if (image[at] == 0 && image[at + 1] == 0) return static_cast<std::int64_t>((at - offset) / 2);
  }
  return -1;
}

// Code units that are not zero although one of their bytes is, and zero
// bytes that meet across two units: none of them ends a string.
constexpr std::uint16_t kUnits[] = {0x0100, 0x0001, 0x4100, 0x0041, 0xFFFF, 0x8000, 0x0080};

TEST(TerminatorScan, FindsTheFirstZeroUnitAtEveryOffsetAndLength) {
  // Lengths on both sides of the 64 units looked at in one step, in images
  // that end right after the string (so that any read beyond is caught by
  // the sanitizers) or go on with bytes that end no unit (so that the one
  // step is taken).
  for (std::size_t offset = 0; offset < 4; ++offset) {
    for (std::size_t length = 0; length <= 140; ++length) {
      for (const bool terminated : {true, false}) {
        for (const std::size_t trailing : {std::size_t{0}, std::size_t{128}}) {
          std::vector<std::uint8_t> image(offset, 0xEE);
          for (std::size_t i = 0; i < length; ++i) {
            const std::uint16_t unit = kUnits[(i + offset) % std::size(kUnits)];
            image.push_back(static_cast<std::uint8_t>(unit));
            image.push_back(static_cast<std::uint8_t>(unit >> 8));
          }
          if (terminated) image.insert(image.end(), {0, 0});
          image.insert(image.end(), trailing, 0x41);
          const std::vector<std::uint8_t> exact(image);
          const std::int64_t found =
              image::UnitsBeforeTerminator(exact.data(), exact.size(), offset);
          EXPECT_EQ(found, Reference(exact, offset))
              << "offset " << offset << ", length " << length << ", terminated " << terminated
              << ", trailing " << trailing;
          EXPECT_EQ(found, terminated ? static_cast<std::int64_t>(length) : -1);
        }
      }
    }
  }
}

TEST(TerminatorScan, StopsAtTheFirstOfSeveralZeroUnits) {
  for (std::size_t first = 0; first < 70; ++first) {
    std::vector<std::uint8_t> image(256, 0x41);
    for (std::size_t zero = first; zero < 128; zero += 3) image[2 * zero] = image[2 * zero + 1] = 0;
    EXPECT_EQ(image::UnitsBeforeTerminator(image.data(), image.size(), 0),
              static_cast<std::int64_t>(first));
  }
}

}  // namespace
}  // namespace cvcdb
