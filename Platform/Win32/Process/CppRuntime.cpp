/*
 * Raises the vector subscript error and demangles type_info names, returning the raw name whenever
 * demangling fails.
 */
#include "Platform/Win32/Process/CppRuntime.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace Platform {

void ThrowInvalidVectorSubscript() { throw std::out_of_range(InvalidVectorSubscriptText); }

std::string ReadableTypeName(const std::type_info& type) {
  int status = 0;
  // The demangler returns a malloc'ed buffer, so std::free, not delete, must release it.
  std::unique_ptr<char, decltype(&std::free)> readable(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
  if (status != 0 || readable == nullptr) return type.name();
  return readable.get();
}

}  // namespace Platform
