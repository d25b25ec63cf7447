/*
 * Reads and replaces the single tag holder that an LTaggableObject keeps, returning it by
 * reference.
 */
#include "Device/QvFramework/ObjectBase/TaggableObject.h"

namespace Qv {

const ConstRCPtr<LRefCountedObject>& LTaggableObject::GetTag() const { return m_tag; }

void LTaggableObject::SetTag(const ConstRCPtr<LRefCountedObject>& tag) { m_tag = tag; }

}  // namespace Qv
