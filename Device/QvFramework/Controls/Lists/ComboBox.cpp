#include "Device/QvFramework/Controls/Lists/ComboBox.h"

namespace Qv {

LComboBox::LComboBox(const RCPtr<LControl>& parent, const String& name) : LDropDownControl(parent, name) {}

LComboBox::~LComboBox() = default;

}  // namespace Qv
