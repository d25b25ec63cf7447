// A window with a current rendering context of pixel format 1, for tests of GL drawing: headless
// unless the window back end is X11. Reads pixels back top down, as the window shows them.
#pragma once

#include "Platform/Wgl/Wgl.h"
#include "Platform/Win32/Windows/Gdi.h"
#include "Platform/Win32/Windows/Windows.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Platform::Wgl::Testing {

class GlTestWindow {
 public:
  GlTestWindow(LONG width, LONG height) : width_(width), height_(height) {
    window_ = CreateWindowExW(0, u"KestrelGlTest", u"gl", WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                              nullptr, nullptr);
    dc_ = GetDC(window_);
    PIXELFORMATDESCRIPTOR request{};
    request.nSize = sizeof request;
    request.nVersion = 1;
    request.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    request.cColorBits = 32;
    SetPixelFormat(dc_, ChoosePixelFormat(dc_, &request), &request);
    context_ = wglCreateContext(dc_);
    current_ = wglMakeCurrent(dc_, context_) == TRUE;
  }
  ~GlTestWindow() {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context_);
    ReleaseDC(window_, dc_);
    DestroyWindow(window_);
  }
  GlTestWindow(const GlTestWindow&) = delete;
  GlTestWindow& operator=(const GlTestWindow&) = delete;

  bool IsCurrent() const { return current_; }
  HWND Window() const { return window_; }
  HDC Dc() const { return dc_; }
  HGLRC Context() const { return context_; }

  // The drawn frame as 0xAARRGGBB, row 0 at the top.
  std::vector<uint32_t> ReadFrame() const {
    std::vector<uint32_t> bottomUp(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<uint32_t> topDown(bottomUp.size());
    for (LONG y = 0; y < height_; ++y) {
      for (LONG x = 0; x < width_; ++x) topDown[Index(x, y)] = bottomUp[Index(x, height_ - 1 - y)];
    }
    return topDown;
  }
  uint32_t Pixel(const std::vector<uint32_t>& frame, LONG x, LONG y) const { return frame[Index(x, y)]; }

  // Blue with the top-left quarter red.
  void DrawQuarterPattern() const {
    UsePixelProjection();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 0, 0, 1);
    glRectf(0, 0, static_cast<float>(width_ / 2), static_cast<float>(height_ / 2));
  }

  // Opaque black, drawing in white with the pixel projection.
  void StartPixelFrame() const {
    UsePixelProjection();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
  }

  // A projection of window pixels, y downwards, as the renderer sets it.
  void UsePixelProjection() const {
    glViewport(0, 0, width_, height_);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width_, height_, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }

 private:
  size_t Index(LONG x, LONG y) const { return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x); }

  LONG width_;
  LONG height_;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
  bool current_ = false;
};

}  // namespace Platform::Wgl::Testing
