// Drop targets of X11 windows: drags from other programs arrive by XDND (protocol version 5) and
// reach the registered IDropTarget as they would on Windows. A registered window's top-level X
// window carries XdndAware; the first XdndPosition over a registered window enters it (DragEnter,
// then DragOver), later ones call DragOver, and XdndStatus accepts when DragOver answered an
// effect. Only text/uri-list is taken, and only at XdndDrop is it fetched (at most 2 s waited for):
// until then the data object offers CF_HDROP but answers E_PENDING. Its local file URIs inside the
// Windows root become the paths of CF_HDROP; a drop that leaves none, or that the target declined,
// gets DragLeave and an XdndFinished that says so. A source that goes mid-drag ends the drag with
// DragLeave. Not for use outside this folder.
#pragma once

#include "Platform/Win32/Windows/Windows.h"

#include <vector>

namespace Platform::Com {

// Marks the window's top-level X window XdndAware and starts reading drags; nothing for a
// headless window.
void AnnounceXdndTarget(HWND window);
// Takes XdndAware off the window's top-level X window when no registered window under it is left.
void WithdrawXdndTarget(HWND window);
// The windows with a registered target (DragDrop.cpp).
std::vector<HWND> RegisteredWindows();

}  // namespace Platform::Com
