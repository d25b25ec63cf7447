// A map from key objects to value objects, both held by counted references: the font renderer's
// table from a font to its font file. A key is its object's identity (address); the pair holds the
// key object, so the address cannot be reused while the pair exists.
//
// The pairs sit in 2^Bits buckets chosen by bits 4 upwards of the key's address (heap objects are
// 16-byte aligned, so the lowest four bits say nothing); each bucket is searched from its last
// pair backwards. Not synchronised: the owner's thread only.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/HashedList.h"

#include <cstdint>

namespace Qv {

template <class K, class V, int Bits>
class RCPtrMap {
 public:
  static constexpr ULONG BucketCount = 1u << Bits;

  RCPtrMap() = default;
  RCPtrMap(const RCPtrMap&) = delete;
  RCPtrMap& operator=(const RCPtrMap&) = delete;
  virtual ~RCPtrMap() = default;

  // Stores value under key: true when the key was new, false when the value of the key's pair was
  // replaced. A null key stores nothing and answers false.
  bool Insert(const ConstRCPtr<K>& key, const RCPtr<V>& value) {
    if (!key) return false;
    return m_pairs.Add(Entry{key, value});
  }

  // The value stored for key, or null.
  RCPtr<V> Find(const ConstRCPtr<K>& key) {
    const Entry* entry = m_pairs.Find(Identity(key.Get()), nullptr);
    return entry != nullptr ? entry->value : nullptr;
  }

  // Whether the key had a pair; the pair's references are released.
  bool Remove(const ConstRCPtr<K>& key) { return m_pairs.Remove(Identity(key.Get())); }

  void RemoveAll() { m_pairs.Clear(); }

  ULONG GetCount() const { return static_cast<ULONG>(m_pairs.GetCount()); }

  // The bucket of a key object: bits 4 to 4 + Bits - 1 of its address.
  static ULONG BucketIndex(const K* key) { return GetBits<Bits, 4, uintptr_t>(Identity(key)); }

 private:
  struct Entry {
    ConstRCPtr<K> key;
    RCPtr<V> value;
  };

  static uintptr_t Identity(const K* key) { return reinterpret_cast<uintptr_t>(key); }
  static uintptr_t KeyOf(const Entry& entry) { return Identity(entry.key.Get()); }
  static ULONG Hash(const uintptr_t& key) { return GetBits<Bits, 4, uintptr_t>(key); }

  HashedList<Entry, uintptr_t, &RCPtrMap::KeyOf, Bits, &RCPtrMap::Hash> m_pairs;
};

}  // namespace Qv
