// HKEY_LOCAL_MACHINE outlives the process, as on Windows: a registry file in the Windows root
// (<root>/Machine.registry) holds the machine's keys. The process's registry reads it once, at the
// first registry call of the process (unless the store was reset before: a fresh machine); it is
// written only when a program commits it, as installers do after writing the keys other programs
// read. Writes without a commit stay in the process, so tests writing HKLM keep their isolation.
// The root is the simulated machine's disk, whose Program Files hold the code that gets loaded, so
// reading the machine's keys from it adds no trust. Only the machine's keys are read from the file
// and written to it.
#pragma once

#include "Platform/Registry/RegistryStore.h"

#include <filesystem>

namespace Platform::Win32 {

// <root>/Machine.registry of the current root.
std::filesystem::path MachineHiveFile();

// Copies the machine's keys of the hive file into `store`; false, and `store` unchanged, when the
// file is missing or damaged.
bool LoadMachineHive(Platform::Registry::RegistryStore& store);

// Writes the machine's keys of the process's registry as the hive file, for the programs started
// after; like any registry call it reads the hive first. False when the file cannot be written.
bool CommitMachineHive();

// Reads the hive into the process's registry the first time any caller asks; the registry calls
// ask before each use.
void ReadMachineHiveOnce();

}  // namespace Platform::Win32
