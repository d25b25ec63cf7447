// $ClassName$: a control class of the application, written once by the designer's export as a
// starting point; the export leaves it alone from then on.
#ifndef $CLASSNAMENOLTOUPPER$_H
#define $CLASSNAMENOLTOUPPER$_H

#include "Device/QvFramework/Controls/AppControlSupport.h"
#include "$BaseNameNoL$.h"

class $ClassName$ : public $BaseName$ {
 public:
  using Base = $BaseName$;

  $ClassName$(const RCPtr<LControl>& parent, const Qv::StringT<WCHAR, char>& name) : Base(parent, name) {}
  ~$ClassName$() override {
    if (mNotificationHandlerRCPtr) mNotificationHandlerRCPtr->DetachOwner();
  }

  // The base's, then the children and their notifications.
  QVRESULT Initialize() override;
  // Through the class's own handler table first, then the base's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributorRCPtr,
                           const ConstNotificationRCPtr& notificationRCPtr) override;

 private:
$ChildrenNotificationDeclarations$
  RCPtr<LNotificationHandler<$ClassName$>> mNotificationHandlerRCPtr;
$ChildrenDeclarations$};

// What other classes' skeletons cast their children of this class down with.
using $ClassNameNoL$RCPtr = Qv::AppCode::DowncastRCPtr<$ClassName$>;

#endif  // $CLASSNAMENOLTOUPPER$_H
