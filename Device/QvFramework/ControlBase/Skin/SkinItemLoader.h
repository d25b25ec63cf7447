// How the skin model reaches items kept in storage rather than in its registries: the control
// factory loads a visual part, non-client list or look named but not yet read, and lists the stored ones for
// the designer. The factory implements it once skin storage exists; until one is set, nothing is
// loaded and nothing is listed. UI thread.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

class LLookDescriptorBase;
class LNonClientList;
class LVisualPartDescriptor;

class ISkinItemLoader {
 public:
  virtual ~ISkinItemLoader() = default;

  // The stored visual part of that name, read and registered; null when there is none.
  virtual RCPtr<LVisualPartDescriptor> LoadVisualPart(const StringT<WCHAR, char>& name) = 0;
  // Appends the names of the stored visual parts.
  virtual void GetVisualPartNames(StringArrayT<WCHAR, char>& names) = 0;
  // The same for non-client lists and looks.
  virtual RCPtr<LNonClientList> LoadNonClientList(const StringT<WCHAR, char>& name) = 0;
  virtual void GetNonClientListNames(StringArrayT<WCHAR, char>& names) = 0;
  virtual RCPtr<LLookDescriptorBase> LoadLook(const StringT<WCHAR, char>& name) = 0;
  virtual void GetLookNames(StringArrayT<WCHAR, char>& names) = 0;

  // The loader in use, borrowed; null while none is set.
  static ISkinItemLoader* Get();
  // Borrows the loader until another (or null) is set.
  static void Set(ISkinItemLoader* loader);

  // Adds the names that the loader in use lists through `listStored` and that names lacks (exact
  // comparison), then sorts names by code units; answers the count.
  static ULONG AddStoredNames(StringArrayT<WCHAR, char>& names,
                              void (ISkinItemLoader::*listStored)(StringArrayT<WCHAR, char>&));
};

}  // namespace Qv
