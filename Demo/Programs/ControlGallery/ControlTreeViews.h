// The shown controls in the lists of the shown tree, as the designer's pages list a control's
// children: a tree view or a table that its skin leaves empty is filled once, before the window
// shows, so that a skin of lists can be tried on real content.
//   - A tree view holds every control of the tree, parents first, each under its parent by name;
//     it starts collapsed: only the top control's row shows until its expander opens it.
//   - A table holds a row per child of the top control: its name in the first column, its class
//     in the second, further columns empty.
// The controls are taken as they are before either list is filled. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"

namespace Demo {

void ShowControlsInEmptyLists(const Qv::RCPtr<Qv::LControl>& top);

}  // namespace Demo
