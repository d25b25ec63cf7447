// The registries of the skin model order entries of equal content by name, and the kinds above a
// visual part order by the parts they hold: a docked part by its visual part, a non-client list by
// its docked parts (which it also keeps in that order) and by its name, a look by its client part,
// list and text. A rename therefore moves entries in every registry above the renamed one, and a
// later request for what is registered would not find it. UI thread.
#pragma once

namespace Qv {

// Puts the visual parts, the docked parts, each list's parts, the lists and the looks in their
// order again, after a rename.
void RestoreRegistryOrders();

}  // namespace Qv
