// Interlocked singly linked lists (SLists): a LIFO of caller-owned entries that any number of
// threads push to and pop from without a lock. The head is 16 bytes and 16-byte aligned, as are
// entries; the head holds the first entry, the depth and a sequence number that changes with every
// push and pop, and is replaced with one 16-byte compare-and-exchange, so an entry popped and
// pushed again between another thread's read and its exchange cannot corrupt the list.
//
// As on Windows, the lists never allocate or free: entries belong to the caller, who must keep an
// entry's memory alive while another thread may still pop it. The depth counts modulo 65536.
// Leaves out the 'Ex' and first-entry variants.
#pragma once

#include "Platform/Base/Types.h"

struct alignas(16) SLIST_ENTRY {
  SLIST_ENTRY* Next;
};
using PSLIST_ENTRY = SLIST_ENTRY*;

// Word 0: the first entry; word 1: the depth in its low 16 bits, the sequence above them.
struct alignas(16) SLIST_HEADER {
  ULONGLONG Alignment;
  ULONGLONG Region;
};
using PSLIST_HEADER = SLIST_HEADER*;
static_assert(sizeof(SLIST_HEADER) == 16 && alignof(SLIST_HEADER) == 16);
static_assert(alignof(SLIST_ENTRY) == 16);

// An empty list. Not atomic: the list must not be in use.
void InitializeSListHead(PSLIST_HEADER listHead);
// Pushes `entry` and answers the entry that was first before (null for an empty list).
PSLIST_ENTRY InterlockedPushEntrySList(PSLIST_HEADER listHead, PSLIST_ENTRY entry);
// The first entry, taken off the list; null when the list is empty.
PSLIST_ENTRY InterlockedPopEntrySList(PSLIST_HEADER listHead);
// Takes every entry at once and answers the first (the chain follows Next); null when empty.
PSLIST_ENTRY InterlockedFlushSList(PSLIST_HEADER listHead);
// The number of entries; a snapshot that other threads may change at once.
USHORT QueryDepthSList(PSLIST_HEADER listHead);
