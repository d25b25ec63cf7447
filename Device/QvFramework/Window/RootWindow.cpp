#include "Device/QvFramework/Window/RootWindow.h"

#include "Device/QvFramework/ControlBase/Control.h"

namespace Qv {

LRootWindow::LRootWindow(const RCPtr<LRenderer>& renderer) : m_renderer(renderer) {}

LRootWindow::~LRootWindow() = default;

QVRESULT LRootWindow::SetRootControl(const RCPtr<LControl>& control) {
  const RCPtr<LRootWindow> keepAlive(this);
  if (m_rootControl) {
    m_deferredControls.SetCount(0);
    RemoveInternalRefs(1);
    const RCPtr<LControl> former = m_rootControl;
    m_rootControl = nullptr;
    former->Destroy();
  }
  if (!control) return 0;
  m_rootControl = control;
  if (!control->GetRootWindow()) control->SetRootWindow(keepAlive);
  AddInternalRefs(1);
  InvalidateRect(RectT<double>{0, 0, static_cast<double>(m_clientRect.width), static_cast<double>(m_clientRect.height)});
  return 0;
}

bool LRootWindow::SetWindowRect(const RectT<LONG>& rectangle) {
  if (rectangle == m_clientRect) return false;
  m_clientRect = rectangle;
  return true;
}

QVRESULT LRootWindow::QueueDeferredControl(const RCPtr<LControl>& control) {
  if (!control) return E_INVALIDARG;
  const ULONG count = m_deferredControls.GetCount();
  if (count > 0 && m_deferredControls.GetAt(count - 1).Get() == control.Get()) return 0;
  m_deferredControls.AddItem(control);
  return 0;
}

QVRESULT LRootWindow::CheckUnique() {
  DisconnectAllClients();
  SetRootControl(nullptr);
  return GetRefCount() == 1 && GetInternalRefCount() == 0 ? S_OK : E_FAIL;
}

}  // namespace Qv
