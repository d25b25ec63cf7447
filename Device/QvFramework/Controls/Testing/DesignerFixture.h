// The fixture of the designer's window tests: the Panel's skin folder (PANEL_SKIN_FOLDER, which the
// test target defines) copied to the skin root C:\Panel, the framework's control classes registered,
// the application loaded from there (with the designer skin "Framework.Skinning" of
// SharedComponents\Skins), a test application with the designer's layers and a main window on the
// headless screen. A test opens a template with Open<T>, runs it modally with RunModal and drives
// it with the application's modal steps (app_->steps). UI thread.
#pragma once

#include "Device/QvFramework/Application/Testing/BaseTestApplication.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/Controls/DesignerAppLayers.h"
#include "Device/QvFramework/Controls/DesignerWindows.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Layout/Dialog.h"
#include "Device/QvFramework/Controls/Testing/PanelClassNames.h"
#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Startup/FrameworkTemplates.h"
#include "Device/QvFramework/Window/OSWindow.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Process/Locale.h"
#include "Platform/Win32/Windows/Input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace Qv::Testing {

class DesignerFixture : public Platform::Win32::Testing::FileSystemTest {
 protected:
  // The skin root the fixture loads from.
  static constexpr const char16_t* SkinRoot = u"C:\\Panel";
  // The designer skin's place below it.
  static constexpr const char16_t* DesignerSkinFile = u"C:\\Panel\\SharedComponents\\Skins\\Framework.Skinning.appskin";

  void SetUp() override {
    FileSystemTest::SetUp();
    Platform::Win32::ResetInputState();
    CopySkinFolder();
  }
  void TearDown() override {
    CloseWindows();
    if (app_) app_->SetControlFactory(nullptr);
    app_ = nullptr;
    layers_.reset();
    SetApplicationDescriptor(nullptr);
    factory_ = nullptr;
    Platform::Win32::ResetInputState();
    FileSystemTest::TearDown();
  }

  // Copies the Panel's skin folder below the skin root; each file's text passes the edit first,
  // which leaves the file out by answering false (a test that damages or removes the designer skin).
  void CopySkinFolder(const std::function<bool(const std::string& relative, std::string& content)>& edit = nullptr) {
    const std::filesystem::path source(PANEL_SKIN_FOLDER);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source)) {
      if (!entry.is_regular_file()) continue;
      std::string relative = std::filesystem::relative(entry.path(), source).string();
      std::replace(relative.begin(), relative.end(), '/', '\\');
      std::ifstream in(entry.path(), std::ios::binary);
      std::string content(std::istreambuf_iterator<char>(in), {});
      if (edit && !edit(relative, content)) continue;
      WriteHostFile(Platform::ToUtf16(Platform::ToUtf8(SkinRoot) + "\\" + relative), content);
    }
  }

  // The factory with the framework's classes (and the Panel's own ones, made as plain panels, when
  // asked), the application loaded from the skin root, the test application holding them, the
  // designer's layers and a main window at (100, 100) of 640 x 480.
  void Load(bool panelClasses = false) {
    factory_ = LControlFactory::Create(u"Panel");
    StringArrayT<WCHAR, char> classNames;
    RegisterFrameworkTemplates(*factory_, classNames);
    if (panelClasses) {
      for (const WCHAR* name : PanelClassNames) {
        factory_->RegisterControlClass(name, &LControl::Create<LPanel>);
      }
    }
    ASSERT_EQ(factory_->LoadApplication(SkinRoot, GetUserDefaultLangID()), S_OK);
    layers_ = std::make_unique<LDesignerAppLayers>();
    app_ = new LBaseTestApplication(RCPtr<LRefCountedObject>(factory_.Get()));
    main_ = new OSWindow();
    ASSERT_TRUE(main_->CreateEx(0, nullptr, u"main", WS_VISIBLE, 100, 100, 640, 480, nullptr, nullptr));
    main_->AttachRootWindow(LRenderer::Create(app_->GetRendererType(), main_->GetSafeHwnd()));
  }

  // The template opened as the designer opens it.
  template <class T>
  RCPtr<T> Open(const char16_t* name, const RootWindowParams& params = DialogWindowFlags) {
    return OpenDesignerWindow<T>(name, params);
  }

  // Runs the dialog's window modally; the steps queued on app_->steps run inside.
  LONG RunModal(const RCPtr<LDialog>& dialog) { return dialog ? dialog->DoModal() : E_FAIL; }

  // The windows the test made, the latest first, then the main window.
  void CloseWindows() {
    if (!app_) return;
    std::vector<HWND> windows;
    for (ULONG index = 0; index < app_->GetRootWindows().GetCount(); ++index) {
      windows.push_back(LRootWindow::From(app_->GetRootWindows().GetAt(index))->GetWindow());
    }
    for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
      if (IsWindow(*window)) DestroyWindow(*window);
    }
  }

  RCPtr<LControlFactory> factory_;
  std::unique_ptr<LDesignerAppLayers> layers_;
  RCPtr<LBaseTestApplication> app_;
  OSWindow* main_ = nullptr;
};

}  // namespace Qv::Testing
