// Steps a test or a probe runs inside a nested modal loop: each idle pass of the application runs the
// step at the front (inject input, read controls, end a dialog); a step that waits for something
// stays at the front until it answers true. The steps are bounded: past the bound of idle passes
// the remaining ones are dropped and every modal run is ended with Cancel, so a step that never
// comes true fails its test instead of hanging it. A step may open a nested modal run; the steps
// after it then run at that run's idle passes. UI thread.
#pragma once

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Control.h"

#include <deque>
#include <functional>
#include <vector>
#include <string>

namespace Qv::Testing {

class ModalSteps {
 public:
  // true: done, the next step runs at the next pass; false: run again at the next pass.
  using Step = std::function<bool()>;
  enum class Pass { Idle, Ran, Overran };
  static constexpr ULONG DefaultBound = 400;

  explicit ModalSteps(ULONG bound = DefaultBound) : m_bound(bound) {}

  // A step done in one pass.
  void Add(std::function<void()> step);
  // A step run at each pass until it answers true.
  void AddUntil(Step step);
  bool HasSteps() const { return !m_steps.empty(); }
  // Idle passes spent since the queue last ran empty.
  ULONG GetPasses() const { return m_passes; }

  // One idle pass of the application: Idle without steps; else runs the front step (taken off the
  // queue first, so that a nested run goes on with the next) and wakes the loop for the next pass:
  // Ran. Past the bound: drops the steps, ends every modal run with 2: Overran.
  Pass RunPass(LFrameworkApp& app);

 private:
  std::deque<Step> m_steps;
  ULONG m_bound;
  ULONG m_passes = 0;
};

// The control at the path of names below the root control, each a direct child of the one before;
// null when a name is missing.
RCPtr<LControl> FindControlByPath(const RCPtr<LControl>& root, const std::vector<const WCHAR*>& path);
// Presses and releases the left button at the centre of the control as the pointer would (the
// messages go through the window layer's queue): false, nothing injected, without control or
// window. The path form finds the control first.
bool ClickControl(const RCPtr<LControl>& control);
bool ClickControlByPath(const RCPtr<LControl>& root, const std::vector<const WCHAR*>& path);
// Types the text (UTF-8) into the focused window, one key per character.
void TypeText(const std::string& text);

}  // namespace Qv::Testing
