// The clipboard's X11 side (Clipboard.h), between the clipboard store of Clipboard.cpp and the
// CLIPBOARD selection of the main thread's display. Not for use outside this folder. Called without
// the store's lock; main thread only, as the display is.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Windows/Windows.h"

#include <optional>
#include <string>
#include <vector>

union _XEvent;

namespace Platform::Win32 {

// X11 side -> store.
// The formats the program holds on the clipboard, and the bytes of one (empty for a format
// announced without data); none when it holds no such format.
std::vector<UINT> HeldClipboardFormats();
std::optional<std::string> HeldClipboardBytes(UINT format);
// Another client took the selection: the store empties and tells its owner.
void ClipboardTakenByOtherClient();
// The selection changed hands elsewhere: what the store fetched from the old owner goes, and the
// sequence number counts the change.
void ClipboardChangedElsewhere();

// Store -> X11 side.
// Whether the calling thread's clipboard calls reach the CLIPBOARD selection: the process uses X11
// windows and the caller is the main thread.
bool X11ClipboardInUse();
// Makes the window's X window the selection's owner; false for a window without one.
bool ClaimX11Clipboard(HWND owner);
// Whether a client other than this program owns the selection.
bool X11ClipboardIsForeign();
// The formats the other client offers: CF_UNICODETEXT and CF_TEXT for any text target, and the
// formats of other programs of ours.
std::vector<UINT> ForeignClipboardFormats();
// The format's block as the other client hands it over, in the Windows form (text terminated);
// none when it refuses, answers too late or hands over too much.
std::optional<std::string> ReadForeignClipboard(UINT format);
// Takes the selection events the server queued so far, so that the sequence number is current.
void TakeX11ClipboardEvents();

// The event loop -> X11 side: answers requests for the selection, hears its loss and its owner's
// changes. Whether the event was the clipboard's.
bool TranslateClipboardEvent(_XEvent& event);

}  // namespace Platform::Win32
