// The application's clipboard service in the form the edit commands need: it takes the requests
// "NID_EDIT_CUT_REQ", "NID_EDIT_COPY_REQ", "NID_EDIT_PASTE_REQ" and "NID_EDIT_DELETE_REQ" and hands
// the edit to the edit target of the focused control of the application's active root window;
// and the store edit targets copy to and paste from. The store keeps its content inside the
// program: the platform's clipboard is not reached yet.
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
  // can do it now; false when nothing took it.
  static bool PerformEditOnFocus(LONG kind);
  // The edit kind of a request name ("NID_EDIT_..._REQ", compared by text); -1 for another name.
  static LONG FindEditKind(const StringT<WCHAR, char>& name);
  // Whether PerformEditOnFocus would find a target that can do the edit now: for the enabled
  // state of edit menu entries.
  static bool CanPerformEditOnFocus(LONG kind);

  // The content last copied: a text item (MakeTextItem, Controls/Text/StringWrapper.h) or another
  // object; empty when none.
  const ConstRCPtr<LTaggableObject>& GetText() const { return m_content; }
  // Stores the content, replacing the previous; an empty one forgets it. 0.
  QVRESULT SetText(const ConstRCPtr<LTaggableObject>& content);

 private:
  // The edit target of the active root window's focused control when it can do the edit now.
  static RCPtr<LControl> FindEditTarget(LONG kind);

  ConstRCPtr<LTaggableObject> m_content;
};

// The clipboard whose Initialize ran last, while it lives; null otherwise.
LClipboard* GetApplicationClipboard();

}  // namespace Qv
