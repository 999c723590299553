// JSON or an image, told by the bytes and not by the file's name.
#include "content_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cvcdb::tool {
namespace {

TEST(ContentKind, TheToolsJsonIsToldFromAnImageByItsBytes) {
  struct Case {
    std::string bytes;
    bool json;
  };
  const std::vector<Case> cases = {
      {"{\"configs\": []}", true},
      {"\n  {\n  \"configs\"", true},
      {"{}", true},
      {"", false},
      {"   ", false},
      {std::string("\x38\0\0\0\x0c\0\0\0", 8), false},  // the writer's image: records at 56
      {std::string("\x20\0\0\0", 4), false},            // records at 32: a space, then NUL
      {std::string("\x20\x7b\0\0", 4), false},          // a space and '{', then no quote
      {"[1, 2]", false},
      {"{configs", false},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(LooksLikeJson(bytes), c.json) << c.bytes;
  }
}

}  // namespace
}  // namespace cvcdb::tool
