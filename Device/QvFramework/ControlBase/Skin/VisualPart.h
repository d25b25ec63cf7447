// The drawable part built from a visual-part descriptor: its picture loaded, cut and tinted once,
// drawn into rectangles of any size by its resize type, and asked for the colour at a point, which
// looks use for hit testing. Parts are immutable once built; one made through a descriptor's
// GetVisualPart is shared by every look that shows it. UI thread.
#pragma once

#include "Device/QvFramework/Application/Color.h"
#include "Device/QvFramework/ControlBase/Skin/Colorizer.h"
#include "Device/QvFramework/ControlBase/Skin/ResizeType.h"
#include "Device/QvFramework/ControlBase/Skin/VisualPartDescriptor.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

class LVisualPart : public LRefCountedObject {
 public:
  // What GetColorAtPoint answers where the part shows nothing: white, fully transparent.
  static constexpr ULONG Transparent = 0x00FFFFFF;

  LVisualPart(const LVisualPart&) = delete;
  LVisualPart& operator=(const LVisualPart&) = delete;

  // A new part of the descriptor (whose image it loads once, into the descriptor); null for null.
  // Never raises: a picture that cannot be loaded leaves the part without it, and a tint that
  // cannot be made leaves the image untinted.
  static RCPtr<LVisualPart> Create(const RCPtr<LVisualPartDescriptor>& descriptor);

  // Draws into (0, 0) and the size rounded to whole pixels: the bitmap by the resize type, else the
  // colorizer's colour (at the part's own size, centred, for Center; nothing at alpha 0). A part
  // with neither draws nothing. Answers 0.
  virtual LONG Draw(const RCPtr<LRenderer>& renderer, float width, float height) const;
  // 0xAARRGGBB of the part's own pixel; Transparent outside the part or where it shows nothing.
  ULONG GetColorAtPoint(LONG x, LONG y) const;
  // The colour at a point of the part drawn at the size, mapped back by the resize type (a part
  // drawn shrunk answers the first visible pixel of the block a point covers). Raises a runtime
  // error for an unknown resize type.
  ULONG GetColorAtPoint(float x, float y, float width, float height) const;
  // The colour of text drawn in this part: the picture's pixel at (0, 0); without a picture the
  // colorizer's colour, which a colour part shows at any size, even 0; else Transparent.
  ULONG GetInkColor() const;

  // Leaves its descriptor's cache when the last holder outside it lets go.
  QVRESULT CheckUnique() override;
  ~LVisualPart() override;

  const StringT<WCHAR, char>& GetName() const { return m_name; }
  const ConstRCPtr<LBitmap>& GetBitmap() const { return m_bitmap; }
  LONG GetWidth() const { return m_width; }
  LONG GetHeight() const { return m_height; }
  LONG GetResizeType() const { return m_resizeType; }
  const RCPtr<LColorizer>& GetColorizer() const { return m_colorizer; }
  float GetAlphaModulation() const { return m_alphaModulation; }
  const ConstRCPtr<LBitmap>& GetMask() const { return m_mask; }
  const RCPtr<LVisualPartDescriptor>& GetDescriptor() const { return m_descriptor; }

 private:
  LVisualPart(const StringT<WCHAR, char>& name, const ConstRCPtr<LBitmap>& bitmap, LONG resizeType,
              const RCPtr<LColorizer>& colorizer, LONG width, LONG height, float alphaModulation,
              const ConstRCPtr<LBitmap>& mask);

  // The colorizer's colour, its alpha times the alpha modulation.
  RGBAColor GetFillColor() const;
  // The first visible pixel of the block from (x, y) of the size, column by column; else the last
  // pixel read.
  ULONG SampleBlock(float x, float y, float width, float height) const;

  StringT<WCHAR, char> m_name;
  ConstRCPtr<LBitmap> m_bitmap;
  LONG m_width;
  LONG m_height;
  LONG m_resizeType;
  RCPtr<LColorizer> m_colorizer;
  float m_alphaModulation;
  ConstRCPtr<LBitmap> m_mask;
  RCPtr<LVisualPartDescriptor> m_descriptor;
};

}  // namespace Qv
