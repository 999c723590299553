// What only the POSIX device services do: device paths below a folder,
// UTF-8 file names, and error boxes on stderr.
#include <gtest/gtest.h>

#include "platform/device_services.h"
#include "platform/posix/device_paths.h"
#include "platform/posix/utf8.h"
#include "test_support.h"

namespace cvcdb::platform {
namespace {

using test::W;

// The temporaries from W and ResolvePath live until the end of the full expression, so the text is
// copied into the std::string before they go.
std::string Resolved(const char* path) { return posix::ResolvePath(W(path).c_str()).c_str(); }

TEST(DeviceRoot, DevicePathsLieBelowTheRootAndHostPathsStand) {
  // The root ends in a slash and the device path begins with a separator, yet the joined path has
  // one slash between them.
  CvcdbSetDeviceRoot("/tmp/device/");
  EXPECT_EQ(Resolved("\\IPSM\\windows\\zrapps1.cvc"), "/tmp/device/IPSM/windows/zrapps1.cvc");
  // Only a path that begins with a backslash is a device path; this name keeps even its inner
  // backslash.
  EXPECT_EQ(Resolved("relative\\name"), "relative\\name");
  EXPECT_EQ(Resolved("/abs/file"), "/abs/file");
  CvcdbSetDeviceRoot("");
  EXPECT_EQ(Resolved("\\windows"), "/windows");
  CvcdbSetDeviceRoot(nullptr);
  EXPECT_EQ(Resolved("\\windows"), "/windows");
}

// U+DC80..U+DCFF alone name the raw bytes of a name that is not UTF-8;
// other lone surrogates cannot name any byte.
TEST(HostNames, ConvertPairsEscapedBytesAndReplaceOtherLoneSurrogates) {
  const WideChar text[] = {u'a',   0x00E9, 0x20AC, 0xD83D, 0xDE00, 0xD800, u'b',
                           0xDC00, 0xDCFF, 0xDC80, 0xDC7F, 0xDD00, 0};
  // The literal is split before "b" because a hex escape takes every hex digit after it, so
  // "\xBDb" would be one escape. The pair 0xD83D 0xDE00 gives the four bytes F0 9F 98 80, while
  // 0xD800 before 'b' gives EF BF BD.
  EXPECT_EQ(std::string(posix::ToHostName(text).c_str()),
            "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xFF\x80\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(std::string(posix::ToHostName(nullptr).c_str()), "");
}

class HostNameTest : public test::DeviceTest {};

TEST_F(HostNameTest, AFileNamedByEscapedBytesIsThatFile) {
  CVCDB_SKIP_ON_WASM("file names that are not UTF-8");
  const std::string name = root_.string() + "/new\xff.cvc";
  // Drops ".cvc" and widens the rest byte by byte; the last unit, from the byte 0xFF, is then
  // replaced by its escape 0xDCFF.
  test::WideString path(name.begin(), name.end() - 4);
  path.back() = 0xDCFF;
  path += W(".cvc");
  Config* configs = test::BuildTree("1{(1 [] [])}");
  ASSERT_EQ(SaveDatabase(path.c_str(), configs), 1);
  FreeDatabase(configs);
  EXPECT_TRUE(std::filesystem::exists(name));
  // This name would appear if the escape had been written as U+FFFD.
  EXPECT_FALSE(std::filesystem::exists(root_.string() + "/new\xEF\xBF\xBD.cvc"));
  Config* loaded = OpenDatabase(path.c_str());
  EXPECT_EQ(test::Describe(loaded), "1{(0x1 [] [])}");
  FreeDatabase(loaded);
}

class HostErrorBoxTest : public test::DeviceTest {};

TEST_F(HostErrorBoxTest, WithoutASinkPrintsOneLineOnStderr) {
  CVCDB_SKIP_ON_WASM("capturing stderr");
  CvcdbSetErrorBoxSink(nullptr, nullptr);
  ::testing::internal::CaptureStderr();
  ShowErrorBox(W("Run out of disk space!!").c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Run out of disk space!!\n");
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace cvcdb::platform
