// OLE drag and drop as a drop target sees it, and the shell's dropped-file list. A window
// registers its IDropTarget with RegisterDragDrop (which holds a reference until RevokeDragDrop);
// a drag from another program then calls DragEnter, DragOver, and Drop or DragLeave on it with an
// IDataObject that offers CF_HDROP: a DROPFILES block whose paths DragQueryFileW reads.
//
// Headless, SimulateFileDrop plays the other program; on X11 drags come by XDND (X11DragDrop.h).
// Like Windows, destroying a window does not revoke its registration: the owner of the target
// revokes it.
//
// Left out: being a drag source (DoDragDrop), other clipboard formats, and the IDataObject calls
// beyond GetData and QueryGetData.
#pragma once

#include "Platform/Com/Com.h"
#include "Platform/Win32/Process/GlobalMemory.h"
#include "Platform/Win32/Windows/Windows.h"

#include <string>
#include <vector>

using CLIPFORMAT = WORD;
using HDROP = HANDLE;

struct POINTL {
  LONG x;
  LONG y;
};

struct FORMATETC {
  CLIPFORMAT cfFormat;
  void* ptd;
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
};

struct STGMEDIUM {
  DWORD tymed;
  HGLOBAL hGlobal;
  IUnknown* pUnkForRelease;
};

// A DROPFILES block: the paths start pFiles bytes in, each terminated, the list by an empty one.
struct DROPFILES {
  DWORD pFiles;
  POINT pt;
  BOOL fNC;
  BOOL fWide;
};
static_assert(sizeof(DROPFILES) == 20);

inline constexpr CLIPFORMAT CF_HDROP = 15;
inline constexpr DWORD TYMED_HGLOBAL = 1;
inline constexpr DWORD DVASPECT_CONTENT = 1;
inline constexpr DWORD DROPEFFECT_NONE = 0;
inline constexpr DWORD DROPEFFECT_COPY = 1;
inline constexpr DWORD DROPEFFECT_MOVE = 2;
inline constexpr DWORD DROPEFFECT_LINK = 4;

inline constexpr HRESULT DV_E_FORMATETC = NtStatus(0x80040064);
inline constexpr HRESULT DRAGDROP_E_NOTREGISTERED = NtStatus(0x80040100);
inline constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = NtStatus(0x80040101);
inline constexpr HRESULT DRAGDROP_E_INVALIDHWND = NtStatus(0x80040102);

struct IDataObject : IUnknown {
  // The data in the format; the caller releases the medium (ReleaseStgMedium).
  virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
  // S_OK when GetData would give the format, else DV_E_FORMATETC.
  virtual HRESULT QueryGetData(FORMATETC* format) = 0;

 protected:
  ~IDataObject() = default;
};

struct IDropTarget : IUnknown {
  virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;
  virtual HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) = 0;
  virtual HRESULT DragLeave() = 0;
  virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) = 0;

 protected:
  ~IDropTarget() = default;
};

inline constexpr IID IID_IDropTarget = Platform::GuidLiteral("00000122-0000-0000-C000-000000000046");
inline constexpr IID IID_IDataObject = Platform::GuidLiteral("0000010E-0000-0000-C000-000000000046");

// COM for the thread in the single-threaded model, which drag and drop needs.
HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize();
// Holds a reference to the target for the window. DRAGDROP_E_INVALIDHWND for no window,
// DRAGDROP_E_ALREADYREGISTERED when it has one, E_INVALIDARG for a null target.
HRESULT RegisterDragDrop(HWND window, IDropTarget* target);
// Releases the window's target (the window may be gone already); DRAGDROP_E_NOTREGISTERED without.
HRESULT RevokeDragDrop(HWND window);
// Frees the medium's memory, or releases pUnkForRelease when it is set.
void ReleaseStgMedium(STGMEDIUM* medium);

// 0xFFFFFFFF as index: the number of paths. With a null `file`: the length of the path at the
// index in characters, without its terminator, however long. Otherwise the path cut to
// capacity - 1 characters and terminated; the characters copied. 0 for an index past the list or a
// block that is not a DROPFILES list: one whose paths start outside it or run past its end.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT capacity);

namespace Platform::Com {

// A DROPFILES block of wide paths in movable global memory; the caller frees it.
HGLOBAL MakeDropFiles(const std::vector<std::u16string>& paths);
// The target registered for the window; null for none. Not counted.
IDropTarget* RegisteredDropTarget(HWND window);
// Drags the files over the window at the screen point as another program would, offering the
// effects in `allowed`: DragEnter, DragOver, then Drop when the target answered an effect, else
// DragLeave. The effect of the last call; DROPEFFECT_NONE without a registered target.
DWORD SimulateFileDrop(HWND window, POINT screen, const std::vector<std::u16string>& paths, DWORD allowed);

}  // namespace Platform::Com
