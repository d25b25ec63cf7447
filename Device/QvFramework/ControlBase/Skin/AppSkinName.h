// The name of one of the application's skins: a base name and an optional list of suffixes
// ("Default", or "Default" with "Large" and "Dark"). Matched ignoring case, unlike the other
// names of the skin model.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

class AppSkinName {
 public:
  using String = StringT<WCHAR, char>;

  AppSkinName() = default;
  explicit AppSkinName(const String& name, const StringArrayT<WCHAR, char>& suffixes = {})
      : Name(name), Suffixes(suffixes) {}

  // The name; with suffixes followed by "--" and the suffixes joined by "_": N--A_B.
  String ToString() const;
  // Equal names and as many suffixes, each equal at its position, all ignoring case (_wcsicmp,
  // without locale).
  bool MatchesIgnoringCase(const AppSkinName& other) const;

  String Name;
  StringArrayT<WCHAR, char> Suffixes;
};

}  // namespace Qv
