// Knobs made in code on the built-control fixture (Controls/Buttons/Testing/BuiltControls.h), as the
// factory makes them from a descriptor: film-strip frames, the missing look-list entry that ends
// them, and the focus and disabled overlay looks. Used by the knob's tests and its fuzz target.
#pragma once

#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Controls/Values/Knob.h"

namespace Qv::Testing {

// The colours of the overlay looks' pictures.
inline constexpr ULONG FocusOverlayColor = 0xFF00FF00;
inline constexpr ULONG DisabledOverlayColor = 0xFFFF0000;

// Frame looks of LookColor(0 ..), then, with overlays, the missing entry, the focus look and the
// disabled look, each a picture of one colour.
inline RCPtr<LookList> KnobLooks(LONG frames, bool overlays) {
  const RCPtr<LookList> looks(new LookList());
  for (LONG frame = 0; frame < frames; ++frame) looks->AddItem(FilledLook(LookColor(frame)));
  if (!overlays) return looks;
  looks->AddItem(RCPtr<LLookDescriptor>());
  looks->AddItem(PictureLook(FocusOverlayColor));
  looks->AddItem(PictureLook(DisabledOverlayColor));
  return looks;
}

// A knob named "knob" under the parent, with the looks, the layout and the create parameters; not
// finished yet.
inline RCPtr<Built<LKnob>> BuildKnob(const RCPtr<LControl>& parent, const LayoutEdit& layout, LONG frames,
                                     bool overlays, const TextPairs& params) {
  const RCPtr<Built<LKnob>> knob(new Built<LKnob>(parent, u"knob"));
  const ConstRCPtr<LControlDescriptor> descriptor =
      MakeRecipeDescriptor(u"knob", {layout, {LookColor(0)}, params, {}, {}});
  descriptor->GetSkin()->SetLookList(KnobLooks(frames, overlays));
  knob->ApplyDescriptor(descriptor);
  return knob;
}

}  // namespace Qv::Testing
