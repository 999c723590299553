// The record kinds keep the field order and widths that callers on the
// device read directly: on a 32-bit target 12, 28 and 8 bytes.
#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>

#include "cvcdb.h"

namespace {

TEST(Layout, FieldOrderAndWidths) {
  constexpr std::size_t p = sizeof(void*);
  EXPECT_EQ(sizeof(WideChar), 2u);
  EXPECT_EQ(offsetof(Config, records), 0u);
  EXPECT_EQ(offsetof(Config, name), p);
  EXPECT_EQ(offsetof(Config, next), 2 * p);
  EXPECT_EQ(offsetof(AppRecord, appId), 0u);
  EXPECT_EQ(offsetof(AppRecord, features), 4u);
  EXPECT_EQ(offsetof(AppRecord, firstCount), 8u);
  EXPECT_EQ(offsetof(AppRecord, secondCount), 12u);
  EXPECT_EQ(offsetof(AppRecord, firstList), 16u);
  EXPECT_EQ(offsetof(AppRecord, secondList), 16u + p);
  EXPECT_EQ(offsetof(AppRecord, next), 16u + 2 * p);
  EXPECT_EQ(offsetof(StringNode, text), 0u);
  EXPECT_EQ(offsetof(StringNode, next), p);
  if (p == 4) {
    EXPECT_EQ(sizeof(Config), 12u);
    EXPECT_EQ(sizeof(AppRecord), 28u);
    EXPECT_EQ(sizeof(StringNode), 8u);
  }
  std::cout << "layout: pointers " << p << ", Config " << sizeof(Config) << ", AppRecord "
            << sizeof(AppRecord) << ", StringNode " << sizeof(StringNode) << " bytes\n";
}

}  // namespace
