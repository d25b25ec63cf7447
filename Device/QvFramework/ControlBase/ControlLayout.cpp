// The placement side of a control: its layout record's placement and the requests to lay out
// again.
#include "Device/QvFramework/ControlBase/Control.h"

#include "Device/QvFramework/Window/RootWindow.h"

namespace Qv {

QVRESULT LControl::Layout() {
  if (!m_descriptor) return E_FAIL;
  return 1;
}

QVRESULT LControl::RequestLayout(LONG, LONG) {
  if (m_layout && (m_layout->XDocked || m_layout->YDocked)) Layout();
  return 0;
}

QVRESULT LControl::OnChildPlacementChanged(LControl* child) {
  if (m_dependsOnChildren && !m_layoutInProgress) {
    const RCPtr<LRootWindow>& rootWindow = GetRootWindow();
    if (rootWindow) {
      rootWindow->QueueDeferredControl(RCPtr<LControl>(this));
    } else {
      Layout();
    }
  }
  OnChildAreaInvalidated(child);
  return 0;
}

LControl::RectD LControl::GetClientOffset() const {
  const RectD client = GetClientRect(-1);
  return RectD{m_scrollOffset.x, m_scrollOffset.y, client.width, client.height};
}

QVRESULT LControl::SetPlacementBothAxes(const LayoutPosition& xPosition, const LayoutSize& xSize,
                                        const LayoutPosition& yPosition, const LayoutSize& ySize) {
  if (!m_layout) return E_FAIL;
  m_layout->XPosition = xPosition;
  m_layout->XSize = xSize;
  m_layout->YPosition = yPosition;
  m_layout->YSize = ySize;
  Layout();
  return 0;
}

}  // namespace Qv
