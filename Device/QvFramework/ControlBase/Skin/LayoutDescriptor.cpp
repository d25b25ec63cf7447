/*
 * Compares the per-axis placement records and the whole layout descriptor, and hands out one
 * axis's size limits. Each record's two-argument Equals reads ReferenceName only when compareName
 * is true. The one-argument forms pass whether the record's kind uses a name, while
 * LLayoutDescriptor::Equals passes true to all eight records.
 */
#include "Device/QvFramework/ControlBase/Skin/LayoutDescriptor.h"

namespace Qv {

bool LayoutPosition::Equals(const LayoutPosition& other, bool compareName) const {
  // Every other field, Docked included, takes part in the comparison.
  return Anchor == other.Anchor && ReferenceKind == other.ReferenceKind &&
         (!compareName || ReferenceName == other.ReferenceName) && RelativeOffset == other.RelativeOffset &&
         AbsoluteOffset == other.AbsoluteOffset && Docked == other.Docked;
}

bool LayoutSize::Equals(const LayoutSize& other, bool compareName) const {
  return Kind == other.Kind && (!compareName || ReferenceName == other.ReferenceName) &&
         RelativeOffset == other.RelativeOffset && AbsoluteOffset == other.AbsoluteOffset;
}

bool LayoutSizeLimit::Equals(const LayoutSizeLimit& other, bool compareName) const {
  return Referenced == other.Referenced && (!compareName || ReferenceName == other.ReferenceName) &&
         RelativeOffset == other.RelativeOffset && AbsoluteOffset == other.AbsoluteOffset;
}

LLayoutDescriptor::LLayoutDescriptor() {
  // The defaults go into the absolute offsets of XSize and YSize, whose kind stays Self, so a new
  // descriptor asks for 16 by 40.
  XSize.AbsoluteOffset = DefaultWidth;
  YSize.AbsoluteOffset = DefaultHeight;
}

bool LLayoutDescriptor::Equals(const LLayoutDescriptor& other) const {
  // Scaled is the one field left out.
  return LayoutOrder == other.LayoutOrder && TabStop == other.TabStop && ZOrder == other.ZOrder &&
         Clip == other.Clip && Visible == other.Visible && Enabled == other.Enabled &&
         XPosition.Equals(other.XPosition, true) &&
         YPosition.Equals(other.YPosition, true) && XSize.Equals(other.XSize, true) &&
         YSize.Equals(other.YSize, true) && XMinimum.Equals(other.XMinimum, true) &&
         YMinimum.Equals(other.YMinimum, true) && XMaximum.Equals(other.XMaximum, true) &&
         YMaximum.Equals(other.YMaximum, true);
}

QVRESULT LLayoutDescriptor::GetSizeDescriptors(LONG axis, LayoutSizeLimit& minimum, LayoutSizeLimit& maximum) const {
  // The axis is checked before either output is written, so on E_INVALIDARG both outputs keep what
  // the caller passed in.
  if (axis != 0 && axis != 1) return E_INVALIDARG;
  minimum = axis == 0 ? XMinimum : YMinimum;
  maximum = axis == 0 ? XMaximum : YMaximum;
  return 0;
}

}  // namespace Qv
