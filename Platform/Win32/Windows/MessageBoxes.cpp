#include "Platform/Win32/Windows/MessageBoxes.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Process/DebugOutput.h"

#include <mutex>
#include <utility>

namespace {

std::mutex boxesLock;
std::vector<Platform::Win32::MessageBoxRecord> boxes;

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  Platform::Win32::MessageBoxRecord box{owner, text != nullptr ? text : u"", caption != nullptr ? caption : u"Error",
                                        type};
  const std::string line = Platform::ToUtf8(box.caption) + ": " + Platform::ToUtf8(box.text) + "\n";
  {
    std::lock_guard guard(boxesLock);
    boxes.push_back(std::move(box));
  }
  OutputDebugStringA(line.c_str());
  return IDOK;
}

namespace Platform::Win32 {

std::vector<MessageBoxRecord> TakeMessageBoxes() {
  std::lock_guard guard(boxesLock);
  return std::exchange(boxes, {});
}

}  // namespace Platform::Win32
