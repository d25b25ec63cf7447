// Where the application profiles outlive the run: a registry file in the Windows root
// (<root>/Profiles.registry) that holds only the profile keys of applications,
// HKEY_CURRENT_USER\Software\<registry key>\<profile name>. The file is the user's: loading takes
// nothing from it but the one application's profile key, so it cannot plant other keys (class
// registrations, drivers) in the registry. UI thread only, like the application object.
#pragma once

#include <string>

namespace Platform::Mfc {

// The profile key's path below HKEY_CURRENT_USER.
std::u16string ProfileKeyPath(const std::u16string& registryKey, const std::u16string& profileName);
// Copies the profile key of the file (keys and values below it) into the registry; nothing when the
// file or the key is missing or the file is damaged.
void LoadProfile(const std::u16string& profileKey);
// Writes the registry's profile key into the file in place of the file's own, keeping the other
// profiles there. False when the file cannot be written.
bool SaveProfile(const std::u16string& profileKey);

}  // namespace Platform::Mfc
