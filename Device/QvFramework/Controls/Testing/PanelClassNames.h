// The Panel's own control classes, which the designer's tests and the export check register as
// plain panels: loading and exporting the Panel's skin folder needs their names, not their code.
#pragma once

#include "Platform/Base/Types.h"

namespace Qv::Testing {

inline constexpr const WCHAR* PanelClassNames[] = {
    u"ControlPanel.MainControl", u"ControlPanel.View.Device", u"ControlPanel.Panel.DriverStandardProperties",
    u"ControlPanel.Panel.SampleRate", u"ControlPanel.Panel.BufferSize"};

}  // namespace Qv::Testing
