// Values for the model's tests.
#pragma once

#include "Device/QvFramework/Utilities/Storage/VariantFast.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace EngineTests {

inline Qv::VariantFast Int(LONG value) { return Qv::VariantFast(static_cast<int>(value)); }

inline Qv::VariantFast Double(double value) {
  Qv::VariantFast variant;
  variant.Set(value);
  return variant;
}

inline Qv::VariantFast Bool(bool value) {
  Qv::VariantFast variant;
  variant.Set(value);
  return variant;
}

inline Qv::VariantFast ArrayOf(std::initializer_list<Qv::VariantFast> elements) {
  const std::vector<Qv::VariantFast> list(elements);
  Qv::VariantFast array;
  array.SetArray(list.data(), static_cast<ULONG>(list.size()));
  return array;
}

inline std::string Text(const Qv::VariantFast& value) { return value.GetText().GetCString(); }

}  // namespace EngineTests
