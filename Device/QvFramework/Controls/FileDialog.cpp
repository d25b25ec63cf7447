/*
 * Wraps the Win32 common open and save dialogs: a private record holds the OPENFILENAMEW structure
 * and the strings whose buffers it points at while a dialog is up. Open and Save set the flags and
 * the starting name; Show points the structure at the locked buffers and the caller's texts, runs
 * the dialog, parses a multiple selection and clears every pointer again. After a success the
 * initial folder moves to the chosen file's folder, so the next dialog of the same object starts
 * there.
 */
#include "Device/QvFramework/Controls/FileDialog.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/Utilities/Storage/QvFile.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Com/Com.h"
#include "Platform/Win32/Windows/CommonDialogs.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

namespace Qv {
namespace {

// Null when there is no application, no active root window, or one that is not an LRootWindow; the
// dialog then has no owner.
HWND ActiveWindowHandle() {
  LFrameworkApp* app = GetFrameworkApp();
  auto* window = app != nullptr ? dynamic_cast<LRootWindow*>(app->GetActiveRootWindow()) : nullptr;
  return window != nullptr ? window->GetWindow() : nullptr;
}

// The filter as the common dialogs take it: each "|" a NUL, and one more NUL after the last text.
// The string stays locked: its text runs past the first NUL.
WCHAR* LockFilter(const LFileDialog::String& filter, LFileDialog::String& converted) {
  // For "CSV|*.csv" the 9 units become "CSV", NUL, "*.csv", NUL, NUL in an 11-unit lock.
  const ULONG length = filter.GetLength();
  WCHAR* units = converted.Lock(length + 2);
  const WCHAR* text = filter.GetCString();
  for (ULONG i = 0; i < length; ++i) units[i] = text[i] == u'|' ? WCHAR{0} : text[i];
  units[length] = 0;
  units[length + 1] = 0;
  return units;
}

}  // namespace

struct LFileDialog::Record {
  OPENFILENAMEW dialog{};
  String fileName;
  String fileTitle;
  String initialFolder;
  StringArrayT<WCHAR, char> chosenPaths;
};

LFileDialog::LFileDialog(const String& initialFolder) {
  CoInitialize(nullptr);
  m_record = std::make_unique<Record>();
  m_record->initialFolder = initialFolder;
  OPENFILENAMEW& dialog = m_record->dialog;
  dialog.lStructSize = sizeof(OPENFILENAMEW);
  dialog.hwndOwner = ActiveWindowHandle();
  // Both sizes match the BufferUnits lock Show makes on the file-name and file-title strings.
  dialog.nMaxFile = BufferUnits;
  dialog.nMaxFileTitle = BufferUnits;
  dialog.Flags = OFN_EXPLORER | OFN_ENABLESIZING;
}

LFileDialog::~LFileDialog() {
  CoUninitialize();
  m_record.reset();
}

BOOL LFileDialog::Show(bool save, const String& filter, const String& defaultExtension, const String& title) {
  Record& record = *m_record;
  OPENFILENAMEW& dialog = record.dialog;
  String filterText;
  dialog.lpstrFilter = LockFilter(filter, filterText);
  dialog.lpstrDefExt = defaultExtension.GetCString();
  dialog.lpstrTitle = title.GetCString();
  dialog.lpstrInitialDir = record.initialFolder.GetCString();
  // The string's current text is what the dialog proposes: empty after Open's clear, the
  // suggestion after Save's assignment.
  dialog.lpstrFile = record.fileName.Lock(BufferUnits);
  dialog.lpstrFileTitle = record.fileTitle.Lock(BufferUnits);
  const BOOL chosen = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  if (chosen && !save && (dialog.Flags & OFN_ALLOWMULTISELECT) != 0) {
    const WCHAR* buffer = dialog.lpstrFile;
    const String folder(buffer);
    ULONG at = folder.GetLength() + 1;
    // A NUL right after the first string means one file, whose full path that string already is;
    // otherwise the first string is the folder and the names follow, each NUL-ended, until an
    // empty one. For "dir", NUL, "a.csv", NUL, "b.csv", NUL, NUL the paths are "dir\a.csv" and
    // "dir\b.csv", and "dir" becomes the initial folder.
    if (at < BufferUnits && buffer[at] == 0) {
      record.chosenPaths.Add(folder);
      record.initialFolder = File::GetDirectory(folder);
    } else {
      record.initialFolder = folder;
      while (at < BufferUnits && buffer[at] != 0) {
        String name;
        // The length bound keeps the copy inside the locked buffer.
        name.Assign(buffer + at, BufferUnits - at);
        record.chosenPaths.Add(folder + String(u"\\") + name);
        at += name.GetLength() + 1;
      }
    }
  }
  record.fileName.Unlock();
  record.fileTitle.Unlock();
  // The filter text is local to this call, so no pointer into it or the other texts is kept in the
  // structure.
  dialog.lpstrFile = nullptr;
  dialog.lpstrFileTitle = nullptr;
  dialog.lpstrFilter = nullptr;
  dialog.lpstrDefExt = nullptr;
  dialog.lpstrTitle = nullptr;
  dialog.lpstrInitialDir = nullptr;
  return chosen;
}

QVRESULT LFileDialog::Open(const String& filter, const String& defaultExtension, const String& title,
                           bool allowMultiple) {
  m_record->fileName.Clear();
  m_record->fileTitle.Clear();
  m_record->dialog.Flags |= OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_READONLY;
  if (allowMultiple) m_record->dialog.Flags |= OFN_ALLOWMULTISELECT;
  if (!Show(false, filter, defaultExtension, title)) return E_FAIL;
  // A multiple selection already moved the initial folder while it was parsed.
  if (!allowMultiple) m_record->initialFolder = File::GetDirectory(m_record->fileName);
  return S_OK;
}

QVRESULT LFileDialog::Save(const String& filter, const String& defaultExtension, const String& title,
                           const String& suggestedName, LONG maximumLength) {
  if (maximumLength == 0) return E_INVALIDARG;
  static const String Untitled(u"Untitled");
  m_record->fileName = suggestedName.IsEmpty() ? Untitled : suggestedName;
  if (suggestedName.IsEmpty()) m_record->fileTitle = Untitled;
  // Replaces the whole flag set, the constructor's options included.
  m_record->dialog.Flags = OFN_OVERWRITEPROMPT;
  if (!Show(true, filter, defaultExtension, title)) return E_FAIL;
  // Only the name part is measured: with a maximum of 8, "report12.csv" (12 units) fails after the
  // message box; a negative maximum skips the check.
  if (maximumLength > 0 && File::GetFileName(m_record->fileName).GetLength() > static_cast<ULONG>(maximumLength)) {
    const String text = String::Format(u"The file length is larger than the maximum limit of %d characters ",
                                       static_cast<int>(maximumLength));
    static const String Caption(u"File Save Error");
    LFrameworkApp* app = GetFrameworkApp();
    if (app != nullptr) {
      app->ShowMessageBox(text, Caption, MB_ICONERROR);
    } else {
      MessageBoxW(m_record->dialog.hwndOwner, text.GetCString(), Caption.GetCString(), MB_ICONERROR);
    }
    return E_FAIL;
  }
  m_record->initialFolder = File::GetDirectory(m_record->fileName);
  return S_OK;
}

QVRESULT LFileDialog::Save(const String& filter, const String& defaultExtension, const String& title,
                           LONG maximumLength) {
  return Save(filter, defaultExtension, title, String(), maximumLength);
}

LFileDialog::String LFileDialog::GetPath() const { return m_record->fileName; }

const StringArrayT<WCHAR, char>& LFileDialog::GetChosenPaths() const { return m_record->chosenPaths; }

const LFileDialog::String& LFileDialog::GetInitialFolder() const { return m_record->initialFolder; }

}  // namespace Qv
