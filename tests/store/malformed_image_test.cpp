// Images that break a limit of the format load as nothing: no tree, no
// message, no block left allocated. Each case mutates the 72-byte example
// image of test_support.h. (Strings that share bytes break no limit; they are
// in shared_strings_test.cpp.)
#include <gtest/gtest.h>

#include <span>

#include "store/image_reader.h"
#include "store/image_verifier.h"
#include "test_support.h"

namespace cvcdb {
namespace {

// The bytes are written straight into the vector, so offset + 4 must stay within the image's 72
// bytes.
struct Mutation {
  std::size_t offset;
  std::uint32_t value;
};

struct MalformedCase {
  const char* name;
  std::vector<Mutation> words;  // 32-bit words to overwrite
  std::size_t fillFrom = 0;     // bytes [fillFrom, end) set to 0x41 when nonzero
  std::size_t truncateTo = 0;   // the image cut to this size when nonzero
  bool empty = false;           // a file of no bytes at all
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MalformedCase; a failure then shows the case's name instead of the struct's raw bytes.
void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

// Words go in first, then the fill, then the cut, so a fill would overwrite any word at or beyond
// fillFrom. For the unterminated name, the word at 4 moves the name to 66 and the fill leaves
// bytes 66 to 71 nonzero, while the text at 60 keeps its terminator at 64.
std::vector<std::uint8_t> Apply(const MalformedCase& c) {
  if (c.empty) return {};
  auto bytes = test::WorkedExampleImage();
  for (const Mutation& m : c.words) {
    for (unsigned i = 0; i < 4; ++i)
      bytes[m.offset + i] = static_cast<std::uint8_t>(m.value >> (8 * i));
  }
  if (c.fillFrom != 0)
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(c.fillFrom), bytes.end(), 0x41);
  if (c.truncateTo != 0) bytes.resize(c.truncateTo);
  return bytes;
}

// The example holds its Config at 0, the name at 12, the AppRecord at 24, the StringNode at 52 and
// the text at 60; word 40 is thus firstList. Some rows miss narrowly: an AppRecord at 50 would end
// at 78. The rows near 2^32 catch sums made in 32 bits, where 0xFFFFFFFC + 28 wraps to 24 and
// seems to lie inside.
const MalformedCase kCases[] = {
    {"empty file", {}, 0, 0, true},
    {"shorter than a Config block", {}, 0, 11},
    {"Config name offset 0", {{4, 0}}},
    {"Config name outside the image", {{4, 72}}},
    {"Config name not terminated", {{4, 66}}, 66},
    {"records outside the image", {{0, 72}}},
    {"AppRecord block partly outside", {{0, 50}}},
    {"records offset near 2^32", {{0, 0xFFFFFFFC}}},
    {"next Config partly outside", {{8, 64}}},
    {"next Config is the AppRecord block", {{8, 24}}},
    {"AppRecord next comes back to itself", {{48, 24}}},
    {"both lists name one StringNode", {{44, 52}}},
    {"StringNode next comes back to itself", {{56, 52}}},
    {"StringNode text offset 0", {{52, 0}}},
    {"StringNode text outside the image", {{52, 100}}},
    {"text not terminated", {}, 64},
    {"StringNode inside the AppRecord reads a text offset of 0", {{40, 45}}},
    {"list offset near 2^32", {{40, 0xFFFFFFFF}}},
    {"image cut inside the string slot", {}, 0, 61},
};

class MalformedImageTest : public test::DeviceTest,
                           public ::testing::WithParamInterface<MalformedCase> {};

// Without this baseline, the refusals below could come from the example image itself instead of
// from the mutations.
TEST_F(MalformedImageTest, ExampleItselfLoads) {
  const auto file = root_ / "db.cvc";
  test::WriteBytes(file, test::WorkedExampleImage());
  EXPECT_TRUE(IsInWriterOrder(std::span<const std::uint8_t>(test::WorkedExampleImage())));
  Config* loaded = Load(file);
  EXPECT_EQ(test::Describe(loaded), "10{(0x10 [ab] [])}");
  FreeDatabase(loaded);
}

TEST_P(MalformedImageTest, LoadsAsNothingWithoutAMessage) {
  const auto bytes = Apply(GetParam());
  const std::span<const std::uint8_t> image(bytes);
  // Each check is asked on its own, since a null result from Load would not tell which of them
  // refused the image.
  EXPECT_FALSE(VerifyImageInGeneral(image));
  EXPECT_FALSE(IsInWriterOrder(image)) << "the one-pass check accepted it";
  const auto file = root_ / "db.cvc";
  test::WriteBytes(file, bytes);
  EXPECT_EQ(Load(file), nullptr);
  EXPECT_TRUE(messages_.empty());
}

INSTANTIATE_TEST_SUITE_P(Limits, MalformedImageTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) {
                           std::string name;
                           // Test names take only letters, digits and underscores, and must stay
                           // distinct after the replacement: "2^32" becomes "2_32". The cast keeps
                           // isalnum defined for negative chars.
                           for (const char* p = param.param.name; *p; ++p) {
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST_F(MalformedImageTest, FolderOrMissingFileLoadsAsNothing) {
  EXPECT_EQ(Load(root_), nullptr);
  EXPECT_EQ(Load(root_ / "missing.cvc"), nullptr);
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace cvcdb
