// LMenuActivationParam (declared with the other notification parameters in
// Notification/NotificationParams.h): its menu reference needs the menu model, which lies above
// the notifications.
#include "Device/QvFramework/Controls/Menus/MenuDescriptor.h"
#include "Device/QvFramework/Notification/NotificationParams.h"

namespace Qv {

LMenuActivationParam::LMenuActivationParam(const ConstRCPtr<LMenuDescriptor>& menu, LONG index)
    : Menu(menu), Index(index) {}

LMenuActivationParam::~LMenuActivationParam() = default;

}  // namespace Qv
