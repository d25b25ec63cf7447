// MFC's device-context classes, as far as painting needs them: CDC holds a device context,
// CPaintDC brackets a window's painting with BeginPaint and EndPaint.
#pragma once

#include "Platform/Mfc/Wnd.h"

class CDC {
 public:
  CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  virtual ~CDC() = default;
  HDC GetSafeHdc() const { return m_hDC; }

  HDC m_hDC = nullptr;
};

class CPaintDC : public CDC {
 public:
  // Begins painting the window: the device context of BeginPaint, m_ps what it filled.
  explicit CPaintDC(CWnd* wnd);
  // Ends the painting.
  ~CPaintDC() override;

  PAINTSTRUCT m_ps{};

 private:
  HWND window_;
};
