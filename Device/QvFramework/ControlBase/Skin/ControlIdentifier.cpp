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
  if (name.IsEmpty()) return nullptr;
  return GetRegistry().Intern(
      RCPtr<LControlIdentifier>(new LControlIdentifier(name, LSkinIdentifier::GetOrCreate(className, skinName))));
}

LControlIdentifier::String LControlIdentifier::ToString() const {
  return m_skin->ToString() + String(u":") + m_name;
}

QVRESULT LControlIdentifier::CheckUnique() {
  GetRegistry().Remove(this);
  return GetInternalRefCount() == 0 && GetRefCount() == 1 ? S_OK : E_FAIL;
}

}  // namespace Qv
