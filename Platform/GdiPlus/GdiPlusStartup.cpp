/*
 * Keeps every token handed out by GdiplusStartup in one process-wide set guarded by a mutex, so
 * that GdiplusShutdown can take it out and StartedCount can report how many are left. Tokens come
 * from a counter that starts at 1, and shutdown never hands a value back to the counter. When the
 * caller asks for the notification hooks, the hook it receives only writes 0 to its token, and the
 * unhook does nothing.
 */
#include "Platform/GdiPlus/GdiPlusStartup.h"

#include <mutex>
#include <set>

namespace {

struct Starts {
  std::mutex lock;
  std::set<ULONG_PTR> tokens;
  ULONG_PTR next = 1;
};

// A function-local static is built on first use, so it does not depend on the order in which other
// statics are initialised.
Starts& TheStarts() {
  static Starts starts;
  return starts;
}

// A null token is refused; otherwise the token is zeroed and the call reports success without
// registering anything.
Gdiplus::Status HookNothing(ULONG_PTR* token) {
  if (token == nullptr) return Gdiplus::InvalidParameter;
  *token = 0;
  return Gdiplus::Ok;
}

void UnhookNothing(ULONG_PTR) {}

}  // namespace

namespace Gdiplus {

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
  if (token == nullptr || input == nullptr) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  // Without a background thread, the caller has to take the hooks, so a null output is an error
  // only in that case.
  if (input->SuppressBackgroundThread && output == nullptr) return InvalidParameter;
  if (output != nullptr) *output = GdiplusStartupOutput{&HookNothing, &UnhookNothing};
  Starts& starts = TheStarts();
  std::lock_guard guard(starts.lock);
  *token = starts.next++;
  starts.tokens.insert(*token);
  return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
  Starts& starts = TheStarts();
  std::lock_guard guard(starts.lock);
  starts.tokens.erase(token);
}

}  // namespace Gdiplus

namespace Platform::GdiPlus {

int StartedCount() {
  Starts& starts = TheStarts();
  std::lock_guard guard(starts.lock);
  return static_cast<int>(starts.tokens.size());
}

}  // namespace Platform::GdiPlus
