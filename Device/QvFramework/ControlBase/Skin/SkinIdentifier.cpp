/*
 * Builds and interns skin identifiers. GetOrCreate makes a candidate, with the application class
 * name folded to empty, and lets the registry answer any equal identifier already registered. The
 * field comparisons give the registry its order within text forms that print alike. CheckUnique
 * takes the identifier out of the registry when its last outside holder lets go.
 */
#include "Device/QvFramework/ControlBase/Skin/SkinIdentifier.h"

namespace Qv {

LSkinIdentifier::LSkinIdentifier(const String& className, const String& skinName)
    : m_className(className == GetAppClassName() ? String() : className), m_skinName(skinName) {}

LSkinIdentifier::~LSkinIdentifier() = default;

const LSkinIdentifier::String& LSkinIdentifier::GetAppClassName() {
  static const String name(u"-App-");
  return name;
}

LSkinIdentifier::Registry& LSkinIdentifier::GetRegistry() { return Registry::Get(); }

ConstRCPtr<LSkinIdentifier> LSkinIdentifier::GetOrCreate(const String& className, const String& skinName) {
  // Intern answers the registered identifier of equal fields when there is one, otherwise this
  // candidate, now registered.
  return GetRegistry().Intern(RCPtr<LSkinIdentifier>(new LSkinIdentifier(className, skinName)));
}

LSkinIdentifier::String LSkinIdentifier::ToString() const {
  // The empty class name prints as "-App-", so ("", "x") and ("-App-", "x") print alike; the
  // constructor stores both with the empty class name.
  return (m_className.IsEmpty() ? GetAppClassName() : m_className) + String(u":") + m_skinName;
}

QVRESULT LSkinIdentifier::CheckUnique() {
  // Removal comes first, so the registry's reference and its internal count are gone. S_OK then
  // needs exactly the caller's own reference to be left.
  GetRegistry().Remove(this);
  return GetInternalRefCount() == 0 && GetRefCount() == 1 ? S_OK : E_FAIL;
}

bool LSkinIdentifier::Equals(const ConstRCPtr<LSkinIdentifier>& other) const {
  return other && HasEqualFields(*other);
}

bool LSkinIdentifier::HasEqualFields(const LSkinIdentifier& other) const {
  return m_className == other.m_className && m_skinName == other.m_skinName;
}

bool LSkinIdentifier::HasFieldsBefore(const LSkinIdentifier& other) const {
  if (!(m_className == other.m_className)) return m_className.Less(other.m_className);
  return m_skinName.Less(other.m_skinName);
}

}  // namespace Qv
