/*
 * Holds the instance handle atomically, so any thread may read or set it; null until set.
 */
#include "Device/QvFramework/Application/InstanceHandle.h"

#include <atomic>

namespace Qv {
namespace {

std::atomic<HINSTANCE> instanceHandle{nullptr};

}  // namespace

HINSTANCE GetInstanceHandle() { return instanceHandle.load(); }

void SetInstanceHandle(HINSTANCE instance) { instanceHandle.store(instance); }

}  // namespace Qv
