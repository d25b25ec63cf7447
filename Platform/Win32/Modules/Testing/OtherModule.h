// A module loaded beside the program, for tests of lookups that must not find the program's own
// resources in another module.
#pragma once

#include "Platform/Win32/Modules/Resources.h"

#include <dlfcn.h>

#include <exception>

namespace Platform::Win32::Testing {

// The C++ run-time library. Not the C library: when Clang links the sanitizers' run time into the
// program, the C functions they replace (fopen among them) resolve inside the program itself.
inline HMODULE OtherModule() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&std::set_terminate), &info) == 0) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

}  // namespace Platform::Win32::Testing
