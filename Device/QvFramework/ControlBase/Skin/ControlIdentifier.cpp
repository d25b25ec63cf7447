/*
 * Turns a class name, skin name and control name into one shared identifier, and orders and
 * compares identifiers by their fields. GetOrCreate builds a candidate and passes it to the
 * registry's Intern, which the header says hands back the registered identifier, registering the
 * candidate when there is none. CheckUnique is the registry's removal hook.
 */
#include "Device/QvFramework/ControlBase/Skin/ControlIdentifier.h"

namespace Qv {

LControlIdentifier::LControlIdentifier(const String& name, const ConstRCPtr<LSkinIdentifier>& skin)
    : m_name(name), m_skin(skin) {}

LControlIdentifier::~LControlIdentifier() = default;

const LControlIdentifier::String& LControlIdentifier::GetRootName() {
  static const String name(u"-Root-");
  return name;
}

LControlIdentifier::Registry& LControlIdentifier::GetRegistry() { return Registry::Get(); }

ConstRCPtr<LControlIdentifier> LControlIdentifier::GetOrCreate(const String& className, const String& skinName,
                                                               const String& name) {
  // An empty control name is refused before anything is registered, so no identifier ever has an
  // empty name.
  if (name.IsEmpty()) return nullptr;
  return GetRegistry().Intern(
      RCPtr<LControlIdentifier>(new LControlIdentifier(name, LSkinIdentifier::GetOrCreate(className, skinName))));
}

LControlIdentifier::String LControlIdentifier::ToString() const {
  return m_skin->ToString() + String(u":") + m_name;
}

bool LControlIdentifier::HasEqualFields(const LControlIdentifier& other) const {
  return m_name == other.m_name && m_skin->HasEqualFields(*other.m_skin);
}

bool LControlIdentifier::HasFieldsBefore(const LControlIdentifier& other) const {
  // Skin fields decide first, and the name only breaks a tie: with equal skins, "a" sorts before
  // "b".
  if (!m_skin->HasEqualFields(*other.m_skin)) return m_skin->HasFieldsBefore(*other.m_skin);
  return m_name.Less(other.m_name);
}

QVRESULT LControlIdentifier::CheckUnique() {
  // Leaves the registry first, then reports S_OK only when no internal references remain and
  // exactly one reference is held.
  GetRegistry().Remove(this);
  return GetInternalRefCount() == 0 && GetRefCount() == 1 ? S_OK : E_FAIL;
}

}  // namespace Qv
