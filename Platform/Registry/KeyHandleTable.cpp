/*
 * Maps handle values to open keys under one mutex: Add stores a key under the next value, Find
 * returns a copy of it, and Remove drops it.
 */
#include "Platform/Registry/KeyHandleTable.h"

#include "Platform/Registry/RegistryTypes.h"

namespace Platform::Registry {

KeyHandleTable::KeyHandleTable(uintptr_t firstValue) : next_(firstValue) {}

uintptr_t KeyHandleTable::Add(OpenKey key) {
  key.access &= ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
  std::lock_guard lock(mutex_);
  uintptr_t value = next_;
  // Values advance by 4 and are never rewound, so with firstValue 4 the handles run 4, 8, 12, and
  // a removed one is not handed out again.
  next_ += 4;
  keys_.emplace(value, std::move(key));
  return value;
}

std::optional<OpenKey> KeyHandleTable::Find(uintptr_t value) const {
  std::lock_guard lock(mutex_);
  auto found = keys_.find(value);
  if (found == keys_.end()) return std::nullopt;
  return found->second;
}

bool KeyHandleTable::Remove(uintptr_t value) {
  std::lock_guard lock(mutex_);
  return keys_.erase(value) == 1;
}

size_t KeyHandleTable::Count() const {
  std::lock_guard lock(mutex_);
  return keys_.size();
}

}  // namespace Platform::Registry
