#include "Device/QvFramework/Controls/Lists/DropDownControl.h"

namespace Qv {

LDropDownControl::LDropDownControl(const RCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

LDropDownControl::~LDropDownControl() = default;

}  // namespace Qv
