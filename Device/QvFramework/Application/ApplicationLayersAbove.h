// What the application asks of the layers above it: the OS windows of its root windows, the
// control factory's skins, root windows made from descriptors, re-skinning them, and the
// designer's application editor. The application lies below the control and window layers, so it
// reaches them through this interface, which those layers implement and install. UI thread.
#pragma once

#include "Device/QvFramework/Application/ApplicationWindow.h"
#include "Device/QvFramework/Notification/NotificationReceiver.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/Utilities/Geometry/PointT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Device/QvFramework/Utilities/Storage/StringTable.h"

#include <optional>

namespace Qv {

class LAppSkin;
class LFrameworkApp;
struct RootWindowParams;

class IApplicationLayersAbove {
 public:
  virtual ~IApplicationLayersAbove() = default;

  // A new global hot-key manager (Window/GlobalHotKeyManager.h) handing its notifications to the
  // receiver.
  virtual RCPtr<LRefCountedObject> CreateGlobalHotKeyManager(const RCPtr<LNotificationReceiver>& receiver) = 0;
  // The process-wide clipboard object (ControlBase/Clipboard.h).
  virtual RCPtr<LRefCountedObject> GetClipboard() = 0;

  // Whether the window's OS window reports itself active; unknown without OS window.
  virtual std::optional<bool> IsActive(IApplicationWindow& window) const = 0;
  // The pointer in screen coordinates: the window's cursor position through its OS window.
  virtual PointT<LONG> GetCursorScreenPosition(IApplicationWindow& window) const = 0;
  // The mouse buttons held on the window (1 left, 2 middle, 4 right).
  virtual ULONG GetMouseButtons(IApplicationWindow& window) const = 0;

  // The factory's current skin index; -1 without skin.
  virtual LONG GetCurrentSkinIndex(const LFrameworkApp& app) const = 0;
  // The string table of the factory's current skin (its default table without skin).
  virtual ConstRCPtr<LStringTable> GetCurrentSkinStringTable(const LFrameworkApp& app) const = 0;
  // Looks the top-level descriptor of the name up in the skin (borrowed; the current one when null) and
  // makes a root window for it with the application's descriptor form of CreateRootWindow.
  // E_FAIL, and no window, without such a descriptor.
  virtual QVRESULT CreateRootWindow(LFrameworkApp& app, const StringT<WCHAR, char>& name,
                                    const LAppSkin* skin, const RootWindowParams& params,
                                    RCPtr<IApplicationWindow>* window) = 0;
  // Makes the skin current in the factory (the index unchecked) and sets those of face, size and
  // style that the skin's font descriptor gives; the others are left as they are.
  virtual void SelectSkin(LFrameworkApp& app, LONG index, StringT<WCHAR, char>& face, float& size,
                          LONG& style) = 0;
  // Whether the window shows a designer window, which keeps the skin it was built with.
  virtual bool IsDesignerWindow(IApplicationWindow& window) const = 0;
  // Re-applies the current skin to the window's root control and repaints the window, under a
  // "Loading Skin..." busy scope; the focus is taken away and given back when the window was the
  // active one.
  virtual void ReapplySkin(LFrameworkApp& app, IApplicationWindow& window) = 0;
  // Whether the window shows the application editor.
  virtual bool IsApplicationEditor(IApplicationWindow& window) const = 0;
  // Asks the application editor in the window to close for the exit: false when it refused.
  virtual bool CloseEditorForExit(IApplicationWindow& window) = 0;
  // Opens the application editor, or brings the open one forward.
  virtual void OpenApplicationEditor() = 0;
};

// Borrows the upper layers' implementation for the application; null: none, so the application
// has no hot-key manager nor clipboard, sees no OS window, has no skin (index -1, empty table), makes no root window by name, re-skins
// nothing and finds no editor.
void SetApplicationLayersAbove(IApplicationLayersAbove* layers);
IApplicationLayersAbove* GetApplicationLayersAbove();

}  // namespace Qv
