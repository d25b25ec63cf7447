// The control and window layers' side of the framework application (ApplicationLayersAbove.h):
// the hot-key manager and the clipboard it holds, its root windows' OS windows, the control
// factory's skins, root windows made by name and re-skinned. While the object lives, the
// application uses it; it is made before the application and goes after it.
//
// The application's windows are root windows (Window/RootWindow.h) here.
//
// The designer's windows are not known here: without the designer no window is a designer window
// or an application editor. The designer derives from this class and answers for its dialogs.
// UI thread.
#pragma once

#include "Device/QvFramework/Application/ApplicationLayersAbove.h"

namespace Qv {

class LClipboard;

class LFrameworkAppLayers : public IApplicationLayersAbove {
 public:
  // Installs itself for the application; makes the process-wide clipboard.
  LFrameworkAppLayers();
  // Uninstalls itself, giving the application back the layers installed before it.
  ~LFrameworkAppLayers() override;
  LFrameworkAppLayers(const LFrameworkAppLayers&) = delete;
  LFrameworkAppLayers& operator=(const LFrameworkAppLayers&) = delete;

  RCPtr<LRefCountedObject> CreateGlobalHotKeyManager(const RCPtr<LNotificationReceiver>& receiver) override;
  RCPtr<LRefCountedObject> GetClipboard() override;

  // Unknown for a window without OS window.
  std::optional<bool> IsActive(IApplicationWindow& window) const override;
  // The system's position for a window without OS window.
  PointT<LONG> GetCursorScreenPosition(IApplicationWindow& window) const override;
  ULONG GetMouseButtons(IApplicationWindow& window) const override;

  LONG GetCurrentSkinIndex(const LFrameworkApp& app) const override;
  ConstRCPtr<LStringTable> GetCurrentSkinStringTable(const LFrameworkApp& app) const override;
  QVRESULT CreateRootWindow(LFrameworkApp& app, const StringT<WCHAR, char>& name, const LAppSkin* skin,
                            const RootWindowParams& params, RCPtr<IApplicationWindow>* window) override;
  void SelectSkin(LFrameworkApp& app, LONG index, StringT<WCHAR, char>& face, float& size, LONG& style) override;
  // The focus is left alone for a window without OS window.
  void ReapplySkin(LFrameworkApp& app, IApplicationWindow& window) override;

  // No designer here: false, false, true (nothing refused) and nothing opened.
  bool IsDesignerWindow(IApplicationWindow& window) const override;
  bool IsApplicationEditor(IApplicationWindow& window) const override;
  bool CloseEditorForExit(IApplicationWindow& window) override;
  void OpenApplicationEditor() override {}

 private:
  RCPtr<LClipboard> m_clipboard;
  IApplicationLayersAbove* m_previous;
};

}  // namespace Qv
