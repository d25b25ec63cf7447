/*
 * Gives a font descriptor its text form, a copy of itself, a merge onto a base, and two
 * comparisons. ApplyOverrides starts from a copy of base and replaces only the fields this
 * descriptor sets, using the unset markers -1, 0 and empty as the test. Equals and IsLessThan
 * agree with each other: both ignore SizeIsRelative when the size is 0.
 */
#include "Device/QvFramework/ControlBase/Skin/FontDescriptor.h"

namespace Qv {

LFontDescriptor::String LFontDescriptor::ToString() const {
  // Unset fields print as their markers, so a bold absolute size 12 in family Sans with nothing
  // else set gives "Sans:1:12:0::-1:-1"; %.20g keeps enough digits that different float sizes
  // print differently.
  return String::Format(u"%s:%d:%.20g:%d:%s:%d:%d", Family.GetCString(), static_cast<int>(Style),
                        static_cast<double>(Size), SizeIsRelative ? 1 : 0, Decoration.GetCString(),
                        static_cast<int>(XOverflow), static_cast<int>(YOverflow));
}

ConstRCPtr<LRefCountedObject> LFontDescriptor::CreateCopy() const { return new LFontDescriptor(*this); }

RCPtr<LFontDescriptor> LFontDescriptor::ApplyOverrides(const LFontDescriptor& base) const {
  RCPtr<LFontDescriptor> result(new LFontDescriptor(base));
  if (!Family.IsEmpty()) result->Family = Family;
  if (Style != -1) result->Style = Style;
  // A relative size scales base's, so 1.5 over a base of 12 gives 18. Only Size is written here,
  // so the result keeps base's SizeIsRelative flag.
  if (Size != 0.0f) result->Size = SizeIsRelative ? Size * base.Size : Size;
  if (XOverflow != -1) result->XOverflow = XOverflow;
  if (YOverflow != -1) result->YOverflow = YOverflow;
  return result;
}

bool LFontDescriptor::Equals(const LFontDescriptor* other) const {
  if (other == nullptr) return false;
  return Family == other->Family && Style == other->Style && Size == other->Size &&
         (SizeIsRelative == other->SizeIsRelative || Size == 0.0f) && Decoration == other->Decoration &&
         XOverflow == other->XOverflow && YOverflow == other->YOverflow;
}

bool LFontDescriptor::IsLessThan(const LFontDescriptor* other) const {
  if (other == nullptr) return false;
  if (!(Family == other->Family)) return Family.Less(other->Family);
  if (Style != other->Style) return Style < other->Style;
  // A NaN size differs from every size and is smaller than none.
  if (Size != other->Size) return Size < other->Size;
  // When both sizes are set and equal, an absolute size orders before a relative one.
  if (Size != 0.0f && SizeIsRelative != other->SizeIsRelative) return !SizeIsRelative;
  if (!(Decoration == other->Decoration)) return Decoration.Less(other->Decoration);
  if (XOverflow != other->XOverflow) return XOverflow < other->XOverflow;
  return YOverflow < other->YOverflow;
}

}  // namespace Qv
