/*
 * Maps the three memory calls onto the kernel's user-page functions. Each call checks its
 * arguments first, and every refusal becomes ERROR_INVALID_PARAMETER. VirtualAlloc picks the
 * placement from the process bitness.
 */
#include "Platform/Win32/Process/VirtualMemory.h"

#include "Platform/Kernel/UserSpace.h"
#include "Platform/Win32/Process/ProcessBitness.h"

namespace {

// Sets the error and returns FALSE, so callers can write return Refuse().
BOOL Refuse() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
  // Masking off MEM_RESERVE accepts MEM_COMMIT alone or with MEM_RESERVE; MEM_RESERVE alone leaves
  // 0 and is refused.
  if (address != nullptr || size == 0 || (allocationType & ~MEM_RESERVE) != MEM_COMMIT ||
      (protect != PAGE_READWRITE && protect != PAGE_READONLY)) {
    Refuse();
    return nullptr;
  }
  const auto placement = Platform::Win32::ProcessIs32Bit() ? Platform::Kernel::UserPlacement::Below4GB
                                                           : Platform::Kernel::UserPlacement::Anywhere;
  void* pages = Platform::Kernel::AllocateUserPages(size, placement);
  if (pages == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Pages come out writable, so only a read-only request needs this second step.
  if (protect == PAGE_READONLY) Platform::Kernel::ProtectUserPages(pages, false);
  SetLastError(ERROR_SUCCESS);
  return pages;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  // FreeUserPages runs only after size and type pass; its failure, as for an address past the
  // base, gives the same error.
  if (size != 0 || freeType != MEM_RELEASE || !Platform::Kernel::FreeUserPages(address)) return Refuse();
  return TRUE;
}

BOOL VirtualProtect(LPVOID address, SIZE_T size, DWORD newProtect, PDWORD oldProtect) {
  if (size == 0 || oldProtect == nullptr || (newProtect != PAGE_READWRITE && newProtect != PAGE_READONLY))
    return Refuse();
  bool wasWritable = false;
  // The kernel reports whether the pages were writable before, and that maps back to one of the
  // two protections.
  if (!Platform::Kernel::ProtectUserPages(address, newProtect == PAGE_READWRITE, &wasWritable)) return Refuse();
  *oldProtect = wasWritable ? PAGE_READWRITE : PAGE_READONLY;
  return TRUE;
}
