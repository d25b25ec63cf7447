// The text rules that name MIDI ports after their device: white space folded, a case- and
// underscore-blind form for comparing, and a prefix test that stops at word boundaries. Results
// are UTF-16 strings from non-paged pool with the "UDTC" tag, held by PoolString.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Kernel/Pool.h"

// The tag of every string the descriptor parser makes.
inline constexpr ULONG ParserStringTag = PoolTag("UDTC");

// Owns one pool string (or none); frees it when it goes.
class PoolString {
 public:
  PoolString() = default;
  explicit PoolString(PWSTR text) : text_(text) {}
  ~PoolString();
  PoolString(PoolString&& other) noexcept : text_(other.Release()) {}
  PoolString& operator=(PoolString&& other) noexcept;
  PoolString(const PoolString&) = delete;
  PoolString& operator=(const PoolString&) = delete;

  // A copy of `text` (null counts as empty); holds nothing when the pool is exhausted.
  static PoolString Copy(PCWSTR text);
  // "first second", or "first" alone when `second` is null.
  static PoolString Join(PCWSTR first, PCWSTR separator, PCWSTR second);

  PCWSTR Get() const { return text_; }
  // The text, or "" when nothing is held.
  PCWSTR Text() const { return text_ != nullptr ? text_ : u""; }
  bool IsEmpty() const { return text_ == nullptr || text_[0] == 0; }
  // Gives up ownership.
  PWSTR Release();

 private:
  PWSTR text_ = nullptr;
};

// Every run of white space (space and the controls 9 to 13) becomes one space; none at either end.
PoolString Trim(PCWSTR text);
// Like Trim, with "_" also counted as white space and A-Z lowered to a-z.
PoolString Normalise(PCWSTR text);
// Both non-empty, `prefix` begins `text`, and `text` ends there or goes on with one of " ", "(",
// "-", "/", ":", "[".
bool StartsWithWord(PCWSTR text, PCWSTR prefix);
