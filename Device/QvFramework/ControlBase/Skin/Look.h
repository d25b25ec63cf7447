// The run-time look: one appearance of a control built from a look-list entry, laid out for the
// control's size and scale and drawn in three passes (client, docked parts, label text) within
// dirty rectangles. Offsets and sizes come from skin files: every conversion to an integer
// saturates at the 32-bit range and NaN gives 0. A client, docked or text part without visual part
// is skipped. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/LookDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/VisualPart.h"
#include "Device/QvFramework/Controls/Text/FontText.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Renderer/RectListRegion.h"
#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"

#include <functional>

namespace Qv {

class LLook : public LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;

  LLook() = default;
  LLook(const LLook&) = delete;
  LLook& operator=(const LLook&) = delete;

  // A new look, initialised.
  static RCPtr<LLook> Create(const ConstRCPtr<LLookDescriptor>& descriptor, bool wordWrap);

  // Takes the entry's effective parts and lays out again at the size it had. 0.
  LONG Initialize(const ConstRCPtr<LLookDescriptor>& descriptor, bool wordWrap);
  // Lays out the client, docked and text rectangles when the size changes. True.
  bool SetSize(LONG width, LONG height);
  // True when unchanged; else false, laid out again at the same size.
  bool SetScale(float scale);
  // True without text object, else the text object's answer.
  bool SetText(const String& text);
  bool SetFont(const ConstRCPtr<LFont>& font);
  // An empty bitmap removes the overlay; true when there was none to remove, else false.
  bool SetOverlayBitmap(const ConstRCPtr<LBitmap>& bitmap, LONG resizeType, bool replacesClient);

  // The three passes, each within the working region (the look's dirty region, when set, within
  // the given one). 0; the label text 1 without text object.
  virtual LONG DrawNonClient(const RCPtr<LRenderer>& renderer, const RectListRegion& region);
  virtual LONG DrawClient(const RCPtr<LRenderer>& renderer, const RectListRegion& region);
  virtual LONG DrawLabelText(const RCPtr<LRenderer>& renderer, const RectListRegion& region, double textOffsetX,
                             double textOffsetY);

  // The first opaque colour of the docked parts, the overlay and the client part at the point;
  // else the last colour asked (0x00FFFFFF when nothing covers it).
  ULONG GetColorAtPoint(LONG x, LONG y) const;
  // The text rectangle for a look of that size.
  RectT<float> GetTextRect(LONG width, LONG height) const;
  // The look width whose text rectangle is that wide, plus one scaled pixel; equal relative edges
  // count as a span of 1. Clamped to the 32-bit range.
  LONG GetWidthForTextWidth(LONG textWidth) const;
  LONG GetHeightForTextHeight(LONG textHeight) const;

  LONG GetWidth() const { return m_width; }
  LONG GetHeight() const { return m_height; }
  float GetScale() const { return m_scale; }
  const RectT<LONG>& GetClientRect() const { return m_clientRect; }
  const Array<RectT<LONG>>& GetDockedRects() const { return m_dockedRects; }
  const RCPtrArray<LVisualPart, 1, 0>& GetDockedParts() const { return m_dockedParts; }
  const RCPtr<LVisualPart>& GetClientPart() const { return m_clientPart; }
  // The part the client area is drawn with until the look is initialised again.
  void SetClientPart(const RCPtr<LVisualPart>& part) { m_clientPart = part; }
  const RCPtr<LVisualPart>& GetOverlayPart() const { return m_overlayPart; }
  const RCPtr<LVisualPart>& GetTextForegroundPart() const { return m_textForegroundPart; }
  // The part the label text takes its ink from; the control lends one look's part to another.
  void SetTextForegroundPart(const RCPtr<LVisualPart>& part) { m_textForegroundPart = part; }
  const RCPtr<LFontText>& GetTextObject() const { return m_text; }
  const PointT<LONG>& GetTextOrigin() const { return m_textOrigin; }
  const ConstRCPtr<LLookDescriptor>& GetDescriptor() const { return m_descriptor; }
  // Set by the control; when not empty, drawing stays within it.
  RectListRegion& GetDirtyRegion() { return m_dirtyRegion; }

 private:
  using Piece = std::function<void(const RectT<double>& frame)>;

  const LookTextPlacement& GetPlacement() const;
  LONG Scaled(LONG offset) const;
  void LayOutDockedParts();
  void LayOutText();
  // Calls draw, between a pushed clip of the frame and the piece, for each piece of the working
  // region within target that meets the renderer's clip.
  void ForEachPiece(const RCPtr<LRenderer>& renderer, const RectListRegion& region, const RectT<double>& target,
                    const RectT<double>& frame, const Piece& draw);

  ConstRCPtr<LLookDescriptor> m_descriptor;
  ConstRCPtr<LDockedPart> m_clientDocked;
  ConstRCPtr<LNonClientList> m_nonClientList;
  ConstRCPtr<LLookTextDescriptor> m_textDescriptor;
  RCPtr<LVisualPart> m_textForegroundPart;
  LONG m_width = 0;
  LONG m_height = 0;
  RectT<LONG> m_clientRect;
  Array<RectT<LONG>> m_dockedRects;
  RCPtrArray<LVisualPart, 1, 0> m_dockedParts;
  RCPtr<LVisualPart> m_clientPart;
  RCPtr<LVisualPart> m_overlayPart;
  bool m_overlayReplacesClient = false;
  RCPtr<LFontText> m_text;
  PointT<LONG> m_textOrigin;
  RectListRegion m_dirtyRegion;
  float m_scale = 1.0f;
};

}  // namespace Qv
