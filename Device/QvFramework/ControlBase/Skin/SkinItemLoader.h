// How the skin model reaches items kept in storage rather than in its registries: the control
// factory loads a visual part named by a descriptor but not yet read, and lists the stored ones for
// the designer. The factory implements it once skin storage exists; until one is set, nothing is
// loaded and nothing is listed. UI thread.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

class LVisualPartDescriptor;

class ISkinItemLoader {
 public:
  virtual ~ISkinItemLoader() = default;

  // The stored visual part of that name, read and registered; null when there is none.
  virtual RCPtr<LVisualPartDescriptor> LoadVisualPart(const StringT<WCHAR, char>& name) = 0;
  // Appends the names of the stored visual parts.
  virtual void GetVisualPartNames(StringArrayT<WCHAR, char>& names) = 0;

  // The loader in use, borrowed; null while none is set.
  static ISkinItemLoader* Get();
  // Borrows the loader until another (or null) is set.
  static void Set(ISkinItemLoader* loader);
};

}  // namespace Qv
