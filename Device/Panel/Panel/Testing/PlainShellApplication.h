// The application class of the shell's tests: the panel's main control by name, no settings
// files, GDI+ drawing and the exit always granted; a test's class adds what it watches.
#pragma once

#include "Device/QvFramework/Application/ApplicationBase.h"

template <class Application>
class PlainShellApplication : public Qv::LApplicationBase<Application> {
 public:
  using String = Qv::StringT<WCHAR, char>;
  using Qv::LApplicationBase<Application>::LApplicationBase;

  String GetSettingsVersion() const override { return u"1_0_0"; }
  String GetMainControlName() const override { return u"mainControl"; }
  Qv::IIniFileManager::Handle GetSettingsFile(LONG) override { return nullptr; }
  LONG GetRendererType() const override { return 1; }
  bool QueryExit() override { return true; }
};
