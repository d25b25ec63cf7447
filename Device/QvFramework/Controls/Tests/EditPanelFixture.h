// The fixture of the edit panels' tests: the designer fixture on virtual time, with pictures of
// known sizes (and bad ones) in the skin root's images folder; a panel opens from its template as
// the top control of a window, and Idle runs the window's idle pass after the time given, which
// ends the sections' animations. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Controls/Testing/DesignerFixture.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Notification/NotificationParams.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Base/Clock.h"
#include "Platform/GdiPlus/Testing/PngWriter.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace Qv::Testing {

// Counts what a control sends of one notification.
class NotificationCounter : public LNotificationClient {
 public:
  NotificationCounter(const RCPtr<LControl>& source, const WCHAR* name) { RegisterForNotification(source, name); }
  void ReceiveNotification(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) override { ++count; }
  int count = 0;
};

class EditPanelFixture : public DesignerFixture {
 protected:
  static constexpr LONGLONG Millisecond = Platform::Clock::TicksPerMillisecond;

  void SetUp() override {
    Platform::Clock::UseVirtualTime(1000 * Millisecond);
    DesignerFixture::SetUp();
    WritePicture(u"edit16x16.png", 16, 16);
    WritePicture(u"edit32x20.png", 32, 20);
    // No picture for these: not a PNG, and a PNG whose header asks for more than a bitmap may hold.
    WriteHostFile(u"C:\\Panel\\Images\\editBroken.png", "not a picture");
    WriteHostFile(u"C:\\Panel\\Images\\editHuge.png",
                  Platform::GdiPlus::Testing::PngHeader(17000, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA));
    // The image list and paths come from the skin root's folders.
    ASSERT_EQ(SkinUtils::SetSkinRootFolder(SkinRoot), S_OK);
    Load();
  }
  void TearDown() override {
    for (const RCPtr<NotificationCounter>& counter : counters_) counter->UnregisterForAllNotifications();
    counters_.clear();
    DesignerFixture::TearDown();
    SkinUtils::ClearSkinRootFolder();
    Platform::Clock::UseRealTime();
  }

  void WritePicture(const char16_t* name, png_uint_32 width, png_uint_32 height) {
    const std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0xFF336699u);
    WriteHostFile(std::u16string(u"C:\\Panel\\Images\\") + name,
                  Platform::GdiPlus::Testing::EncodeArgb(width, height, pixels));
  }

  // The panel of the template opened as the top control of a shown window, its sections'
  // animations ended.
  template <class T>
  RCPtr<T> OpenPanel(const char16_t* templateName) {
    const RCPtr<T> panel = Open<T>(templateName);
    if (!panel) return panel;
    ShowWindow(panel->GetRootWindow()->GetWindow(), SW_SHOW);
    Platform::Win32::Testing::RunUntilIdle();
    Idle();
    return panel;
  }

  // The window's idle pass after the time: long enough for every section to open or close.
  void Idle(LONG milliseconds = 2000) {
    Platform::Clock::AdvanceBy(milliseconds * Millisecond);
    for (ULONG index = 0; index < app_->GetRootWindows().GetCount(); ++index) {
      LRootWindow::From(app_->GetRootWindows().GetAt(index))->OnIdle(true);
    }
  }

  // Counts "NID_VALUE_CHANGE" (or another notification) of the control until the test ends.
  RCPtr<NotificationCounter> Count(const RCPtr<LControl>& source, const WCHAR* name = NID_VALUE_CHANGE) {
    counters_.push_back(RCPtr<NotificationCounter>(new NotificationCounter(source, name)));
    return counters_.back();
  }

  // A section is open when it shows at some height, closed at none.
  static double HeightOf(const RCPtr<LControl>& control) { return control ? control->GetSize().y : -1.0; }

  // The control below the root by the path of names.
  template <class T = LControl>
  static RCPtr<T> Find(const RCPtr<LControl>& root, std::initializer_list<const WCHAR*> path) {
    return RCPtr<T>(dynamic_cast<T*>(FindControlByPath(root, path).Get()));
  }

  // A numeric field's value in its range, to a thousandth (the field keeps a normalised value).
  static double ValueOf(const RCPtr<LControl>& field) {
    return field ? std::round(field->NormalizedToValue(field->GetNormalizedValue()) * 1000.0) / 1000.0 : -1.0;
  }

  // Clicks the control by the pointer and dispatches what that queued.
  static void Click(const RCPtr<LControl>& control) {
    ASSERT_TRUE(ClickControl(control));
    Platform::Win32::Testing::RunUntilIdle();
  }

  // The top control of the window opened last: a modal dialog while one runs.
  RCPtr<LControl> LatestWindowControl() const {
    const ULONG count = app_->GetRootWindows().GetCount();
    return count == 0 ? nullptr : LRootWindow::From(app_->GetRootWindows().GetAt(count - 1))->GetRootControl();
  }

  // The name box's rename entry chosen, as its popup menu hands it to the panel: the notification of
  // the entry with the menu and the entry's index.
  static void ChooseRename(const RCPtr<LControl>& panel, const RCPtr<LControl>& nameBox) {
    const ConstRCPtr<LRefCountedObject> activation(new LMenuActivationParam(nameBox->GetContextMenuDescriptor(), 0));
    panel->ReceiveNotification(nullptr, LNotification::Create(NID_RENAME_COMPONENT, activation));
  }

  // Steps answering the rename dialog that opens next: the new name typed, then OK (or Cancel).
  void AnswerRename(const std::u16string& name, bool ok) {
    app_->steps.Add([this, name] {
      const RCPtr<LControl> box = FindControlByPath(LatestWindowControl(), {u"textBoxNewSkinName"});
      ASSERT_TRUE(box);
      box->SetText(name.c_str());
    });
    app_->steps.Add([this, ok] {
      EXPECT_TRUE(ClickControlByPath(LatestWindowControl(), {ok ? u"buttonOK" : u"buttonCancel"}));
    });
  }

  std::vector<RCPtr<NotificationCounter>> counters_;
};

}  // namespace Qv::Testing
