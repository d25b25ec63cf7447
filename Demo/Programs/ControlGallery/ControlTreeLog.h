// How the gallery names controls in its log, and the lines that describe a control tree.
#pragma once

#include "Demo/Programs/ControlGallery/GalleryLog.h"
#include "Device/QvFramework/ControlBase/Control.h"

#include <string>

namespace Demo {

// The control's name; "(unnamed)" for a control without one, "none" for null.
std::string ControlLabel(const Qv::LControl* control);

// One line per visible control of the tree, parents first: "control <name> <x>,<y> <width>x<height>",
// in window coordinates rounded to whole pixels, with " focusable" for a control that takes the
// focus. For finding a control's place once the tree is laid out.
void LogControlTree(const Qv::LControl& top, GalleryLog& log);

}  // namespace Demo
