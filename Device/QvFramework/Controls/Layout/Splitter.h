// The splitters: a bar between two panes that the user drags to share the space. LSplitterH and
// LSplitterV differ only in the orientation they give their base. Least form: the orientation;
// dragging comes with the layout controls.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"

namespace Qv {

class LSplitterBase : public LControl {
 public:
  static constexpr LONG Horizontal = 0;
  static constexpr LONG Vertical = 1;

  LSplitterBase(const RCPtr<LControl>& parent, const String& name, LONG orientation)
      : LControl(parent, name), m_orientation(orientation) {}

  LONG GetOrientation() const { return m_orientation; }

 private:
  const LONG m_orientation;
};

class LSplitterH : public LSplitterBase {
 public:
  LSplitterH(const RCPtr<LControl>& parent, const String& name) : LSplitterBase(parent, name, Horizontal) {}
};

class LSplitterV : public LSplitterBase {
 public:
  LSplitterV(const RCPtr<LControl>& parent, const String& name) : LSplitterBase(parent, name, Vertical) {}
};

}  // namespace Qv
