// The framework's control templates: the template names an application descriptor may give as a
// control's class, each with the create function of the class behind it, and the class names of
// the framework's controls that the designer's code generators treat as the framework's own.
// Several names may create one class; they differ only in the skins the application gives them.
// A class that has not been written yet has no row, so its names stay unknown to the factory.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"

namespace Qv {

class LControlFactory;

struct FrameworkTemplate {
  const WCHAR* name;
  LControlDescriptor::CreateFunction create;
};

// The template rows in registration order; count in count.
const FrameworkTemplate* GetFrameworkTemplates(ULONG& count);
// The 38 class names, in their order.
const WCHAR* const* GetFrameworkClassNames(ULONG& count);

// Registers every template with the factory and appends the class names. A refused registration
// raises "Failed Result" with its code for Qv::LFrameworkApp::RunApplicationStartup; the later
// ones are not made.
void RegisterFrameworkTemplates(LControlFactory& factory, StringArrayT<WCHAR, char>& classNames);

}  // namespace Qv
