// The font settings of a control, a look's label or an application skin. Every field has a value
// meaning "not set", so that a default applies in its place.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

namespace Qv {

class LFontDescriptor : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;

  // Style bits.
  static constexpr LONG Bold = 1;
  static constexpr LONG Italic = 2;
  static constexpr LONG Underline = 4;
  static constexpr LONG Strikeout = 8;
  // Text overflow modes.
  static constexpr LONG OverflowClip = 0;
  static constexpr LONG OverflowExpand = 1;
  static constexpr LONG OverflowWrap = 2;

  // Every field unset.
  LFontDescriptor() = default;
  LFontDescriptor(const LFontDescriptor& other) = default;

  // "family:style:size:relative:decoration:xOverflow:yOverflow".
  String ToString() const override;
  // A new font descriptor with every field of this one.
  ConstRCPtr<LRefCountedObject> CreateCopy() const override;

  // A copy of base taking each field this descriptor sets: family, style, size (a relative size
  // multiplies base's) and both overflows. The decoration stays base's.
  RCPtr<LFontDescriptor> ApplyOverrides(const LFontDescriptor& base) const;

  // Size-is-relative means nothing for an unset size, so it is not compared then.
  bool Equals(const LFontDescriptor* other) const;
  // Field by field in declaration order; size-is-relative only when this size is set.
  bool IsLessThan(const LFontDescriptor* other) const;

  // Face name; empty when unset.
  String Family;
  // Style bits; -1 when unset.
  LONG Style = -1;
  // Points, or a factor of the inherited size when SizeIsRelative; 0 when unset.
  float Size = 0.0f;
  bool SizeIsRelative = false;
  // Text-decoration text; empty when unset.
  String Decoration;
  // Overflow modes along x and y; -1 when unset.
  LONG XOverflow = -1;
  LONG YOverflow = -1;
};

}  // namespace Qv
