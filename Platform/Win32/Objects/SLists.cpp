/*
 * Implements the lock-free LIFO: each operation loads the 16-byte head, builds a new head and
 * swaps it in with one 128-bit compare-and-exchange, retrying with the head the failed exchange
 * saw. The second word carries the depth and a sequence that each successful push, pop and flush
 * advances, so a head that was changed and changed back still fails the exchange.
 */
#include "Platform/Win32/Objects/SLists.h"

#include <cstring>

namespace {

using Word = unsigned __int128;

// The depth occupies the low 16 bits of the region word.
constexpr ULONGLONG DepthMask = 0xFFFF;
// One sequence step is 1 << 16, so adding it never touches the depth bits.
constexpr ULONGLONG SequenceStep = 0x10000;

struct Head {
  SLIST_ENTRY* first;
  ULONGLONG region;
};

Word* WordOf(PSLIST_HEADER listHead) { return reinterpret_cast<Word*>(listHead); }

// memcpy moves the bytes between the two views without breaking aliasing rules; the first word
// holds the entry pointer.
Word Pack(const Head& head) {
  SLIST_HEADER packed{reinterpret_cast<ULONGLONG>(head.first), head.region};
  Word word;
  std::memcpy(&word, &packed, sizeof word);
  return word;
}

Head Unpack(Word word) {
  SLIST_HEADER packed;
  std::memcpy(&packed, &word, sizeof packed);
  return Head{reinterpret_cast<SLIST_ENTRY*>(packed.Alignment), packed.Region};
}

Head Load(PSLIST_HEADER listHead) { return Unpack(__atomic_load_n(WordOf(listHead), __ATOMIC_ACQUIRE)); }

// Replaces `expected` with `desired`; on failure `expected` receives the head as it is now.
bool Exchange(PSLIST_HEADER listHead, Head& expected, const Head& desired) {
  Word seen = Pack(expected);
  // The strong form (false) fails only when the head really differs from `seen`, which then holds
  // the current head.
  if (__atomic_compare_exchange_n(WordOf(listHead), &seen, Pack(desired), false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    return true;
  }
  expected = Unpack(seen);
  return false;
}

ULONGLONG Advance(ULONGLONG region, int depthChange) {
  // Pushing onto region 0x30002 (sequence 3, depth 2) gives 0x40003; popping from depth 0 wraps to
  // 0xFFFF through the mask, since -1 converts to an unsigned value that wraps modulo 2^64.
  const ULONGLONG depth = (region + static_cast<ULONGLONG>(static_cast<LONGLONG>(depthChange))) & DepthMask;
  const ULONGLONG sequence = (region & ~DepthMask) + SequenceStep;
  return sequence | depth;
}

}  // namespace

void InitializeSListHead(PSLIST_HEADER listHead) {
  listHead->Alignment = 0;
  listHead->Region = 0;
}

PSLIST_ENTRY InterlockedPushEntrySList(PSLIST_HEADER listHead, PSLIST_ENTRY entry) {
  Head head = Load(listHead);
  for (;;) {
    // Next is written before the exchange; the exchange's release ordering publishes it to the
    // thread that pops the entry.
    __atomic_store_n(&entry->Next, head.first, __ATOMIC_RELAXED);
    if (Exchange(listHead, head, Head{entry, Advance(head.region, +1)})) return head.first;
  }
}

PSLIST_ENTRY InterlockedPopEntrySList(PSLIST_HEADER listHead) {
  Head head = Load(listHead);
  for (;;) {
    if (head.first == nullptr) return nullptr;
    // The entry may be popped by another thread meanwhile; its Next is then stale, and the
    // sequence in the head makes the exchange below fail.
    SLIST_ENTRY* next = __atomic_load_n(&head.first->Next, __ATOMIC_RELAXED);
    if (Exchange(listHead, head, Head{next, Advance(head.region, -1)})) return head.first;
  }
}

PSLIST_ENTRY InterlockedFlushSList(PSLIST_HEADER listHead) {
  Head head = Load(listHead);
  for (;;) {
    if (head.first == nullptr) return nullptr;
    // A flush empties the list: depth 0, sequence advanced.
    if (Exchange(listHead, head, Head{nullptr, (head.region & ~DepthMask) + SequenceStep})) return head.first;
  }
}

USHORT QueryDepthSList(PSLIST_HEADER listHead) { return static_cast<USHORT>(Load(listHead).region & DepthMask); }
