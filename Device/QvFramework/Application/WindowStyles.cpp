/*
 * Derives Win32 style bits from a control layout's size limits or from a root window's parameters.
 * MainWindowStyle builds on IsLayoutFixed, while the root window functions read only the parameter
 * flags.
 */
#include "Device/QvFramework/Application/WindowStyles.h"

namespace Qv {
namespace {

// Both offsets must be zero; the "to control" flag is not looked at.
bool IsZero(const LayoutSizeLimit& limit) { return limit.RelativeOffset == 0.0f && limit.AbsoluteOffset == 0.0; }

bool IsSameLimit(const LayoutSizeLimit& a, const LayoutSizeLimit& b) {
  return a.Referenced == b.Referenced && a.RelativeOffset == b.RelativeOffset && a.AbsoluteOffset == b.AbsoluteOffset;
}

}  // namespace

bool IsLayoutFixed(const LLayoutDescriptor& layout) {
  if (layout.XMinimum.Referenced && layout.YMinimum.Referenced && layout.XMaximum.Referenced &&
      layout.YMaximum.Referenced)
    return true;
  // The minimum counts as zero only when both axes are zero, so limits of 0 by 200 that equal
  // their maximum still make the layout fixed.
  const bool minimumIsZero = IsZero(layout.XMinimum) && IsZero(layout.YMinimum);
  return !minimumIsZero && IsSameLimit(layout.XMinimum, layout.XMaximum) &&
         IsSameLimit(layout.YMinimum, layout.YMaximum);
}

DWORD MainWindowStyle(const LLayoutDescriptor& layout) {
  const DWORD fixed = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  if (IsLayoutFixed(layout)) return fixed;
  // Only absolute offsets and the flags decide here, so a maximum that has only a relative offset
  // still counts as no maximum.
  const bool noMaximum = layout.XMaximum.AbsoluteOffset == 0.0 && layout.YMaximum.AbsoluteOffset == 0.0 &&
                         !layout.XMaximum.Referenced && !layout.YMaximum.Referenced;
  if (noMaximum) return WS_OVERLAPPEDWINDOW;
  return fixed | WS_THICKFRAME;
}

DWORD RootWindowStyle(const RootWindowParams& params, bool resizable) {
  DWORD style = WS_POPUP | WS_CAPTION;
  if (params.systemMenu || params.minimizeBox || params.maximizeBox) style |= WS_SYSMENU;
  if (params.maximizeBox) style |= WS_MAXIMIZEBOX;
  if (params.minimizeBox) style |= WS_MINIMIZEBOX;
  // The sizing frame needs both conditions, so an owned window stays unsized even when resizable
  // is true.
  if (params.topLevel && resizable) style |= WS_THICKFRAME;
  return style;
}

DWORD RootWindowExStyle(const RootWindowParams& params) { return params.topLevel ? 0 : WS_EX_DLGMODALFRAME; }

}  // namespace Qv
