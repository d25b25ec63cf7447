/*
 * Keeps the loader in use as a borrowed file-level pointer, and merges the names it lists into a
 * caller's list.
 */
#include "Device/QvFramework/ControlBase/Skin/SkinItemLoader.h"

#include <algorithm>

namespace Qv {
namespace {

ISkinItemLoader* currentLoader = nullptr;

}  // namespace

ISkinItemLoader* ISkinItemLoader::Get() { return currentLoader; }

void ISkinItemLoader::Set(ISkinItemLoader* loader) { currentLoader = loader; }

ULONG ISkinItemLoader::AddStoredNames(StringArrayT<WCHAR, char>& names,
                                      void (ISkinItemLoader::*listStored)(StringArrayT<WCHAR, char>&)) {
  if (currentLoader != nullptr) {
    StringArrayT<WCHAR, char> stored;
    (currentLoader->*listStored)(stored);
    for (ULONG index = 0; index < stored.GetCount(); ++index) {
      // An exact Find from index 0 also sees names added earlier in this loop, so a name the
      // loader lists twice is added once.
      if (names.Find(stored.GetAt(index), true, 0) < 0) names.Add(stored.GetAt(index));
    }
  }
  // Sorts even when no loader is set, so the caller's own names always come back ordered.
  std::sort(names.GetData(), names.GetData() + names.GetCount(),
            [](const StringT<WCHAR, char>& a, const StringT<WCHAR, char>& b) { return a.Less(b); });
  return names.GetCount();
}

}  // namespace Qv
