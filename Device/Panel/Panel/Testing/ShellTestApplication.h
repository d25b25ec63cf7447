// An application for the program shell's tests: its start-up answers what the test sets (and runs
// what the test asks at that point); no settings files, GDI+ drawing.
#pragma once

#include "Device/Panel/Panel/Application.h"
#include "Device/Panel/Panel/Testing/PlainShellApplication.h"

#include <functional>

class ShellTestApplication : public PlainShellApplication<ShellTestApplication> {
 public:
  using PlainShellApplication::PlainShellApplication;

  static inline QVRESULT startupResult = 0;
  static inline int startups = 0;
  static inline std::function<void()> duringStartup;
  // The framework's start-up first (control templates, skin) and the panel's classes, as the
  // panel's application runs it, so that the main control can be made.
  static inline bool frameworkStartup = false;

  QVRESULT RunApplicationStartup() override {
    ++startups;
    if (duringStartup) duringStartup();
    if (frameworkStartup) {
      if (LApplicationBase::RunApplicationStartup() < 0) return E_FAIL;
      LApplication::RegisterPanelClasses(*Qv::GetControlFactory());
    }
    return startupResult;
  }
};
