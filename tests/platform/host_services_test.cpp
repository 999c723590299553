// What only the host's device services do: device paths below a folder,
// UTF-8 file names, and error boxes on stderr.
#include <gtest/gtest.h>

#include "platform/device_services.h"
#include "platform/host/device_root.h"
#include "platform/host/utf8.h"
#include "test_support.h"

namespace cvcdb::platform {
namespace {

using test::W;

// A leading backslash marks a device path: it goes below the root, its backslashes turn into
// slashes, and the root's own trailing slash is not doubled. The other two paths pass unchanged,
// backslash included. An empty or null root leaves a device path at /.
TEST(DeviceRoot, DevicePathsLieBelowTheRootAndHostPathsStand) {
  SetDeviceRoot("/tmp/device/");
  EXPECT_EQ(host::ResolvePath(W("\\IPSM\\windows\\zrapps1.cvc").c_str()),
            "/tmp/device/IPSM/windows/zrapps1.cvc");
  EXPECT_EQ(host::ResolvePath(W("relative\\name").c_str()), "relative\\name");
  EXPECT_EQ(host::ResolvePath(W("/abs/file").c_str()), "/abs/file");
  SetDeviceRoot("");
  EXPECT_EQ(host::ResolvePath(W("\\windows").c_str()), "/windows");
  SetDeviceRoot(nullptr);
  EXPECT_EQ(host::ResolvePath(W("\\windows").c_str()), "/windows");
}

TEST(Utf8, ConvertsPairsAndReplacesLoneSurrogates) {
  // 0xD83D and 0xDE00 join to 0x1F600, the bytes F0 9F 98 80. 0xD800 has no partner, so it becomes
  // EF BF BD and the b after it is kept.
  const WideChar text[] = {u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0xD800, u'b', 0xDC00, 0};
  // The literal is split because a b right after \xBD would be read as another hexadecimal digit.
  EXPECT_EQ(host::ToUtf8(text),
            "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(host::ToUtf8(nullptr), "");
}

class HostErrorBoxTest : public test::DeviceTest {};

TEST_F(HostErrorBoxTest, WithoutASinkPrintsOneLineOnStderr) {
  SetErrorBoxSink(nullptr, nullptr);
  ::testing::internal::CaptureStderr();
  ShowErrorBox(W("Run out of disk space!!").c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Run out of disk space!!\n");
  EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace cvcdb::platform
