// The arrays a configuration record owns, and the identities of its contents.
//
// A record's data block is copied by value into the engine, the stream buffer, the client registry
// and every client, and those copies keep pointing into the record's arrays. So once a block has
// been handed out, none of the arrays it points to may be freed or changed in place while the
// record lives: a setter that replaces such an array retires it (it is freed with the record), and
// a setter that edits one writes a fresh copy instead. Arrays never handed out are freed at once.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Kernel/Pool.h"

#include <functional>
#include <string>

// The tag of the arrays the streamer configuration records own (non-paged pool).
inline constexpr ULONG ConfigurationArrayTag = PoolTag("UDTC");

// Equality of two UTF-16 strings; null equals the empty string.
bool SameString(PCWSTR a, PCWSTR b);

class RecordArrays {
 public:
  explicit RecordArrays(ULONG tag) : tag_(tag) {}
  ~RecordArrays();
  RecordArrays(const RecordArrays&) = delete;
  RecordArrays& operator=(const RecordArrays&) = delete;

  // A zero-filled array from non-paged pool; null when the pool is exhausted.
  template <typename T>
  T* Allocate(ULONGLONG count) {
    return static_cast<T*>(AllocateBytes(count * sizeof(T)));
  }

  // A copy of `count` elements, or null when the pool is exhausted.
  template <typename T>
  T* Duplicate(const T* source, ULONGLONG count) {
    T* copy = Allocate<T>(count);
    for (ULONGLONG i = 0; copy != nullptr && i < count; ++i) copy[i] = source[i];
    return copy;
  }

  // One block with `count` string pointers followed by the strings; `nameAt(k)` gives string k
  // (null counts as empty). Null when the pool is exhausted.
  template <typename NameAt>
  PWSTR* AllocateStrings(ULONGLONG count, NameAt nameAt);

  // For a setter that builds several arrays before it changes anything: `current` (of
  // currentCount entries) when it already holds count values valueAt(i), else a new array of them
  // (null for count 0). Sets `failed` when the pool is exhausted.
  template <typename T, typename ValueAt>
  T* Stage(T* current, ULONGLONG currentCount, ULONGLONG count, ValueAt valueAt, bool& failed);
  template <typename NameAt>
  PWSTR* StageStrings(PWSTR* current, ULONGLONG currentCount, ULONGLONG count, NameAt nameAt, bool& failed);
  // Gives back a staged array that will not be used.
  template <typename T>
  void Unstage(T* staged, T* current) {
    if (staged != current) Release(staged, false);
  }

  // Gives an array back (null is ignored): freed now, or kept until the record goes when a copy of
  // the record's block may point to it.
  void Release(const void* array, bool published);

 private:
  // Precedes every array: links retired arrays without allocating, keeps the data 16-byte aligned.
  struct alignas(16) Header {
    Header* Next;
  };

  void* AllocateBytes(ULONGLONG bytes);

  ULONG tag_;
  Header* retired_ = nullptr;
};

template <typename NameAt>
PWSTR* RecordArrays::AllocateStrings(ULONGLONG count, NameAt nameAt) {
  auto length = [&](ULONGLONG k) {
    const WCHAR* name = nameAt(k);
    return name == nullptr ? 0 : std::char_traits<WCHAR>::length(name);
  };
  ULONGLONG units = 0;
  for (ULONGLONG k = 0; k < count; ++k) units += length(k) + 1;
  auto* table = static_cast<PWSTR*>(AllocateBytes(count * sizeof(PWSTR) + units * sizeof(WCHAR)));
  if (table == nullptr) return nullptr;
  auto* text = reinterpret_cast<WCHAR*>(table + count);
  for (ULONGLONG k = 0; k < count; ++k) {
    const auto n = length(k);
    table[k] = text;
    if (n != 0) std::char_traits<WCHAR>::copy(text, nameAt(k), n);
    text[n] = 0;
    text += n + 1;
  }
  return table;
}

template <typename T, typename ValueAt>
T* RecordArrays::Stage(T* current, ULONGLONG currentCount, ULONGLONG count, ValueAt valueAt, bool& failed) {
  bool same = currentCount == count;
  for (ULONGLONG i = 0; same && i < count; ++i) same = current[i] == valueAt(i);
  if (same) return current;
  if (count == 0) return nullptr;
  T* staged = Allocate<T>(count);
  if (staged == nullptr) {
    failed = true;
    return nullptr;
  }
  for (ULONGLONG i = 0; i < count; ++i) staged[i] = valueAt(i);
  return staged;
}

template <typename NameAt>
PWSTR* RecordArrays::StageStrings(PWSTR* current, ULONGLONG currentCount, ULONGLONG count, NameAt nameAt,
                                  bool& failed) {
  bool same = currentCount == count;
  for (ULONGLONG i = 0; same && i < count; ++i) same = SameString(current[i], nameAt(i));
  if (same) return current;
  if (count == 0) return nullptr;
  PWSTR* staged = AllocateStrings(count, nameAt);
  failed = failed || staged == nullptr;
  return staged;
}

// Element-wise equality of two arrays of `count` entries, by `same` (==, unless given); two null
// arrays are equal.
template <typename T, typename Same = std::equal_to<>>
bool SameElements(const T* a, const T* b, ULONGLONG count, Same same = {}) {
  if (count == 0 || a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  for (ULONGLONG i = 0; i < count; ++i) {
    if (!same(a[i], b[i])) return false;
  }
  return true;
}

inline bool SameStrings(const PCWSTR* a, const PCWSTR* b, ULONGLONG count) {
  return SameElements(a, b, count, SameString);
}

inline constexpr ULONG EMPTY_CONFIGURATION_ID = 0xFFFFFFFF;

// A configuration identity no record has carried before: for content that changes after its
// record's block has been handed out. Drawn from a range above the descriptor parser's ids.
ULONG NewConfigurationId();

// The data block of a configuration record (ConfigurationID first) with its arrays, and what was
// last handed out of it. Setters change the block through Replace, Writable and Edit and call
// Revise afterwards; CopyOut hands a copy out.
template <typename Block>
class PublishedBlock {
 public:
  // Content equality of two blocks, arrays by value, ConfigurationIDs aside.
  using SameContent = bool (*)(const Block& a, const Block& b);

  PublishedBlock(ULONG tag, const Block& empty, SameContent sameContent)
      : current_(empty), published_(empty), sameContent_(sameContent), arrays_(tag) {}

  const Block& Current() const { return current_; }
  // For the block's plain values; arrays go through Replace and Writable.
  Block& Edit() { return current_; }
  RecordArrays& Arrays() { return arrays_; }

  void CopyOut(Block* copy) {
    *copy = current_;
    published_ = current_;
    hasPublished_ = true;
    revisedId_ = EMPTY_CONFIGURATION_ID;
  }

  // Puts `replacement` into the field and gives the old array back.
  template <typename T>
  void Replace(T* Block::*field, T* replacement) {
    T* old = current_.*field;
    if (old == replacement) return;
    arrays_.Release(old, IsPublished(old, field));
    current_.*field = replacement;
  }

  // The array of `count` entries made writable: a fresh copy when a copy of the block points to it.
  // Null when that copy cannot be had (or the field is null).
  template <typename T>
  T* Writable(T* Block::*field, ULONGLONG count) {
    T* current = current_.*field;
    if (current == nullptr || !IsPublished(current, field)) return current;
    T* copy = arrays_.Duplicate(current, count);
    if (copy != nullptr) Replace(field, copy);
    return copy;
  }

  // Content that differs from the block last handed out gets a new ConfigurationID; content
  // changed back before the next hand-out gets the old one again.
  void Revise() {
    if (!hasPublished_) return;
    const bool same = sameContent_(current_, published_);
    if (!same && current_.ConfigurationID == published_.ConfigurationID) {
      if (revisedId_ == EMPTY_CONFIGURATION_ID) revisedId_ = NewConfigurationId();
      current_.ConfigurationID = revisedId_;
      return;
    }
    if (same && revisedId_ != EMPTY_CONFIGURATION_ID && current_.ConfigurationID == revisedId_) {
      current_.ConfigurationID = published_.ConfigurationID;
    }
  }

 private:
  // An array a copy may point to: the one in the same field of the block last handed out. Arrays
  // handed out earlier and replaced since were retired at that time.
  template <typename T>
  bool IsPublished(const T* array, T* Block::*field) const {
    return hasPublished_ && array == published_.*field;
  }

  Block current_;
  Block published_;
  bool hasPublished_ = false;
  ULONG revisedId_ = EMPTY_CONFIGURATION_ID;
  SameContent sameContent_;
  RecordArrays arrays_;
};
