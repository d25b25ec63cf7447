/*
 * Renders a skin name as text and compares two names ignoring case; GetRootIdentifier builds on
 * the text form and skin lookups use the match.
 */
#include "Device/QvFramework/ControlBase/Skin/AppSkinName.h"

namespace Qv {

AppSkinName::String AppSkinName::ToString() const {
  String text = Name;
  for (ULONG index = 0; index < Suffixes.GetCount(); ++index) {
    text += String(index == 0 ? u"--" : u"_") + Suffixes.GetAt(index);
  }
  return text;
}

bool AppSkinName::MatchesIgnoringCase(const AppSkinName& other) const {
  const ULONG count = Suffixes.GetCount();
  // Counts and base names are checked first, so a mismatch there skips the suffix loop.
  if (other.Suffixes.GetCount() != count || Name.CompareTo(other.Name, false) != 0) return false;
  for (ULONG index = count; index-- > 0;) {
    if (Suffixes.GetAt(index).CompareTo(other.Suffixes.GetAt(index), false) != 0) return false;
  }
  return true;
}

}  // namespace Qv
