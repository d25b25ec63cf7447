/*
 * Turns controls into log text: a control's name for other log lines, and a depth-first walk that
 * writes one line per visible control with its place and size.
 */
#include "Demo/Programs/ControlGallery/ControlTreeLog.h"

#include <cmath>

namespace Demo {
namespace {

// Rounds to the nearest whole pixel, halves away from zero: 12.5 gives "13" and -0.5 gives "-1".
std::string Pixels(double value) { return std::to_string(std::lround(value)); }

}  // namespace

std::string ControlLabel(const Qv::LControl* control) {
  if (control == nullptr) return "none";
  const std::string name = control->GetName().ToNarrow().GetCString();
  return name.empty() ? "(unnamed)" : name;
}

void LogControlTree(const Qv::LControl& top, GalleryLog& log) {
  // An invisible control ends the walk at it, so none of its descendants are logged, visible or
  // not.
  if (!top.IsVisible()) return;
  const Qv::PointT<double> origin = top.GetPositionInRoot();
  const Qv::PointT<double> size = top.GetSize();
  log.Line("control " + ControlLabel(&top) + " " + Pixels(origin.x) + "," + Pixels(origin.y) + " " + Pixels(size.x) +
           "x" + Pixels(size.y) + (top.IsNotFocusable() ? "" : " focusable"));
  const auto& children = top.GetChildren();
  for (ULONG index = 0; index < children.Count(); ++index) {
    LogControlTree(*children.GetAt(index, Qv::LControl::InsertionOrder), log);
  }
}

}  // namespace Demo
