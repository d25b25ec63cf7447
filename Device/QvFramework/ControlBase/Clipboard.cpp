/*
 * Connects the framework's edit requests to the system clipboard. Notifications named in
 * EditRequests are matched and passed on to the focused control's edit target. GetText and SetText
 * keep m_content as the program's own copy and compare the clipboard's sequence number with
 * m_lastSequence to tell whether another program wrote since. Text goes out in two formats and any
 * other object as a private marker, whose presence makes GetText keep the in-program object.
 * GetApplicationClipboard returns an instance only after its Initialize succeeded.
 */
#include "Device/QvFramework/ControlBase/Clipboard.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/ClipboardText.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Windows/Clipboard.h"

#include <cstring>
#include <string>

namespace Qv {

namespace {

struct EditRequest {
  const WCHAR* name;
  LONG kind;
};
// One table drives registration, notification matching and name lookup, so a new request kind
// needs only a row here.
constexpr EditRequest EditRequests[] = {
    {NID_EDIT_CUT_REQ, LClipboard::EditCut},
    {NID_EDIT_COPY_REQ, LClipboard::EditCopy},
    {NID_EDIT_PASTE_REQ, LClipboard::EditPaste},
    {NID_EDIT_DELETE_REQ, LClipboard::EditDelete},
};

LClipboard* g_applicationClipboard = nullptr;

// The OS window of the application's first root window; null without one.
HWND OwnerWindow() {
  const LFrameworkApp* app = GetFrameworkApp();
  if (app == nullptr || app->GetRootWindows().GetCount() == 0) return nullptr;
  // Index 0 is used whichever root window is active, while FindEditTarget looks at the active one.
  const LRootWindow* rootWindow = LRootWindow::From(app->GetRootWindows().GetAt(0));
  return rootWindow != nullptr ? rootWindow->GetWindow() : nullptr;
}

// Puts a movable block holding the bytes under the format; false when any step failed.
bool PutBlock(UINT format, const void* bytes, size_t size) {
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == nullptr) return false;
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    GlobalFree(memory);
    return false;
  }
  std::memcpy(target, bytes, size);
  GlobalUnlock(memory);
  // Once SetClipboardData succeeds, the system owns the block and it must not be freed here.
  if (SetClipboardData(format, memory) != nullptr) return true;
  // Not taken: still ours.
  GlobalFree(memory);
  return false;
}

// The text of the format's block on the open clipboard; false when there is none or it cannot be
// locked.
bool ReadBlock(UINT format, LClipboard::String& text) {
  const HANDLE memory = GetClipboardData(format);
  if (memory == nullptr) return false;
  const void* bytes = GlobalLock(memory);
  if (bytes == nullptr) return false;
  // The block's size is passed along because GlobalSize can report more than was allocated.
  text = ReadClipboardText(format, bytes, GlobalSize(memory));
  GlobalUnlock(memory);
  return true;
}

// Clears a flag on every way out.
class BusyScope {
 public:
  explicit BusyScope(bool& busy) : m_busy(busy) { m_busy = true; }
  ~BusyScope() { m_busy = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool& m_busy;
};

}  // namespace

LClipboard* GetApplicationClipboard() { return g_applicationClipboard; }

LClipboard::~LClipboard() {
  // The check keeps an older instance's destruction from unregistering a newer one that ran
  // Initialize later.
  if (g_applicationClipboard == this) g_applicationClipboard = nullptr;
}

QVRESULT LClipboard::Initialize() {
  const RCPtr<LNotificationCenter> center = GetApplicationNotificationCenter();
  if (!center || !RegisterEditRequests(center)) return E_FAIL;
  g_applicationClipboard = this;
  return 0;
}

const ConstRCPtr<LTaggableObject>& LClipboard::GetText() {
  const DWORD sequence = GetClipboardSequenceNumber();
  // An unchanged sequence number means nothing wrote since this object's last read or write. The
  // private marker means the content is this program's non-text object, which the system clipboard
  // cannot give back.
  if (sequence == m_lastSequence || IsClipboardFormatAvailable(CF_PRIVATEFIRST)) return m_content;
  const bool unicode = IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE;
  // Neither text format is there, so another program put something else, and the content is
  // dropped.
  if (!unicode && !IsClipboardFormatAvailable(CF_TEXT)) {
    m_content = nullptr;
    return m_content;
  }
  // A failed open keeps the old content and leaves m_lastSequence as it was, so the next call
  // tries again.
  if (!OpenClipboard(OwnerWindow())) return m_content;
  String text;
  m_content = ReadBlock(unicode ? CF_UNICODETEXT : CF_TEXT, text) ? MakeTextItem(text) : nullptr;
  CloseClipboard();
  // Taken after closing, so this read is not mistaken for a later change by another program.
  m_lastSequence = GetClipboardSequenceNumber();
  return m_content;
}

QVRESULT LClipboard::SetText(const ConstRCPtr<LTaggableObject>& content) {
  // Re-entry comes from the owner window's handling of EmptyClipboard; it returns before m_content
  // is replaced.
  if (m_busy) return 1;
  const BusyScope busy(m_busy);
  // Stored before the clipboard is opened, so the content is kept even when the system clipboard
  // cannot be written.
  m_content = content;
  if (!m_content) return 0;
  if (!OpenClipboard(OwnerWindow())) return E_FAIL;
  const QVRESULT result = EmptyClipboard() ? PutContent() : E_FAIL;
  CloseClipboard();
  // Updated even on failure, so GetText does not read back what this call put or emptied.
  m_lastSequence = GetClipboardSequenceNumber();
  return result;
}

QVRESULT LClipboard::PutContent() {
  String text;
  if (!ReadTextItem(m_content, text)) {
    // With a null handle the return value cannot show success, so the last error is cleared first
    // and read afterwards.
    SetLastError(ERROR_SUCCESS);
    SetClipboardData(CF_PRIVATEFIRST, nullptr);
    return GetLastError() == ERROR_SUCCESS ? 0 : E_FAIL;
  }
  const std::u16string_view wide(text.GetCString(), static_cast<size_t>(text.GetLength()));
  // Sizes include the terminator: 5 characters give 12 bytes here and, for ASCII text, 6 bytes in
  // the UTF-8 copy. The second put runs even when the first fails.
  const bool unicode = PutBlock(CF_UNICODETEXT, wide.data(), (wide.size() + 1) * sizeof(char16_t));
  const std::string narrow = Platform::ToUtf8(wide);
  const bool utf8 = PutBlock(CF_TEXT, narrow.c_str(), narrow.size() + 1);
  return unicode && utf8 ? 0 : E_FAIL;
}

LONG LClipboard::FindEditKind(const StringT<WCHAR, char>& name) {
  for (const EditRequest& request : EditRequests) {
    if (name == request.name) return request.kind;
  }
  return -1;
}

bool LClipboard::RegisterEditRequests(const NotificationDistributorRCPtr& distributor) {
  bool registered = true;
  for (const EditRequest& request : EditRequests) {
    // The call comes before the && so that every request is registered even after one has failed.
    registered = RegisterForNotification(distributor, request.name) != nullptr && registered;
  }
  return registered;
}

void LClipboard::ReceiveNotification(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  if (!notification) return;
  for (const EditRequest& request : EditRequests) {
    // Compared by interned name, unlike FindEditKind, which compares text.
    if (notification->GetInternedName() == LNotification::InternName(request.name)) {
      PerformEditOnFocus(request.kind);
      return;
    }
  }
}

RCPtr<LControl> LClipboard::FindEditTarget(LONG kind) {
  const LFrameworkApp* app = GetFrameworkApp();
  LRootWindow* rootWindow = app ? LRootWindow::From(app->GetActiveRootWindow()) : nullptr;
  const RCPtr<LControl> focused = rootWindow ? rootWindow->GetFocusedControl() : nullptr;
  const RCPtr<LControl> target = focused ? focused->GetEditTarget() : nullptr;
  // The focused control may hand over another control, which must both be an edit target and
  // accept this kind now.
  if (!target || !target->IsEditTarget() || !target->CanPerformEdit(kind)) return nullptr;
  return target;
}

QVRESULT LClipboard::PerformEditOnFocus(LONG kind) {
  const RCPtr<LControl> target = FindEditTarget(kind);
  // 1 is returned when no target was found.
  return target ? target->PerformEdit(kind) : 1;
}

bool LClipboard::CanPerformEditOnFocus(LONG kind) { return static_cast<bool>(FindEditTarget(kind)); }

}  // namespace Qv
