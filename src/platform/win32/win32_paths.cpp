/*
 * Resolves a path to a std::wstring, with the device root, converted from UTF-8, in front when it
 * begins with a backslash; a null path gives an empty string.
 */
#include "platform/win32/win32_paths.h"

#include <windows.h>

#include "platform/hooks.h"

namespace cvcdb::platform::win32 {
namespace {

std::wstring FromUtf8(const std::string& text) {
  // MultiByteToWideChar rejects a length of 0, so empty text is settled here.
  if (text.empty()) return std::wstring();
  const int units =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
  return wide;
}

}  // namespace

std::wstring ResolvePath(const WideChar* path) {
  if (path == nullptr) return std::wstring();
  std::wstring resolved(path);
  if (path[0] == L'\\') resolved = FromUtf8(hooks::DeviceRoot()) + resolved;
  return resolved;
}

}  // namespace cvcdb::platform::win32
