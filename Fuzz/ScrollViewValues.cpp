// A scroll view driven by values as skin files and callers give them: extents, step modes, view and
// child sizes, bar positions, visible fractions, wheel turns and offsets of any value (0, negative,
// NaN, infinities, beyond 2^52), with children coming and going. Whatever the numbers, the offset
// stays finite and whole, the bars' values stay within 0 ... 1, the vertical bar's thumb stays
// within its track's start, and no conversion leaves its range or divides by zero (the sanitizers
// watch the conversions).
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Containers/ScrollView.h"
#include "Device/QvFramework/Controls/Containers/Testing/ScrollViewParts.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Fuzz/ByteReader.h"
#include "Fuzz/FuzzCheck.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

using namespace Qv::Testing;

// These limit the work done per input: 64 operations at most, and at most 16 added children.
constexpr int MaxOperations = 64;
constexpr int MaxChildren = 16;

void CheckThumb(const Qv::LControl& thumb) {
  // Only the y axis is checked because the thumb sits in the vertical bar. Position 0 is the start
  // of its track.
  const double position = thumb.GetPosition().y;
  const double length = thumb.GetSize().y;
  FUZZ_CHECK(std::isfinite(position) && position >= 0.0, "thumb at %f", position);
  FUZZ_CHECK(std::isfinite(length) && length >= 0.0, "thumb %f long", length);
}

void CheckState(const Qv::LScrollView& view) {
  const Qv::PointT<double> offset = view.GetScrollOffset();
  for (double value : {offset.x, offset.y}) {
    // NaN and infinities fail isfinite. Comparing with trunc rejects fractions: 2.5 fails, and
    // -3.0 passes.
    FUZZ_CHECK(std::isfinite(value) && value == std::trunc(value), "offset %f is not a whole number", value);
  }
  for (LONG axis = 0; axis < 2; ++axis) {
    const double value = view.GetScrollBar(axis)->GetNormalizedValue();
    // A NaN value fails both comparisons, so it is reported along with values outside 0 ... 1.
    FUZZ_CHECK(value >= 0.0 && value <= 1.0, "bar %ld at %f", static_cast<long>(axis), value);
  }
}

// Only each axis's AbsoluteOffset is replaced. The kind, the relative part and the position are
// read back unchanged, so any width or height, NaN included, reaches the layout as given.
void Resize(const Qv::RCPtr<Qv::LControl>& control, double width, double height) {
  Qv::LayoutPosition position;
  Qv::LayoutSize size;
  for (LONG axis = 0; axis < 2; ++axis) {
    control->GetPlacement(axis, position, size);
    size.AbsoluteOffset = axis == 1 ? height : width;
    control->SetPlacement(axis, position, size);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzByteReader in(data, size);
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  const Qv::RCPtr<Qv::LControl> top(new Qv::LControl(nullptr, u"top"));
  window->SetRootControl(top);
  Describe(top, At(0, 0, 300, 300));
  const Qv::RCPtr<Created<Qv::LScrollView>> view(new Created<Qv::LScrollView>(top, u"view"));
  Describe(view, At(0, 0, 200, 150));
  const Qv::RCPtr<Qv::LControl> corner(new Qv::LControl(view, u"corner"));
  // The first input value sets the corner's layout before any operation runs.
  Describe(corner, CornerLayout(in.Next<double>()));
  const Qv::RCPtr<Qv::LControl> hBar(new Qv::LScrollbar(view, u"hBar"));
  Describe(hBar, BarLayout(0));
  const Qv::RCPtr<Created<Qv::LScrollbar>> vBar(new Created<Qv::LScrollbar>(view, u"vBar"));
  Describe(vBar, BarLayout(1));
  // The vertical bar as the skins build one: a track filling it with a thumb.
  const Qv::RCPtr<Qv::LControl> channel(new Qv::LControl(vBar, u"channel"));
  // The size is the client size times 1.0 plus 0 on both axes, so the track fills the whole bar.
  Describe(channel, [](Qv::LLayoutDescriptor& l) {
    l.XSize.Kind = l.YSize.Kind = Qv::LayoutSize::Client;
    l.XSize.RelativeOffset = l.YSize.RelativeOffset = 1.0f;
    l.XSize.AbsoluteOffset = l.YSize.AbsoluteOffset = 0.0;
  });
  const Qv::RCPtr<Created<Qv::LButton>> thumb(new Created<Qv::LButton>(channel, u"thumb"));
  Describe(thumb, At(0, 0, 10, 10));
  // The parts are finished from the inside out (thumb, bar, view) before any operation touches
  // them.
  thumb->Finish();
  vBar->Finish();
  view->Finish();
  int children = 0;
  for (int operation = 0; operation < MaxOperations && size > 0; ++operation) {
    // Each record starts with a byte whose value modulo 10 chooses the operation. The operation's
    // values are read after it.
    switch (in.Next<uint8_t>() % 10) {
      case 0:
        view->SetClientExtent({in.Next<double>(), in.Next<double>()});
        break;
      case 1:
        view->SetVerticalStepMode(in.Next<int32_t>(), in.Next<int32_t>());
        break;
      case 2:
        view->GetScrollBar(in.Next<uint8_t>() % 2)->SetNormalizedValue(in.Next<double>());
        break;
      case 3: {
        // Kinds 0 and 1 go to OnWheel and kinds 2 and 3 go to OnHorizontalWheel. The parameter
        // also carries the kind.
        const LONG kind = in.Next<uint8_t>() % 4;
        const Qv::RCPtr<Qv::LMouseWheelParam> wheel(new Qv::LMouseWheelParam({}, in.Next<uint8_t>(), kind));
        if (kind < 2) {
          view->OnWheel(wheel);
        } else {
          view->OnHorizontalWheel(wheel);
        }
        break;
      }
      case 4:
        view->SetScrollOffset({in.Next<double>(), in.Next<double>()});
        break;
      case 5:
        view->SetAutoClientExtent(in.Next<int32_t>(), in.Next<int32_t>(), in.Next<int32_t>());
        break;
      case 6:
        Resize(view, in.Next<double>(), in.Next<double>());
        break;
      case 7: {
        // Once 16 children have been added this operation does nothing. Removals never lower the
        // counter, so the names child0 ... child15 stay unique.
        if (children == MaxChildren) break;
        const Qv::RCPtr<Qv::LControl> child(
            new Qv::LControl(view, Qv::LControl::String::Format(u"child%d", children++)));
        Describe(child, At(in.Next<double>(), in.Next<double>(), in.Next<double>(), in.Next<double>()));
        break;
      }
      case 8: {
        Qv::LControl::ChildControlList& list = view->GetChildren();
        // Removes the latest-inserted child only while more than three remain, so the three
        // earliest-inserted children are never removed.
        if (list.Count() > 3) list.Remove(list.GetAt(list.Count() - 1, Qv::LControl::InsertionOrder).Get());
        break;
      }
      case 9:
        vBar->SetVisibleFraction(in.Next<double>());
        // The thumb is resized right after the fraction changes, so CheckThumb sees the new
        // length.
        vBar->UpdateThumbSize();
        break;
    }
    // The state is checked after every operation, so a bad value is caught at the operation that
    // produced it.
    CheckState(*view);
    CheckThumb(*thumb);
    // A zero byte after an operation ends the run early.
    if (in.Next<uint8_t>() == 0) break;
  }
  // Detaches the control tree from the window before the local references are dropped.
  window->SetRootControl(nullptr);
  return 0;
}
