// The fixture application whose code the generators write in the build: control classes of its
// own (a panel, a view, a plain control and a dialog) with children of framework and application
// classes, and the names of what the generators write for it.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"

namespace GeneratedCodeFixture {

// The application's own control classes and the C++ classes the generators give them.
struct FixtureClass {
  const char16_t* name;
  const char* cppClass;
};
inline constexpr FixtureClass Classes[] = {
    {u"Fixture.Box", "LFixture_Box"},
    {u"Fixture.DetailView", "LFixture_DetailView"},
    {u"Fixture.Dialog", "LFixture_Dialog"},
    {u"Fixture.MainPanel", "LFixture_MainPanel"},
};

// The descriptor tree: "main" (Fixture.MainPanel) with "buttonOk", "labelName", "detail" (a
// DetailView holding "slider" and a Box) and "box"; "dialog" (Fixture.Dialog) with "okButton".
Qv::RCPtr<Qv::LApplicationDescriptor> MakeApplication();

}  // namespace GeneratedCodeFixture
