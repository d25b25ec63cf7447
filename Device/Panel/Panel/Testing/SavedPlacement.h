// What the Panel program leaves in its Windows root for the next start: the main window's "WP"
// value in the profile file, read as the next start reads it.
#pragma once

#include "Platform/Registry/RegistryStore.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace PanelTesting {

// The bytes of "WP" in the profile file of the Windows root; none without the file or the value.
inline std::optional<std::vector<BYTE>> SavedPlacement(const std::filesystem::path& windowsRoot) {
  using Platform::Registry::Result;
  Platform::Registry::RegistryStore file;
  if (!file.Load(windowsRoot / "Profiles.registry")) return std::nullopt;
  Platform::Registry::KeyRef key;
  const std::u16string section = std::u16string(Platform::Registry::CurrentUserPath) +
                                 u"\\Software\\Veloxa\\Panel\\{56741447-a527-415f-bdb6-8538c7e05d71}_ControlPanel";
  if (file.Open(nullptr, section, &key) != Result::Success) return std::nullopt;
  Platform::Registry::Value value;
  if (file.QueryValue(key, u"WP", &value) != Result::Success) return std::nullopt;
  return value.data;
}

}  // namespace PanelTesting
