// Checks a database image against every limit of the format before anything
// follows its offsets, and bounds what a load of it may build.
#ifndef CVCDB_STORE_IMAGE_VERIFIER_H
#define CVCDB_STORE_IMAGE_VERIFIER_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "cvcdb.h"

namespace cvcdb {

// What a load may build, counted in bytes of the device's tree: 12 bytes a
// Config, 28 a record, 8 a node, 2 bytes a code unit of a text copy and 4 of a
// name block, terminators included. Every block and string that the check
// walks counts, including strings that a count leaves out of the tree, so the
// check's own work is bounded by the budget too.
//
// The multiple is the worst case of a writer that stores each distinct string
// once and names it from many places. Each further link to a string costs the
// image one StringNode block of 8 bytes and builds a node of 8 bytes with its
// own copy of the text: for the longest path that a device has (MAX_PATH, 259
// code units and the terminator) that is 8 + 520 = 528 bytes, 66 times the 8
// bytes of the link. Nothing else grows as much: a Config block of 12 bytes
// builds 12 + 4 x (L + 1), 204 bytes for the longest version name (47 code
// units), 17 times; a record builds its own 28 bytes; and a writer that shares
// nothing builds no more than its image. The floor lets a small image build
// what any image of 1 KiB may. A hostile image can therefore make a load take
// at most 66 times its size (4 MiB for a 64 KiB database) before it is
// refused. The ceiling caps that for large files, whose multiple would reach
// past any device's memory (280 GB for the largest image): no load builds
// more than 1 GiB, so that a file that would is refused as null rather than
// ending the process when memory runs out.
inline constexpr std::uint64_t kBuildBudgetMultiple = CVCDB_BUILD_BUDGET_MULTIPLE;
inline constexpr std::uint64_t kBuildBudgetFloor = CVCDB_BUILD_BUDGET_FLOOR;
inline constexpr std::uint64_t kBuildBudgetCeiling = CVCDB_BUILD_BUDGET_CEILING;

inline std::uint64_t BuildBudget(std::size_t imageBytes) {
  const std::uint64_t scaled = kBuildBudgetMultiple * imageBytes;
  const std::uint64_t floored = scaled > kBuildBudgetFloor ? scaled : kBuildBudgetFloor;
  return floored < kBuildBudgetCeiling ? floored : kBuildBudgetCeiling;
}

// Checks every limit of a well-formed image before anything follows it: at
// least one Config block; every offset followed, and the whole block it
// names, inside the image; no block named by two links and no chain that comes
// back on itself; every Config a name and every node a text, each starting
// inside the image and terminated before it ends. Strings may be shared, lie
// inside one another or overlap blocks. What the image builds stays within
// BuildBudget.
//
// An image laid out as the writer lays it out, each piece directly after the
// one before it, is recognised in one pass with no memory of its own (it
// builds no more than its own size, counted against the budget all the same,
// since the ceiling can be below an image's size); any other image is walked with a map of
// one bit per byte of the block starts seen, working memory of an eighth of
// the image (std::bad_alloc when it cannot be had).
bool VerifyImage(std::span<const std::uint8_t> image);

// What VerifyImage found: no image it accepts, an image in the writer's
// layout (where each string's length can be read from where its slot ends),
// or a well-formed image laid out otherwise.
enum class ImageShape { kMalformed, kWriterLayout, kOther };
ImageShape CheckImage(std::span<const std::uint8_t> image);

// The two checks that VerifyImage combines, for tests that hold one against
// the other.
bool IsInWriterOrder(std::span<const std::uint8_t> image);
bool VerifyImageInGeneral(std::span<const std::uint8_t> image);

}  // namespace cvcdb

#endif  // CVCDB_STORE_IMAGE_VERIFIER_H
