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

std::string Resolved(const char* path) { return posix::ResolvePath(W(path).c_str()).c_str(); }

TEST(DeviceRoot, DevicePathsLieBelowTheRootAndHostPathsStand) {
  CvcdbSetDeviceRoot("/tmp/device/");
  EXPECT_EQ(Resolved("\\IPSM\\windows\\zrapps1.cvc"), "/tmp/device/IPSM/windows/zrapps1.cvc");
  EXPECT_EQ(Resolved("relative\\name"), "relative\\name");
  EXPECT_EQ(Resolved("/abs/file"), "/abs/file");
  CvcdbSetDeviceRoot("");
  EXPECT_EQ(Resolved("\\windows"), "/windows");
  CvcdbSetDeviceRoot(nullptr);
  EXPECT_EQ(Resolved("\\windows"), "/windows");
}

TEST(Utf8, ConvertsPairsAndReplacesLoneSurrogates) {
  const WideChar text[] = {u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0xD800, u'b', 0xDC00, 0};
  EXPECT_EQ(std::string(posix::ToUtf8(text).c_str()),
            "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(std::string(posix::ToUtf8(nullptr).c_str()), "");
}

class HostErrorBoxTest : public test::DeviceTest {};

TEST_F(HostErrorBoxTest, WithoutASinkPrintsOneLineOnStderr) {
  CvcdbSetErrorBoxSink(nullptr, nullptr);
  ::testing::internal::CaptureStderr();
  ShowErrorBox(W("Run out of disk space!!").c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Run out of disk space!!\n");
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace cvcdb::platform
