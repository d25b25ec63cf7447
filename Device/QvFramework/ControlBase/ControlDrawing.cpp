// The looks of a control: their blend amounts, client rectangles and pixels, and the invalidation
// that hands a control's rectangle to its root window.
#include "Device/QvFramework/ControlBase/Control.h"

#include "Device/QvFramework/Window/RootWindow.h"

namespace Qv {

ULONG LControl::GetLookPixelAt(PointT<LONG> point, LONG index) const {
  const RCPtr<LLook>& look = GetLook(index);
  // Without a look, the fixed value 0x00FFFFFF is returned; its top byte is zero, so
  // IsTransparentAt counts the point as transparent.
  if (!look) return 0x00FFFFFF;
  return look->GetColorAtPoint(point.x, point.y);
}

bool LControl::IsTransparentAt(PointT<LONG> point) const {
  // Looks with a blend of 0 or less are skipped; the point is opaque if any shown look has a
  // nonzero top byte there.
  for (ULONG index = 0; index < m_looks.GetCount() && index < m_blendAmounts.GetCount(); ++index) {
    if (!(m_blendAmounts.GetAt(index) > 0.0f)) continue;
    if ((GetLookPixelAt(point, static_cast<LONG>(index)) >> 24) != 0) return false;
  }
  return true;
}

LControl::String LControl::GetLookIndexName(LONG index) const {
  // A negative index turns into a large unsigned number, which then fails the range test; %02u
  // pads, so 3 prints as 03.
  const unsigned number = static_cast<unsigned>(index);
  if (index >= 0 && number < m_looks.GetCount()) return String::Format(u"Look Index %02u:", number);
  return String::Format(u"Undefined Look Index %02u:", number);
}

void LControl::SelectLook(LONG index) { SetLookBlend(index, 1.0f, true); }

LONG LControl::AddLook(const RCPtr<LLook>& look) {
  m_looks.AddItem(look);
  // Keeps the blend list at least as long as the look list; a new look starts at 0, so it is
  // hidden.
  if (m_blendAmounts.GetCount() < m_looks.GetCount()) m_blendAmounts.AddItem(0.0f);
  return static_cast<LONG>(m_looks.GetCount()) - 1;
}

QVRESULT LControl::SetLookBlend(LONG index, float amount, bool exclusive) {
  if (index < 0 || static_cast<ULONG>(index) >= m_blendAmounts.GetCount()) return E_INVALIDARG;
  bool changed = false;
  const auto store = [&](ULONG at, float value) {
    if (m_blendAmounts.GetAt(at) == value) return;
    m_blendAmounts.GetAt(at) = value;
    changed = true;
  };
  // An amount outside 0 to 1 is ignored, but an exclusive call still sets every other look to 0.
  if (amount >= 0.0f && amount <= 1.0f) store(static_cast<ULONG>(index), amount);
  if (exclusive) {
    for (ULONG other = 0; other < m_blendAmounts.GetCount(); ++other) {
      if (other != static_cast<ULONG>(index)) store(other, 0.0f);
    }
  }
  // The control is invalidated only when some blend actually changed.
  if (changed) InvalidateAll();
  return 0;
}

LONG LControl::GetFirstVisibleLookIndex() const {
  for (ULONG index = 0; index < m_looks.GetCount() && index < m_blendAmounts.GetCount(); ++index) {
    if (m_looks.GetAt(index) && m_blendAmounts.GetAt(index) > 0.0f) return static_cast<LONG>(index);
  }
  return -1;
}

const RCPtr<LLook>& LControl::GetLook(LONG index) const {
  static const RCPtr<LLook> none;
  // With no looks a null look is returned from a static, never from the empty array.
  if (m_looks.GetCount() == 0) return none;
  if (index >= 0 && static_cast<ULONG>(index) < m_looks.GetCount()) return m_looks.GetAt(static_cast<ULONG>(index));
  // An index out of range, such as −1, gives the first visible look, or look 0 when none is
  // visible.
  const LONG current = GetFirstVisibleLookIndex();
  return m_looks.GetAt(current < 0 ? 0 : static_cast<ULONG>(current));
}

LControl::RectD LControl::GetClientRect(LONG index) const {
  const RCPtr<LLook>& look = GetLook(index);
  // Without a look, the whole control is its client rectangle.
  if (!look) return RectD{0, 0, m_size.x, m_size.y};
  const RectT<LONG>& client = look->GetClientRect();
  return RectD{static_cast<double>(client.x), static_cast<double>(client.y), static_cast<double>(client.width),
               static_cast<double>(client.height)};
}

LControl::RectD LControl::GetClientSize() const {
  const RectD client = GetClientRect(-1);
  // Keeps only the client size, with the origin at 0.
  return RectD{0, 0, client.width, client.height};
}

}  // namespace Qv
