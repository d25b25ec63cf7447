// Where and how a look places its label text: a text rectangle from relative and absolute edges
// along both axes, the text's alignment in it, the visual part whose colour the text takes and the
// label font. Immutable; part of a look descriptor's identity. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/FontDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/VisualPartDescriptor.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

namespace Qv {

// The ten placement values, in their stored order.
struct LookTextPlacement {
  float xRelativeLeft = 0.0f;
  LONG xAbsoluteLeft = 0;
  float xRelativeRight = 0.0f;
  LONG xAbsoluteRight = 0;
  float xAlignment = 0.0f;
  float yRelativeTop = 0.0f;
  LONG yAbsoluteTop = 0;
  float yRelativeBottom = 0.0f;
  LONG yAbsoluteBottom = 0;
  float yAlignment = 0.0f;
};

class LLookTextDescriptor : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;

  // Keeps a private copy of the font; a new default font when none is given.
  LLookTextDescriptor(const LookTextPlacement& placement, const RCPtr<LVisualPartDescriptor>& foregroundPart,
                      const ConstRCPtr<LFontDescriptor>& font);
  LLookTextDescriptor(const LLookTextDescriptor&) = delete;
  LLookTextDescriptor& operator=(const LLookTextDescriptor&) = delete;

  // Stands for no label text as a look-list entry's override: all values 0, no foreground part.
  static const RCPtr<LLookTextDescriptor>& GetNoText();

  // The ten values' 40 little-endian bytes in Base64, ":" and the foreground part's name (empty
  // without one), then ":" and the font's text form unless it is the default font.
  String ToString() const override;

  bool Equals(const LLookTextDescriptor* other) const;
  // The ten values in order, then the foreground part (empty first), then the font; false for null.
  bool IsLessThan(const LLookTextDescriptor* other) const;

  const LookTextPlacement& GetPlacement() const { return m_placement; }
  const RCPtr<LVisualPartDescriptor>& GetForegroundPart() const { return m_foregroundPart; }
  // Never null.
  const ConstRCPtr<LFontDescriptor>& GetFont() const { return m_font; }

 private:
  LookTextPlacement m_placement;
  RCPtr<LVisualPartDescriptor> m_foregroundPart;
  ConstRCPtr<LFontDescriptor> m_font;
};

}  // namespace Qv
