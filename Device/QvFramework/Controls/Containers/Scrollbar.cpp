#include "Device/QvFramework/Controls/Containers/Scrollbar.h"

#include "Device/QvFramework/ControlBase/Layout/PixelRounding.h"

#include <algorithm>
#include <cmath>

namespace Qv {

namespace {

constexpr WCHAR ThumbName[] = u"thumb";

}  // namespace

void LScrollbar::SetThumbProportion(double proportion) {
  m_thumbProportion = std::isnan(proportion) ? 1.0 : std::clamp(proportion, 0.0, 1.0);
}

QVRESULT LScrollbar::UpdateThumbSize() {
  const RCPtr<LControl> thumb = GetChild(ThumbName);
  if (!thumb) return 1;
  const RectD client = GetClientSize();
  const LONG axis = client.height > client.width ? 1 : 0;
  LayoutPosition position;
  LayoutSize size;
  if (thumb->GetPlacement(axis, position, size) != 0) return 1;
  size.Kind = LayoutSize::Self;
  size.RelativeOffset = 0.0f;
  size.AbsoluteOffset = RoundToPixel(m_thumbProportion * (axis == 1 ? client.height : client.width));
  thumb->SetPlacement(axis, position, size);
  return 0;
}

}  // namespace Qv
