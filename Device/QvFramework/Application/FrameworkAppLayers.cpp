/*
 * Implements the control and window layers' side of the application by reading each
 * IApplicationWindow as its LRootWindow and the application's factory as an LControlFactory, then
 * forwarding to them. The constructor installs the object and remembers the layers it replaced;
 * the destructor puts those back. Skin calls do nothing, or answer -1 or null, when the
 * application has no control factory.
 */
#include "Device/QvFramework/Application/FrameworkAppLayers.h"

#include "Device/QvFramework/Application/BusyMessage.h"
#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Clipboard.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Window/GlobalHotKeyManager.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Device/QvFramework/Window/WindowOSServices.h"
#include "Platform/Win32/Windows/Input.h"

namespace Qv {
namespace {

// The application keeps the factory as a plain LRefCountedObject; every caller tests the result
// for null before using it.
RCPtr<LControlFactory> FactoryOf(const LFrameworkApp& app) { return RCPtr<LControlFactory>(app.GetControlFactory()); }

// Every window handed to these methods is read as a root window; the header's rule that the
// application's windows are root windows here is relied on.
LRootWindow& RootWindowOf(IApplicationWindow& window) { return *LRootWindow::From(&window); }

}  // namespace

LFrameworkAppLayers::LFrameworkAppLayers() : m_clipboard(new LClipboard), m_previous(GetApplicationLayersAbove()) {
  SetApplicationLayersAbove(this);
}

LFrameworkAppLayers::~LFrameworkAppLayers() {
  // Restores the earlier layers only while this object is still the installed one, so a later
  // layers object that replaced it stays in place.
  if (GetApplicationLayersAbove() == this) SetApplicationLayersAbove(m_previous);
}

RCPtr<LRefCountedObject> LFrameworkAppLayers::CreateGlobalHotKeyManager(const RCPtr<LNotificationReceiver>& receiver) {
  return RCPtr<LRefCountedObject>(new LGlobalHotKeyManager(receiver));
}

// Every call answers the one clipboard the constructor made.
RCPtr<LRefCountedObject> LFrameworkAppLayers::GetClipboard() { return RCPtr<LRefCountedObject>(m_clipboard.Get()); }

std::optional<bool> LFrameworkAppLayers::IsActive(IApplicationWindow& window) const {
  IWindowOSServices* services = RootWindowOf(window).GetOSWindow();
  // Unknown lets the application fall back to the window last marked active.
  if (services == nullptr) return std::nullopt;
  return services->IsActive();
}

PointT<LONG> LFrameworkAppLayers::GetCursorScreenPosition(IApplicationWindow& window) const {
  const LRootWindow& rootWindow = RootWindowOf(window);
  POINT position{};
  IWindowOSServices* services = rootWindow.GetOSWindow();
  if (services == nullptr) {
    ::GetCursorPos(&position);
    return {position.x, position.y};
  }
  // The root window's cursor is in client coordinates; ClientToScreen adds the client area's
  // screen origin, so client (10,20) in a client area at (100,200) gives (110,220).
  const PointT<LONG> client = rootWindow.GetCursorPosition();
  position = {client.x, client.y};
  services->ClientToScreen(position);
  return {position.x, position.y};
}

ULONG LFrameworkAppLayers::GetMouseButtons(IApplicationWindow& window) const {
  return RootWindowOf(window).GetMouseButtons();
}

LONG LFrameworkAppLayers::GetCurrentSkinIndex(const LFrameworkApp& app) const {
  const RCPtr<LControlFactory> factory = FactoryOf(app);
  // -1 stands for no factory; the application reads a negative index as 0.
  return factory ? factory->GetCurrentSkinIndex() : -1;
}

ConstRCPtr<LStringTable> LFrameworkAppLayers::GetCurrentSkinStringTable(const LFrameworkApp& app) const {
  const RCPtr<LControlFactory> factory = FactoryOf(app);
  return factory ? factory->GetCurrentSkinStringTable() : nullptr;
}

QVRESULT LFrameworkAppLayers::CreateRootWindow(LFrameworkApp& app, const StringT<WCHAR, char>& name,
                                               const LAppSkin* skin, const RootWindowParams& params,
                                               RCPtr<IApplicationWindow>* window) {
  const RCPtr<LControlFactory> factory = FactoryOf(app);
  // No factory, or no top-level descriptor of that name in the skin, gives E_FAIL with *window
  // untouched.
  const RCPtr<LControlDescriptor> descriptor = factory ? factory->FindRootDescriptor(name, skin) : nullptr;
  if (!descriptor) return E_FAIL;
  return app.CreateRootWindow(ConstRCPtr<LControlDescriptor>(descriptor), params, window);
}

void LFrameworkAppLayers::SelectSkin(LFrameworkApp& app, LONG index, StringT<WCHAR, char>& face, float& size,
                                     LONG& style) {
  const RCPtr<LControlFactory> factory = FactoryOf(app);
  // Without a factory, face, size and style keep the values the caller put in them.
  if (!factory) return;
  factory->SetCurrentSkinIndex(index);
  // The index is set first, so the font read is the new skin's.
  factory->GetSkinFont(face, size, style);
}

void LFrameworkAppLayers::ReapplySkin(LFrameworkApp& app, IApplicationWindow& window) {
  const RCPtr<LRootWindow> rootWindow(&RootWindowOf(window));
  const LBusyMessage busy(u"Loading Skin...");
  IWindowOSServices* services = rootWindow->GetOSWindow();
  // Only a window whose OS window reports itself active loses focus before the descriptor is
  // reapplied and gets it back after the repaint.
  const bool active = services != nullptr && services->IsActive();
  if (active) rootWindow->OnLoseFocus();
  if (const RCPtr<LControlFactory> factory = FactoryOf(app)) factory->ApplyRootDescriptor(rootWindow->GetRootControl());
  // The window's whole client area, refreshed from its OS window.
  rootWindow->InvalidateAll();
  if (active) rootWindow->RestoreFocus();
}

bool LFrameworkAppLayers::IsDesignerWindow(IApplicationWindow&) const { return false; }

bool LFrameworkAppLayers::IsApplicationEditor(IApplicationWindow&) const { return false; }

bool LFrameworkAppLayers::CloseEditorForExit(IApplicationWindow&) { return true; }

}  // namespace Qv
