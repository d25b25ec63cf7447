// What a control changes in its looks: the dirty regions that limit where each look draws, the
// overlay pictures over them, the part its client area is drawn with and the part its label text
// takes its ink from. An index out of range means the current look throughout.
#include "Device/QvFramework/ControlBase/Control.h"

#include "Device/QvFramework/Renderer/PixelConversion.h"

namespace Qv {

void LControl::ClearLookRegion(LONG index) {
  const RCPtr<LLook>& look = GetLook(index);
  if (look) look->GetDirtyRegion().Clear();
}

void LControl::ClearAllLookRegions() {
  for (ULONG index = m_looks.GetCount(); index-- > 0;) {
    if (m_looks.GetAt(index)) m_looks.GetAt(index)->GetDirtyRegion().Clear();
  }
}

QVRESULT LControl::InvalidateLookRegion(LONG index, const RectListRegion& region) {
  const RCPtr<LLook>& look = GetLook(index);
  if (!look) return E_INVALIDARG;
  look->GetDirtyRegion().Clear();
  look->GetDirtyRegion().AppendCopy(region);
  InvalidateAll();
  return 0;
}

QVRESULT LControl::MoveLookRegion(LONG first, LONG second) {
  const RCPtr<LLook> firstLook = GetLook(first);
  const RCPtr<LLook> secondLook = GetLook(second);
  if (!firstLook || !secondLook) return E_INVALIDARG;
  // The first look draws exactly where the second does not.
  RectListRegion& region = firstLook->GetDirtyRegion();
  region.Clear();
  region.AddRect(0, 0, RoundToInt32(m_size.x), RoundToInt32(m_size.y));
  region.SplitByRegion(secondLook->GetDirtyRegion());
  region.Coalesce();
  InvalidateAll();
  return 0;
}

QVRESULT LControl::SetLookOverlayBitmap(const ConstRCPtr<LBitmap>& bitmap, LONG resizeType, LONG index,
                                        bool replacesClient) {
  const RCPtr<LLook>& look = GetLook(index);
  if (!look) return E_FAIL;
  const QVRESULT result = look->SetOverlayBitmap(bitmap, resizeType, replacesClient) ? 1 : 0;
  if (result != 1 && index == GetFirstVisibleLookIndex()) InvalidateAll();
  return result;
}

QVRESULT LControl::SetAllLooksOverlayBitmap(const ConstRCPtr<LBitmap>& bitmap, LONG resizeType, bool replacesClient) {
  QVRESULT result = 0;
  for (ULONG index = m_looks.GetCount(); index-- > 0;) {
    if (!m_looks.GetAt(index)) continue;
    result = SetLookOverlayBitmap(bitmap, resizeType, static_cast<LONG>(index), replacesClient);
    if (result < 0) break;
  }
  return result;
}

QVRESULT LControl::SetLookTextPart(const RCPtr<LVisualPart>& part, LONG index) {
  const RCPtr<LLook>& look = GetLook(index);
  if (!look) return E_FAIL;
  if (!part) return E_INVALIDARG;
  look->SetTextForegroundPart(part);
  return 0;
}

QVRESULT LControl::SetLookVisualPart(const RCPtr<LVisualPart>& part, LONG index) {
  const RCPtr<LLook>& look = GetLook(index);
  if (!look) return E_FAIL;
  if (!part) return E_INVALIDARG;
  look->SetClientPart(part);
  return 0;
}

}  // namespace Qv
