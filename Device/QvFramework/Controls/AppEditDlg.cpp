#include "Device/QvFramework/Controls/AppEditDlg.h"

namespace Qv {

RCPtr<LApplicationDescriptor> CloneApplicationDescriptor(const RCPtr<LApplicationDescriptor>& source) {
  if (!source) return nullptr;
  LApplicationDescriptor::Skins skins;
  for (ULONG index = 0; index < source->GetSkins().GetCount(); ++index) {
    const RCPtr<LAppSkin> skin = LAppSkin::Create(AppSkinName(), nullptr, nullptr, LAppSkin::Roots());
    if (const LAppSkin* original = source->GetSkins().GetAt(index).Get()) skin->CopyFrom(*original);
    skins.AddItem(skin);
  }
  const RCPtr<LApplicationDescriptor> copy = LApplicationDescriptor::Create(source->GetName(), skins);
  copy->CopyLocalesFrom(*source);
  // The font is saved with the descriptor: a copy without it would lose it at the next export.
  if (source->GetFont()) copy->SetFont(new LFontDescriptor(*source->GetFont()));
  return copy;
}

RCPtr<LAppEditDlg> LAppEditDlg::Open() { return nullptr; }

bool LAppEditDlg::CloseForExit() { return true; }

}  // namespace Qv
