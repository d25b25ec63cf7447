// What every exported call of the library shares: no exception leaves it.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

#define LINKBAY_EXPORT extern "C" __attribute__((visibility("default")))

namespace Linkbay {

// The call's answer, or E_FAIL when it throws (out of memory, for one).
template <class Call>
LONG Guarded(Call call) noexcept {
  try {
    return call();
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace Linkbay
