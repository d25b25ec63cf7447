// The framework's plain text control: it shows its text through its looks, takes no input and is
// never focusable. Selecting a look applies the per-look text of its string table: the entries
// "LABEL.LOOK.<n>" give the text of look n (the suffix read as a leading decimal integer), and the
// text set so stays after the look changes again. Its tooltip is its own text while that text is
// clipped.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"

namespace Qv {

class LLabel : public LControl {
 public:
  // The id prefix of the per-look texts.
  static constexpr WCHAR LookTextPrefix[] = u"LABEL.LOOK.";

  LLabel(const RCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

  // Shows the look alone; when there is such a look, every per-look text of that index is set, the
  // last in id order winning. An index without look changes nothing.
  void SelectLook(LONG index) override;
  // Not focusable, whatever the descriptor says. 0.
  QVRESULT BindChildren() override;
  // The label's text while it is clipped, else the tooltip text.
  String GetToolTipText() const override;
};

}  // namespace Qv
