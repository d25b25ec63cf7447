/*
 * Both probe functions share one build: BuildControlTreeProbe installs "probe" as the window's
 * root control and hangs each described child under its parent through AddDescribed.
 * DrawControlTreeProbe makes a fresh window, builds the tree, lays it out and paints it, then
 * reads the pixels. It may resize and read a second time, and always detaches the tree before
 * returning.
 */
#include "Device/QvFramework/ControlBase/Testing/ControlTreeProbe.h"

#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/Renderer/Testing/RenderProbeScene.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Win32/Windows/Painting.h"

namespace Qv::Testing {
namespace {

// A button of 60 x 20 in the title bar, after the named sibling.
LayoutEdit ButtonAfter(const char16_t* sibling) {
  // Only the pointer is captured, so sibling must outlive the edit; literals do. With null, only
  // At's fixed rectangle applies.
  return [=](LLayoutDescriptor& l) {
    At(8, 4, 60, 20)(l);
    if (sibling == nullptr) return;
    l.XPosition.ReferenceKind = LayoutPosition::Named;
    l.XPosition.ReferenceName = sibling;
    l.XPosition.RelativeOffset = 1;
  };
}

}  // namespace

void BuildControlTreeProbe(const RCPtr<LRootWindow>& window) {
  const RCPtr<LControl> top(new LControl(nullptr, u"probe"));
  window->SetRootControl(top);
  DescribeWithLooks(top, FillClient(), {ControlTreeBackground});
  const RCPtr<LControl> title = AddDescribed(top, u"panelTitle",
                                             [](LLayoutDescriptor& l) {
                                               At(0, 0, 0, 28)(l);
                                               // At leaves the width 0; the Client kind supplies it
                                               // instead.
                                               l.XSize.Kind = LayoutSize::Client;
                                               l.XSize.RelativeOffset = 1;
                                             },
                                             ControlTreeTitle);
  AddDescribed(title, u"buttonFirst", ButtonAfter(nullptr), ControlTreeButton);
  AddDescribed(title, u"buttonSecond", ButtonAfter(u"buttonFirst"), ControlTreeButton);
  const RCPtr<LControl> list = AddDescribed(top, u"listItems", FillClient(12, 40, 12, 12), ControlTreeList);
  AddDescribed(list, u"popupMenu",
               [](LLayoutDescriptor& l) {
                 At(-30, -20, 80, 50)(l);
                 l.XPosition.Anchor = l.YPosition.Anchor = 0.5f;
                 l.XPosition.RelativeOffset = l.YPosition.RelativeOffset = 1;
                 // Unclipped, so the popup's overhang past the list still paints.
                 l.Clip = false;
               },
               ControlTreePopup);
}

bool DrawControlTreeProbe(std::vector<uint32_t>& shown, LONG resizedWidth, LONG resizedHeight,
                          std::vector<uint32_t>* resized) {
  const RCPtr<LRootWindow> window =
      LRootWindow::Create({0, 0, ControlTreeProbeWidth, ControlTreeProbeHeight}, u"Control tree probe");
  if (!window) return false;
  BuildControlTreeProbe(window);
  // The idle step must run before painting so the layout exists when UpdateWindow draws.
  window->OnIdle(true);
  UpdateWindow(window->GetWindow());
  bool read = ReadShownPixels(window->GetWindow(), shown);
  // The resize pass is skipped when the first read failed or no buffer was given; the result then
  // stays that first read.
  if (read && resized != nullptr) {
    window->SetWindowRect({0, 0, resizedWidth, resizedHeight});
    window->OnIdle(true);
    UpdateWindow(window->GetWindow());
    read = ReadShownPixels(window->GetWindow(), *resized);
  }
  // Detaches the tree so the window no longer holds it.
  window->SetRootControl(nullptr);
  return read;
}

}  // namespace Qv::Testing
