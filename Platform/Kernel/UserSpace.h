// The user address space of the stand-in: pages that user-mode code (a host program, KestrelAsio,
// a test client) owns, as opposed to everything else in the process, which kernel code treats as
// kernel memory. User-mode callers get them through VirtualAlloc (Platform/Win32/Process/VirtualMemory.h);
// a user-mode probe (Platform/Kernel/Mdl.h) accepts nothing else.
//
// Each allocation is a shared memory object mapped once at its user address, so the kernel can map
// the same pages a second time at a system address, as the memory manager does for locked pages.
//
// A 32-bit caller's pages lie below 4 GB so that 4-byte pointers name them, from 2 GB upward where
// the range is free (which is where sign-extending such a pointer, instead of zero-extending it,
// goes wrong). Under AddressSanitizer the range from 2 GB to 4 GB holds the sanitizer's shadow and
// its guard gap, so there they lie between 1 GB and 2 GB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Platform::Kernel {

enum class UserPlacement { Anywhere, Below4GB };

// Zero-filled read-write pages for `bytes` (rounded up to whole pages); null when none are left or
// `bytes` is 0. Any thread.
void* AllocateUserPages(size_t bytes, UserPlacement placement);
// Unmaps the allocation that starts at `base`; false when no allocation starts there. Pages that a
// driver still has locked stay alive until it unlocks them.
bool FreeUserPages(void* base);
// Makes the whole allocation that starts at `base` writable or read-only; false when none starts
// there. `wasWritable`, when given, receives the protection before.
bool ProtectUserPages(void* base, bool writable, bool* wasWritable = nullptr);

// A run of user pages as a driver locks it: a duplicate of the allocation's memory object (the
// owner closes it), the offset into it and the length in bytes.
struct UserPageRun {
  int memory = -1;
  size_t offset = 0;
  size_t length = 0;
};

// Whether [address, address + length) lies wholly in user allocations that are writable when
// `forWrite`; if so, and `runs` is given, the runs that cover the page-aligned range, each with
// its own duplicate descriptor. Nothing is added when the answer is false.
bool LockUserRange(uintptr_t address, size_t length, bool forWrite, std::vector<UserPageRun>* runs);

// Where a 32-bit caller's pages start: 2 GB, or 1 GB under AddressSanitizer.
uintptr_t Below4GBWindowStart();

}  // namespace Platform::Kernel
