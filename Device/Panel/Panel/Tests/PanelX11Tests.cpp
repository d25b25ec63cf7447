// The Panel program itself on a private X server, with a fresh Windows root and state folder: its
// main window is found by class, has the skin's size and the company's name as title and shows the
// skin; a close request of the server or Alt+F4 ends the program with 0 and saves the placement,
// where the next start opens; a second start raises the first window; the settings choose the
// renderer; with the device-control library installed, its engine connects the simulated device.
// Skipped where Xvfb or xdotool is missing.
// GoogleTest before Xlib, whose None macro would rewrite GoogleTest's own.
#include <gtest/gtest.h>

#include "Device/DeviceControl/GeneratedCode/Engine/Testing/LibraryValues.h"
#include "Device/Panel/Panel/Testing/PanelProgramRun.h"
#include "Device/Panel/Panel/Testing/SavedPlacement.h"
#include "Device/Panel/Panel/Testing/ShippedSkinMarks.h"
#include "Platform/Win32/Files/Paths.h"
#include "Platform/Win32/Windows/Testing/X11MessageBoxAnswerer.h"
#include "Platform/Win32/Windows/Testing/X11ProgramTest.h"
#include "Platform/Win32/Windows/Testing/Xdotool.h"
#include "Platform/Win32/Windows/Testing/XStacking.h"
#include "Platform/Win32/Windows/Windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace PanelTests {
namespace {

using PanelTesting::PanelProgramRun;
using Platform::Win32::Testing::IsStackedAbove;
using Platform::Win32::Testing::RunXdotool;

// Whether the process maps a file whose name holds one of the parts.
bool MapsFileNamed(pid_t process, std::initializer_list<const char*> parts) {
  std::ifstream maps("/proc/" + std::to_string(process) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    for (const char* part : parts) {
      if (line.find(part) != std::string::npos) return true;
    }
  }
  return false;
}

// Mesa's DRI driver: the GL renderer on an X window loads it.
bool MapsGlDriver(pid_t process) { return MapsFileNamed(process, {"_dri.so", "libgallium"}); }

// The GL libraries, which the first rendering context loads: a GDI+ start is spared them.
bool MapsGlLibraries(pid_t process) {
  return MapsFileNamed(process, {"libOpenGL.so", "libGL.so", "libGLU.so", "libGLX.so", "libEGL.so"});
}

// The process's threads now.
size_t ThreadCount(pid_t process) {
  std::error_code error;
  const std::filesystem::directory_iterator tasks("/proc/" + std::to_string(process) + "/task", error);
  return error ? 0 : static_cast<size_t>(std::distance(tasks, std::filesystem::directory_iterator()));
}

// Whether the process has the file mapped, as a loaded library is.
bool Maps(pid_t process, const std::filesystem::path& file) {
  std::ifstream maps("/proc/" + std::to_string(process) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.ends_with(" " + file.string())) return true;
  }
  return false;
}

class PanelX11Test : public Platform::Win32::Testing::X11ProgramTest {
 protected:
  void SetUp() override {
    X11ProgramTest::SetUp();
    if (IsSkipped()) return;
    char pattern[] = "/tmp/PanelX11Test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::filesystem::create_directories(folder_ / "windows");
    std::filesystem::create_directories(folder_ / "state");
  }

  void TearDown() override {
    runs_.clear();
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
    X11ProgramTest::TearDown();
  }

  // A run of the program in this test's server and folders, which the test ends with it.
  PanelProgramRun& NewRun() {
    runs_.push_back(std::make_unique<PanelProgramRun>(
        PANEL_PROGRAM, PanelTesting::PanelPlace{DisplayName(), folder_ / "windows", folder_ / "state"}));
    return *runs_.back();
  }

  // Starts a run (with the variables) and waits for its main window; 0 when none came.
  ::Window StartAndFindMainWindow(PanelProgramRun& run, const std::vector<std::string>& variables = {}) {
    if (!run.Start({}, variables)) return 0;
    ::Window window = 0;
    WaitFor([&] { return (window = PanelTesting::FindMainWindow(DisplayName())) != 0; });
    return window;
  }

  // Alt+F4 once the window has the keyboard (it shows before the program activates it); the run's
  // exit code, -1 when it did not end within five seconds.
  int CloseWithAltF4(PanelProgramRun& run, ::Window window) {
    if (!WaitForKeyboard(window) || !RunXdotool(DisplayName(), {"key", "alt+F4"})) return -1;
    return run.WaitForExit(std::chrono::seconds(5));
  }

  // Waits until the window has the keyboard: it shows before the program activates it.
  bool WaitForKeyboard(::Window window) {
    return WaitFor([&] {
      std::string focus;
      return RunXdotool(DisplayName(), {"getwindowfocus"}, &focus) && std::stoul(focus) == window;
    });
  }

  // The pixels of the buffer size's row of controls (its combo box, or "-", slider and "+", at 161
  // to 267, 100 to 120),
  // as the server shows them: what the rest of the window shows meanwhile (texts the views update
  // as the program settles) does not count.
  std::vector<unsigned long> Picture(::Window window) {
    constexpr int Left = 155, Top = 96, Width = 116, Height = 28;
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display_, window, Left, Top, Width, Height, AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    for (int y = 0; y < Height; ++y) {
      for (int x = 0; x < Width; ++x) pixels.push_back(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    return pixels;
  }

  // The pixels of the attached state's label (at 96, 32 in the device view, 216 x 14), with a
  // margin of two rows.
  std::vector<unsigned long> AttachedStatePicture(::Window window) {
    constexpr int Left = 96, Top = 30, Width = 216, Height = 18;
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display_, window, Left, Top, Width, Height, AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    for (int y = 0; y < Height; ++y) {
      for (int x = 0; x < Width; ++x) pixels.push_back(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    return pixels;
  }

  // The end of the text in the attached state's label: the rightmost column that differs from the
  // label's last column, 0 for none.
  static int TextEnd(const std::vector<unsigned long>& pixels) {
    constexpr int Width = 216, Height = 18;
    if (pixels.size() != static_cast<size_t>(Width * Height)) return 0;
    int end = 0;
    for (int x = 0; x < Width; ++x) {
      for (int y = 0; y < Height; ++y) {
        if (pixels[y * Width + x] != pixels[y * Width + Width - 1]) end = x + 1;
      }
    }
    return end;
  }

  // The text end of "Hardware Not Connected", from a run of the installed library without device.
  int AttachedStateTextEndWithoutDevice() {
    const std::filesystem::path noDevice = folder_ / "NoDevice.json";
    std::ofstream(noDevice) << "{\"devices\": 0}";
    PanelProgramRun& run = NewRun();
    const ::Window window = StartAndFindMainWindow(run, {"LINKBAY_SCENARIO=" + noDevice.string()});
    if (window == 0 || !ShowsTheSkin(window)) return 0;
    const int end = TextEnd(AttachedStatePicture(window));
    EXPECT_EQ(CloseWithAltF4(run, window), 0);
    return end;
  }

  // Waits until the attached state reads "Hardware Connected", a shorter text than "Hardware Not
  // Connected": its last columns show the background.
  bool WaitForHardwareConnected(::Window window, int notConnectedEnd) {
    return WaitFor([&] {
      const int end = TextEnd(AttachedStatePicture(window));
      return end > 0 && end < notConnectedEnd;
    });
  }

  // Whether the window shows something else than before, and then, drawn in full, what.
  bool WaitForChange(::Window window, const std::vector<unsigned long>& before, std::vector<unsigned long>& now) {
    if (!WaitFor([&] { return Picture(window) != before; })) return false;
    // A drawing in progress settles: the picture is taken again until two in a row agree.
    now = Picture(window);
    return WaitFor([&] {
      std::vector<unsigned long> again = Picture(window);
      const bool settled = again == now;
      now = std::move(again);
      return settled;
    });
  }

  // Whether the window shows many colours, as the skin's pictures give (a blank window has one),
  // and the skin's marks where its layout puts them.
  bool ShowsTheSkin(::Window window) {
    return WaitFor([&] {
      XImage* image = XGetImage(display_, window, 0, 0, 324, 200, AllPlanes, ZPixmap);
      if (image == nullptr) return false;
      std::set<unsigned long> colours;
      for (int y = 0; y < 200; y += 4) {
        for (int x = 0; x < 324; x += 4) colours.insert(XGetPixel(image, x, y));
      }
      const bool marked = PanelTesting::ShowsShippedSkinMarks([&](int x, int y) { return XGetPixel(image, x, y); });
      XDestroyImage(image);
      return colours.size() > 16 && marked;
    });
  }

  // The window's top-left corner on the screen.
  std::pair<int, int> ScreenPlace(::Window window) {
    int x = -1;
    int y = -1;
    ::Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y};
  }

  // The application settings file where the program looks for it, holding "RendererType".
  void WriteRendererType(int type) {
    const std::filesystem::path folder =
        folder_ / "windows" / "C" / "ProgramData" / "Veloxa" / "{56741447-a527-415f-bdb6-8538c7e05d71}";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "AppSettings.ini")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>Application</key><string>Kestrel Control Panel</string>\n"
           "\t<key>1_0_0</key><dict>\n\t\t<key>RendererType</key><integer>"
        << type << "</integer>\n\t</dict>\n</dict>\n</plist>\n";
  }

  // The device-control library stand-in installed in the test's Windows root for the programs
  // started after, as the installer leaves it; its host path.
  std::filesystem::path InstallLibrary() {
    const std::u16string folder = u"C:\\Program Files\\Orvanta\\Kestrel";
    Platform::Win32::SetFileSystemRoot((folder_ / "windows").string());
    std::string host;
    EXPECT_TRUE(Platform::Win32::ToHostPath(folder + u"\\Linkbay.dll", host));
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::filesystem::copy_file(LINKBAY_LIBRARY, host);
    EXPECT_TRUE(DeviceControlTesting::InstallLibraryValues(folder, u"Linkbay.dll"));
    return host;
  }

  // The sample rate takes the focus: the device's controls are enabled after the window took the
  // focus, which may have gone to the buffer size meanwhile. A click on the sample-rate combo box
  // (at (161, 74), 20 high) opens its list over the buffer size's row and Escape closes it, the
  // focus staying. The row's picture then, empty when the list did not open or close.
  std::vector<unsigned long> FocusSampleRate(::Window window) {
    std::vector<unsigned long> picture = Picture(window);
    std::vector<unsigned long> opened;
    if (!RunXdotool(DisplayName(), {"mousemove", "--window", std::to_string(window), "181", "84", "click", "1"}) ||
        !WaitForChange(window, picture, opened) || !RunXdotool(DisplayName(), {"key", "Escape"}) ||
        !WaitForChange(window, opened, picture)) {
      return {};
    }
    return picture;
  }

  // The library installed, a run on its simulated device whose main window shows the skin and
  // "Hardware Connected", so the device's controls are enabled; 0 when that did not come.
  ::Window StartShowingDevice(PanelProgramRun*& started) {
    InstallLibrary();
    const int notConnectedEnd = AttachedStateTextEndWithoutDevice();
    EXPECT_GT(notConnectedEnd, 0) << "no text in the attached state's label";
    started = &NewRun();
    const ::Window window = StartAndFindMainWindow(*started, {"LINKBAY_SCENARIO="});
    if (notConnectedEnd == 0 || window == 0 || !ShowsTheSkin(window)) return 0;
    return WaitForHardwareConnected(window, notConnectedEnd) ? window : 0;
  }

  std::filesystem::path folder_;
  std::vector<std::unique_ptr<PanelProgramRun>> runs_;
};

TEST_F(PanelX11Test, TheMainWindowShowsTheSkinAtItsSizeAndACloseRequestEndsTheProgramWithZero) {
  PanelProgramRun& run = NewRun();
  const ::Window window = StartAndFindMainWindow(run);
  ASSERT_NE(window, 0u) << "no main window";
  XWindowAttributes attributes{};
  ASSERT_NE(XGetWindowAttributes(display_, window, &attributes), 0);
  EXPECT_EQ(attributes.width, 324);
  EXPECT_EQ(attributes.height, 200);
  // The title is the company name of the program's version information.
  char* title = nullptr;
  ASSERT_NE(XFetchName(display_, window, &title), 0);
  EXPECT_STREQ(title, "Veloxa");
  XFree(title);
  EXPECT_TRUE(ShowsTheSkin(window));

  RequestClose(window);
  EXPECT_EQ(run.WaitForExit(), 0);
}

// Tab goes round the main control's four tab stops (the sample rate, the buffer size, the clock
// source, the support link; the device attached, as without it the rate and clock are disabled and
// no stops, and its doubling sizes show in the buffer size's combo box) and wraps inside the
// window; Shift+Tab goes back. The buffer size's combo box shows the focus, so the picture tells
// when the focus is on it, and a step off it shows as a change.
TEST_F(PanelX11Test, TabGoesRoundTheFourTabStopsAndWrapsAndShiftTabGoesBack) {
  PanelProgramRun* started = nullptr;
  const ::Window window = StartShowingDevice(started);
  ASSERT_NE(window, 0u) << "no main window showing the device";
  PanelProgramRun& run = *started;
  ASSERT_TRUE(WaitForKeyboard(window));
  const auto press = [&](const char* key, int times) {
    for (int each = 0; each < times; ++each) ASSERT_TRUE(RunXdotool(DisplayName(), {"key", key}));
  };
  std::vector<unsigned long> picture = FocusSampleRate(window);
  ASSERT_FALSE(picture.empty()) << "the sample rate's list did not open and close";
  std::vector<unsigned long> bufferFocused;
  press("Tab", 1);
  ASSERT_TRUE(WaitForChange(window, picture, bufferFocused)) << "the buffer size shows no focus";
  press("Tab", 1);
  ASSERT_TRUE(WaitForChange(window, bufferFocused, picture)) << "the focus stays on the buffer size";
  // The support link, the first stop again, then the buffer size.
  press("Tab", 3);
  EXPECT_TRUE(WaitFor([&] { return Picture(window) == bufferFocused; })) << "Tab does not wrap to the first stop";
  // Shift released at once, as a quick user does: the program sees Shift as it was held with each
  // Tab, however late it takes the Tab.
  press("shift+Tab", 1);
  ASSERT_TRUE(WaitForChange(window, bufferFocused, picture));
  // The support link, the clock source, then the buffer size.
  press("shift+Tab", 3);
  EXPECT_TRUE(WaitFor([&] { return Picture(window) == bufferFocused; })) << "Shift+Tab does not wrap to the last stop";
  RequestClose(window);
  EXPECT_EQ(run.WaitForExit(), 0);
}

// The sample rate's open list (the device attached, which enables the box) covers the buffer
// size's row; Tab there closes it and goes on to the buffer size, as a Tab from the closed box does.
TEST_F(PanelX11Test, TabFromTheOpenSampleRateListClosesItAndGoesOnToTheBufferSize) {
  PanelProgramRun* started = nullptr;
  const ::Window window = StartShowingDevice(started);
  ASSERT_NE(window, 0u) << "no main window showing the device";
  PanelProgramRun& run = *started;
  ASSERT_TRUE(WaitForKeyboard(window));
  std::vector<unsigned long> picture = FocusSampleRate(window);
  ASSERT_FALSE(picture.empty()) << "the sample rate's list did not open and close";
  std::vector<unsigned long> bufferFocused;
  ASSERT_TRUE(RunXdotool(DisplayName(), {"key", "Tab"}));
  ASSERT_TRUE(WaitForChange(window, picture, bufferFocused)) << "the buffer size shows no focus";
  ASSERT_TRUE(RunXdotool(DisplayName(), {"key", "shift+Tab"}));
  ASSERT_TRUE(WaitForChange(window, bufferFocused, picture));
  // The sample-rate combo box lies at (161, 74), 20 high.
  ASSERT_TRUE(RunXdotool(DisplayName(), {"mousemove", "--window", std::to_string(window), "181", "84", "click", "1"}));
  std::vector<unsigned long> opened;
  ASSERT_TRUE(WaitForChange(window, picture, opened)) << "the list does not open";
  ASSERT_NE(opened, bufferFocused);
  ASSERT_TRUE(RunXdotool(DisplayName(), {"key", "Tab"}));
  EXPECT_TRUE(WaitFor([&] { return Picture(window) == bufferFocused; })) << "Tab stays in the open list";
  RequestClose(window);
  EXPECT_EQ(run.WaitForExit(), 0);
}

// The main control's layout holds the window at 324 x 200: sized by another client (a window
// manager, the user), the window goes back to that size and shows the skin, nothing left black.
TEST_F(PanelX11Test, ASizeByAnotherClientGoesBackToTheFixedSizeShowingTheSkin) {
  PanelProgramRun& run = NewRun();
  const ::Window window = StartAndFindMainWindow(run);
  ASSERT_NE(window, 0u) << "no main window";
  ASSERT_TRUE(ShowsTheSkin(window));
  ASSERT_TRUE(RunXdotool(DisplayName(), {"windowsize", std::to_string(window), "400", "300"}));
  XWindowAttributes attributes{};
  EXPECT_TRUE(WaitFor([&] {
    return XGetWindowAttributes(display_, window, &attributes) != 0 && attributes.width == 324 &&
           attributes.height == 200;
  })) << attributes.width << " x " << attributes.height;
  EXPECT_TRUE(ShowsTheSkin(window));
  RequestClose(window);
  EXPECT_EQ(run.WaitForExit(), 0);
}

// Alt+F4 reaches the focused control, whose keys end at the application's hot keys: the exit
// request ends the program, which saves where its window was; the next start opens there.
TEST_F(PanelX11Test, AltF4EndsWithZeroAndSavesThePlacementWhereTheNextStartOpens) {
  PanelProgramRun& first = NewRun();
  const ::Window window = StartAndFindMainWindow(first);
  ASSERT_NE(window, 0u) << "no main window";
  ASSERT_TRUE(RunXdotool(DisplayName(), {"windowmove", std::to_string(window), "200", "150"}));
  ASSERT_TRUE(WaitFor([&] { return ScreenPlace(window) == std::pair{200, 150}; }));
  EXPECT_EQ(CloseWithAltF4(first, window), 0);

  const std::optional<std::vector<BYTE>> saved = PanelTesting::SavedPlacement(folder_ / "windows");
  ASSERT_TRUE(saved.has_value()) << "no \"WP\" in the profile file";
  ASSERT_EQ(saved->size(), sizeof(WINDOWPLACEMENT));
  WINDOWPLACEMENT placement{};
  std::memcpy(&placement, saved->data(), sizeof placement);
  EXPECT_EQ(placement.length, sizeof(WINDOWPLACEMENT));
  EXPECT_EQ(placement.rcNormalPosition.left, 200);
  EXPECT_EQ(placement.rcNormalPosition.top, 150);
  EXPECT_EQ(placement.rcNormalPosition.right, 200 + 324);
  EXPECT_EQ(placement.rcNormalPosition.bottom, 150 + 200);

  PanelProgramRun& next = NewRun();
  const ::Window reopened = StartAndFindMainWindow(next);
  ASSERT_NE(reopened, 0u) << "no main window at the next start";
  EXPECT_EQ(ScreenPlace(reopened), (std::pair{200, 150}));
  RequestClose(reopened);
  EXPECT_EQ(next.WaitForExit(), 0);
}

// The second start hands its command line to the first (the hand-over itself has headless tests)
// and ends: nothing of it is mapped, and the first window comes over the window that covered it.
TEST_F(PanelX11Test, ASecondStartRaisesTheFirstWindowAndEndsWithZeroShowingNothing) {
  PanelProgramRun& first = NewRun();
  const ::Window window = StartAndFindMainWindow(first);
  ASSERT_NE(window, 0u) << "no main window";
  const ::Window cover = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 640, 480, 0, 0, 0);
  XMapRaised(display_, cover);
  XSync(display_, False);
  ASSERT_TRUE(IsStackedAbove(display_, cover, window));
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XSync(display_, False);

  PanelProgramRun& second = NewRun();
  ASSERT_TRUE(second.Start({"-renderer_gdi"}));
  EXPECT_EQ(second.WaitForExit(), 0);
  EXPECT_TRUE(IsStackedAbove(display_, window, cover)) << "the first window was not raised";
  // The round trip brings every event of what the server did before it.
  XSync(display_, False);
  std::vector<::Window> mapped;
  for (XEvent event; XCheckTypedEvent(display_, MapNotify, &event);) mapped.push_back(event.xmap.window);
  EXPECT_TRUE(mapped.empty()) << mapped.size() << " windows mapped, the first " << mapped.front();
  EXPECT_EQ(PanelTesting::FindMainWindows(DisplayName()).size(), 1u);
  EXPECT_TRUE(first.IsRunning());
  RequestClose(window);
  EXPECT_EQ(first.WaitForExit(), 0);
}

// Renderer 0 is OpenGL, which Mesa draws on the X window through its DRI driver (llvmpipe); GDI+
// draws without GL, so the driver is never loaded. A value outside the types counts as GDI+.
// Either way the window keeps showing the skin where it is uncovered.
TEST_F(PanelX11Test, RendererTypeZeroOfTheSettingsDrawsTheSkinWithOpenGl) {
  const struct {
    const char* name;
    std::optional<int> stored;
    bool openGl;
  } cases[] = {
      {"no settings", std::nullopt, false},
      {"RendererType 0", 0, true},
      {"RendererType 7", 7, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored) WriteRendererType(*c.stored);
    PanelProgramRun& run = NewRun();
    const ::Window window = StartAndFindMainWindow(run);
    ASSERT_NE(window, 0u) << "no main window";
    EXPECT_TRUE(ShowsTheSkin(window));
    EXPECT_EQ(MapsGlDriver(run.Pid()), c.openGl);
    EXPECT_EQ(MapsGlLibraries(run.Pid()), c.openGl);
    // A window that covered the panel's goes: the server has the program show what it uncovers.
    const ::Window cover = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 640, 480, 0, 0, 0);
    XMapRaised(display_, cover);
    XDestroyWindow(display_, cover);
    XSync(display_, False);
    EXPECT_TRUE(ShowsTheSkin(window)) << "the uncovered window lost its picture";
    RequestClose(window);
    EXPECT_EQ(run.WaitForExit(), 0);
  }
}

// The library named in the machine's registry by an installer, a process before: the Panel loads
// it, and its engine connects the simulated device, whose connection runs a thread of its own in
// the Panel, which a run on no device lacks; Alt+F4 still ends the program with 0 in bounded time,
// every thread joined.
// Without device the attached state reads "Hardware Not Connected", as the skin gives it; with the
// device it turns to "Hardware Connected".
TEST_F(PanelX11Test, TheInstalledLibrarysDeviceShowsHardwareConnected) {
  PanelProgramRun* started = nullptr;
  const ::Window window = StartShowingDevice(started);
  ASSERT_NE(window, 0u) << "no main window, or the attached state reads as without device";
  EXPECT_EQ(CloseWithAltF4(*started, window), 0);
}

// Without the driver interface the library announces the presence empty and the device list fails:
// the error box says so, also on standard error; Return closes it and the program ends with 0.
TEST_F(PanelX11Test, WithoutTheDriverInterfaceTheErrorBoxShowsAndReturnEndsTheProgramWithZero) {
  InstallLibrary();
  const std::filesystem::path scenario = folder_ / "NoDriverInterface.json";
  std::ofstream(scenario) << R"({"failures": {"driverInterfaceMissing": true}})";
  const std::filesystem::path errors = folder_ / "stderr.txt";
  PanelProgramRun& run = NewRun();
  run.SetErrorFile(errors.string());
  ASSERT_TRUE(run.Start({}, {"LINKBAY_SCENARIO=" + scenario.string()}));
  ::Window box = 0;
  ASSERT_TRUE(WaitFor([&] { return (box = FindWindowByClass("KestrelMessageBox")) != 0; })) << "no error box";
  char* title = nullptr;
  ASSERT_NE(XFetchName(display_, box, &title), 0);
  EXPECT_STREQ(title, "Error");
  XFree(title);
  EXPECT_TRUE(run.IsRunning()) << "the program ended before the box was closed";
  {
    // Return into the box as a user types it, again while the box stays: the first may come
    // before the box listens.
    const Platform::Win32::Testing::X11MessageBoxAnswerer answerer(DisplayName());
    EXPECT_EQ(run.WaitForExit(), 0);
  }
  std::ifstream written(errors);
  const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Error: This control panel must exit because the Driver Interface process was not found. If "
                      "this error persists, you may need to reinstall the driver package."),
            std::string::npos)
      << text;
}

TEST_F(PanelX11Test, TheEngineConnectsTheInstalledLibrarysDeviceAndAltF4EndsWithZero) {
  const std::filesystem::path library = InstallLibrary();
  const std::filesystem::path noDevice = folder_ / "NoDevice.json";
  std::ofstream(noDevice) << "{\"devices\": 0}";
  const struct {
    const char* name;
    std::vector<std::string> variables;
  } cases[] = {
      {"no device", {"LINKBAY_SCENARIO=" + noDevice.string()}},
      {"one device", {"LINKBAY_SCENARIO="}},
  };
  size_t threadsWithoutDevice = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PanelProgramRun& run = NewRun();
    const ::Window window = StartAndFindMainWindow(run, c.variables);
    ASSERT_NE(window, 0u) << "no main window";
    ASSERT_TRUE(ShowsTheSkin(window));
    EXPECT_TRUE(WaitFor([&] { return Maps(run.Pid(), library); })) << "the installed library is not loaded";
    if (threadsWithoutDevice == 0) {
      threadsWithoutDevice = ThreadCount(run.Pid());
    } else {
      EXPECT_TRUE(WaitFor([&] { return ThreadCount(run.Pid()) > threadsWithoutDevice; }))
          << ThreadCount(run.Pid()) << " threads, " << threadsWithoutDevice << " without a device";
    }
    EXPECT_EQ(CloseWithAltF4(run, window), 0);
  }
}

}  // namespace
}  // namespace PanelTests
