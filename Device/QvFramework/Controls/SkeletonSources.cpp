/*
 * Generates C++ skeleton files for the application's custom control classes. WriteSkeletonSources
 * reads the class list, keeps each eligible C++ class once, and searches every skin's root trees
 * for descriptors of that control class. It fills the header and source templates, where each
 * placeholder is replaced by text built from the direct children of the first descriptor found.
 * Files that already exist are never overwritten. It then rewrites the AppControls header, which
 * includes each eligible class that is not a framework class.
 */
#include "Device/QvFramework/Controls/SkeletonSources.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinWriter.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Controls/GeneratorFiles.h"
#include "Device/QvFramework/Utilities/Storage/ProgramNames.h"
#include "Device/QvFramework/Utilities/Storage/QvFile.h"
#include "Platform/Base/Utf.h"

#include <set>
#include <string_view>
#include <vector>

namespace Qv::SkinUtils {
namespace {

using Narrow = StringT<char, WCHAR>;
using String = StringT<WCHAR, char>;
using SubControls = LSkinDescriptor::SubControls;

// Deeper trees are not searched: a skin file decides how deep a tree goes.
constexpr size_t MaxCollectDepth = 256;

// The copy is made by length, so zero bytes inside the text survive here; only a later conversion
// through c_str stops at the first zero byte.
std::string Bytes(const Narrow& text) { return std::string(text.GetCString(), text.GetLength()); }
std::string Utf8(const String& text) { return Platform::ToUtf8(std::u16string_view(text.GetCString(), text.GetLength())); }
String Wide(const std::string& text) { return String(Platform::ToUtf16(text).c_str()); }

void Replace(std::string& text, const std::string& pattern, const std::string& replacement) {
  // An empty pattern would match at every offset and never finish, so it leaves the text
  // unchanged.
  if (pattern.empty()) return;
  // The search resumes after the inserted text, so a replacement containing the pattern is not
  // expanded again: replacing "$A$" with "x$A$" in "$A$$A$" gives "x$A$x$A$".
  for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + replacement.size())) {
    text.replace(at, pattern.size(), replacement);
  }
}

bool IsFrameworkClass(const std::string& cppClass, const StringArrayT<WCHAR, char>& frameworkClasses) {
  return frameworkClasses.Find(Wide(cppClass), true, 0) >= 0;
}

const SubControls* ChildrenOf(const LControlDescriptor& descriptor) {
  return descriptor.GetSkin() ? descriptor.GetSkin()->GetSubControls().Get() : nullptr;
}

void Collect(const LControlDescriptor* descriptor, const String& className, ConstRCPtrArray<LControlDescriptor, 1, 0>& found,
             std::vector<const SubControls*>& path) {
  if (descriptor == nullptr) return;
  // A matching descriptor is collected, but its own subtree is not searched.
  if (descriptor->GetClassName() == className) {
    found.AddItem(ConstRCPtr<LControlDescriptor>(descriptor));
    return;
  }
  const SubControls* children = ChildrenOf(*descriptor);
  if (children == nullptr || path.size() >= MaxCollectDepth) return;
  // A child list that is already on the current path is skipped, which keeps a skin whose lists
  // refer back to an ancestor from recursing without end.
  for (const SubControls* onPath : path) {
    if (onPath == children) return;
  }
  path.push_back(children);
  for (ULONG index = 0; index < children->GetCount(); ++index) Collect(children->GetAt(index).Get(), className, found, path);
  path.pop_back();
}

// The C++ class of a child's control class: the list's, else the class the factory creates for
// that name, else LControl; one that is no identifier is LControl too.
std::string ChildClass(const String& className, const ControlClassList& list) {
  const std::string name = Utf8(className);
  std::string cppClass;
  bool listed = false;
  // The control class is matched byte for byte against the UTF-8 names in the list.
  for (ULONG index = 0; index < list.GetCount() && !listed; ++index) listed = Bytes(list.GetAt(index).Name) == name;
  if (listed) {
    ControlClassInfo info;
    GetControlClassInfo(className, list, info);
    cppClass = Bytes(info.CppClass);
  } else if (const RCPtr<LControlFactory> factory = GetControlFactory()) {
    try {
      LControlDescriptor::CreateFunction create = nullptr;
      factory->GetControlCreateFunction(className, create);
      cppClass = LControl::GetCreatedClassName(create);
    } catch (const std::exception&) {
      // A class the factory does not know.
    }
  }
  if (cppClass.empty()) return "LControl";
  if (IsCppIdentifier(Narrow(cppClass.c_str()))) return cppClass;
  // The child is still declared, as LControl, so one bad entry does not stop the skeleton from
  // being generated.
  ReportGeneratorProblem("skeletons: \"" + cppClass + "\" is no C++ class name; " + name + " is taken as LControl");
  return "LControl";
}

// The member stem of a child: its name made an identifier, the first letter upper-cased.
std::string MemberStem(const LControlDescriptor& child) {
  const ConstRCPtr<LControlIdentifier>& identifier = child.GetIdentifier();
  std::string stem = Bytes(MakeIdentifier(Narrow(identifier ? Utf8(identifier->GetName()).c_str() : "")));
  // Only an ASCII lowercase first letter is raised; an identifier beginning with anything else is
  // kept as MakeIdentifier returned it.
  if (stem[0] >= 'a' && stem[0] <= 'z') stem[0] = static_cast<char>(stem[0] - 'a' + 'A');
  return stem;
}

std::string ChildName(const LControlDescriptor& child) {
  const ConstRCPtr<LControlIdentifier>& identifier = child.GetIdentifier();
  return identifier ? Utf8(identifier->GetName()) : std::string();
}

template <class Line>
std::string ChildLines(const LControlDescriptor& first, Line line) {
  std::string lines;
  const SubControls* children = ChildrenOf(first);
  // Only the first descriptor's direct children take part, each producing one generated line; null
  // entries produce nothing.
  for (ULONG index = 0; children != nullptr && index < children->GetCount(); ++index) {
    if (const LControlDescriptor* child = children->GetAt(index).Get()) lines += line(*child);
  }
  return lines;
}

std::string TemplateText(const String& name) {
  std::string text;
  ReadGeneratorFile(File::JoinPath(File::JoinPath(GetSkinRootFolder(), SharedComponentsFolder),
                                   File::JoinPath(SkeletonTemplatesFolder, name)),
                    text);
  // Cut at the first zero byte, so the Narrow built from c_str by the Load functions sees the same
  // text as the std::string users.
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

// Writes the file only where none exists: 1 when one does, 0 when written, E_FAIL on failure.
QVRESULT WriteNewFile(const String& folder, const String& name, const std::string& text) {
  const String path = File::JoinPath(folder, name);
  // An existing file or folder counts as done (1), so a skeleton the user has already edited is
  // never replaced.
  if (File::IsFile(path) || File::IsDirectory(path)) return 1;
  try {
    JsonSkinWriter::WriteTextFile(path, text.data(), text.size());
    return 0;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}

}  // namespace

void CollectControlDescriptorsOfClass(const ConstRCPtr<LControlDescriptor>& descriptor, const String& className,
                                      ConstRCPtrArray<LControlDescriptor, 1, 0>& found) {
  std::vector<const SubControls*> path;
  // A fresh cycle path for each root; found keeps accumulating across calls, which is how
  // WriteSkeletonSources gathers matches from every root.
  Collect(descriptor.Get(), className, found, path);
}

Narrow LoadHeaderTemplate() { return Narrow(TemplateText(HeaderTemplateFile).c_str()); }
Narrow LoadSourceTemplate() { return Narrow(TemplateText(SourceTemplateFile).c_str()); }

void ReplaceAll(Narrow& text, const Narrow& pattern, const Narrow& replacement) {
  std::string bytes = Bytes(text);
  Replace(bytes, Bytes(pattern), Bytes(replacement));
  // Converting back through c_str drops everything after the first zero byte.
  text = Narrow(bytes.c_str());
}

bool IsSkeletonEligible(const ControlClassInfo& entry) {
  const std::string cppClass = Bytes(entry.CppClass);
  if (!IsCppIdentifier(entry.CppClass) || !IsCppIdentifier(entry.CppBaseClass)) return false;
  // The class needs at least one letter after the leading 'L', because that remainder names its
  // files: "LMyPanel" gives MyPanel.h and MyPanel.cpp; the base class must also start with 'L'.
  if (cppClass.size() < 2 || cppClass[0] != 'L' || Bytes(entry.CppBaseClass)[0] != 'L') return false;
  return IsPathComponent(Wide(cppClass.substr(1)));
}

std::string MakeSkeletonHeader(const std::string& headerTemplate, const ControlClassInfo& entry,
                               const LControlDescriptor& first, const ControlClassList& list,
                               const StringArrayT<WCHAR, char>& frameworkClasses) {
  const std::string className = Bytes(entry.CppClass);
  const std::string baseName = Bytes(entry.CppBaseClass);
  std::string text = headerTemplate;
  // Must run before $BaseNameNoL$ is replaced, because the include line it removes contains that
  // placeholder.
  if (IsFrameworkClass(baseName, frameworkClasses)) Replace(text, "#include \"$BaseNameNoL$.h\"\n", "");
  std::string upper = className.substr(1);
  // ASCII-only upper-casing, so "LMyPanel" gives "MYPANEL".
  for (char& byte : upper) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 'a' + 'A');
  }
  Replace(text, "$CLASSNAMENOLTOUPPER$", upper);
  Replace(text, "$ClassNameNoL$", className.substr(1));
  Replace(text, "$ClassName$", className);
  Replace(text, "$BaseNameNoL$", baseName.substr(1));
  Replace(text, "$BaseName$", baseName);
  Replace(text, "$ChildrenDeclarations$", ChildLines(first, [&](const LControlDescriptor& child) {
            return "\tRCPtr<class " + ChildClass(child.GetClassName(), list) + ">\t\t\t\tm" + MemberStem(child) +
                   "RCPtr;\n";
          }));
  Replace(text, "$ChildrenNotificationDeclarations$", ChildLines(first, [&](const LControlDescriptor& child) {
            return "\tNHRESULT On" + MemberStem(child) +
                   "Notification(const NotificationDistributorRCPtr & distributorRCPtr, const ConstNotificationRCPtr & "
                   "notificationRCPtr);\n";
          }));
  return text;
}

std::string MakeSkeletonSource(const std::string& sourceTemplate, const ControlClassInfo& entry,
                               const LControlDescriptor& first, const ControlClassList& list) {
  const std::string className = Bytes(entry.CppClass);
  std::string text = sourceTemplate;
  Replace(text, "$ClassNameNoL$", className.substr(1));
  Replace(text, "$ClassName$", className);
  Replace(text, "$ChildrenDefinitions$", ChildLines(first, [&](const LControlDescriptor& child) {
            const std::string childClass = ChildClass(child.GetClassName(), list);
            // The member's class is the child's C++ class without its 'L' plus "RCPtr": an LButton
            // child is downcast through ButtonRCPtr. The child's name is written as an escaped C++
            // literal.
            return "\t\tTHROW_IF_NULL(m" + MemberStem(child) + "RCPtr = " + childClass.substr(1) +
                   "RCPtr::Downcast(GetChild(_T(\"" + MakeCppLiteralText(Narrow(ChildName(child).c_str())) +
                   "\"))), \"Child Control Not Found\");\n";
          }));
  Replace(text, "$ChildrenNotifiations$", ChildLines(first, [&](const LControlDescriptor& child) {
            return "\t\tVERIFY_SUCCEEDED(mNotificationHandlerRCPtr->RegisterForNotification(&" + className + "::On" +
                   MemberStem(child) + "Notification, m" + MemberStem(child) + "RCPtr, NID_VALUE_CHANGE)); \n";
          }));
  Replace(text, "$ChildrenNotificationMethods$", ChildLines(first, [&](const LControlDescriptor& child) {
            return "NHRESULT " + className + "::On" + MemberStem(child) +
                   "Notification(const NotificationDistributorRCPtr & distributorRCPtr, const ConstNotificationRCPtr & "
                   "notificationRCPtr)\n{\n\treturn NH_FORWARD_TO_BASE;\n}\n\n\n";
          }));
  return text;
}

std::string MakeAppControlsHeader(const ControlClassList& list, const StringArrayT<WCHAR, char>& frameworkClasses) {
  // Three comment characters plus 77 '=' make a rule 80 characters wide.
  static const std::string Rule = "// " + std::string(77, '=') + "\n";
  std::string text = Rule +
                     "// $HeadURL:  $\n"
                     "// \n"
                     "// Last Check-in: $LastChangedDate:  $  $LastChangedBy:  $  $Change:  $\n"
                     "//\n"
                     "// DESCRIPTION:\n"
                     "// \n"
                     "// ---\n"
                     "// See source control log for revision comments.\n"
                     "// \n" +
                     Rule + "\n" +
                     "#if _MSC_VER\n#pragma once\n#endif\n\n"
                     "#ifndef __APPCONTROLS_H__\n#define __APPCONTROLS_H__\n\n";
  std::set<std::string> included;
  for (ULONG index = 0; index < list.GetCount(); ++index) {
    const ControlClassInfo& entry = list.GetAt(index);
    const std::string className = Bytes(entry.CppClass);
    if (!IsSkeletonEligible(entry) || IsFrameworkClass(className, frameworkClasses)) continue;
    // Each C++ class is included once, in list order, even when several control classes map to it.
    if (!included.insert(className).second) continue;
    text += "#include \"" + className.substr(1) + ".h\"\n";
  }
  return text + "\n#endif // __APPCONTROLS_H__\n";
}

QVRESULT WriteAppControlsHeader(const ControlClassList& list) {
  LFrameworkApp* app = GetFrameworkApp();
  const StringArrayT<WCHAR, char> none;
  // Without an application, no class counts as a framework class, so every eligible class is
  // included.
  const StringArrayT<WCHAR, char>& frameworkClasses = app != nullptr ? app->GetRegisteredClassNames() : none;
  // A missing generated-code folder fails here rather than being created.
  if (!File::IsDirectory(GetGeneratedCodeFolder())) return E_FAIL;
  return ReplaceGeneratorFile(GetGeneratedCodeFolder(), AppControlsHeaderFile, MakeAppControlsHeader(list, frameworkClasses));
}

QVRESULT WriteSkeletonSources() {
  ControlClassList list;
  ReadClassList(list);
  const String folder = File::JoinPath(GetAppSkinsFolder(), SkeletonSourcesFolder);
  // The folder chain is created only when it is absent; failing to create it stops generation
  // before anything is written.
  if (!File::IsDirectory(folder) && FAILED(File::CreateDirectoryChain(folder))) return E_FAIL;
  LFrameworkApp* app = GetFrameworkApp();
  const StringArrayT<WCHAR, char> none;
  const StringArrayT<WCHAR, char>& frameworkClasses = app != nullptr ? app->GetRegisteredClassNames() : none;
  const RCPtr<LControlFactory> factory = GetControlFactory();
  const RCPtr<LApplicationDescriptor> application = factory ? factory->GetApplicationDescriptor() : nullptr;
  std::set<std::string> considered;
  for (ULONG index = 0; index < list.GetCount(); ++index) {
    const ControlClassInfo& entry = list.GetAt(index);
    const std::string className = Bytes(entry.CppClass);
    if (!IsSkeletonEligible(entry)) {
      ReportGeneratorProblem("skeletons: " + Bytes(entry.Name) + " left out: \"" + className + "\" or its base \"" +
                             Bytes(entry.CppBaseClass) + "\" cannot name a C++ class and its files");
      continue;
    }
    // Only the first list entry carrying a given C++ class is examined, even if its control class
    // turns out to have no uses in any skin.
    if (!considered.insert(className).second) continue;
    ConstRCPtrArray<LControlDescriptor, 1, 0> found;
    const String name = Wide(Bytes(entry.Name));
    for (ULONG skin = 0; application && skin < application->GetSkins().GetCount(); ++skin) {
      const LAppSkin::Roots& roots = application->GetSkins().GetAt(skin)->GetRoots();
      for (ULONG root = 0; root < roots.GetCount(); ++root) {
        CollectControlDescriptorsOfClass(ConstRCPtr<LControlDescriptor>(roots.GetAt(root).Get()), name, found);
      }
    }
    // Classes that no skin uses, and classes the framework registers, get no skeleton files.
    if (found.GetCount() == 0 || IsFrameworkClass(className, frameworkClasses)) continue;
    // Both templates before any file: a missing one leaves no empty skeleton behind.
    const std::string headerTemplate = TemplateText(HeaderTemplateFile);
    const std::string sourceTemplate = TemplateText(SourceTemplateFile);
    if (headerTemplate.empty() || sourceTemplate.empty()) {
      ReportGeneratorProblem("skeletons: a template is missing or empty; no skeleton for " + className);
      continue;
    }
    const LControlDescriptor& first = *found.GetAt(0);
    const String stem = Wide(className.substr(1));
    // The source is written first; if writing it fails, the header is skipped, but a source that
    // already existed (1) still lets a missing header be written.
    if (WriteNewFile(folder, stem + String(u".cpp"), MakeSkeletonSource(sourceTemplate, entry, first, list)) < 0) continue;
    WriteNewFile(folder, stem + String(u".h"), MakeSkeletonHeader(headerTemplate, entry, first, list, frameworkClasses));
  }
  // Per-class problems are reported and skipped; only a failure to write the AppControls header
  // makes the whole call fail.
  return WriteAppControlsHeader(list) < 0 ? E_FAIL : 0;
}

}  // namespace Qv::SkinUtils
