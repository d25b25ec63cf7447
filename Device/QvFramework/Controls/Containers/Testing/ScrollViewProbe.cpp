/*
 * Builds and paints the scroll-view probe. A top control filling the window holds the inset view,
 * which holds the corner, both bars and the striped rows, each described with one solid look.
 * DrawScrollViewProbe runs the window's idle step and a paint before each read, so layout is
 * settled when pixels are taken, and reads the view's offset after the wheel steps. It clears the
 * window's root control before returning.
 */
#include "Device/QvFramework/Controls/Containers/Testing/ScrollViewProbe.h"

#include "Device/QvFramework/Controls/Containers/ScrollView.h"
#include "Device/QvFramework/Controls/Containers/Testing/ScrollViewParts.h"
#include "Device/QvFramework/Renderer/Testing/RenderProbeScene.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Win32/Windows/Painting.h"

namespace Qv::Testing {
namespace {

// Every part is a plain control with a single solid look.
RCPtr<LControl> Add(const RCPtr<LControl>& parent, const char16_t* name, const LayoutEdit& edit, ULONG color) {
  const RCPtr<LControl> control(new LControl(parent, name));
  DescribeWithLooks(control, edit, {color});
  return control;
}

}  // namespace

// The 40 rows under each other and the parts, in a view that takes its height from its rows.
RCPtr<LScrollView> BuildScrollViewProbe(const RCPtr<LRootWindow>& window) {
  const RCPtr<LControl> top(new LControl(nullptr, u"scrollProbe"));
  window->SetRootControl(top);
  DescribeWithLooks(top, At(0, 0, ScrollViewProbeWidth, ScrollViewProbeHeight), {ScrollViewProbeBackground});
  const RCPtr<Created<LScrollView>> view(new Created<LScrollView>(top, u"rows"));
  DescribeWithLooks(view,
                    At(ScrollViewProbeInset, ScrollViewProbeInset, ScrollViewProbeWidth - 2 * ScrollViewProbeInset,
                       ScrollViewProbeHeight - 2 * ScrollViewProbeInset),
                    {ScrollViewProbeBackground});
  Add(view, u"corner", CornerLayout(ScrollViewProbeBarWidth), ScrollViewProbeBar);
  // The bars get no channel, thumb or step buttons, so each shows only its look.
  const RCPtr<LControl> hBar(new LScrollbar(view, u"hBar"));
  DescribeWithLooks(hBar, BarLayout(0), {ScrollViewProbeBar});
  const RCPtr<LControl> vBar(new LScrollbar(view, u"vBar"));
  DescribeWithLooks(vBar, BarLayout(1), {ScrollViewProbeBar});
  for (LONG row = 0; row < ScrollViewProbeRows; ++row) {
    const LControl::String name = LControl::String::Format(u"row%02ld", static_cast<long>(row));
    Add(view, name.GetCString(),
        [row](LLayoutDescriptor& l) {
          // Row y is row times 20, so the 40 rows span 800 units, far past the view; the width of
          // 1000 is replaced by the client's width below.
          At(0, row * ScrollViewProbeRowHeight, 1000, ScrollViewProbeRowHeight)(l);
          l.XSize.Kind = LayoutSize::Client;
          l.XSize.RelativeOffset = 1;
          l.XSize.AbsoluteOffset = 0;
          // Laid out after the corner (order 0) and the bars (1 and 2).
          l.LayoutOrder = 10;
        },
        row % 2 == 0 ? ScrollViewProbeEvenRow : ScrollViewProbeOddRow);
  }
  // Finished only after every child exists, then the automatic vertical extent takes the
  // scrollable height from the rows.
  view->Finish();
  view->SetAutoClientExtent(LScrollView::AutoExtentY, 0, 0);
  return view;
}

bool DrawScrollViewProbe(std::vector<uint32_t>& shown, std::vector<uint32_t>& scrolled, double& offset) {
  const RCPtr<LRootWindow> window =
      LRootWindow::Create({0, 0, ScrollViewProbeWidth, ScrollViewProbeHeight}, u"Scroll view probe");
  if (!window) return false;
  const RCPtr<LScrollView> view = BuildScrollViewProbe(window);
  window->OnIdle(true);
  UpdateWindow(window->GetWindow());
  bool read = ReadShownPixels(window->GetWindow(), shown);
  const PointT<LONG> overRows{ScrollViewProbeWidth / 2, ScrollViewProbeHeight / 2};
  // The pointer sits at the window's centre, over the rows, so the wheel reaches the view.
  for (LONG step = 0; step < ScrollViewProbeWheelSteps; ++step) window->OnMouseWheel(overRows, 0, 0);
  window->OnIdle(true);
  UpdateWindow(window->GetWindow());
  // A failed first read keeps the result false and skips the second read.
  read = read && ReadShownPixels(window->GetWindow(), scrolled);
  offset = view->GetScrollOffset().y;
  window->SetRootControl(nullptr);
  return read;
}

}  // namespace Qv::Testing
