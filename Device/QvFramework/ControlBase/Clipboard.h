// The application's clipboard service: it takes the requests "NID_EDIT_CUT_REQ",
// "NID_EDIT_COPY_REQ", "NID_EDIT_PASTE_REQ" and "NID_EDIT_DELETE_REQ" and hands the edit to the
// edit target of the focused control of the application's active root window; and it is the store
// edit targets copy to and paste from. Text goes to the system clipboard as CF_UNICODETEXT and
// CF_TEXT (UTF-8) and is read back from it when another program changed it; any other object stays
// in the program, the system clipboard holding only the private marker CF_PRIVATEFIRST. Every
// clipboard call names the OS window of the application's first root window (none without one).
// UI thread only.
#pragma once

#include "Device/QvFramework/Notification/NotificationClient.h"
#include "Device/QvFramework/Notification/NotificationDistributor.h"
#include "Device/QvFramework/ObjectBase/TaggableObject.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

class LControl;

class LClipboard : public LNotificationClient {
 public:
  // Edit kinds.
  static constexpr LONG EditDelete = 0;
  static constexpr LONG EditCut = 1;
  static constexpr LONG EditCopy = 2;
  static constexpr LONG EditPaste = 3;

  using String = StringT<WCHAR, char>;

  // Stops being the application's clipboard.
  ~LClipboard() override;

  // Registers for the four requests at the application's notification centre and becomes the
  // application's clipboard (GetApplicationClipboard) while it lives. 0; E_FAIL when a
  // registration failed (without centre too).
  QVRESULT Initialize();
  // Registers for the four requests at the distributor; false when one registration failed.
  bool RegisterEditRequests(const NotificationDistributorRCPtr& distributor);
  // An edit request: PerformEditOnFocus with its kind; other notifications are ignored.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  // The edit done by the edit target of the active root window's focused control when the target
  // can do it now: the target's result; 1 when nothing took it.
  static QVRESULT PerformEditOnFocus(LONG kind);
  // The edit kind of a request name ("NID_EDIT_..._REQ", compared by text); -1 for another name.
  static LONG FindEditKind(const StringT<WCHAR, char>& name);
  // Whether PerformEditOnFocus would find a target that can do the edit now: for the enabled
  // state of edit menu entries.
  static bool CanPerformEditOnFocus(LONG kind);

  // The content: a text item (MakeTextItem, Controls/Text/StringWrapper.h) or another object;
  // empty when none. Read again from the system clipboard when another program changed it since
  // the clipboard's own last read or write and it holds text; emptied when it holds neither text
  // format; unchanged when it cannot be opened.
  const ConstRCPtr<LTaggableObject>& GetText();
  // Stores the content, replacing the previous, and puts it on the system clipboard: a text item
  // in both text formats, another object as the private marker. An empty content forgets it and
  // leaves the system clipboard alone (0). 1, doing nothing, while a SetText runs (the system
  // clipboard's emptying tells the owner window, which calls back); E_FAIL when the system
  // clipboard could not be opened or emptied or a format could not be put; else 0.
  QVRESULT SetText(const ConstRCPtr<LTaggableObject>& content);

 private:
  // The edit target of the active root window's focused control when it can do the edit now.
  static RCPtr<LControl> FindEditTarget(LONG kind);
  // Puts the content, on the open system clipboard; 0 or E_FAIL.
  QVRESULT PutContent();

  DWORD m_lastSequence = 0;
  ConstRCPtr<LTaggableObject> m_content;
  bool m_busy = false;
};

// The clipboard whose Initialize ran last, while it lives; null otherwise.
LClipboard* GetApplicationClipboard();

}  // namespace Qv
