// The shell's known folders (SHGetFolderPathW) for the folders programs keep their data in. They
// are Windows paths on drive C: of the stand-in's root (Platform/Win32/Files/Paths.h), so in tests they
// lie in the test's root, and when the program runs for real in the user's data folder
// ($XDG_DATA_HOME/Kestrel/Windows unless $KESTREL_WIN32_ROOT says otherwise):
//
//   CSIDL_COMMON_APPDATA  C:\ProgramData
//   CSIDL_LOCAL_APPDATA   C:\Users\<account name>\AppData\Local
//   CSIDL_APPDATA         C:\Users\<account name>\AppData\Roaming
//   CSIDL_PERSONAL        C:\Users\<account name>\Documents
//   CSIDL_FONTS           C:\Windows\Fonts
//
// The fonts folder is always there: each call makes it when missing and links into it the TrueType
// files of the fonts installed with the set-up (DejaVu and Liberation), so the programs find
// fonts where Windows keeps them.
//
// Left out: every other folder id (E_INVALIDARG), access tokens of other users, and
// SHGFP_TYPE_DEFAULT answering anything but the current path.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

struct HWND__;
using HWND = HWND__*;

inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_FONTS = 0x0014;
inline constexpr int CSIDL_APPDATA = 0x001A;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
inline constexpr int CSIDL_COMMON_APPDATA = 0x0023;
// Flags or-ed into the folder id.
inline constexpr int CSIDL_FLAG_DONT_VERIFY = 0x4000;
inline constexpr int CSIDL_FLAG_CREATE = 0x8000;

inline constexpr DWORD SHGFP_TYPE_CURRENT = 0;
inline constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

// Fills `path` (MAX_PATH units) with the folder. S_OK; E_INVALIDARG for an unknown folder id;
// E_FAIL (and an empty path) when the folder does not exist and neither CSIDL_FLAG_CREATE (which
// creates it with its parents) nor CSIDL_FLAG_DONT_VERIFY is given. A null `path` is a caller bug
// and fails loudly.
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
