// A status bar for tests: logs "now <text>" for a text shown at once and "queued <text>" for one
// queued, answers the results a test sets, and has the idle text "Ready".
#pragma once

#include "Device/QvFramework/Application/ApplicationStatusBar.h"

#include <string>
#include <vector>

namespace Qv {

class LRecordingStatusBar final : public IApplicationStatusBar {
 public:
  QVRESULT SetTextImmediately(const StringT<WCHAR, char>& text) override {
    log.push_back("now " + std::string(text.ToNarrow().GetCString()));
    return immediateResult;
  }
  QVRESULT QueueText(const StringT<WCHAR, char>& text) override {
    log.push_back("queued " + std::string(text.ToNarrow().GetCString()));
    return queuedResult;
  }
  StringT<WCHAR, char> GetIdleText() const override { return u"Ready"; }

  std::vector<std::string> log;
  QVRESULT immediateResult = 0;
  QVRESULT queuedResult = 0;
};

}  // namespace Qv
