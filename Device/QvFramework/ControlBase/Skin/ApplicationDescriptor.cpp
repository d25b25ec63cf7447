#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"

namespace Qv {
namespace {

RCPtr<LApplicationDescriptor>& LoadedDescriptor() {
  // Never destroyed: the descriptor may still be set at exit, and its release reaches the
  // registries, which outlive every static.
  static RCPtr<LApplicationDescriptor>* const loaded = new RCPtr<LApplicationDescriptor>();
  return *loaded;
}

}  // namespace

LApplicationDescriptor::LApplicationDescriptor(const String& name) : m_name(name) {
  m_locales.AddItem(9);
}

LApplicationDescriptor::~LApplicationDescriptor() = default;

RCPtr<LApplicationDescriptor> LApplicationDescriptor::Create(const String& name,
                                                             const RCPtrArray<LAppSkin, 1, 0>& skins) {
  const RCPtr<LApplicationDescriptor> descriptor(new LApplicationDescriptor(name));
  for (ULONG index = 0; index < skins.GetCount(); ++index) {
    descriptor->m_skins.AddItem(skins.GetAt(index));
  }
  return descriptor;
}

RCPtr<LAppSkin> LApplicationDescriptor::FindAppSkin(const AppSkinName& name) const {
  for (ULONG index = m_skins.GetCount(); index-- > 0;) {
    const RCPtr<LAppSkin>& skin = m_skins.GetAt(index);
    if (skin && skin->GetName().MatchesIgnoringCase(name)) return skin;
  }
  return nullptr;
}

RCPtr<LApplicationDescriptor> GetApplicationDescriptor() { return LoadedDescriptor(); }

void SetApplicationDescriptor(const RCPtr<LApplicationDescriptor>& descriptor) { LoadedDescriptor() = descriptor; }

}  // namespace Qv
