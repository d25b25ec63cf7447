// The clipboard: opened by one thread at a time, it holds blocks of global memory by format
// number. The window that empties it becomes its owner and is sent
// WM_DESTROYCLIPBOARD when the clipboard is emptied again, by itself or by another program. The
// sequence number counts every change. Two back ends, following the windows' (WindowBackEnd.h):
//
//   headless  an in-process clipboard; the test calls below play another program on it
//   X11       the CLIPBOARD selection of the main thread's display: the owner window's X window
//             owns it while it holds what the program put, and answers TARGETS, UTF8_STRING,
//             STRING, TEXT and a target per other format ("_KESTREL_CF_<number>"); another
//             client taking the selection empties it (WM_DESTROYCLIPBOARD); another client's
//             selection is read as CF_UNICODETEXT or CF_TEXT (UTF-8), or as one of those formats,
//             waiting at most 2 s for each answer and 10 s in all, and taking at most 16 MiB
//             (incremental transfers included); the sequence number also counts the
//             selection's owner changes (XFixes)
//
// CF_TEXT is UTF-8 here, the stand-ins' narrow encoding. Left out: the synthesized formats (CF_TEXT
// is not made from CF_UNICODETEXT nor the other way round), delayed rendering beyond sending
// WM_RENDERFORMAT to the owner, EnumClipboardFormats, registered formats, clipboard viewers, and
// on X11 handing over more than one request's worth of data (a larger request is refused).
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Process/GlobalMemory.h"
#include "Platform/Win32/Windows/Windows.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_UNICODETEXT = 13;
inline constexpr UINT CF_PRIVATEFIRST = 0x0200;
inline constexpr UINT CF_PRIVATELAST = 0x02FF;
inline constexpr LONG ERROR_CLIPBOARD_NOT_OPEN = 1418;

// Opens the clipboard for the calling thread, `owner` (may be null) becoming the window an
// EmptyClipboard makes the owner. FALSE with ERROR_ACCESS_DENIED while another thread (or, headless,
// another program) has it open, ERROR_INVALID_WINDOW_HANDLE for a handle that names no window.
BOOL OpenClipboard(HWND owner);
// Frees every format, sends the previous owner WM_DESTROYCLIPBOARD and makes the opening window
// the owner. FALSE with ERROR_CLIPBOARD_NOT_OPEN when the calling thread has not opened it.
BOOL EmptyClipboard();
// FALSE with ERROR_CLIPBOARD_NOT_OPEN when the calling thread has not opened it.
BOOL CloseClipboard();
// Puts the block (a GlobalAlloc handle; null: announced only, rendered on WM_RENDERFORMAT) under the
// format, replacing and freeing an earlier one; the clipboard owns the block from then on. The
// handle, or null with ERROR_CLIPBOARD_NOT_OPEN when the calling thread has not opened the
// clipboard or opened it without a window (as Windows, which then has no owner to keep it for).
HANDLE SetClipboardData(UINT format, HANDLE memory);
// The format's block, owned by the clipboard and valid until it changes; null when the clipboard
// is not open by the calling thread (ERROR_CLIPBOARD_NOT_OPEN) or has no data of that format.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
DWORD GetClipboardSequenceNumber();

namespace Platform::Win32 {

// The headless clipboard as another program uses it, for tests. Each fails (false) while a thread
// of this program has the clipboard open.
// Empties it (WM_DESTROYCLIPBOARD to the owner) and puts the formats, each with its bytes.
bool OtherProgramSetsClipboard(const std::vector<std::pair<UINT, std::string>>& formats);
// Empties it (WM_DESTROYCLIPBOARD to the owner); nobody owns it then.
bool OtherProgramEmptiesClipboard();
// The bytes of the format (empty for a format announced without data); none when absent.
std::optional<std::string> OtherProgramReadsClipboard(UINT format);
// How many GetClipboardData calls found data, since the last reset.
size_t ClipboardReadCount();
// An empty, closed clipboard without owner, its blocks freed; the sequence number goes on.
void ResetClipboard();

}  // namespace Platform::Win32
