// Windows paths: whatever path a program names, ToHostPath maps it inside the root folder, and the
// normal form of a path names the same host file.
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/ScratchFolder.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Paths.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

std::filesystem::path root;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  root = Fuzz::MakeScratchFolder("paths");
  Platform::Win32::SetFileSystemRoot(root.string());
  return 0;
}

// The input is the path in UTF-16, two bytes a unit, low byte first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string path(size / 2, u'\0');
  for (size_t i = 0; i < path.size(); ++i) path[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  std::string host;
  if (!Platform::Win32::ToHostPath(path, host)) return 0;
  const std::string printable = Platform::ToUtf8(path);
  FUZZ_CHECK(host.rfind(root.string() + "/", 0) == 0, "\"%s\" maps to %s, not below the root", printable.c_str(),
             host.c_str());
  for (const auto& component : std::filesystem::path(host.substr(root.string().size()))) {
    FUZZ_CHECK(component != "." && component != "..", "\"%s\" maps to %s, which steps through \"%s\"",
               printable.c_str(), host.c_str(), component.c_str());
  }
  std::u16string normal;
  FUZZ_CHECK(Platform::Win32::NormalizeWindowsPath(path, normal), "\"%s\" maps but has no normal form",
             printable.c_str());
  std::string again;
  FUZZ_CHECK(Platform::Win32::ToHostPath(normal, again) && again == host, "\"%s\" maps to %s, its normal form \"%s\" to %s",
             printable.c_str(), host.c_str(), Platform::ToUtf8(normal).c_str(), again.c_str());
  return 0;
}
