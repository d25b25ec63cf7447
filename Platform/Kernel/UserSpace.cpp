/*
 * Backs each user allocation with an anonymous shared memory object (memfd) mapped read-write, and
 * records every mapping's base, length, descriptor and writability in one map under one mutex.
 * Allocation creates, sizes and maps the object, either anywhere or at the first free place in a
 * low window. Freeing and protecting find an allocation only by its exact base. LockUserRange
 * walks the map to prove that a range lies in allocations and hands back duplicated descriptors
 * with offsets, so a caller can map the same pages again and keep the memory object open after the
 * allocation is freed.
 */
#include "Platform/Kernel/UserSpace.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>

#include "Platform/Base/AddressSanitizer.h"

namespace Platform::Kernel {
namespace {

// One entry per mapping: length is page-rounded, memory is the descriptor that backs it, open
// until FreeUserPages, and writable records the last ProtectUserPages.
struct Allocation {
  size_t length = 0;
  int memory = -1;
  bool writable = true;
};

std::mutex allocationsLock;
// A function-local static, so the map exists on first use whatever the order of static
// initialisation; every access holds allocationsLock.
std::map<uintptr_t, Allocation>& Allocations() {
  static std::map<uintptr_t, Allocation> allocations;
  return allocations;
}

size_t PageSize() {
  // sysconf is called on the first use only.
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// Example with 4096-byte pages: 1 byte rounds to 4096, 4097 to 8192, and 8192 stays 8192.
size_t RoundUp(size_t bytes) { return (bytes + PageSize() - 1) / PageSize() * PageSize(); }

// AddressSanitizer keeps its own mappings above 2 GB.
#ifdef KESTREL_ADDRESS_SANITIZER
constexpr uintptr_t LowWindowStart = 0x40000000;
constexpr uintptr_t LowWindowEnd = 0x7FFF0000;
#else
constexpr uintptr_t LowWindowStart = 0x80000000;
constexpr uintptr_t LowWindowEnd = 0xFFFF0000;
#endif

// The first free place in the window for `length` bytes; the kernel refuses places already taken.
void* MapBelow4GB(size_t length, int memory) {
  // Tries places 1 MiB apart; MAP_FIXED_NOREPLACE makes mmap fail where a mapping already lies
  // instead of replacing it, so the loop moves on to the next place.
  for (uintptr_t place = LowWindowStart; place + length <= LowWindowEnd; place += 0x100000) {
    void* mapped = mmap(reinterpret_cast<void*>(place), length, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_FIXED_NOREPLACE, memory, 0);
    if (mapped == reinterpret_cast<void*>(place)) return mapped;
    // A mapping placed anywhere but the requested address is undone, so only places inside the
    // window are ever returned.
    if (mapped != MAP_FAILED) munmap(mapped, length);
  }
  return MAP_FAILED;
}

}  // namespace

void* AllocateUserPages(size_t bytes, UserPlacement placement) {
  if (bytes == 0) return nullptr;
  const size_t length = RoundUp(bytes);
  // MFD_CLOEXEC keeps the descriptor from being inherited across exec; ftruncate then sizes the
  // object, and its new bytes read as zero.
  const int memory = memfd_create("kestrel-user-pages", MFD_CLOEXEC);
  if (memory < 0) return nullptr;
  if (ftruncate(memory, static_cast<off_t>(length)) != 0) {
    close(memory);
    return nullptr;
  }
  // Held across mapping and recording, so FreeUserPages and LockUserRange never see a mapping that
  // is not yet in the map.
  std::lock_guard lock(allocationsLock);
  void* mapped = placement == UserPlacement::Below4GB
                     ? MapBelow4GB(length, memory)
                     : mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
  if (mapped == MAP_FAILED) {
    close(memory);
    return nullptr;
  }
  Allocations()[reinterpret_cast<uintptr_t>(mapped)] = Allocation{length, memory, true};
  return mapped;
}

// Only an exact base matches, so a pointer inside an allocation answers false; closing the
// descriptor leaves duplicates made by LockUserRange open.
bool FreeUserPages(void* base) {
  std::lock_guard lock(allocationsLock);
  const auto found = Allocations().find(reinterpret_cast<uintptr_t>(base));
  if (found == Allocations().end()) return false;
  munmap(base, found->second.length);
  close(found->second.memory);
  Allocations().erase(found);
  return true;
}

bool ProtectUserPages(void* base, bool writable, bool* wasWritable) {
  std::lock_guard lock(allocationsLock);
  const auto found = Allocations().find(reinterpret_cast<uintptr_t>(base));
  if (found == Allocations().end()) return false;
  // mprotect covers the whole recorded length; when it fails, neither wasWritable nor the recorded
  // state changes.
  if (mprotect(base, found->second.length, writable ? PROT_READ | PROT_WRITE : PROT_READ) != 0) return false;
  if (wasWritable != nullptr) *wasWritable = found->second.writable;
  found->second.writable = writable;
  return true;
}

bool LockUserRange(uintptr_t address, size_t length, bool forWrite, std::vector<UserPageRun>* runs) {
  // Rejects a null address, an empty range and a range whose end wraps past the top of the address
  // space.
  if (address == 0 || length == 0 || address + length < address) return false;
  const uintptr_t first = address / PageSize() * PageSize();
  const uintptr_t end = address + length;
  std::lock_guard lock(allocationsLock);
  std::vector<UserPageRun> found;
  for (uintptr_t at = first; at < end;) {
    // upper_bound followed by prev finds the allocation with the greatest base at or below at;
    // when at lies past its end, or it is read-only and forWrite is set, the walk stops with the
    // range uncovered.
    auto next = Allocations().upper_bound(at);
    if (next == Allocations().begin()) break;
    const auto& [base, allocation] = *std::prev(next);
    if (at >= base + allocation.length || (forWrite && !allocation.writable)) break;
    // A run ends at the allocation's end or at the range's end rounded up to a page, whichever is
    // first, so a range over two adjacent allocations gives two runs.
    const uintptr_t runEnd =
        std::min<uintptr_t>(base + allocation.length, (end + PageSize() - 1) / PageSize() * PageSize());
    found.push_back(UserPageRun{allocation.memory, at - base, runEnd - at});
    at = runEnd;
  }
  size_t covered = 0;
  for (const UserPageRun& run : found) covered += run.length;
  // Example with 4096-byte pages: address 0x1800 and length 0x1000 give first 0x1000 and end
  // 0x2800, so the runs must cover RoundUp(0x1800) = 0x2000 bytes.
  if (covered < RoundUp(end - first)) return false;
  if (runs == nullptr) return true;
  std::vector<UserPageRun> duplicates;
  for (UserPageRun run : found) {
    // Each run gets its own dup for the caller to close; when one dup fails, those already made
    // are closed and runs is left as it was.
    run.memory = dup(run.memory);
    if (run.memory < 0) {
      for (const UserPageRun& made : duplicates) close(made.memory);
      return false;
    }
    duplicates.push_back(run);
  }
  runs->insert(runs->end(), duplicates.begin(), duplicates.end());
  return true;
}

uintptr_t Below4GBWindowStart() { return LowWindowStart; }

}  // namespace Platform::Kernel
