/*
 * Records each MessageBoxW call, echoes it to stderr and the debugger, and answers it either
 * through the X11 box or from a queue of scripted answers. boxesLock guards the record list and
 * the queue; it is held only while an answer is popped and while a record is appended, never while
 * the X11 box runs, so other threads can show boxes meanwhile. ButtonsOfMessageBox picks the
 * buttons and the answers of Enter and Escape for both paths.
 */
#include "Platform/Win32/Windows/MessageBoxes.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Process/DebugOutput.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>

namespace {

std::mutex boxesLock;
std::vector<Platform::Win32::MessageBoxRecord> boxes;
std::deque<int> scriptedAnswers;

// Scripted answers are not checked against the box's buttons; with none left the default button
// answers.
int HeadlessAnswer(const Platform::Win32::MessageBoxButtons& buttons) {
  std::lock_guard guard(boxesLock);
  if (scriptedAnswers.empty()) return buttons.enter;
  const int answer = scriptedAnswers.front();
  scriptedAnswers.pop_front();
  return answer;
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  // Null text and caption are replaced before the box is printed, shown and recorded.
  Platform::Win32::MessageBoxRecord box{owner, text != nullptr ? text : u"", caption != nullptr ? caption : u"Error",
                                        type};
  const std::string line = Platform::ToUtf8(box.caption) + ": " + Platform::ToUtf8(box.text) + "\n";
  std::fputs(line.c_str(), stderr);
  OutputDebugStringA(line.c_str());
  const Platform::Win32::MessageBoxButtons buttons = Platform::Win32::ButtonsOfMessageBox(type);
  // The record is appended only after the box is answered, so TakeMessageBoxes sees a box once it
  // has returned.
  box.answer = Platform::Win32::CurrentWindowBackEnd() == Platform::Win32::WindowBackEnd::X11
                   ? Platform::Win32::RunX11MessageBox(owner, box.text, box.caption, buttons)
                   : HeadlessAnswer(buttons);
  const int answer = box.answer;
  std::lock_guard guard(boxesLock);
  boxes.push_back(std::move(box));
  return answer;
}

namespace Platform::Win32 {

std::vector<MessageBoxRecord> TakeMessageBoxes() {
  std::lock_guard guard(boxesLock);
  // Leaves the list empty for the next call.
  return std::exchange(boxes, {});
}

void ScriptMessageBoxAnswers(std::vector<int> answers) {
  std::lock_guard guard(boxesLock);
  // Answers not yet used are dropped, not appended to.
  scriptedAnswers.assign(answers.begin(), answers.end());
}

MessageBoxButtons ButtonsOfMessageBox(UINT type) {
  MessageBoxButtons buttons;
  // The low four bits choose the set; any other value, such as 2, gets the OK box.
  switch (type & 0xF) {
    case MB_OKCANCEL:
      buttons.answers = {IDOK, IDCANCEL};
      buttons.escape = IDCANCEL;
      break;
    case MB_YESNOCANCEL:
      buttons.answers = {IDYES, IDNO, IDCANCEL};
      buttons.escape = IDCANCEL;
      break;
    case MB_YESNO:
      buttons.answers = {IDYES, IDNO};
      buttons.escape = IDNO;
      break;
    default:
      buttons.answers = {IDOK};
      buttons.escape = IDOK;
      break;
  }
  // DEFBUTTON3 wins when both bits are set; an index past the set falls back to the first button,
  // so MB_YESNO | MB_DEFBUTTON3 answers Enter with IDYES.
  const size_t chosen = (type & MB_DEFBUTTON3) != 0 ? 2 : (type & MB_DEFBUTTON2) != 0 ? 1 : 0;
  buttons.enter = buttons.answers[chosen < buttons.answers.size() ? chosen : 0];
  return buttons;
}

}  // namespace Platform::Win32
