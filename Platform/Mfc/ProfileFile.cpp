/*
 * Moves one application's profile key between the live registry store and the Profiles.registry
 * file in the file-system root. Loading copies only the requested key's subtree out of the file.
 * Saving builds a new store from nothing: it copies every key two levels below the current user's
 * Software from the old file except the one being saved, then adds the live registry's copy of
 * that one, and writes the result over the file.
 */
#include "Platform/Mfc/ProfileFile.h"

#include "Platform/Base/WideString.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Files/Paths.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace Platform::Mfc {
namespace {

using Platform::Registry::CopyKey;
using Platform::Registry::KeyRef;
using Platform::Registry::RegistryStore;
using Platform::Registry::Result;

std::filesystem::path ProfilesFile() {
  return std::filesystem::path(Platform::Win32::FileSystemRoot()) / "Profiles.registry";
}

// The profile key is relative to HKEY_CURRENT_USER; the store addresses keys by their full path.
std::u16string AbsolutePath(const std::u16string& profileKey) {
  return std::u16string(Platform::Registry::CurrentUserPath) + u"\\" + profileKey;
}

// Key names compare as the registry folds them.
bool SameKeyName(const std::u16string& left, const std::u16string& right) {
  // With four iterators, std::equal returns false for names of different lengths, so a prefix
  // never matches.
  return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                    [](WCHAR a, WCHAR b) { return Platform::ToUpperWide(a) == Platform::ToUpperWide(b); });
}

}  // namespace

std::u16string ProfileKeyPath(const std::u16string& registryKey, const std::u16string& profileName) {
  return u"Software\\" + registryKey + u"\\" + profileName;
}

void LoadProfile(const std::u16string& profileKey) {
  RegistryStore file;
  if (!file.Load(ProfilesFile())) return;
  CopyKey(file, RegistryStore::Instance(), AbsolutePath(profileKey));
}

bool SaveProfile(const std::u16string& profileKey) {
  // The file's keys beyond the profiles are dropped with its old copy of this one.
  RegistryStore loaded;
  // Its result is not checked; saving goes on with whatever the loaded store holds.
  loaded.Load(ProfilesFile());
  RegistryStore file;
  std::vector<std::u16string> registryKeys;
  KeyRef software;
  const std::u16string softwarePath = std::u16string(Platform::Registry::CurrentUserPath) + u"\\Software";
  if (loaded.Open(nullptr, softwarePath, &software) == Result::Success) loaded.SubKeyNames(software, &registryKeys);
  const std::u16string ours = AbsolutePath(profileKey);
  for (const std::u16string& registryKey : registryKeys) {
    KeyRef keyOfVendor;
    std::vector<std::u16string> profiles;
    const std::u16string vendorPath = softwarePath + u"\\" + registryKey;
    if (loaded.Open(nullptr, vendorPath, &keyOfVendor) != Result::Success) continue;
    loaded.SubKeyNames(keyOfVendor, &profiles);
    for (const std::u16string& profile : profiles) {
      const std::u16string path = vendorPath + u"\\" + profile;
      // Whole paths are compared without case, so the file's old copy of this profile is dropped
      // whatever its spelling.
      if (!SameKeyName(path, ours)) CopyKey(loaded, file, path);
    }
  }
  // The live copy is added last, so it is the only version of this profile in the new file.
  CopyKey(RegistryStore::Instance(), file, ours);
  return file.Save(ProfilesFile());
}

}  // namespace Platform::Mfc
