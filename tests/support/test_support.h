// Helpers shared by the tests: trees written as compact text, a fixture over
// a temporary device root that captures error boxes and checks for leaks.
//
// The text form of a tree, used both to build trees and to compare them:
//   tree   := config { "; " config }          (the empty string is no list)
//   config := name "{" { record } "}"          (name "~" stands for none)
//   record := "(" id [":" features] " " list " " list ")"
//   list   := "[" [ item { "," item } ] "]" [ "#" count ]
// An item "~" is a node without a text. A count is given only where it
// differs from the length of its list. Identifiers and features are written
// in hex; when building, decimal is accepted too.
// Example: "5.2{(0x10 [ab,cd]#3 []) (0x20:0x1 [] [x])}; 6.0{}"
#ifndef CVCDB_TESTS_TEST_SUPPORT_H
#define CVCDB_TESTS_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cvcdb.h"
#include "cvcdb_testing.h"

// What WebAssembly under node cannot do, so that a test of it is skipped
// there with the reason: threads, child processes, special files and hard
// links, names that are not UTF-8 (node takes names as JavaScript strings),
// capturing stderr (node's console).
#if defined(__EMSCRIPTEN__)
#define CVCDB_SKIP_ON_WASM(why) GTEST_SKIP() << "not in WebAssembly under node: " << (why)
#else
#define CVCDB_SKIP_ON_WASM(why) static_cast<void>(why)
#endif

namespace cvcdb::test {

using WideString = std::basic_string<WideChar>;

WideString W(const std::string& ascii);
std::string Narrow(const WideChar* text);  // code units below 0x80 as they are, others as '?'

// Builds a tree from its text form, every block from the library's heap, so
// that the library can release it and the live-block count stays balanced.
Config* BuildTree(const std::string& text);
std::string Describe(const Config* configs);
std::string DescribeStrings(const StringNode* list);  // "[a,b]", no count

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Builds an image by hand: 32-bit little-endian words and UTF-16LE strings.
class ImageBytes {
 public:
  ImageBytes& U32(std::uint32_t value);
  ImageBytes& Text(const std::string& ascii);  // code units and terminator, no padding
  ImageBytes& Zeros(std::size_t count);
  ImageBytes& PutU32At(std::size_t offset, std::uint32_t value);
  std::size_t Size() const { return bytes.size(); }
  std::vector<std::uint8_t> bytes;
};

// The image of one Config named 10 holding one record of appId 16 with the
// one string ab (72 bytes):
//   0 Config {records 24, name 12, next 0}   12 name slot "10"
//  24 AppRecord {16, 0, 1, 0, first 52, second 0, next 0}
//  52 StringNode {text 60, next 0}           60 string slot "ab"
std::vector<std::uint8_t> WorkedExampleImage();

// A temporary device root with captured error boxes, fault injection reset and
// the library's live blocks checked at the end of every test.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The host path of a device path such as "\\IPSM\\windows\\zrapps1.cvc".
  std::filesystem::path HostPath(const std::string& devicePath) const;
  void MakeFolder(const std::string& devicePath) const;
  Config* Load(const std::filesystem::path& hostFile);
  std::int32_t Save(const std::filesystem::path& hostFile, Config* configs);
  std::int64_t LiveBlocks() const { return CvcdbCountLiveBlocks() - liveAtStart_; }

  std::filesystem::path root_;
  std::vector<std::string> messages_;  // "caption: text" of each error box

 private:
  static void Capture(const WideChar* caption, const WideChar* text, void* context);
  std::int64_t liveAtStart_ = 0;
};

inline const std::string kOutOfMemory = "Error: Out of memory!!";
inline const std::string kDiskFull = "Error: Run out of disk space!!";

}  // namespace cvcdb::test

#endif  // CVCDB_TESTS_TEST_SUPPORT_H
