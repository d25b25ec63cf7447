/*
 * Stores the process width in an atomic so any thread may read it; it is false until set.
 */
#include "Platform/Win32/Process/ProcessBitness.h"

#include <atomic>

namespace Platform::Win32 {
namespace {
std::atomic<bool> processIs32Bit{false};
}

void SetProcessIs32Bit(bool is32Bit) { processIs32Bit = is32Bit; }

bool ProcessIs32Bit() { return processIs32Bit; }

}  // namespace Platform::Win32
