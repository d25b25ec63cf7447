// OS windows whose root window records what it is told, and an application that records its idle
// calls and the command lines it receives, for the OS window's tests.
#pragma once

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Notification/NotificationParams.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Device/QvFramework/Window/OSWindow.h"
#include "Platform/Win32/Windows/Input.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace QvOSWindowTests {

// What the root window was told.
struct RootLog {
  struct Button {
    LONG kind;
    LONG button;
    Qv::PointT<LONG> position;
    HWND captureWhileReported;
  };
  std::vector<Button> buttons;
  std::vector<LONG> wheels;
  std::vector<Qv::KeyCode> keys;
  std::vector<std::u16string> droppedFiles;
  int drops = 0;
  int capturesLost = 0;
  int invalidatedAll = 0;
  std::vector<std::pair<LONG, LONG>> dpiChanges;
  bool acceptsDrops = false;
  // Draw fills the whole client area with this colour, so that only what the paint presents shows.
  std::optional<Qv::RGBAColor> fill;
  std::vector<Qv::RectListRegion::Rect> drawn;
};

class RecordingRootWindow : public Qv::LRootWindow {
 public:
  RecordingRootWindow(RootLog& log, const Qv::RCPtr<Qv::LRenderer>& renderer) : LRootWindow(renderer), log_(log) {}

  void OnMouseButton(LONG kind, LONG button, ULONG, Qv::PointT<LONG> position, LONG) override {
    log_.buttons.push_back({kind, button, position, GetCapture()});
  }
  void OnMouseWheel(Qv::PointT<LONG>, ULONG, LONG direction) override { log_.wheels.push_back(direction); }
  void OnKeyEvent(const Qv::RCPtr<Qv::LKeyParam>& key) override { log_.keys.push_back(key->Key); }
  void OnDragEnter(const Qv::Array<String>& files) override {
    for (ULONG i = 0; i < files.GetCount(); ++i) log_.droppedFiles.emplace_back(files.GetAt(i).GetCString());
  }
  bool OnDragOver(Qv::PointT<LONG>) override { return log_.acceptsDrops; }
  void OnDrop() override { ++log_.drops; }
  void OnCaptureLost() override { ++log_.capturesLost; }
  void InvalidateAll() override { ++log_.invalidatedAll; }
  void OnDpiChanged(LONG dpiX, LONG dpiY) override { log_.dpiChanges.emplace_back(dpiX, dpiY); }
  void Draw(const Qv::RectListRegion& region) override {
    Qv::RectListRegion::Rect bounds;
    region.GetBounds(bounds);
    log_.drawn.push_back(bounds);
    if (log_.fill && GetRenderer()) {
      GetRenderer()->FillRect({0, 0, GetClientRect().width, GetClientRect().height}, *log_.fill, false);
    }
  }

 private:
  RootLog& log_;
};

// Deletes itself with its platform window, as every OS window does.
class TestWindow : public Qv::OSWindow {
 public:
  explicit TestWindow(RootLog& log) : log_(log) {}

 protected:
  Qv::RCPtr<Qv::LRootWindow> MakeRootWindow(const Qv::RCPtr<Qv::LRenderer>& renderer) override {
    return Qv::RCPtr<Qv::LRootWindow>(new RecordingRootWindow(log_, renderer));
  }

 private:
  RootLog& log_;
};

class RecordingApp : public Qv::LTestApplication {
 public:
  bool OnIdle(bool firstPass) override {
    ++idleCalls;
    if (onIdle) onIdle();
    LFrameworkApp::OnIdle(firstPass);
    return wantsMoreIdle;
  }
  LONG_PTR OnPowerBroadcast(UINT_PTR, LONG_PTR) override { return powerAnswer; }
  LONG ReceiveCommandLine(const Qv::StringT<WCHAR, char>& commandLine) override {
    commandLines.emplace_back(commandLine.GetCString());
    return 0;
  }
  int idleCalls = 0;
  LONG_PTR powerAnswer = 7;
  std::function<void()> onIdle;
  bool wantsMoreIdle = true;
  std::vector<std::u16string> commandLines;
};

}  // namespace QvOSWindowTests
