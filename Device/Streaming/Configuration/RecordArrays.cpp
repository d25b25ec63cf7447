/*
 * Out-of-line parts of RecordArrays: every array sits right after a Header, so Release steps back
 * one Header to find the block, freeing it at once or pushing it onto the retired list that the
 * destructor walks and frees; plus string equality and the shared id counter.
 */
#include "Device/Streaming/Configuration/RecordArrays.h"

#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Sync.h"

#include <cstring>

RecordArrays::~RecordArrays() {
  while (retired_ != nullptr) {
    Header* next = retired_->Next;
    ExFreePoolWithTag(retired_, tag_);
    retired_ = next;
  }
}

void* RecordArrays::AllocateBytes(ULONGLONG bytes) {
  auto* header = static_cast<Header*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(Header) + bytes, tag_));
  if (header == nullptr) return nullptr;
  // Zeroing the Header too starts Next at null.
  memset(header, 0, sizeof(Header) + bytes);
  return header + 1;
}

void RecordArrays::Release(const void* array, bool published) {
  if (array == nullptr) return;
  auto* header = static_cast<Header*>(const_cast<void*>(array)) - 1;
  if (!published) {
    ExFreePoolWithTag(header, tag_);
    return;
  }
  // Linking through the Header needs no allocation, so retiring cannot fail.
  header->Next = retired_;
  retired_ = header;
}

bool SameString(PCWSTR a, PCWSTR b) {
  if (a == nullptr) a = u"";
  if (b == nullptr) b = u"";
  // Stops at the first difference or at a's end; the last comparison then settles it, so "ab" and
  // "abc" differ.
  for (; *a != 0 && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

namespace {
// The descriptor parser numbers its records from small bases; revised contents count from here.
LONG lastRevisedId = 0x10000000;
}  // namespace

// The interlocked increment gives concurrent callers distinct ids; the first is 0x10000001.
ULONG NewConfigurationId() { return static_cast<ULONG>(InterlockedIncrement(&lastRevisedId)); }
