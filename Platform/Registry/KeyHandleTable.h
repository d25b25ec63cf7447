// Open keys by handle value: the kernel's key handles and the user-mode HKEYs each keep one table.
// Handle values are never reused, so a closed handle stays invalid instead of naming a newer key.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Registry/RegistryStore.h"

#include <map>
#include <mutex>
#include <optional>

namespace Platform::Registry {

struct OpenKey {
  KeyRef key;
  ACCESS_MASK access;  // the rights granted at open; the view selectors are not kept
};

class KeyHandleTable {
 public:
  // Handle values start at `firstValue` and step by 4, as Windows handles do.
  explicit KeyHandleTable(uintptr_t firstValue);

  uintptr_t Add(OpenKey key);
  std::optional<OpenKey> Find(uintptr_t value) const;
  // False when `value` is not an open handle.
  bool Remove(uintptr_t value);
  size_t Count() const;

 private:
  mutable std::mutex mutex_;
  std::map<uintptr_t, OpenKey> keys_;
  uintptr_t next_;
};

}  // namespace Platform::Registry
