// comdlg32's file dialogs: GetOpenFileNameW, GetSaveFileNameW and CommDlgExtendedError.
// Kept: the structure size check (another size is refused with CDERR_STRUCTSIZE), the default
// extension added to a name without one (a leading "." of it ignored), a bare name taken in the
// initial folder, must-exist for Open, the overwrite question for Save (a message box; No keeps the
// dialog up), FNERR_BUFFERTOOSMALL with the size needed in the buffer's first unit, the file title,
// nFileOffset and nFileExtension, and the explorer form of a multiple selection
// (folder\0name\0name\0\0).
// Answers come from a script, each a path (several for a multiple selection), cancel or an error:
// set by tests, or read at first use from the file that $KESTREL_FILE_DIALOG_SCRIPT names, one
// answer a line ("path <path>[|<path>...]", "cancel", "error <hex code>"). A refused answer (a
// missing file, No to the overwrite question) takes the next one, as a user tries again. Without a
// script the X11 back end shows a small modal window with a path field (Enter OK, Escape Cancel);
// headless, the dialog is cancelled. Every request is recorded for tests to take.
// Left out: hooks, templates, custom filters, filter index, read-only box, network buttons.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Windows/Messages.h"
#include "Platform/Win32/Windows/Windows.h"

#include <string>
#include <vector>

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpstrFilter;
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPWSTR lpstrFile;
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
// The 64-bit layout; the 32-bit build's is 88 bytes.
static_assert(sizeof(OPENFILENAMEW) == 152, "OPENFILENAMEW has the 64-bit layout");

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_ALLOWMULTISELECT = 0x00000200;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_EXPLORER = 0x00080000;
inline constexpr DWORD OFN_ENABLESIZING = 0x00800000;

inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;
inline constexpr DWORD FNERR_INVALIDFILENAME = 0x3002;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

BOOL GetOpenFileNameW(OPENFILENAMEW* dialog);
BOOL GetSaveFileNameW(OPENFILENAMEW* dialog);
// The error of the thread's last file dialog; 0 after a success or a cancel.
DWORD CommDlgExtendedError();

namespace Platform::Win32 {

struct FileDialogAnswer {
  enum class Kind { Path, Cancel, Error };
  Kind kind = Kind::Cancel;
  // Path: one path, or for a multiple selection several in one folder.
  std::vector<std::u16string> paths;
  // Error: what CommDlgExtendedError answers.
  DWORD error = 0;

  static FileDialogAnswer Path(std::u16string path) { return {Kind::Path, {std::move(path)}, 0}; }
  static FileDialogAnswer Paths(std::vector<std::u16string> paths) { return {Kind::Path, std::move(paths), 0}; }
  static FileDialogAnswer Cancel() { return {}; }
  static FileDialogAnswer Error(DWORD error) { return {Kind::Error, {}, error}; }
};

struct FileDialogRequest {
  bool save = false;
  HWND owner = nullptr;
  std::u16string title;
  // The filter's texts, descriptions and patterns in turn, up to its double NUL.
  std::vector<std::u16string> filter;
  std::u16string defaultExtension;
  std::u16string initialFolder;
  // The file buffer's text when the dialog opened (the proposed name).
  std::u16string fileName;
  DWORD flags = 0;
  // Answers the dialog refused (missing file, overwrite declined) before the one that ended it.
  std::vector<std::u16string> refused;

  friend bool operator==(const FileDialogRequest&, const FileDialogRequest&) = default;
};

// The answers the next dialogs take, in order (replacing those not used yet).
void ScriptFileDialogAnswers(std::vector<FileDialogAnswer> answers);
// The requests since the previous call, oldest first; the list is then empty.
std::vector<FileDialogRequest> TakeFileDialogRequests();
// One script line as a script file holds it; false for a line of no known form.
bool ParseFileDialogAnswer(const std::u16string& line, FileDialogAnswer& answer);
// The answers of a script file (a host path, UTF-8 lines), lines of no known form left out, as
// ScriptFileDialogAnswers takes them; false, nothing changed, when the file cannot be read.
bool ScriptFileDialogAnswersFromFile(const std::string& hostFile);

// The X11 dialog (X11FileDialog.cpp): a modal window with the path field set to text; false when
// cancelled, else the typed text.
bool RunX11FileDialog(HWND owner, const std::u16string& title, std::u16string& text);

}  // namespace Platform::Win32
