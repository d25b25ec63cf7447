// Key-to-value pairs in hashed buckets: the index of the renderers' object caches and the map
// from key objects to value objects.
#pragma once

#include "Device/QvFramework/ObjectBase/Pair.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

#include <string>
#include <type_traits>

namespace Qv {

// Bucket index: (key >> Shift) & (2^Bits - 1).
template <int Bits, int Shift, class T>
ULONG GetBits(const T& key) {
  return static_cast<ULONG>((static_cast<std::make_unsigned_t<T>>(key) >> Shift) & ((1u << Bits) - 1u));
}

// Key-to-value pairs in 2^Bits buckets, one pair per key. Every operation searches only the key's
// bucket, from its last pair to its first.
template <class V, class K, K (*KeyOf)(const V&), int Bits, ULONG (*Hash)(const K&)>
class HashedList {
 public:
  // Numbers by std::to_string, other keys by a to_string found beside their type.
  static StringT<WCHAR, char> KeyToString(const K& key) {
    using std::to_string;
    return to_string(key).c_str();
  }
  using PairType = LPair<K, V, &HashedList::KeyToString, LTaggableObject>;
  static constexpr ULONG BucketCount = 1u << Bits;

  HashedList() = default;
  HashedList(const HashedList&) = delete;
  HashedList& operator=(const HashedList&) = delete;

  virtual LONG GetCount() const { return m_count; }

  virtual void Clear() {
    for (Bucket& bucket : m_buckets) bucket.RemoveAll();
    m_count = 0;
  }

  // True when the key was new; false when its stored value was replaced.
  virtual bool Add(const V& value) {
    const K key = KeyOf(value);
    if (V* stored = Find(key, nullptr)) {
      *stored = value;
      return false;
    }
    m_buckets[Hash(key)].AddItem(RCPtr<PairType>(new PairType(key, value)));
    ++m_count;
    return true;
  }

  // The address of the value stored for the key, or `fallback`.
  virtual V* Find(const K& key, V* fallback) {
    Bucket& bucket = m_buckets[Hash(key)];
    const LONG index = IndexOf(bucket, key);
    return index < 0 ? fallback : &bucket.GetAt(static_cast<ULONG>(index))->second;
  }

  virtual bool Remove(const K& key) {
    Bucket& bucket = m_buckets[Hash(key)];
    const LONG index = IndexOf(bucket, key);
    if (index < 0) return false;
    RCPtr<PairType> removed;
    bucket.RemoveItem(static_cast<ULONG>(index), removed);
    --m_count;
    return true;
  }

  virtual ~HashedList() = default;

 private:
  using Bucket = RCPtrArray<PairType, 1, 0>;

  static LONG IndexOf(Bucket& bucket, const K& key) {
    for (LONG i = static_cast<LONG>(bucket.GetCount()) - 1; i >= 0; --i) {
      if (bucket.GetAt(static_cast<ULONG>(i))->first == key) return i;
    }
    return -1;
  }

  LONG m_count = 0;
  Bucket m_buckets[BucketCount];
};

}  // namespace Qv
