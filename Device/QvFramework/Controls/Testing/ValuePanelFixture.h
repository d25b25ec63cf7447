// The fixture of the value panels' tests: the designer fixture loaded, a panel opened from its root
// template in the designer skin as the designer opens windows (or made under a parent of a given
// name), its "NID_VALUE_CHANGE" announcements counted, the user's clicks and keys injected through
// the window layer and pumped, idle passes on virtual time, and the shown pixels read back. UI
// thread.
#pragma once

#include "Device/QvFramework/Application/Testing/ModalSteps.h"
#include "Device/QvFramework/Controls/Testing/DesignerFixture.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Renderer/Testing/RenderProbeScene.h"
#include "Platform/Base/Clock.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Qv::Testing {

// Counts the notifications of one name a control sends.
class AnnouncementCounter : public LNotificationClient {
 public:
  AnnouncementCounter(const RCPtr<LControl>& sender, const WCHAR* name) { RegisterForNotification(sender, name); }
  ~AnnouncementCounter() override { UnregisterForAllNotifications(); }
  void ReceiveNotification(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) override { ++count; }
  int count = 0;
};

class ValuePanelFixture : public DesignerFixture {
 protected:
  using Path = std::vector<const WCHAR*>;

  void SetUp() override {
    DesignerFixture::SetUp();
    if (skinEdit_) CopySkinFolder(skinEdit_);
    Platform::Clock::UseVirtualTime(Platform::Clock::TicksPerSecond);
    Load();
  }
  void TearDown() override {
    Close();
    DesignerFixture::TearDown();
    Platform::Clock::UseRealTime();
  }

  // The root template opened as a designer window and shown; its announcements counted from now on.
  template <class T>
  RCPtr<T> OpenPanel(const char16_t* root) {
    Close();
    const RCPtr<T> panel = Open<T>(root);
    // Shown as a modal run would show it, so that input reaches it.
    if (panel && panel->GetRootWindow()) {
      // Focusable as the dialog that embeds it is, so that its children take the focus.
      panel->SetNotFocusable(false);
      ShowWindow(panel->GetRootWindow()->GetWindow(), SW_SHOW);
      SetFocus(panel->GetRootWindow()->GetWindow());
    }
    Watch(RCPtr<LControl>(panel));
    Platform::Win32::Testing::RunUntilIdle();
    return panel;
  }
  // The root template's control made under a plain control of that name, in no window.
  template <class T>
  RCPtr<T> MakePanelUnder(const char16_t* root, const char16_t* parentName) {
    Close();
    host_ = new LControl(nullptr, parentName);
    const RCPtr<LControlDescriptor> descriptor = factory_->FindRootDescriptor(root, GetFrameworkSkinningSkin().Get());
    const RCPtr<T> panel(dynamic_cast<T*>(factory_->CreateControl(descriptor, host_).Get()));
    Watch(RCPtr<LControl>(panel));
    return panel;
  }
  // Takes the panel's window (or host) down and stops counting.
  void Close() {
    counter_ = nullptr;
    const RCPtr<LControl> panel = opened_;
    opened_ = nullptr;
    const RCPtr<LRootWindow> window = panel ? panel->GetRootWindow() : nullptr;
    if (window && window->GetWindow() != nullptr) DestroyWindow(window->GetWindow());
    if (host_) host_->Destroy();
    host_ = nullptr;
  }

  template <class T>
  RCPtr<T> Find(const Path& path) const {
    return RCPtr<T>(dynamic_cast<T*>(FindControlByPath(opened_, path).Get()));
  }
  // A click at the control's centre, delivered.
  void Click(const Path& path) {
    EXPECT_TRUE(ClickControlByPath(opened_, path));
    Platform::Win32::Testing::RunUntilIdle();
  }
  // Keys typed into the focused window, delivered.
  void Type(const std::string& text) {
    TypeText(text);
    Platform::Win32::Testing::RunUntilIdle();
  }
  // A key pressed and released in the focused window, delivered.
  void Press(BYTE key) {
    Platform::Win32::InjectKey(key, true);
    Platform::Win32::InjectKey(key, false);
    Platform::Win32::Testing::RunUntilIdle();
  }
  // Moves virtual time on by the milliseconds, then one idle pass of the application.
  void Idle(LONGLONG milliseconds) {
    Platform::Clock::AdvanceBy(milliseconds * Platform::Clock::TicksPerMillisecond);
    app_->OnIdle(true);
  }
  int Announcements() const { return counter_ ? counter_->count : 0; }
  // The pixel the window shows at the centre of the control, 0x00RRGGBB; 0 when none can be read.
  uint32_t ShownPixelAtCentreOf(const Path& path) {
    const RCPtr<LControl> control = FindControlByPath(opened_, path);
    const RCPtr<LRootWindow> window = control ? control->GetRootWindow() : nullptr;
    if (!window) return 0;
    window->RedrawAll();
    UpdateWindow(window->GetWindow());
    std::vector<uint32_t> shown;
    RECT client{};
    GetClientRect(window->GetWindow(), &client);
    if (!ReadShownPixels(window->GetWindow(), shown)) return 0;
    const PointT<double> origin = control->GetPositionInRoot();
    const size_t x = static_cast<size_t>(origin.x + control->GetSize().x / 2);
    const size_t y = static_cast<size_t>(origin.y + control->GetSize().y / 2);
    const size_t at = y * static_cast<size_t>(client.right - client.left) + x;
    return at < shown.size() ? shown[at] : 0;
  }

  RCPtr<LControl> opened_;
  // Set before SetUp: the skin folder is copied again through this edit before it loads.
  std::function<bool(const std::string& relative, std::string& content)> skinEdit_;

 private:
  void Watch(const RCPtr<LControl>& panel) {
    opened_ = panel;
    counter_ = panel ? RCPtr<AnnouncementCounter>(new AnnouncementCounter(panel, NID_VALUE_CHANGE)) : nullptr;
  }

  RCPtr<LControl> host_;
  RCPtr<AnnouncementCounter> counter_;
};

}  // namespace Qv::Testing
