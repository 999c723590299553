// The database image: its exact bytes, and the orders of a save and a load.
#include <gtest/gtest.h>

#include "test_support.h"

namespace cvcdb {
namespace {

using test::BuildTree;
using test::Describe;
using test::ImageBytes;

class ImageTest : public test::DeviceTest {
 protected:
  std::vector<std::uint8_t> SavedBytes(const std::string& tree) {
    Config* configs = BuildTree(tree);
    EXPECT_EQ(Save(file_, configs), 1);
    FreeDatabase(configs);
    return test::ReadBytes(file_);
  }

  // Saves the tree, loads the file back and describes what came back.
  std::string RoundTrip(const std::string& tree) {
    SavedBytes(tree);
    Config* loaded = Load(file_);
    const std::string text = Describe(loaded);
    FreeDatabase(loaded);
    return text;
  }

  std::filesystem::path file_ = root_ / "db.cvc";

  void SetUp() override {
    DeviceTest::SetUp();
    file_ = root_ / "db.cvc";
  }
};

TEST_F(ImageTest, WorkedExampleIsExactly72Bytes) {
  const auto expected = test::WorkedExampleImage();
  ASSERT_EQ(expected.size(), 72u);
  EXPECT_EQ(SavedBytes("10{(16 [ab] [])}"), expected);
  EXPECT_EQ(RoundTrip("10{(16 [ab] [])}"), "10{(0x10 [ab] [])}");
}

TEST_F(ImageTest, NamelessRecordsExampleIs56Bytes) {
  const auto expected = ImageBytes().U32(0).U32(12).U32(0).Text("0123456789").Zeros(22).bytes;
  ASSERT_EQ(expected.size(), 56u);
  EXPECT_EQ(SavedBytes("0123456789{}"), expected);
}

TEST_F(ImageTest, HoldsTheStringsThatTheCountsReachAndKeepsTheCounts) {
  // count 3 over 2 strings: two nodes, count 3; count 1 over 2: one node;
  // secondCount 0 over strings: no list in the image.
  const auto bytes = SavedBytes("v{(1 [a,b]#3 [c]#0)}");
  ImageBytes expected;
  expected.U32(20).U32(12).U32(0).Text("v").Zeros(4);          // Config, name
  expected.U32(1).U32(0).U32(3).U32(0).U32(48).U32(0).U32(0);  // AppRecord
  expected.U32(56).U32(64).Text("a").Zeros(4);                 // StringNode, text
  expected.U32(72).U32(0).Text("b").Zeros(4);                  // StringNode, text
  EXPECT_EQ(bytes, expected.bytes);
  EXPECT_EQ(RoundTrip("v{(1 [a,b]#3 [c]#0)}"), "v{(0x1 [a,b]#3 [])}");
  EXPECT_EQ(RoundTrip("v{(1 [a,b]#1 [])}"), "v{(0x1 [a] [])}");
  EXPECT_EQ(RoundTrip("v{(1 [a]#-2 [b]#-1)}"), "v{(0x1 []#-2 []#-1)}");
  // The image is sized from the strings it holds, not from the counts.
  EXPECT_EQ(RoundTrip("v{(1 [a,b]#2147483647 [c]#2147483647)}"),
            "v{(0x1 [a,b]#2147483647 [c]#2147483647)}");
  EXPECT_EQ(std::filesystem::file_size(file_), 20u + 28 + 3 * 16);
}

TEST_F(ImageTest, ConfigWithoutRecordsIsFollowedDirectlyByTheNext) {
  const auto bytes = SavedBytes("a{}; b{(2 [] [])}");
  ImageBytes expected;
  expected.U32(0).U32(12).U32(20).Text("a").Zeros(4);         // Config a, name
  expected.U32(40).U32(32).U32(0).Text("b").Zeros(4);         // Config b, name
  expected.U32(2).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);  // AppRecord
  EXPECT_EQ(bytes, expected.bytes);
}

TEST_F(ImageTest, EachSaveAndLoadReversesTheConfigsOnly) {
  const std::string tree = "A{(1 [x,y] [z]) (2 [] [])}; B{(3 [] [])}; C{}";
  const std::string once = RoundTrip(tree);
  EXPECT_EQ(once, "C{}; B{(0x3 [] [])}; A{(0x1 [x,y] [z]) (0x2 [] [])}");
  EXPECT_EQ(RoundTrip(once), "A{(0x1 [x,y] [z]) (0x2 [] [])}; B{(0x3 [] [])}; C{}");
}

TEST_F(ImageTest, MissingNamesAndTextsAreWrittenAsEmptyStrings) {
  EXPECT_EQ(RoundTrip("~{(1 [~,b] [])}"), "{(0x1 [,b] [])}");
}

TEST_F(ImageTest, StringsKeepEveryCodeUnit) {
  Config* configs = BuildTree("n{(1 [xy] [])}");
  configs->records->firstList->text[0] = 0xD800;  // a lone surrogate
  configs->records->firstList->text[1] = 0xFFFF;
  ASSERT_EQ(Save(file_, configs), 1);
  FreeDatabase(configs);
  Config* loaded = Load(file_);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->records->firstList->text[0], 0xD800);
  EXPECT_EQ(loaded->records->firstList->text[1], 0xFFFF);
  EXPECT_EQ(loaded->records->firstList->text[2], 0);
  FreeDatabase(loaded);
}

TEST_F(ImageTest, ReaderFollowsOffsetsAnywhereAndStopsAtTheCounts) {
  // Blocks out of the writer's order, at odd offsets, with gaps; a count of
  // 2 over three stored strings loads two.
  ImageBytes image;
  image.U32(0).U32(13).U32(0).Zeros(1).Text("9");  // Config at 0, name at 13
  const std::uint32_t record = 25;
  image.PutU32At(0, record);
  image.PutU32At(record, 0x80000001).PutU32At(record + 4, 5).PutU32At(record + 8, 2);
  image.PutU32At(record + 12, 0).PutU32At(record + 16, 101).PutU32At(record + 20, 0);
  image.PutU32At(record + 24, 0);
  image.Zeros(101 - image.Size());
  image.U32(131).U32(111).Zeros(2);                       // node at 101
  image.U32(141).U32(121).Zeros(2);                       // node at 111
  image.U32(151).U32(0).Zeros(2);                         // node at 121
  image.Text("p").Zeros(6).Text("q").Zeros(6).Text("r");  // texts at 131, 141, 151
  test::WriteBytes(file_, image.bytes);
  Config* loaded = Load(file_);
  EXPECT_EQ(Describe(loaded), "9{(0x80000001:0x5 [p,q] [])}");
  FreeDatabase(loaded);
}

}  // namespace
}  // namespace cvcdb
