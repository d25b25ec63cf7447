// The length of a test that runs on, or repeats, for confidence: short in the suite, full under
// scripts/soak, which sets KESTREL_SOAK.
#pragma once

#include <cstdlib>

namespace Platform::Testing {

template <typename T>
T SuiteOrSoak(T suite, T soak) {
  return std::getenv("KESTREL_SOAK") != nullptr ? soak : suite;
}

}  // namespace Platform::Testing
