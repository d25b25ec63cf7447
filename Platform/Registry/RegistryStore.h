// The registry of the stand-in machine: one in-memory tree of keys shared by the kernel's calls
// (Platform/Kernel/Registry.h) and the user-mode calls (Platform/Win32/Files/Registry.h), so a value the
// driver writes is the value a program reads. Key and value names compare by their upper-case
// forms (Platform::ToUpperWide, as the registry folds names) and keep the case they were created
// with. Values are typed raw bytes. Keys are addressed by absolute paths
// ("\Registry\Machine\...", "\Registry\User\...") or relative to a key already found. The store
// knows no registry views: the 32-bit view of HKLM\Software is the subtree
// Software\Wow6432Node, and the user-mode side maps a caller's view onto it.
//
// Covers creating and opening keys, setting, reading, listing and deleting values, a readable dump
// of a subtree, persistence to a text file and a reset for tests. Leaves out key deletion, links,
// security, volatile keys, notifications and last-write times.
#pragma once

#include "Platform/Base/Types.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Registry {

// A key of the tree. Shared with the open handles: a key stays readable by its holders after
// Reset or Load has replaced the tree, and then answers KeyDeleted.
class Key;
using KeyRef = std::shared_ptr<Key>;

enum class Result {
  Success,
  NotFound,     // a key or value of the path does not exist
  InvalidName,  // empty path component, a component over 255 units, a relative path given as absolute
  KeyDeleted,   // the key was dropped by Reset or Load
};

enum class CreateMode {
  LastComponent,  // every key but the last must exist (the kernel's rule)
  WholePath,      // missing keys along the path are created (the user-mode rule)
};

struct Value {
  std::u16string name;
  ULONG type = 0;
  std::vector<BYTE> data;
};

inline constexpr std::u16string_view MachinePath = u"\\Registry\\Machine";
inline constexpr std::u16string_view UsersPath = u"\\Registry\\User";
// The hive of the one user of the stand-in machine (HKEY_CURRENT_USER).
inline constexpr std::u16string_view CurrentUserPath = u"\\Registry\\User\\S-1-5-21-1000-1000-1000-1001";

class RegistryStore {
 public:
  // The machine's registry, shared by every caller in the process.
  static RegistryStore& Instance();

  // A store holding the keys every machine has (Software, Wow6432Node, the control set's Control
  // and Services keys, the current user's Software key).
  RegistryStore();
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  // `base` null: `path` is absolute ("\Registry\..."). Otherwise `path` is relative to `base`;
  // an empty relative path names `base` itself.
  Result Open(const KeyRef& base, std::u16string_view path, KeyRef* key) const;
  // Opens or creates; `created` (may be null) tells whether the last key of the path was new.
  Result Create(const KeyRef& base, std::u16string_view path, CreateMode mode, KeyRef* key, bool* created);

  // Setting an existing value replaces its type and data and keeps its name and place.
  Result SetValue(const KeyRef& key, std::u16string_view name, ULONG type, std::span<const BYTE> data);
  Result QueryValue(const KeyRef& key, std::u16string_view name, Value* value) const;
  Result DeleteValue(const KeyRef& key, std::u16string_view name);
  // Sub-key names in enumeration order: ordered by their upper-case form.
  Result SubKeyNames(const KeyRef& key, std::vector<std::u16string>* names) const;
  // Values in enumeration order: the order in which they were first set.
  Result Values(const KeyRef& key, std::vector<Value>* values) const;
  // The absolute path of `key`, every component in its stored case.
  Result PathOf(const KeyRef& key, std::u16string* path) const;

  // The subtree at the absolute `path`, one line per key and value in enumeration order: the path
  // itself, then sub-keys indented two spaces per level, each followed by its values and then its
  // sub-keys. A value line reads `"Name" REG_SZ "text"`. Empty when the key does not exist.
  std::string Dump(std::u16string_view path) const;

  // Back to the keys every machine has; keys held open by handles answer KeyDeleted from then on.
  void Reset();
  // Whether Reset was called: a reset store is a fresh machine, into which the machine hive
  // (Platform/Win32/Files/MachineHive.h) is no longer read.
  bool WasReset() const;
  // Writes the whole tree to `file` (through a temporary file, so a crash leaves the old one).
  bool Save(const std::filesystem::path& file) const;
  // Replaces the tree with the keys every machine has plus those of `file`. A missing or damaged
  // file answers false and leaves the store unchanged.
  bool Load(const std::filesystem::path& file);

 private:
  void ReplaceRoot(KeyRef root);

  mutable std::mutex mutex_;
  KeyRef root_;
  bool wasReset_ = false;
};

// Copies the key at the absolute `path`, with its values and everything below it, from one store
// into another, creating what is missing there; nothing when `from` lacks the key.
void CopyKey(const RegistryStore& from, RegistryStore& to, const std::u16string& path);

}  // namespace Platform::Registry
