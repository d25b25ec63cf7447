// Test helper: whether the host has a shared object loaded, without loading it.
#pragma once

#include <dlfcn.h>

#include <string>

namespace Platform::Win32::Testing {

inline bool IsLoadedOnHost(const std::string& hostPath) {
  void* handle = dlopen(hostPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

}  // namespace Platform::Win32::Testing
