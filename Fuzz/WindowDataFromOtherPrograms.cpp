// What other programs hand to the OS window: the uri-list of an X11 drop, the command line of
// WM_COPYDATA and the DROPFILES block of an OLE drop. The first byte picks which; nothing is read
// outside the input, every decoded path is absolute and holds no zero byte, a command line is
// accepted only when the block ends in 0, and each dropped path reads back at the length it gives.
#include "Device/QvFramework/Window/CopyDataCommandLine.h"
#include "Fuzz/FuzzCheck.h"
#include "Platform/Com/DragDrop.h"
#include "Platform/Win32/Windows/UriList.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t length = size - 1;
  // A copy of exactly the block's size, so that reading past it is caught.
  const auto block = std::make_unique<char[]>(length);
  std::copy_n(reinterpret_cast<const char*>(data + 1), length, block.get());
  if (data[0] % 3 == 2) {
    HGLOBAL drop = GlobalAlloc(GMEM_MOVEABLE, length);
    if (length != 0) std::copy_n(block.get(), length, static_cast<char*>(GlobalLock(drop)));
    GlobalUnlock(drop);
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      const UINT pathLength = DragQueryFileW(drop, i, nullptr, 0);
      std::u16string path(pathLength + 1, u'?');
      FUZZ_CHECK(DragQueryFileW(drop, i, path.data(), pathLength + 1) == pathLength, "path %u reads back shorter", i);
      FUZZ_CHECK(path[pathLength] == 0, "path %u of %u characters is not terminated", i, pathLength);
    }
    GlobalFree(drop);
    return 0;
  }
  if (data[0] % 3 == 0) {
    for (const std::string& path : Platform::Win32::DecodeFileUriList(std::string_view(block.get(), length))) {
      FUZZ_CHECK(!path.empty() && path.front() == '/', "path \"%s\" is not absolute", path.c_str());
      FUZZ_CHECK(path.find('\0') == std::string::npos, "a path of %zu bytes holds a zero byte", path.size());
    }
    return 0;
  }
  const auto text = Qv::CommandLineFromCopyData(Qv::CommandLineCopyDataId, static_cast<DWORD>(length), block.get());
  const bool endsInZero = length != 0 && block[length - 1] == '\0';
  FUZZ_CHECK(text.has_value() == endsInZero, "a block of %zu bytes %s", length,
             endsInZero ? "ending in 0 was refused" : "without a final 0 was accepted");
  return 0;
}
