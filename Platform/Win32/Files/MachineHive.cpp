/*
 * Moves the machine's keys between the process's registry store and a hive file in the file-system
 * root, always through a scratch RegistryStore, so only the subtree under MachinePath crosses
 * either way. ReadMachineHiveOnce guards the load with a once flag, and CommitMachineHive calls it
 * before saving.
 */
#include "Platform/Win32/Files/MachineHive.h"

#include "Platform/Win32/Files/Paths.h"

#include <mutex>
#include <string>

namespace Platform::Win32 {

using Platform::Registry::RegistryStore;

std::filesystem::path MachineHiveFile() { return std::filesystem::path(FileSystemRoot()) / "Machine.registry"; }

bool LoadMachineHive(RegistryStore& store) {
  RegistryStore file;
  // Loading into a scratch store first is what leaves `store` untouched when the file is missing
  // or damaged.
  if (!file.Load(MachineHiveFile())) return false;
  Platform::Registry::CopyKey(file, store, std::u16string(Platform::Registry::MachinePath));
  return true;
}

bool CommitMachineHive() {
  // A commit before any other registry call would otherwise write the hive without what it held.
  ReadMachineHiveOnce();
  RegistryStore file;
  Platform::Registry::CopyKey(RegistryStore::Instance(), file, std::u16string(Platform::Registry::MachinePath));
  return file.Save(MachineHiveFile());
}

void ReadMachineHiveOnce() {
  static std::once_flag read;
  std::call_once(read, [] {
    RegistryStore& store = RegistryStore::Instance();
    // A store that was reset stands for a fresh machine, so the hive file is not read into it.
    if (!store.WasReset()) LoadMachineHive(store);
  });
}

}  // namespace Platform::Win32
