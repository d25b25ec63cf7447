/*
 * Brackets a window's painting: BeginPaint runs in the constructor, and EndPaint runs in the
 * destructor only when BeginPaint returned a device context.
 */
#include "Platform/Mfc/PaintDC.h"

CPaintDC::CPaintDC(CWnd* wnd) : window_(wnd->GetSafeHwnd()) { m_hDC = BeginPaint(window_, &m_ps); }

CPaintDC::~CPaintDC() {
  if (m_hDC != nullptr) EndPaint(window_, &m_ps);
}
