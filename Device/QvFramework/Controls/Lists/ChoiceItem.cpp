/*
 * Builds a choice cell, using a new empty choice list when given none.
 */
#include "Device/QvFramework/Controls/Lists/ChoiceItem.h"

namespace Qv {

LChoiceItem::LChoiceItem(const ConstRCPtr<Choices>& choices, const String& text)
    : m_choices(choices ? choices : ConstRCPtr<Choices>(new Choices())), m_text(text) {}

}  // namespace Qv
