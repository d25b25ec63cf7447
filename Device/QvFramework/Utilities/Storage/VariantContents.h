// The immutable, shared contents behind VariantFast: either one value (LVariantEx) or an array of
// element slots, each a reference to further contents (null for an empty element). Contents are
// changed only by the operation that makes them, before any holder other than its own sees them;
// after that they are read only, so any number of variants on any threads may share them.
//
// Both classes come from process-wide pools of reusable blocks, so the many short-lived values of
// parameter batches do not go back and forth to the general heap. The pools are thread-safe and
// live until the process ends.
#pragma once

#include "Device/QvFramework/ObjectBase/TaggableObject.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/ReuseAllocator.h"
#include "Device/QvFramework/Utilities/Storage/VariantEx.h"

namespace Qv {

class LVariantEx;
class LVariantContents;

// The pools; never destroyed, since pooled values may be released by globals' destructors.
ReuseAllocator<LVariantEx, 2048>& GetVariantValuePool();
ReuseAllocator<LVariantContents, 2048>& GetVariantContentsPool();

// A reference-counted, taggable VariantEx. No CreateCopy: contents never need unsharing.
class LVariantEx : public VariantEx,
                   public LTaggableObject,
                   public ReuseAllocated<LVariantEx, 2048, &GetVariantValuePool> {
 public:
  // Shares the source's buffer.
  explicit LVariantEx(const VariantEx& source) : VariantEx(source) {}
  // A block of the source is copied into a buffer of this value's own.
  explicit LVariantEx(const VariantBase& source) : VariantEx(source) {}

  // GetText in UTF-16, for both text interfaces.
  StringT<WCHAR, char> ToString() const override { return VariantEx::ToString(); }
};

class LVariantContents : public LRefCountedObject,
                         public ReuseAllocated<LVariantContents, 2048, &GetVariantContentsPool> {
 public:
  // The single value; null for an array.
  ConstRCPtr<LVariantEx> value;
  // The element slots of an array; a null slot is an empty element.
  Array<ConstRCPtr<LVariantContents>> elements;

  bool IsArray() const { return !value; }
};

}  // namespace Qv
