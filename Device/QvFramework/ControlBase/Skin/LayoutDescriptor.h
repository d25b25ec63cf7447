// The placement record of one control: its orders among its siblings, its flags, and per axis
// where it sits and how large it may be. Controls share it copy-on-write with their descriptor.
//
// Two comparisons: the record comparison (Equals of each record) tells whether a placement
// changed and reads a reference name only where the kind uses it; descriptor equality
// (LLayoutDescriptor::Equals) always reads the names. Numbers compare exactly, so a NaN equals
// nothing, and the scaled flag takes part in neither.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

namespace Qv {

// Where a control sits along one axis.
struct LayoutPosition {
  // Reference kinds.
  static constexpr LONG Parent = 0;
  static constexpr LONG Client = 1;
  static constexpr LONG Named = 2;

  bool Equals(const LayoutPosition& other) const { return Equals(other, ReferenceKind == Named); }
  bool Equals(const LayoutPosition& other, bool compareName) const;

  // The fraction of the control's own size that lies before the reference point.
  float Anchor = 0.0f;
  LONG ReferenceKind = Client;
  // The sibling for kind Named.
  StringT<WCHAR, char> ReferenceName;
  // A fraction of the reference span.
  float RelativeOffset = 0.0f;
  // Unscaled units.
  double AbsoluteOffset = 0.0;
  // The control keeps its place in the parent's visible area while the parent scrolls along the
  // axis. The axis's one docked flag: layout, drawing order and hit tests all read it here.
  bool Docked = false;
};

// How large a control is along one axis.
struct LayoutSize {
  // Kinds.
  static constexpr LONG Parent = 0;
  static constexpr LONG Client = 1;
  static constexpr LONG Self = 2;
  static constexpr LONG NamedSpan = 3;
  static constexpr LONG NamedWidth = 4;
  static constexpr LONG NamedHeight = 5;

  // Only a span names what the record comparison reads.
  bool Equals(const LayoutSize& other) const { return Equals(other, Kind == NamedSpan); }
  bool Equals(const LayoutSize& other, bool compareName) const;

  LONG Kind = Self;
  // The control measured for kinds NamedSpan to NamedHeight.
  StringT<WCHAR, char> ReferenceName;
  float RelativeOffset = 0.0f;
  double AbsoluteOffset = 0.0;
};

// The minimum or maximum of one axis.
struct LayoutSizeLimit {
  bool Equals(const LayoutSizeLimit& other) const { return Equals(other, Referenced); }
  bool Equals(const LayoutSizeLimit& other, bool compareName) const;

  // False: the absolute offset alone is the limit.
  bool Referenced = false;
  // One of the control's own children, or "Children" for all of them.
  StringT<WCHAR, char> ReferenceName;
  float RelativeOffset = 0.0f;
  double AbsoluteOffset = 0.0;
};

class LLayoutDescriptor : public LRefCountedObject {
 public:
  static constexpr double DefaultWidth = 16.0;
  static constexpr double DefaultHeight = 40.0;

  LLayoutDescriptor();
  LLayoutDescriptor(const LLayoutDescriptor& other) = default;

  // Descriptor equality: every field but the scaled flag, reference names always.
  bool Equals(const LLayoutDescriptor& other) const;
  // Copies the minimum and maximum of axis 0 (x) or 1 (y): 0; E_INVALIDARG for another axis.
  QVRESULT GetSizeDescriptors(LONG axis, LayoutSizeLimit& minimum, LayoutSizeLimit& maximum) const;

  LONG LayoutOrder = 0;
  LONG TabStop = 0;
  LONG ZOrder = 0;
  bool Clip = true;
  bool Visible = true;
  bool Enabled = true;
  bool Scaled = true;
  LayoutPosition XPosition;
  LayoutPosition YPosition;
  LayoutSize XSize;
  LayoutSize YSize;
  LayoutSizeLimit XMinimum;
  LayoutSizeLimit YMinimum;
  LayoutSizeLimit XMaximum;
  LayoutSizeLimit YMaximum;
};

}  // namespace Qv
