// Starting points of source code for the application's own control classes: for each class of the
// class list that the application uses, that the framework does not provide and whose names can
// stand in C++ and in a file name, a header and a source file expanded from the two templates of
// the skin root's SharedComponents\SkeletonTemplates, with one member, lookup, registration and
// handler per child control of the class's first descriptor; and "AppControls_pch.h", which
// includes the headers of all such classes.
//
// A skeleton is written only where none exists: it is the developer's to edit from then on, and
// the next export leaves it alone. "AppControls_pch.h" is rewritten only when its text changes.
//
// UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"
#include "Device/QvFramework/Controls/ControlClassList.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"

#include <string>

namespace Qv::SkinUtils {

// Writes the skeletons and the include-all header from the class list and the loaded application:
// E_FAIL when the skeleton folder cannot be made or "AppControls_pch.h" cannot be written (the
// generated-code folder is not made here), else 0.
QVRESULT WriteSkeletonSources();
// Appends the descriptors of the class below descriptor, parents first; a match's own children are
// not searched. Stops at a subcontrol array already on the path and below a fixed depth.
void CollectControlDescriptorsOfClass(const ConstRCPtr<LControlDescriptor>& descriptor,
                                      const StringT<WCHAR, char>& className,
                                      ConstRCPtrArray<LControlDescriptor, 1, 0>& found);
// The templates' bytes up to a first zero byte; empty when missing or unreadable.
StringT<char, WCHAR> LoadHeaderTemplate();
StringT<char, WCHAR> LoadSourceTemplate();
// Replaces each occurrence of the pattern, searching on after each replacement; nothing for an
// empty pattern.
void ReplaceAll(StringT<char, WCHAR>& text, const StringT<char, WCHAR>& pattern,
                const StringT<char, WCHAR>& replacement);

// Whether the entry gets a skeleton or an include line: its classes are C++ identifiers, the class
// starts with "L" and its base too, and the class without "L" can name a file.
bool IsSkeletonEligible(const ControlClassInfo& entry);
// The texts of one class's header and source from the templates, for the class's first descriptor
// (its children), with the framework's class names (a framework base drops the template's
// include line of the base).
std::string MakeSkeletonHeader(const std::string& headerTemplate, const ControlClassInfo& entry,
                               const LControlDescriptor& first, const ControlClassList& list,
                               const StringArrayT<WCHAR, char>& frameworkClasses);
std::string MakeSkeletonSource(const std::string& sourceTemplate, const ControlClassInfo& entry,
                               const LControlDescriptor& first, const ControlClassList& list);
// The text of "AppControls_pch.h" for the list.
std::string MakeAppControlsHeader(const ControlClassList& list, const StringArrayT<WCHAR, char>& frameworkClasses);
// Writes "AppControls_pch.h" in the generated-code folder: 1 when it held the text already, 0 when
// written, E_FAIL when the folder is missing or the file cannot be written.
QVRESULT WriteAppControlsHeader(const ControlClassList& list);

}  // namespace Qv::SkinUtils
