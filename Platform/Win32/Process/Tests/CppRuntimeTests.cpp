/*
 * Checks that type names come back demangled, templates and pointers included, and that the vector
 * subscript error is a std::out_of_range carrying the run time's text.
 */
#include "Platform/Win32/Process/CppRuntime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <typeinfo>

namespace Widgets {
// Declared outside the anonymous namespace so the demangled names carry no anonymous-namespace
// prefix.
class Knob {};
template <class T, int n>
struct Rack {};
}  // namespace Widgets

namespace {

TEST(CppRuntime, TypeNamesAreReadableNotMangled) {
  struct Case {
    const std::type_info& type;
    const char* expected;
  } cases[] = {
      {typeid(int), "int"},
      {typeid(unsigned long), "unsigned long"},
      {typeid(Widgets::Knob), "Widgets::Knob"},
      {typeid(Widgets::Knob*), "Widgets::Knob*"},
      {typeid(Widgets::Rack<Widgets::Knob, 2>), "Widgets::Rack<Widgets::Knob, 2>"},
      {typeid(std::atomic<Widgets::Knob*>), "std::atomic<Widgets::Knob*>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Platform::ReadableTypeName(c.type), c.expected);
  }
}

TEST(CppRuntime, VectorSubscriptErrorIsOutOfRangeWithTheRuntimeText) {
  try {
    Platform::ThrowInvalidVectorSubscript();
    FAIL() << "no exception";
  } catch (const std::out_of_range& error) {
    // Both the exception type and its exact text must match what vector::at raises.
    EXPECT_STREQ(error.what(), "invalid vector subscript");
  }
}

}  // namespace
