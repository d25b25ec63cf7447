#include "Device/QvFramework/Application/Testing/ModalSteps.h"

#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/Messages.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Windows/Windows.h"

#include <cctype>

namespace Qv::Testing {

namespace {

// Ends the modal runs from the latest window down, so that each loop can return to the one outside.
void EndModalRuns(LFrameworkApp& app) {
  const Array<IApplicationWindow*>& windows = app.GetRootWindows();
  for (ULONG index = windows.GetCount(); index-- > 0;) {
    IWindowOSServices* services = LRootWindow::From(windows.GetAt(index))->GetOSWindow();
    if (services != nullptr && services->IsModal()) services->EndModal(2);
  }
}

// VK_PACKET: the key that only carries text.
constexpr BYTE PacketKey = 0xE7;

// The virtual key typing the character: letters and digits their own, space its own, the rest
// the key that only carries text.
BYTE KeyOf(char lead) {
  const auto byte = static_cast<unsigned char>(lead);
  if (byte < 0x80 && std::isalnum(byte) != 0) return static_cast<BYTE>(std::toupper(byte));
  if (lead == ' ') return VK_SPACE;
  return PacketKey;
}

}  // namespace

void ModalSteps::Add(std::function<void()> step) {
  m_steps.push_back([step = std::move(step)] {
    step();
    return true;
  });
}

void ModalSteps::AddUntil(Step step) { m_steps.push_back(std::move(step)); }

ModalSteps::Pass ModalSteps::RunPass(LFrameworkApp& app) {
  if (m_steps.empty()) {
    m_passes = 0;
    return Pass::Idle;
  }
  if (++m_passes > m_bound) {
    m_steps.clear();
    m_passes = 0;
    EndModalRuns(app);
    return Pass::Overran;
  }
  Step step = std::move(m_steps.front());
  m_steps.pop_front();
  if (!step()) m_steps.push_front(std::move(step));
  // The loop waits for a message once its idle calls run out; the next step must not wait with it.
  if (!m_steps.empty()) PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
  return Pass::Ran;
}

RCPtr<LControl> FindControlByPath(const RCPtr<LControl>& root, const std::vector<const WCHAR*>& path) {
  RCPtr<LControl> control = root;
  for (const WCHAR* name : path) {
    if (!control) return nullptr;
    control = control->GetChild(name);
  }
  return control;
}

bool ClickControl(const RCPtr<LControl>& control) {
  const RCPtr<LRootWindow> window = control ? control->GetRootWindow() : nullptr;
  if (!window || window->GetWindow() == nullptr) return false;
  const PointT<double> origin = control->GetPositionInRoot();
  const PointT<double> size = control->GetSize();
  POINT point{static_cast<LONG>(origin.x + size.x / 2), static_cast<LONG>(origin.y + size.y / 2)};
  ClientToScreen(window->GetWindow(), &point);
  Platform::Win32::InjectMouseButton(Platform::Win32::MouseButton::Left, true, point);
  Platform::Win32::InjectMouseButton(Platform::Win32::MouseButton::Left, false, point);
  return true;
}

bool ClickControlByPath(const RCPtr<LControl>& root, const std::vector<const WCHAR*>& path) {
  return ClickControl(FindControlByPath(root, path));
}

void TypeText(const std::string& text) {
  for (size_t start = 0; start < text.size();) {
    size_t end = start + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    const BYTE key = KeyOf(text[start]);
    Platform::Win32::InjectKey(key, true, std::string_view(text).substr(start, end - start));
    Platform::Win32::InjectKey(key, false);
    start = end;
  }
}

}  // namespace Qv::Testing
