// Checks a database image against every limit of the format before anything
// follows its offsets.
#ifndef CVCDB_STORE_IMAGE_VERIFIER_H
#define CVCDB_STORE_IMAGE_VERIFIER_H

#include <cstdint>
#include <span>

namespace cvcdb {

// Checks every limit of a well-formed image before anything follows it: at
// least one Config block; every offset followed, and the whole block or
// string it names, inside the image; every Config a name and every node a
// text, each terminated inside the image; no two blocks or strings sharing a
// byte, which also rules out chains that come back on themselves and blocks
// named by two links. Such an image builds a tree no larger than a small
// multiple of itself.
//
// An image laid out as the writer lays it out, each piece directly after the
// one before it, is recognised in one pass with no memory of its own; any
// other image is checked byte by byte against a map of what is taken.
bool VerifyImage(std::span<const std::uint8_t> image);

// The two checks that VerifyImage combines, for tests that hold one against
// the other.
bool IsInWriterOrder(std::span<const std::uint8_t> image);
bool VerifyImageByteByByte(std::span<const std::uint8_t> image);

}  // namespace cvcdb

#endif  // CVCDB_STORE_IMAGE_VERIFIER_H
