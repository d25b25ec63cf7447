// Fixed-capacity caches of costly objects (display lists, textures, GDI+ bitmaps and paths, fonts)
// keyed by what they were made from, indexed by a hashed list (Utilities/Storage/HashedList.h).
//
// Handles that are object identities are pointer-wide: a 32-bit handle would let two live objects
// of a 64-bit build share an entry. An identity is still not unique over time (a new object may
// take a freed one's address), which is why key objects start with their changed flag set and
// owners look them up with reset while it is set.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/HashedList.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

#include <cstdint>
#include <string>
#include <type_traits>

namespace Qv {

template <class T, class H>
class PurgableCacheEntry {
 public:
  virtual ~PurgableCacheEntry() = default;
  virtual bool IsEmpty() const { return object == nullptr; }

  H handle{};
  ConstRCPtr<T> object;
  ULONG stamp = 0;
  ULONG useCount = 0;
};

// Up to `capacity` objects; a new key takes the first empty entry, else the least recently used
// one (greatest age, then smallest use count, then lowest position). Stamps count lookups, so no
// clock source is needed.
template <class T, class Key, class H, H (*GetHandle)(const Key&), int Bits, ULONG (*Hash)(const H&)>
class PurgableObjectCache {
 public:
  using Entry = PurgableCacheEntry<T, H>;

  explicit PurgableObjectCache(LONG capacity) : m_capacity(capacity), m_entries(new Entry[capacity]) {}
  PurgableObjectCache(const PurgableObjectCache&) = delete;
  PurgableObjectCache& operator=(const PurgableObjectCache&) = delete;
  virtual ~PurgableObjectCache() { delete[] m_entries; }

  // The object slot of the key's entry; null when the entry is new, was reset, or lost its object.
  // The caller stores what it makes there.
  ConstRCPtr<T>& GetEntry(const Key& key, bool reset) {
    const H handle = GetHandle(key);
    Entry** found = m_index.Find(handle, nullptr);
    Entry* entry = found != nullptr ? *found : nullptr;
    if (entry != nullptr) {
      if (reset) Empty(*entry);
    } else if (m_index.GetCount() < m_capacity) {
      entry = &m_entries[m_index.GetCount()];
      Allot(*entry, handle);
    } else {
      entry = &Victim();
      m_index.Remove(entry->handle);
      Allot(*entry, handle);
    }
    if (entry->useCount != 0xFFFFFFFFu) ++entry->useCount;
    entry->stamp = ++m_clock;
    return entry->object;
  }

  // S_FALSE when the key has no entry. The entry keeps its handle and stays indexed.
  HRESULT ReleaseEntry(const Key& key) {
    Entry** found = m_index.Find(GetHandle(key), nullptr);
    if (found == nullptr) return S_FALSE;
    Empty(**found);
    return S_OK;
  }

  // Releases every object not looked up since the previous purge; an entry stamped exactly at
  // the previous purge survives once more.
  ULONG Purge() {
    for (LONG i = 0; i < m_capacity; ++i) {
      if (static_cast<LONG>(m_entries[i].stamp - m_purgeMark) < 0) Empty(m_entries[i]);
    }
    m_purgeMark = m_clock;
    return m_clock;
  }

  // Empties the least recently looked-up entry that holds an object, other than the one whose
  // slot is `keep`; false when there is none.
  bool ReleaseLeastRecent(const ConstRCPtr<T>& keep) {
    Entry* oldest = nullptr;
    for (LONG i = 0; i < m_capacity; ++i) {
      Entry& entry = m_entries[i];
      if (entry.IsEmpty() || &entry.object == &keep) continue;
      if (oldest == nullptr || m_clock - entry.stamp > m_clock - oldest->stamp) oldest = &entry;
    }
    if (oldest == nullptr) return false;
    Empty(*oldest);
    return true;
  }

  LONG GetCapacity() const { return m_capacity; }
  const Entry& GetEntryAt(LONG position) const { return m_entries[position]; }
  LONG GetIndexedCount() const { return m_index.GetCount(); }

 private:
  static H GetEntryID(Entry* const& entry) { return entry->handle; }

  static void Empty(Entry& entry) {
    entry.object = nullptr;
    entry.useCount = 0;
    entry.stamp = 0;
  }

  void Allot(Entry& entry, H handle) {
    Empty(entry);
    entry.handle = handle;
    m_index.Add(&entry);
  }

  Entry& Victim() {
    Entry* victim = &m_entries[0];
    for (LONG i = 0; i < m_capacity; ++i) {
      Entry& entry = m_entries[i];
      if (entry.IsEmpty()) return entry;
      const ULONG age = m_clock - entry.stamp;
      const ULONG victimAge = m_clock - victim->stamp;
      if (age > victimAge || (age == victimAge && entry.useCount < victim->useCount)) victim = &entry;
    }
    return *victim;
  }

  LONG m_capacity;
  ULONG m_clock = 0;
  ULONG m_purgeMark = 0;
  Entry* m_entries;
  HashedList<Entry*, H, &PurgableObjectCache::GetEntryID, Bits, Hash> m_index;
};

}  // namespace Qv
