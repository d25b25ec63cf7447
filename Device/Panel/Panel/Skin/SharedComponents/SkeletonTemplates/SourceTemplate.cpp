// Every class of the application first: children of application classes are cast down to them.
#include "AppControls_pch.h"
#include "$ClassNameNoL$.h"

QVRESULT $ClassName$::Initialize() {
  const QVRESULT result = Base::Initialize();
  // Made after the base initializes, whatever its result; until then ReceiveNotification hands
  // every notification to the base.
  mNotificationHandlerRCPtr = RCPtr<LNotificationHandler<$ClassName$>>(new LNotificationHandler<$ClassName$>(this));
  {
$ChildrenDefinitions$$ChildrenNotifiations$  }
  return result;
}

void $ClassName$::ReceiveNotification(const NotificationDistributorRCPtr& distributorRCPtr,
                                      const ConstNotificationRCPtr& notificationRCPtr) {
  // The handler gets the first chance; one it does not dispatch, or one arriving before
  // initialization, falls through to the base class.
  if (IsInitialized() && mNotificationHandlerRCPtr &&
      mNotificationHandlerRCPtr->Dispatch(distributorRCPtr, notificationRCPtr)) {
    return;
  }
  Base::ReceiveNotification(distributorRCPtr, notificationRCPtr);
}

$ChildrenNotificationMethods$
