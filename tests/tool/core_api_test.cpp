// The core's C interface (cvcdb_core.h), as the Python package calls it:
// a tree through one block both ways, the tool's JSON and sentences, and
// the merge that tells whether it changed anything.
#include "cvcdb_core.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cvcdb_host.h"

namespace {

// The sample covers what a round trip could lose: 55296 is 0xD800, a lone surrogate that has no
// plain text form, and the second record gives counts 3 and -1 without any lists, so a count can't
// be recomputed from its list.
constexpr char kJson[] = R"({"configs": [
  {"name": "5.2.1059.0", "records": [{"appId": "0x10", "first": ["5.2 ROM", "Mail"],
                                      "second": [{"utf16": [55296]}]}]},
  {"name": "6.0", "records": [{"appId": 32, "firstCount": 3, "secondCount": -1}]}]})";

// Takes over a block from the core and gives it back through CvcdbCoreFree at the end of the
// scope, on every way out.
struct Owned {
  explicit Owned(void* owned) : block(owned) {}
  ~Owned() { CvcdbCoreFree(block); }
  void* block;
};

// The caller owns the returned tree and must free it. A refused import shows up as a failed
// expectation with the core's message.
Config* Imported(const std::string& json) {
  Config* tree = nullptr;
  char* message = nullptr;
  EXPECT_EQ(CvcdbCoreImportJson(json.data(), json.size(), &tree, &message), 1) << message;
  CvcdbCoreFree(message);
  return tree;
}

// Flattens a tree to bytes that can be compared with ==. The returned vector is filled before
// `owned` is destroyed, so the copy is made while the block is still alive.
std::vector<std::uint8_t> Block(const Config* tree) {
  std::size_t size = 0;
  void* block = CvcdbCoreTreeBlock(tree, &size);
  const Owned owned(block);
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  return {bytes, bytes + size};
}

// Goes from tree to block to tree, then compares twice: by the block again, and by the image
// written from each tree, which doesn't depend on the block's own layout.
TEST(CoreApi, ATreeBuiltFromItsBlockIsTheTreeWithNameBlocksAsTheLibrarys) {
  Config* tree = Imported(kJson);
  const std::vector<std::uint8_t> block = Block(tree);
  Config* built = CvcdbCoreBuildTree(block.data(), block.size());
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(Block(built), block);
  std::size_t a = 0, b = 0;
  void* imageA = CvcdbImageOf(tree, &a);
  void* imageB = CvcdbImageOf(built, &b);
  ASSERT_TRUE(imageA != nullptr && imageB != nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(imageA), a), std::string(static_cast<char*>(imageB), b));
  // No firstCount stands in the JSON here, so 2 comes from the length of the list; the -1 below
  // was given and must survive although its list is empty.
  EXPECT_EQ(built->records->firstCount, 2);
  EXPECT_EQ(built->next->records->secondCount, -1);
  CvcdbFreeImage(imageA);
  CvcdbFreeImage(imageB);
  FreeDatabase(tree);
  FreeDatabase(built);
}

TEST(CoreApi, ABlockThatDoesNotHoldItsCountsIsRefused) {
  Config* tree = Imported(kJson);
  const std::vector<std::uint8_t> block = Block(tree);
  FreeDatabase(tree);
  // An empty block, one of 15 bytes that ends before the Config count at offset 16, and one that
  // lacks its last code unit.
  std::vector<std::vector<std::uint8_t>> bad = {
      {}, std::vector<std::uint8_t>(block.begin(), block.begin() + 15),
      std::vector<std::uint8_t>(block.begin(), block.end() - 2)};
  bad.push_back(block);
  bad.back().push_back(0);  // a byte past what the counts say
  bad.push_back(block);
  bad.back()[16] = 3;  // three Configs where the block holds two
  bad.push_back(block);
  // The last byte is the high half of the final little-endian code unit, so the terminator 0x0000
  // becomes 0x0100 while the block's size stays right.
  bad.back()[bad.back().size() - 1] = 1;  // the last text without its terminator
  for (const auto& refused : bad) {
    // Cleared on each round, or the EINVAL left by the previous block would satisfy the check
    // below.
    errno = 0;
    EXPECT_EQ(CvcdbCoreBuildTree(refused.data(), refused.size()), nullptr);
    EXPECT_EQ(errno, EINVAL);
  }
}

TEST(CoreApi, JsonIsReadAndWrittenInTheToolsWords) {
  Config* tree = nullptr;
  char* message = nullptr;
  const std::string twice = R"({"configs": [{"name": "a", "name": "b"}]})";
  EXPECT_EQ(CvcdbCoreImportJson(twice.data(), twice.size(), &tree, &message), 0);
  EXPECT_EQ(tree, nullptr);
  // Bytes count from 0 and columns from 1. The second "name" with its quotes takes bytes 27 to 32,
  // so the place told is its closing quote.
  EXPECT_STREQ(message, "line 1, column 33 (byte 32): the key \"name\" is given twice in one object");
  CvcdbCoreFree(message);
  Config* imported = Imported(kJson);
  // An export lists a loaded tree's Configs reversed: the import's order is the file's.
  Config* loaded = nullptr;
  std::size_t size = 0;
  void* image = CvcdbImageOf(imported, &size);
  loaded = CvcdbLoadImage(image, size);
  // The image goes before the loaded tree is exported, so the tree must not point into it.
  CvcdbFreeImage(image);
  std::size_t length = 0;
  char* text = CvcdbCoreExportJson(loaded, &length);
  ASSERT_NE(text, nullptr);
  // Equal only if the length leaves out the terminator and the text holds no zero byte of its own.
  EXPECT_EQ(std::strlen(text), length);
  EXPECT_EQ(std::string(text).find("{\n  \"configs\": [\n    {\n      \"name\": \"5.2.1059.0\""), 0u);
  // The lone surrogate must come out as a list of code units again.
  EXPECT_NE(std::string(text).find("\"utf16\""), std::string::npos);
  CvcdbCoreFree(text);
  FreeDatabase(imported);
  FreeDatabase(loaded);
}

TEST(CoreApi, AMergeTellsWhetherItChangedTheTarget) {
  Config* target = Imported(kJson);
  Config* same = Imported(kJson);
  Config* other = Imported(R"({"configs": [{"name": "7.0"}]})");
  // Starting at -1 tells a result that was never stored from a real 0 or 1.
  std::int32_t changed = -1, whole = -1;
  EXPECT_EQ(CvcdbCoreMerge(&target, same, &changed, &whole), 1);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(whole, 1);
  EXPECT_EQ(CvcdbCoreMerge(&target, other, &changed, &whole), 1);
  EXPECT_EQ(changed, 1);
  // Takes the pointer's address and sets it to null, unlike FreeDatabase, which gets only its
  // value.
  CvcdbCoreFreeTree(&target);
  EXPECT_EQ(target, nullptr);
  FreeDatabase(same);
  FreeDatabase(other);
}

TEST(CoreApi, RefusedLoadsAndSavesAreToldInTheToolsSentences) {
  // The process id keeps test runs that go on at the same time out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() /
                      ("cvcdb-core-api-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "dir.cvc");
  std::int32_t reason = -1;
  const std::string missing = (folder / "missing.cvc").string();
  char* text = CvcdbCoreWhyNotLoaded(missing.c_str(), "missing.cvc", &reason);
  EXPECT_STREQ(text, "missing.cvc: no such file");
  EXPECT_EQ(reason, ENOENT);
  CvcdbCoreFree(text);
  const std::string dir = (folder / "dir.cvc").string();
  // The first argument is the path looked at, the second only the name put in the sentence, where
  // the control character must appear escaped.
  text = CvcdbCoreWhyNotLoaded(dir.c_str(), "dir\x01.cvc", &reason);
  EXPECT_STREQ(text, "dir\\u0001.cvc: is a directory");
  EXPECT_EQ(reason, EISDIR);
  CvcdbCoreFree(text);
  const auto one = folder / "one.cvc";
  { std::FILE* f = std::fopen(one.c_str(), "w"); std::fclose(f); }
  // The link must exist before the next questions: it raises the file's link count to the 2 that
  // the EMLINK sentence reports.
  std::filesystem::create_hard_link(one, folder / "two.cvc");
  text = CvcdbCoreWhyNotLoaded(one.c_str(), "one.cvc", &reason);
  EXPECT_EQ(text, nullptr);  // a regular file: its content is at fault
  std::size_t at = 0;
  text = CvcdbCoreWhyNotSaved(one.c_str(), "one.cvc", EMLINK, 0, &at);
  EXPECT_STREQ(text, "one.cvc: could not be written: it has 2 hard links, whose other names "
                     "would keep the old content");
  // `at` is the offset at which the bare reason starts, so a caller can drop the name and the
  // opening words.
  EXPECT_STREQ(text + at, "it has 2 hard links, whose other names would keep the old content");
  CvcdbCoreFree(text);
  // With 1 in place of 0 as the fourth argument, the sentence says that the new content is already
  // in the file.
  text = CvcdbCoreWhyNotSaved(one.c_str(), "one.cvc", EIO, 1, &at);
  EXPECT_EQ(std::string(text).rfind("one.cvc: written, but not for sure: the file holds the new "
                                    "content",
                                    0),
            0u);
  CvcdbCoreFree(text);
  // One 12-byte Config whose name link, 200, points far past the end of the image.
  const std::uint8_t image[12] = {0, 0, 0, 0, 200, 0, 0, 0, 0, 0, 0, 0};
  text = CvcdbCoreWhyImageNotLoaded(image, sizeof image, "image");
  EXPECT_EQ(std::string(text).rfind("image: malformed: ", 0), 0u) << text;
  CvcdbCoreFree(text);
  std::filesystem::remove_all(folder);
}

// The block of a fleet pass, read as its header comment lays it out.
struct FleetBlock {
  std::vector<std::int64_t> numbers;  // 7 a file
  std::vector<std::u16string> texts;  // 6 a file
};

// `names` holds paths that each end in a zero byte. The block is a 64-bit file count, 56 bytes of
// numbers a file, then the texts in UTF-16.
FleetBlock PassOf(const std::string& names, const Config* update) {
  std::size_t length = 0;
  const std::int32_t major = 5;
  void* block = CvcdbCoreFleetPass(names.data(), names.size(), 0x10, &major, update, &length);
  const Owned owned(block);
  EXPECT_NE(block, nullptr);
  const auto* bytes = static_cast<const std::uint8_t*>(block);
  std::uint64_t files = 0;
  std::memcpy(&files, bytes, sizeof files);
  FleetBlock out;
  out.numbers.resize(7 * files);
  std::memcpy(out.numbers.data(), bytes + 8, out.numbers.size() * 8);
  // What remains after the numbers is all text: with 3 files it starts at byte 8 + 168 = 176, two
  // bytes a unit.
  std::u16string units(static_cast<std::size_t>((length - 8 - 56 * files) / 2), u'\0');
  std::memcpy(units.data(), bytes + 8 + 56 * files, units.size() * 2);
  // Each text runs to its zero unit. An empty one still adds an entry, which keeps file i's texts
  // at 6 * i.
  for (std::size_t at = 0; at < units.size();) {
    const std::size_t end = units.find(u'\0', at);
    out.texts.push_back(units.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(out.texts.size(), 6 * files);
  return out;
}

TEST(CoreApi, AFleetPassAnswersEachFileAndWritesNone) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("cvcdb-core-fleet-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  Config* tree = Imported(kJson);
  std::size_t size = 0;
  void* image = CvcdbImageOf(tree, &size);
  ASSERT_NE(image, nullptr);
  const auto good = folder / "good.cvc";
  const auto cut = folder / "cut.cvc";
  // The second file gets the same image without its last 3 bytes.
  for (const auto& [path, bytes] : {std::pair{good, size}, std::pair{cut, size - 3}}) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(image, 1, bytes, f);
    std::fclose(f);
  }
  CvcdbFreeImage(image);
  Config* update = Imported(R"({"configs": [{"name": "7.0"}]})");
  // Appending '\0' as a character keeps it in the string, and names.size() carries the whole list
  // past those zeros.
  const std::string names = good.string() + '\0' + (folder / "none.cvc").string() + '\0' +
                            cut.string() + '\0';
  const FleetBlock pass = PassOf(names, update);
  // An assertion that stops the test, since indexes up to 20 are read below.
  ASSERT_EQ(pass.numbers.size(), 21u);
  // good.cvc: loaded; ROM info and latest of 0x10 (major 5); the update changes it.
  EXPECT_EQ(std::vector<std::int64_t>(pass.numbers.begin(), pass.numbers.begin() + 6),
            (std::vector<std::int64_t>{0, 0, -1, 1, 1, 1}));
  // Only the first Config can answer for 0x10, as the other record's appId 32 is 0x20.
  EXPECT_EQ(pass.texts[0], u"5.2 ROM");
  EXPECT_EQ(pass.texts[2], u"5.2.1059");
  // none.cvc: no such file, as CvcdbCoreWhyNotLoaded says it.
  EXPECT_EQ(pass.numbers[7], 1);
  EXPECT_EQ(pass.numbers[8], ENOENT);
  // File 1's texts start at 6, so this is its fifth; the sentence's ending is 14 units long.
  EXPECT_EQ(pass.texts[10].substr(pass.texts[10].size() - 14), u": no such file");
  // cut.cvc: malformed, with the fault's link and message.
  EXPECT_EQ(pass.numbers[14], 2);
  EXPECT_GE(pass.numbers[16], 0);
  // Comparing with 48 asks for both bits, 16 and 32; a bare test of the mask would pass with
  // either one.
  EXPECT_EQ(pass.numbers[20] & 48, 48);
  EXPECT_FALSE(pass.texts[17].empty());
  // No update asked: changed is -1; the same Configs again change nothing.
  EXPECT_EQ(PassOf(good.string() + '\0', nullptr).numbers[5], -1);
  // `tree` is what good.cvc was written from, so the update finds nothing to change.
  EXPECT_EQ(PassOf(good.string() + '\0', tree).numbers[5], 0);
  // The size is unchanged and the folder still holds just two entries: the pass neither created
  // none.cvc nor left another file behind.
  EXPECT_EQ(std::filesystem::file_size(good), size);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 2u);
  FreeDatabase(tree);
  FreeDatabase(update);
  std::filesystem::remove_all(folder);
}

}  // namespace
