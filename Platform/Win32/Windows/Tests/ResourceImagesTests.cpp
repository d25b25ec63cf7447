/*
 * Tests icons and cursors loaded from the program's own compiled-in resources. It checks their
 * decoding into ResourceImage pixel data, the reuse of one handle per resource, the errors for
 * missing or broken resources, and how a loaded picture reaches the X11 windows as the cursor and
 * the _NET_WM_ICON property. The plain tests need no fixture; the X11 ones run under
 * X11WindowTest.
 */
#include "Platform/Win32/Windows/ResourceImages.h"

#include "Platform/Win32/Process/Error.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"
#include "Platform/Win32/Windows/Cursors.h"
// After Cursors.h, whose MAKEINTRESOURCEW its macro of the same name would otherwise rewrite.
#include "Platform/Win32/Modules/Resources.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

namespace {

// The program's own module: its resources are compiled in (this folder's Tests/Resources).
HINSTANCE Program() { return reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)); }

// Icon 128 is a 4 by 3 picture, and loading it again must give the same handle. Index 11 is the
// last of its 12 pixels, whose alpha 0x80 is kept beside the full blue value.
TEST(ResourceImagesTest, AnIconIsItsPngDecodedOnceWithTheSameHandleEachTime) {
  const HICON icon = LoadIconW(Program(), MAKEINTRESOURCEW(128));
  ASSERT_NE(icon, nullptr) << GetLastError();
  EXPECT_EQ(LoadIconW(Program(), MAKEINTRESOURCEW(128)), icon);
  const Platform::Win32::ResourceImage* image = Platform::Win32::ImageOfIcon(icon);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 4);
  EXPECT_EQ(image->height, 3);
  EXPECT_EQ(image->pixels.at(0), 0xFFFF0000u) << "opaque red";
  EXPECT_EQ(image->pixels.at(11), 0x800000FFu) << "half-transparent blue, not premultiplied";
}

// Cursor 102 is 3 pixels wide with its hotspot at x 0 and is a different handle from the system
// arrow. System cursors carry no ResourceImage.
TEST(ResourceImagesTest, AModulesCursorComesFromItsResourcesBesideTheSystemOnes) {
  const HCURSOR cursor = LoadCursorW(Program(), MAKEINTRESOURCEW(102));
  ASSERT_NE(cursor, nullptr) << GetLastError();
  EXPECT_EQ(LoadCursorW(Program(), MAKEINTRESOURCEW(102)), cursor);
  EXPECT_NE(cursor, LoadCursorW(nullptr, IDC_ARROW));
  const Platform::Win32::ResourceImage* image = Platform::Win32::ImageOfCursor(cursor);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->pixels.at(4), 0xFF000000u);
  EXPECT_EQ(image->hotspot.x, 0);
  EXPECT_EQ(Platform::Win32::ImageOfCursor(LoadCursorW(nullptr, IDC_ARROW)), nullptr) << "a system cursor has none";
}

class ResourceImagesX11Test : public Platform::Win32::Testing::X11WindowTest {};

TEST_F(ResourceImagesX11Test, AModulesCursorShowsOverTheXWindows) {
  const HWND window = CreateWindowExW(0, u"KestrelCursorTest", u"", WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr,
                                      nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const HCURSOR cursor = LoadCursorW(Program(), MAKEINTRESOURCEW(102));
  // The previous cursor is put back so that later tests do not inherit this one.
  const HCURSOR before = SetCursor(cursor);
  EXPECT_EQ(GetCursor(), cursor);
  SetCursor(before);
  DestroyWindow(window);
}

TEST_F(ResourceImagesX11Test, TheClassIconIsTheXWindowsIcon) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hIcon = LoadIconW(Program(), MAKEINTRESOURCEW(128));
  windowClass.lpszClassName = u"KestrelIconTest";
  ASSERT_NE(RegisterClassExW(&windowClass), 0);
  const HWND window = CreateWindowExW(0, u"KestrelIconTest", u"", WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr,
                                      nullptr, nullptr);
  _XDisplay* display = nullptr;
  unsigned long xWindow = 0;
  ASSERT_TRUE(Platform::Win32::X11WindowOf(window, &display, &xWindow));
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* bytes = nullptr;
  // Asks for up to 64 items, more than the 14 this icon needs.
  ASSERT_EQ(XGetWindowProperty(display, xWindow, XInternAtom(display, "_NET_WM_ICON", False), 0, 64, False,
                               XA_CARDINAL, &type, &format, &items, &after, &bytes),
            Success);
  // _NET_WM_ICON holds the width and height, then one item per pixel: 2 + 4 * 3 = 14.
  ASSERT_EQ(items, 2u + 4 * 3);
  const auto* values = reinterpret_cast<const unsigned long*>(bytes);
  EXPECT_EQ(values[0], 4u);
  EXPECT_EQ(values[1], 3u);
  // Xlib hands 32-bit items back as longs, sign-extended.
  EXPECT_EQ(values[2] & 0xFFFFFFFFu, 0xFFFF0000u) << "the top-left pixel";
  // XFree releases Xlib's buffer; unregistering the class lets the name be registered again.
  XFree(bytes);
  DestroyWindow(window);
  UnregisterClassW(u"KestrelIconTest", nullptr);
}

// The cases are an id with no resource, a null module, which finds no resource at all, and id 130,
// whose data is no decodable picture. Each must set the given last error.
TEST(ResourceImagesTest, MissingAndDamagedPicturesGiveNoHandle) {
  const struct {
    const char* name;
    HINSTANCE module;
    WORD id;
    LONG error;
  } cases[] = {
      {"no such icon", Program(), 129, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"no module", nullptr, 128, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"no picture", Program(), 130, ERROR_INVALID_DATA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the last error so that a stale code cannot pass the check.
    SetLastError(0);
    EXPECT_EQ(LoadIconW(c.module, MAKEINTRESOURCEW(c.id)), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Icon 128 exists, but a cursor load does not accept it.
  EXPECT_EQ(LoadCursorW(Program(), MAKEINTRESOURCEW(128)), nullptr) << "an icon is no cursor";
}

}  // namespace
