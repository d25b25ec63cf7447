/*
 * Runs Open and Save file dialogs without a native dialog. RunFileDialog copies the OPENFILENAMEW
 * into a FileDialogRequest, then loops asking for an answer. An answer comes first from the
 * scripted queue (filled by tests, or once from the file $KESTREL_FILE_DIALOG_SCRIPT names); with
 * no script it comes from RunX11FileDialog on X11, and headless the dialog is cancelled. Each
 * answer's paths are completed with the initial folder and default extension and checked against
 * must-exist and the overwrite question; a refused path is noted in the request and the loop asks
 * again. An accepted answer is written into the caller's buffer in single or explorer multi-select
 * form, and every call ends in Finish, which sets the thread's error and records the request under
 * dialogsLock for TakeFileDialogRequests.
 */
#include "Platform/Win32/Windows/CommonDialogs.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Paths.h"
#include "Platform/Win32/Windows/MessageBoxes.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <utility>

namespace {

using Platform::Win32::FileDialogAnswer;
using Platform::Win32::FileDialogRequest;

// Guards requests, scriptedAnswers and environmentScriptRead, which the dialogs of any thread and
// the test functions share.
std::mutex dialogsLock;
std::vector<FileDialogRequest> requests;
std::deque<FileDialogAnswer> scriptedAnswers;
// Set once the environment script has been consulted or a test has scripted answers, so the file
// is read at most once and never read after a test's own script.
bool environmentScriptRead = false;
// Per thread, so CommDlgExtendedError reports the calling thread's last dialog.
thread_local DWORD lastError = 0;

// Only a script file named explicitly in the environment is read; nothing else scripts a dialog.
std::vector<FileDialogAnswer> ReadScript(std::ifstream& stream) {
  std::vector<FileDialogAnswer> answers;
  std::string line;
  // Lines ParseFileDialogAnswer rejects are dropped; a stream that failed to open yields no
  // answers.
  while (std::getline(stream, line)) {
    FileDialogAnswer answer;
    if (Platform::Win32::ParseFileDialogAnswer(Platform::ToUtf16(line), answer)) answers.push_back(answer);
  }
  return answers;
}

// Called with the lock held.
void ReadEnvironmentScriptOnce() {
  // The flag is set before the variable is looked at, so a missing or empty variable is not looked
  // up again.
  if (std::exchange(environmentScriptRead, true)) return;
  const char* file = std::getenv("KESTREL_FILE_DIALOG_SCRIPT");
  if (file == nullptr || *file == 0) return;
  std::ifstream stream(file);
  for (FileDialogAnswer& answer : ReadScript(stream)) scriptedAnswers.push_back(std::move(answer));
}

std::optional<FileDialogAnswer> NextScriptedAnswer() {
  std::lock_guard guard(dialogsLock);
  // The environment script is read on the first dialog, so answers a test scripted before then
  // replace it entirely.
  ReadEnvironmentScriptOnce();
  if (scriptedAnswers.empty()) return std::nullopt;
  FileDialogAnswer answer = std::move(scriptedAnswers.front());
  scriptedAnswers.pop_front();
  return answer;
}

// A null field becomes an empty string.
std::u16string Text(LPCWSTR text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

std::vector<std::u16string> FilterTexts(LPCWSTR filter) {
  std::vector<std::u16string> texts;
  // Each step moves past the text just taken and its NUL; the empty text at the double NUL ends
  // the loop, so "Text\0*.txt\0\0" gives {"Text", "*.txt"}.
  for (LPCWSTR at = filter; at != nullptr && *at != 0; at += texts.back().size() + 1) texts.emplace_back(at);
  return texts;
}

// The index just past the last backslash or slash, 0 for a bare name: "C:\Docs\a.txt" gives 8.
size_t NameStart(const std::u16string& path) {
  const size_t separator = path.find_last_of(u"\\/");
  return separator == std::u16string::npos ? 0 : separator + 1;
}

bool Exists(const std::u16string& path) {
  std::string host;
  std::error_code error;
  return Platform::Win32::ToHostPath(path, host) && std::filesystem::is_regular_file(host, error);
}

// A bare name is taken in the initial folder; a name without extension gets the default one.
std::u16string CompletePath(const OPENFILENAMEW& dialog, std::u16string path) {
  const std::u16string folder = Text(dialog.lpstrInitialDir);
  // Only a name with no separator and no drive colon is placed in the folder, and a backslash is
  // added unless the folder ends in one: folder "C:\Docs", "report" and default extension ".txt"
  // give "C:\Docs\report.txt".
  if (NameStart(path) == 0 && path.find(u':') == std::u16string::npos && !folder.empty()) {
    path = folder + (folder.back() == u'\\' || folder.back() == u'/' ? u"" : u"\\") + path;
  }
  std::u16string extension = Text(dialog.lpstrDefExt);
  if (!extension.empty() && extension.front() == u'.') extension.erase(0, 1);
  // The dot is searched for only in the name part, so a dot in a folder name does not count and
  // "report.old" keeps its own extension.
  if (!extension.empty() && path.find(u'.', NameStart(path)) == std::u16string::npos) path += u"." + extension;
  return path;
}

bool Accepts(const OPENFILENAMEW& dialog, bool save, const std::u16string& path) {
  if (!save) return (dialog.Flags & OFN_FILEMUSTEXIST) == 0 || Exists(path);
  // Save asks only when the flag is set and the file exists; No refuses the path, so RunFileDialog
  // asks for another answer.
  if ((dialog.Flags & OFN_OVERWRITEPROMPT) == 0 || !Exists(path)) return true;
  const std::u16string question = path.substr(NameStart(path)) + u" already exists.\nDo you want to replace it?";
  const std::u16string caption = dialog.lpstrTitle != nullptr ? Text(dialog.lpstrTitle) : u"Save As";
  return MessageBoxW(dialog.hwndOwner, question.c_str(), caption.c_str(), MB_YESNO | MB_ICONWARNING) == IDYES;
}

// The buffer's text for the chosen paths: one path, or the explorer's multiple-selection list
// (where one path ends the list with a second NUL).
std::u16string BufferText(const std::vector<std::u16string>& paths, bool multiple, WORD& offset) {
  // The first path's name start, clamped to the WORD range; it becomes nFileOffset.
  offset = static_cast<WORD>(std::min<size_t>(NameStart(paths.front()), 0xFFFF));
  // A single path is the whole text, with a second NUL when multiple selection is allowed so the
  // list form still ends.
  if (paths.size() == 1) return paths.front() + (multiple ? std::u16string(2, u'\0') : std::u16string(1, u'\0'));
  // With several paths the folder is the first path's, without its trailing separator, and each
  // path adds only its name: "C:\Docs\a.txt" and "C:\Docs\b.txt" give "C:\Docs\0a.txt\0b.txt\0\0"
  // with offset 8.
  const std::u16string folder = paths.front().substr(0, offset == 0 ? 0 : offset - 1u);
  std::u16string text = folder + u'\0';
  for (const std::u16string& path : paths) text += path.substr(NameStart(path)) + u'\0';
  return text + u'\0';
}

FileDialogAnswer Ask(const OPENFILENAMEW& dialog, const FileDialogRequest& request) {
  // A scripted answer comes before every back end; once the queue is empty a headless run cancels.
  if (std::optional<FileDialogAnswer> scripted = NextScriptedAnswer()) return *scripted;
  if (Platform::Win32::CurrentWindowBackEnd() != Platform::Win32::WindowBackEnd::X11) return FileDialogAnswer::Cancel();
  // The field starts as folder, backslash and proposed name: "C:\Docs" and "a.txt" give
  // "C:\Docs\a.txt"; the typed text comes back as one path.
  std::u16string text = request.initialFolder;
  if (!text.empty() && text.back() != u'\\') text += u'\\';
  text += request.fileName;
  if (!Platform::Win32::RunX11FileDialog(dialog.hwndOwner, request.title, text)) return FileDialogAnswer::Cancel();
  return FileDialogAnswer::Path(text);
}

BOOL Finish(FileDialogRequest request, DWORD error) {
  lastError = error;
  std::lock_guard guard(dialogsLock);
  requests.push_back(std::move(request));
  // FALSE in every case; the success path ignores it and returns TRUE itself.
  return FALSE;
}

BOOL RunFileDialog(OPENFILENAMEW* dialog, bool save) {
  // A null or wrongly sized structure fails before any request exists, so nothing is recorded.
  if (dialog == nullptr) {
    lastError = CDERR_INITIALIZATION;
    return FALSE;
  }
  if (dialog->lStructSize != sizeof(OPENFILENAMEW)) {
    lastError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  // Built before the buffer check, so even a call failing with CDERR_INITIALIZATION is recorded;
  // the proposed name is read up to the first NUL but never beyond nMaxFile units.
  FileDialogRequest request{save,
                            dialog->hwndOwner,
                            Text(dialog->lpstrTitle),
                            FilterTexts(dialog->lpstrFilter),
                            Text(dialog->lpstrDefExt),
                            Text(dialog->lpstrInitialDir),
                            dialog->lpstrFile != nullptr && dialog->nMaxFile > 0
                                ? std::u16string(dialog->lpstrFile, std::find(dialog->lpstrFile,
                                                                              dialog->lpstrFile + dialog->nMaxFile, u'\0'))
                                : std::u16string(),
                            dialog->Flags,
                            {}};
  if (dialog->lpstrFile == nullptr || dialog->nMaxFile == 0) return Finish(std::move(request), CDERR_INITIALIZATION);
  // Each pass takes one answer; only a refused path brings the loop round again.
  for (;;) {
    const FileDialogAnswer answer = Ask(*dialog, request);
    if (answer.kind == FileDialogAnswer::Kind::Cancel) return Finish(std::move(request), 0);
    if (answer.kind == FileDialogAnswer::Kind::Error) return Finish(std::move(request), answer.error);
    // Save never takes several paths, whatever its flags.
    const bool multiple = !save && (dialog->Flags & OFN_ALLOWMULTISELECT) != 0;
    if (answer.paths.empty() || (answer.paths.size() > 1 && !multiple)) {
      return Finish(std::move(request), FNERR_INVALIDFILENAME);
    }
    std::vector<std::u16string> paths;
    for (const std::u16string& path : answer.paths) paths.push_back(CompletePath(*dialog, path));
    // The search stops at the first refused path, so only that one is noted and no later path is
    // checked in that pass.
    const auto refused = std::find_if(paths.begin(), paths.end(),
                                      [&](const std::u16string& path) { return !Accepts(*dialog, save, path); });
    if (refused != paths.end()) {
      request.refused.push_back(*refused);
      continue;
    }
    WORD offset = 0;
    const std::u16string text = BufferText(paths, multiple, offset);
    // The text's size counts its NULs, as nMaxFile counts units: 20 units for a 16-unit buffer
    // puts 20 in the first unit and leaves the rest untouched.
    if (text.size() > dialog->nMaxFile) {
      // The size needed goes into the buffer's first unit, as comdlg32 tells it.
      dialog->lpstrFile[0] = static_cast<WCHAR>(std::min<size_t>(text.size(), 0xFFFF));
      return Finish(std::move(request), FNERR_BUFFERTOOSMALL);
    }
    std::copy(text.begin(), text.end(), dialog->lpstrFile);
    const std::u16string& first = paths.front();
    const size_t dot = first.find_last_of(u'.');
    dialog->nFileOffset = offset;
    // One past the last dot of a single path's name, 10 for "C:\Docs\a.txt"; 0 for several paths,
    // no dot, or a dot only in the folder.
    dialog->nFileExtension =
        paths.size() == 1 && dot != std::u16string::npos && dot >= offset ? static_cast<WORD>(std::min<size_t>(dot + 1, 0xFFFF)) : 0;
    if (dialog->lpstrFileTitle != nullptr && dialog->nMaxFileTitle > 0) {
      // Cut to nMaxFileTitle - 1 units so the closing NUL fits.
      const std::u16string title = first.substr(NameStart(first)).substr(0, dialog->nMaxFileTitle - 1);
      std::copy(title.begin(), title.end(), dialog->lpstrFileTitle);
      dialog->lpstrFileTitle[title.size()] = 0;
    }
    // A success is recorded too, and resets the thread's error to 0.
    Finish(std::move(request), 0);
    return TRUE;
  }
}

}  // namespace

BOOL GetOpenFileNameW(OPENFILENAMEW* dialog) { return RunFileDialog(dialog, false); }

BOOL GetSaveFileNameW(OPENFILENAMEW* dialog) { return RunFileDialog(dialog, true); }

DWORD CommDlgExtendedError() { return lastError; }

namespace Platform::Win32 {

void ScriptFileDialogAnswers(std::vector<FileDialogAnswer> answers) {
  std::lock_guard guard(dialogsLock);
  // Marks the environment script as read, so it never adds to or replaces these answers.
  environmentScriptRead = true;
  scriptedAnswers.assign(answers.begin(), answers.end());
}

// An unreadable file changes nothing; a readable one replaces the queue even when no line parses.
bool ScriptFileDialogAnswersFromFile(const std::string& hostFile) {
  std::ifstream stream(hostFile);
  if (!stream) return false;
  ScriptFileDialogAnswers(ReadScript(stream));
  return true;
}

std::vector<FileDialogRequest> TakeFileDialogRequests() {
  std::lock_guard guard(dialogsLock);
  // Hands over the list and leaves an empty one behind.
  return std::exchange(requests, {});
}

bool ParseFileDialogAnswer(const std::u16string& line, FileDialogAnswer& answer) {
  std::u16string text = line;
  // A trailing carriage return is dropped, so script files with CRLF line ends parse.
  if (!text.empty() && text.back() == u'\r') text.pop_back();
  if (text == u"cancel") {
    answer = FileDialogAnswer::Cancel();
    return true;
  }
  if (text.starts_with(u"error ")) {
    const std::string code = Platform::ToUtf8(text.substr(6));
    char* end = nullptr;
    // The code is hex: "error 3002" gives 0x3002; an empty code, text after the digits or a value
    // beyond 32 bits rejects the line.
    const unsigned long value = std::strtoul(code.c_str(), &end, 16);
    if (code.empty() || *end != 0 || value > 0xFFFFFFFFul) return false;
    answer = FileDialogAnswer::Error(static_cast<DWORD>(value));
    return true;
  }
  // "path " with nothing after it is rejected.
  if (!text.starts_with(u"path ") || text.size() == 5) return false;
  std::vector<std::u16string> paths;
  // The text after "path " is split at each bar: "path a|b" gives {"a", "b"}.
  for (size_t start = 5;;) {
    const size_t bar = text.find(u'|', start);
    paths.push_back(text.substr(start, bar == std::u16string::npos ? std::u16string::npos : bar - start));
    if (bar == std::u16string::npos) break;
    start = bar + 1;
  }
  // An empty piece, as in "path a||b" or a trailing bar, rejects the whole line.
  if (std::any_of(paths.begin(), paths.end(), [](const std::u16string& path) { return path.empty(); })) return false;
  answer = FileDialogAnswer::Paths(std::move(paths));
  return true;
}

}  // namespace Platform::Win32
