/*
 * Clamps a saved skin index into the application's skins, giving -1 when there are none.
 */
#include "Device/QvFramework/Startup/InitialSkin.h"

namespace Qv {

LONG ChooseInitialSkin(LONG saved, ULONG skinCount) {
  if (skinCount == 0) return -1;
  // Counts past LONG's maximum are capped so that skinCount - 1 cannot wrap to a negative last
  // index.
  const LONG last = skinCount > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<LONG>(skinCount - 1);
  if (saved < 0) return 0;
  return saved > last ? last : saved;
}

}  // namespace Qv
