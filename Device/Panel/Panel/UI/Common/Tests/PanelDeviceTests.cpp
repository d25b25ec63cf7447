// The shipped main control, its device view and driver standard properties panel, made as the
// program makes them, on the panel's application with its device engine reaching the simulated
// device through the installed library stand-in, on virtual time. A program of its own: the loaded
// application is the process's.
#include "Device/DeviceControl/GeneratedCode/Engine/Testing/LibraryValues.h"
#include "Device/Panel/Panel/Application.h"
#include "Device/Panel/Panel/UI/Common/DeviceView.h"
#include "Device/Panel/Panel/UI/Common/DriverStandardPropertiesPanel.h"
#include "Device/Panel/Panel/UI/Common/MainControl.h"
#include "Device/QvFramework/Application/FrameworkAppLayers.h"
#include "Device/QvFramework/Application/InstanceHandle.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Controls/Lists/Testing/BuiltLists.h"
#include "Device/QvFramework/Notification/NotificationCenter.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Startup/FrameworkStartup.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Base/Clock.h"
#include "Platform/Base/Utf.h"
#include "Platform/Linkbay/Testing/InstalledLinkbay.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Modules/SystemModules.h"
#include "Platform/Win32/Process/Locale.h"
#include "Platform/Win32/Process/ProcessBitness.h"
#include "Platform/Win32/Shell/Shell.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Qv::VariantFast;
using Record = LParameterizedModule::Record;

// Values wrapped as the engine hands them to the panels' parameters.
VariantFast Int32(LONG value) {
  VariantFast variant;
  variant.Set(value);
  return variant;
}

VariantFast Double(double value) {
  VariantFast variant;
  variant.Set(value);
  return variant;
}

VariantFast Bool(bool value) {
  VariantFast variant;
  variant.Set(value);
  return variant;
}

// Nests when given arrays, as in the clock lists of [code, value] pairs below.
VariantFast ArrayOf(const std::vector<VariantFast>& elements) {
  VariantFast array;
  array.SetArray(elements.data(), static_cast<ULONG>(elements.size()));
  return array;
}

// UTF-8 so the texts compare with plain string literals in the expectations.
std::string Text(const Qv::LControl& control) { return Platform::ToUtf8(control.GetText().GetCString()); }

// Keeps the exit requests posted to the application centre.
class ExitRequests : public Qv::LNotificationClient {
 public:
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr&) override {
    // Registered only for NID_APP_EXIT_REQ in Start, so the count is the number of exit requests
    // delivered.
    ++count;
  }
  int count = 0;
};

class PanelDeviceTest : public Linkbay::Testing::InstalledLinkbay {
 protected:
  void SetUp() override {
    InstalledLinkbay::SetUp();
    // Each test starts from an empty registry and from virtual time 0, which moves only when the
    // test advances it.
    Platform::Registry::RegistryStore::Instance().Reset();
    Platform::Clock::UseVirtualTime(0);
    // The registry names the installed library, so Start's engine can reach the device.
    ASSERT_TRUE(DeviceControlTesting::WriteLibraryValues(Linkbay::Testing::InstalledFolder, u"Linkbay.dll"));
    Qv::SetInstanceHandle(GetModuleHandleW(nullptr));
    // Taking the records empties them, so later takes see only this test's message boxes and shell
    // executions.
    Platform::Win32::TakeMessageBoxes();
    Platform::Win32::TakeShellExecutions();
  }

  // The application, its engine connected to the device, and the shipped main control in a root
  // window; nothing the device sent is delivered yet.
  // withLibrary false: the registry names a library that is not installed, so the engine reaches
  // no device-control library.
  void Start(bool withLibrary = true) {
    factory_ = Qv::LControlFactory::Create(u"Panel");
    app_ = new LApplication(factory_, Qv::GetFrameworkStringTable(), u"Panel.exe");
    ASSERT_EQ(factory_->LoadApplication(u"::", GetUserDefaultLangID()), S_OK);
    ASSERT_EQ(Qv::RunFrameworkStartup(*app_), 0);
    // The panel classes are registered after startup and before any control is made from the
    // descriptors.
    LApplication::RegisterPanelClasses(*factory_);
    app_->SetDeviceEngine(new LRootModuleEngine());
    if (withLibrary) {
      ASSERT_EQ(app_->GetDeviceEngine()->Initialize(0), 0);
    } else {
      // Points the registry at a library that is not installed; the engine's Initialize result is
      // then not asserted.
      ASSERT_TRUE(DeviceControlTesting::WriteLibraryValues(Linkbay::Testing::InstalledFolder, u"Missing.dll"));
      app_->GetDeviceEngine()->Initialize(0);
    }
    exits_ = new ExitRequests;
    // Exit requests are counted from here on.
    ASSERT_NE(exits_->RegisterForNotification(Qv::NotificationDistributorRCPtr(Qv::GetApplicationNotificationCenter()),
                                              Qv::NID_APP_EXIT_REQ),
              nullptr);
    window_ = Qv::LRootWindow::Create({0, 0, 324, 200}, u"Panel");
    ASSERT_TRUE(window_);
    // The main control is made from the root descriptor; the view and the properties panel come
    // from it, and each ASSERT ends the test when one is missing.
    top_ = Qv::RCPtr<Qv::LMainControl>(dynamic_cast<Qv::LMainControl*>(
        factory_->CreateControl(factory_->FindRootDescriptor(LApplication::MainControlName), window_).Get()));
    ASSERT_TRUE(top_);
    window_->SetRootControl(top_);
    view_ = top_->GetDeviceView();
    ASSERT_TRUE(view_);
    panel_ = view_->GetPropertiesPanel();
    ASSERT_TRUE(panel_);
  }

  void TearDown() override {
    // Start may not have run or may have stopped early, so each member is checked before use.
    if (exits_) exits_->UnregisterForAllNotifications();
    // The controls are released before the window drops its root and before the engine and
    // framework end.
    top_ = nullptr;
    view_ = nullptr;
    panel_ = nullptr;
    if (window_) window_->SetRootControl(nullptr);
    window_ = nullptr;
    if (app_) {
      // The engine's worker sleeps on the virtual clock: it is moved on while the engine ends.
      RunMoving([&] { app_->SetDeviceEngine(nullptr); });
      Qv::ShutdownFramework(*app_);
    }
    Qv::SetApplicationDescriptor(nullptr);
    app_ = nullptr;
    factory_ = nullptr;
    // Undoes the process-bitness settings the version test changes.
    Platform::Win32::SetProcessIs32Bit(false);
    Platform::Win32::SetIsWow64ProcessExported(true);
    // Back to real time and no instance handle, so the next test's SetUp starts from the defaults.
    Platform::Clock::UseRealTime();
    Qv::SetInstanceHandle(nullptr);
    InstalledLinkbay::TearDown();
  }

  void RunMoving(const std::function<void()>& call) {
    std::atomic<bool> done{false};
    // The call runs on its own thread because it waits on virtual time, which only this thread
    // moves.
    std::thread runner([&] {
      call();
      done = true;
    });
    // 10 ms of virtual time per step until the call returns; the flag is atomic since the other
    // thread sets it.
    while (!done) {
      Platform::Clock::AdvanceBy(10 * Platform::Clock::TicksPerMillisecond);
      std::this_thread::yield();
    }
    runner.join();
  }

  // One idle pass of the program: the centre's queue, then the window's idle.
  void Idle() {
    // The application gets IdleCallsPerWake passes, each told its count, as one wake of the
    // message loop.
    for (LONG count = 0; count < Qv::LFrameworkApp::IdleCallsPerWake; ++count) app_->OnMessageLoopIdle(count);
    window_->OnIdle(true);
  }

  // Idle passes on 10-ms steps of virtual time until the condition holds; false after 30 s of real time.
  bool IdleUntil(const std::function<bool()>& condition) {
    // The deadline is in real time because virtual time moves only inside this loop.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      waitIdle();
      Idle();
      // Each round moves virtual time 10 ms, so timers on virtual time come due while the loop
      // waits.
      Platform::Clock::AdvanceBy(10 * Platform::Clock::TicksPerMillisecond);
      std::this_thread::yield();
    }
    return true;
  }

  // The device's first values are on screen.
  void StartShowingDevice() {
    ASSERT_NO_FATAL_FAILURE(Start());
    // The three conditions are met in turn: attached, clock index 0, then the round-trip latency
    // 576 (280 + 296).
    ASSERT_TRUE(IdleUntil([&] { return Text(*Control(u"labelAttachedState")) == "Hardware Connected"; }));
    ASSERT_TRUE(IdleUntil([&] { return Combo(u"comboBoxClockSource")->GetSelectedIndex() == 0; }));
    ASSERT_TRUE(IdleUntil([&] { return Text(*Control(u"labelRoundTripLatency")) == "576"; }));
  }

  Qv::RCPtr<Qv::LControl> Control(const char16_t* name) const {
    Qv::RCPtrArray<Qv::LControl, 1, 0> found;
    top_->FindDescendantsByName(name, found);
    // Exactly one match is expected; otherwise a failure is recorded and a null pointer returned.
    EXPECT_EQ(found.GetCount(), 1u) << Platform::ToUtf8(name);
    return found.GetCount() == 1 ? found.GetAt(0) : Qv::RCPtr<Qv::LControl>();
  }
  Qv::RCPtr<Qv::LComboBox> Combo(const char16_t* name) const {
    return Qv::RCPtr<Qv::LComboBox>(dynamic_cast<Qv::LComboBox*>(Control(name).Get()));
  }
  std::vector<std::string> Items(const char16_t* name) const {
    std::vector<std::string> items;
    const Qv::RCPtr<Qv::LComboBox> combo = Combo(name);
    // Empty for a missing control, a control that is not a combo box, or one without a list box.
    if (!combo || !combo->GetListBox()) return items;
    for (const std::u16string& text : Qv::Testing::ItemTexts(*combo->GetListBox())) items.push_back(Platform::ToUtf8(text));
    return items;
  }
  std::vector<std::string> Latencies() const {
    return {Text(*Control(u"labelInputLatency")), Text(*Control(u"labelOutputLatency")),
            Text(*Control(u"labelRoundTripLatency"))};
  }
  // A value of the panel's parameter at the absolute id, as the main control hands it on.
  void Apply(LONG id, const VariantFast& value) { panel_->SetParamValueLocal({id, VariantFast()}, value, true); }
  // A value posted as the engine posts it, delivered at the next idle pass.
  void Post(LONG id, const VariantFast& value) {
    // Wrapped as a ValuePair the way the engine posts values; the Idle pass below delivers it.
    Qv::GetApplicationNotificationCenter()->PostNotification(Qv::LNotification::Create(
        Qv::NID_PARAM_MODULE_STATE_CHANGE,
        Qv::ConstRCPtr<Qv::LRefCountedObject>(new LRootModuleEngine::ValuePair(Record{id, VariantFast()}, value))));
    Idle();
  }

  Qv::LFrameworkAppLayers layers_;
  Qv::RCPtr<Qv::LControlFactory> factory_;
  Qv::RCPtr<LApplication> app_;
  Qv::RCPtr<Qv::LRootWindow> window_;
  Qv::RCPtr<Qv::LMainControl> top_;
  Qv::RCPtr<Qv::LDeviceView> view_;
  Qv::RCPtr<Qv::LDriverStandardPropertiesPanel> panel_;
  Qv::RCPtr<ExitRequests> exits_;
};

// --- The driver standard properties panel ---

TEST_F(PanelDeviceTest, TheShippedPanelIsBoundWithItsLatencyLabelsHidden) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The properties panel starts at id 2 and the view at 0, which is why the ids passed to Apply
  // are absolute.
  EXPECT_EQ(panel_->GetFirstParamID(), 2);
  EXPECT_EQ(view_->GetFirstParamID(), 0);
  for (const char16_t* name : {u"labelInputLatencyLabel", u"labelInputLatency", u"labelOutputLatencyLabel",
                               u"labelOutputLatency", u"labelRoundTripLatencyLabel", u"labelRoundTripLatency"}) {
    EXPECT_FALSE(Control(name)->IsVisible()) << Platform::ToUtf8(name);
  }
  EXPECT_TRUE(Control(u"labelBufferInfo")->IsVisible());
  // The engine's clock status 1: neither warning.
  EXPECT_FALSE(Control(u"labelClockExternalAbsent")->IsVisible());
  EXPECT_FALSE(Control(u"labelClockRateMismatch")->IsVisible());
}

TEST_F(PanelDeviceTest, ABufferSizeBeforeItsListIsHeldAndAppliedWithTheList) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const Qv::RCPtr<Qv::LBufferSizePanel> sizes(dynamic_cast<Qv::LBufferSizePanel*>(Control(u"panelBufferSize").Get()));
  // 256 comes before any list, so the combo box keeps its "0".
  Apply(2, Int32(256));
  EXPECT_EQ(Text(*Combo(u"comboBoxBuffer")), "0") << "held until the list comes";
  // The held 256 is applied as soon as the list arrives.
  Apply(3, ArrayOf({Int32(32), Int32(2048), Int32(-1)}));
  EXPECT_EQ(Text(*Combo(u"comboBoxBuffer")), "256");
  // Once the list is in, a size is applied at once.
  Apply(2, Int32(512));
  EXPECT_EQ(Text(*Combo(u"comboBoxBuffer")), "512");
}

TEST_F(PanelDeviceTest, ABufferSizeOfZeroBeforeTheListIsNeverApplied) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // A zero is not held, so the list's own first size shows.
  Apply(2, Int32(0));
  Apply(3, ArrayOf({Int32(64), Int32(2048), Int32(-1)}));
  EXPECT_EQ(Text(*Combo(u"comboBoxBuffer")), "64") << "the list's own first size";
}

TEST_F(PanelDeviceTest, AClockIndexBeforeTheListSelectsItsItemAndIsSentBack) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Sets of id 6 reaching the device, counted before the change.
  const ULONG before = paramSets(0, 6);
  Apply(6, Int32(1));
  // The index came before any clock list, so nothing is selected yet.
  EXPECT_EQ(Combo(u"comboBoxClockSource")->GetSelectedIndex(), -1);
  // Two clock entries; the second one's code is named "S/PDIF Coax" by the view.
  Apply(7, ArrayOf({ArrayOf({Int32(0), Int32(0)}), ArrayOf({Int32(0x73706466), Int32(0)})}));
  EXPECT_EQ(Items(u"comboBoxClockSource"), (std::vector<std::string>{"Internal", "S/PDIF Coax"}));
  EXPECT_EQ(Combo(u"comboBoxClockSource")->GetSelectedIndex(), 1);
  const Qv::RCPtr<Qv::LSampleRatePanel> rates(dynamic_cast<Qv::LSampleRatePanel*>(Control(u"panelSampleRate").Get()));
  // Index 1 is an external clock, so the sample-rate panel is disabled.
  EXPECT_FALSE(rates->IsEnabled()) << "an external clock sets the rate";
  // The value being applied was the list, so the selection is no echo: it reaches the device.
  EXPECT_EQ(paramSets(0, 6), before + 1);
}

TEST_F(PanelDeviceTest, AClockListWithAnUnknownCodeIsRefusedAndAPendingIndexStays) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Apply(6, Int32(1));
  // The direct call refuses the list with the unknown code.
  EXPECT_EQ(panel_->SetClockSourceList(ArrayOf({ArrayOf({Int32(0), Int32(0)}), ArrayOf({Int32(0x12345678), Int32(0)})})),
            E_FAIL);
  Apply(7, ArrayOf({ArrayOf({Int32(0), Int32(0)}), ArrayOf({Int32(0x12345678), Int32(0)})}));
  EXPECT_FALSE(panel_->IsClockSourceListValid());
  // The pending index 1 is not applied to a refused list.
  EXPECT_EQ(Combo(u"comboBoxClockSource")->GetSelectedIndex(), -1);
  EXPECT_EQ(panel_->GetClockSourceTypes().GetCount(), 1u) << "the codes before the unknown one";
}

TEST_F(PanelDeviceTest, SupportedRatesGiveTheCurrentOrLockedIndex) {
  struct Case {
    const char* name;
    LONG current;
    LONG locked;
    ULONG index;
    bool selectable;
  };
  // Parameter 5 is [current index, locked index, rates...]; a locked index inside the rates wins
  // and locks the choice, one past them is ignored.
  const Case cases[] = {
      {"unlocked", 1, -1, 1, true},
      {"locked", 0, 1, 1, false},
      {"a lock past the rates", 0, 2, 0, true},
  };
  ASSERT_NO_FATAL_FAILURE(Start());
  const Qv::RCPtr<Qv::LSampleRatePanel> rates(dynamic_cast<Qv::LSampleRatePanel*>(Control(u"panelSampleRate").Get()));
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Apply(5, ArrayOf({Int32(test.current), Int32(test.locked), Double(44100.0), Double(48000.0)}));
    EXPECT_EQ(rates->GetRates().GetCount(), 2u);
    EXPECT_EQ(rates->GetCurrentIndex(), test.index);
    EXPECT_EQ(Combo(u"comboBoxSampleRate")->IsEnabled(), test.selectable);
  }
  // Two elements or fewer carry no rate: nothing changes.
  Apply(5, ArrayOf({Int32(0), Int32(-1)}));
  EXPECT_EQ(rates->GetCurrentIndex(), 0u);
}

TEST_F(PanelDeviceTest, TheClockStatusShowsOneWarningAndIgnoresUnknownValues) {
  struct Case {
    LONG status;
    bool absent;
    bool mismatch;
  };
  // Run in order: 0 shows only the absent warning, 2 and 5 only the mismatch, and 1 at the end
  // hides both.
  const Case cases[] = {{0, true, false}, {2, false, true}, {5, false, true}, {1, false, false}};
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const Case& test : cases) {
    SCOPED_TRACE(test.status);
    Apply(8, Int32(test.status));
    EXPECT_EQ(Control(u"labelClockExternalAbsent")->IsVisible(), test.absent);
    EXPECT_EQ(Control(u"labelClockRateMismatch")->IsVisible(), test.mismatch);
  }
}

TEST_F(PanelDeviceTest, LatenciesAreZeroDetachedAndTheDevicesAttachedButNotBeforeARate) {
  ASSERT_NO_FATAL_FAILURE(Start());
  panel_->SetAttachedState(false);
  // Detached, every latency reads 0.
  EXPECT_EQ(Latencies(), (std::vector<std::string>{"0", "0", "0"}));
  panel_->SetAttachedState(true);
  // The simulated device's latencies for its 256 samples: 256 + 24 in, 256 + 40 out.
  EXPECT_EQ(Latencies(), (std::vector<std::string>{"280", "296", "576"}));
  // A mark that only an update replaces: a buffer size before any rate reads no latencies.
  Control(u"labelRoundTripLatency")->SetText(u"mark");
  // A buffer size with no rate yet reads no latencies.
  Apply(2, Int32(128));
  EXPECT_EQ(Text(*Control(u"labelRoundTripLatency")), "mark");
  // The rate triggers the read; the simulated device reports its own latencies, 576 round trip.
  Apply(4, Double(48000.0));
  EXPECT_EQ(Text(*Control(u"labelRoundTripLatency")), "576");
  panel_->SetAttachedState(false);
  EXPECT_EQ(Latencies(), (std::vector<std::string>{"0", "0", "0"}));
}

TEST_F(PanelDeviceTest, UserChangesGoToTheDeviceAsRootIdsPlusTwoFourAndSix) {
  ASSERT_NO_FATAL_FAILURE(StartShowingDevice());
  const LONG ids[] = {2, 4, 6};
  ULONG before[3];
  for (int i = 0; i < 3; ++i) before[i] = paramSets(0, ids[i]);
  // The three user picks: rate item 0, clock item 1, and the buffer size after the current one.
  Combo(u"comboBoxSampleRate")->SetSelectedIndex(0);
  Combo(u"comboBoxClockSource")->SetSelectedIndex(1);
  Combo(u"comboBoxBuffer")->SetSelectedIndex(Combo(u"comboBoxBuffer")->GetSelectedIndex() + 1);
  // Each pick reaches the device once, at the root id plus 4 and 6.
  EXPECT_EQ(paramSets(0, 4), before[1] + 1);
  EXPECT_EQ(paramSets(0, 6), before[2] + 1);
  // The buffer-size panel announces a combo pick once and once more through its hidden slider.
  EXPECT_GE(paramSets(0, 2), before[0] + 1);
  // The device's echo moves the view: the external clock disables the rate's panel.
  ASSERT_TRUE(IdleUntil([&] { return !Control(u"panelSampleRate")->IsEnabled(); }));
  ASSERT_TRUE(IdleUntil([&] { return Text(*Combo(u"comboBoxBuffer")) == "512"; }));
}

// --- The main control ---

TEST_F(PanelDeviceTest, ABatchIsAppliedInOrderWithTheApplyingDescriptorRestoredAfterEach) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Each record is [value, id, empty]; the clock list (7) comes before its index (6), then
  // attached (-2).
  Qv::ParamValuesEx batch;
  for (const auto& [id, value] : std::vector<std::pair<LONG, VariantFast>>{
           {7, ArrayOf({ArrayOf({Int32(0), Int32(0)}), ArrayOf({Int32(0x76697274), Int32(0)})})},
           {6, Int32(1)},
           {-2, Bool(true)}}) {
    const VariantFast record = ArrayOf({value, Int32(id), VariantFast()});
    batch.AppendElements(&record, &record + 1);
  }
  Qv::GetApplicationNotificationCenter()->PostNotification(Qv::LNotification::Create(
      Qv::NID_PARAM_MODULE_STATE_CHANGE, Qv::ConstRCPtr<Qv::LRefCountedObject>(new LRootModuleEngine::ValueBatch(batch))));
  Idle();
  EXPECT_EQ(Items(u"comboBoxClockSource"), (std::vector<std::string>{"Internal", "Word Clock"}));
  // The index was applied after its list, so it selects item 1.
  EXPECT_EQ(Combo(u"comboBoxClockSource")->GetSelectedIndex(), 1) << "the index after its list";
  EXPECT_EQ(Text(*Control(u"labelAttachedState")), "Hardware Connected");
  // Once the batch is done the applying descriptor holds -1 again.
  EXPECT_EQ(top_->GetApplyingDescriptor().GetAt(0).GetInt32(), -1);
}

TEST_F(PanelDeviceTest, AnEchoOfTheAppliedValueIsDroppedWhileAnotherIdPasses) {
  ASSERT_NO_FATAL_FAILURE(StartShowingDevice());
  const ULONG rateSets = paramSets(0, 4);
  const ULONG clockSets = paramSets(0, 6);
  // The device's clock index applied: the combo box's selection change is its echo.
  Post(6, Int32(1));
  EXPECT_EQ(Combo(u"comboBoxClockSource")->GetSelectedIndex(), 1);
  // The selection was the echo of the applied value, so nothing was sent.
  EXPECT_EQ(paramSets(0, 6), clockSets);
  // During a value's application, a change of another id is sent.
  panel_->SetParamValueLocal({4, VariantFast()}, Double(48000.0), true);
  EXPECT_EQ(top_->SetParamValue({4, VariantFast()}, Double(44100.0)), 0);
  // The change of rate went to the device once.
  EXPECT_EQ(paramSets(0, 4), rateSets + 1);
}

TEST_F(PanelDeviceTest, TheAttachedStateFollowsMinusTwoAndMinusFour) {
  struct Case {
    const char* name;
    LONG id;
    VariantFast value;
    std::string text;
  };
  // -2 carries a bool, -4 an array whose second element is the state; a -4 without an array, or an
  // empty -2 while the library is present, reads not connected.
  const Case cases[] = {
      {"-2 true", -2, Bool(true), "Hardware Connected"},
      {"-2 false", -2, Bool(false), "Hardware Not Connected"},
      {"-4 [x, true]", -4, ArrayOf({Int32(0), Bool(true)}), "Hardware Connected"},
      {"-4 without an array", -4, Bool(true), "Hardware Not Connected"},
      {"-2 empty, the device list found", -2, VariantFast(), "Hardware Not Connected"},
  };
  ASSERT_NO_FATAL_FAILURE(Start());
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Post(test.id, test.value);
    EXPECT_EQ(Text(*Control(u"labelAttachedState")), test.text);
  }
  // None of these values shows a box or asks to exit.
  EXPECT_TRUE(Platform::Win32::TakeMessageBoxes().empty());
  EXPECT_EQ(exits_->count, 0);
}

TEST_F(PanelDeviceTest, AnEmptyMinusTwoWithoutDeviceControlLibraryShowsTheErrorAndAsksToExit) {
  ASSERT_NO_FATAL_FAILURE(Start(false));
  // An empty -2 with no device-control library reached.
  Post(-2, VariantFast());
  const std::vector<Platform::Win32::MessageBoxRecord> boxes = Platform::Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Error");
  EXPECT_EQ(boxes[0].text,
            u"This control panel must exit because the Driver Interface process was not found. If this error persists, "
            u"you may need to reinstall the driver package.");
  EXPECT_EQ(boxes[0].type, 0x10u);
  // The exit request is posted, so it is counted only after an idle pass.
  Idle();
  EXPECT_EQ(exits_->count, 1);
}

TEST_F(PanelDeviceTest, ForeignIdsAndEmptyValuesChangeNothing) {
  ASSERT_NO_FATAL_FAILURE(StartShowingDevice());
  for (const auto& [id, value] : std::vector<std::pair<LONG, VariantFast>>{
           {12, Int32(5)}, {-7, Int32(1)}, {-244, Int32(1)}, {11, Int32(1)}, {7, VariantFast()}, {4, VariantFast()}}) {
    Post(id, value);
  }
  // The device's first values are unchanged after all of them.
  EXPECT_EQ(Items(u"comboBoxClockSource"), (std::vector<std::string>{"Internal", "S/PDIF Coax"}));
  EXPECT_EQ(Text(*Combo(u"comboBoxSampleRate")), "48000");
  EXPECT_EQ(Text(*Control(u"labelAttachedState")), "Hardware Connected");
}

TEST_F(PanelDeviceTest, InitializeEnablesDiscoveryAndNumbersTheViewsFromTheEnginesRoot) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The main control numbers its modules from the engine's root id.
  EXPECT_EQ(top_->GetFirstParamID(), app_->GetDeviceEngine()->GetRootFirstParamID());
  EXPECT_EQ(top_->GetParamModule(2).Get(), static_cast<LParameterizedModule*>(panel_.Get()));
  EXPECT_EQ(top_->GetParamModule(9).Get(), static_cast<LParameterizedModule*>(view_->GetAudioStatus().Get()));
  // Id 11 belongs to no module.
  EXPECT_FALSE(top_->GetParamModule(11));
}

// A change the engine refuses is undone on screen from the engine's value, sending nothing more.
TEST_F(PanelDeviceTest, ARefusedChangeIsRestoredFromTheEnginesValue) {
  struct Case {
    const char16_t* combo;
    LONG id;
    const char* pick;
    const char* device;
  };
  const Case cases[] = {{u"comboBoxBuffer", 2, "512", "256"}, {u"comboBoxClockSource", 6, "S/PDIF Coax", "Internal"}};
  ASSERT_NO_FATAL_FAILURE(StartShowingDevice());
  // Disconnected, the engine refuses the user's changes.
  app_->GetDeviceEngine()->Disconnect();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.id);
    const ULONG sets = paramSets(0, test.id);
    const std::vector<std::string> items = Items(test.combo);
    const auto pick = std::find(items.begin(), items.end(), test.pick);
    ASSERT_NE(pick, items.end());
    // Selecting by index makes a user pick, as the combo box's list would.
    Combo(test.combo)->SetSelectedIndex(static_cast<LONG>(pick - items.begin()));
    EXPECT_EQ(Text(*Combo(test.combo)), test.pick) << "the user's choice, until the device's value is back";
    // One idle pass brings back the engine's value.
    Idle();
    EXPECT_EQ(Text(*Combo(test.combo)), test.device);
    // The refusal sends nothing more to the device.
    EXPECT_EQ(paramSets(0, test.id), sets);
  }
}

// --- The simulated device ---

TEST_F(PanelDeviceTest, TheFirstBatchShowsHardwareConnectedAndTheDevicesValues) {
  ASSERT_NO_FATAL_FAILURE(StartShowingDevice());
  EXPECT_EQ(Items(u"comboBoxClockSource"), (std::vector<std::string>{"Internal", "S/PDIF Coax"}));
  EXPECT_EQ(Text(*Combo(u"comboBoxSampleRate")), "48000");
  EXPECT_EQ(Text(*Combo(u"comboBoxBuffer")), "256");
  EXPECT_TRUE(Combo(u"comboBoxClockSource")->IsEnabled());
  EXPECT_TRUE(Control(u"panelSampleRate")->IsEnabled());
  EXPECT_EQ(Text(*Control(u"labelStreamingStatus")), "Not Streaming");
}

TEST_F(PanelDeviceTest, AClockLossShowsTheExternalClockAbsent) {
  ASSERT_NO_FATAL_FAILURE(StartShowingDevice());
  // The simulated device loses its external clock.
  ASSERT_EQ(setClockLost(0, true), 0);
  EXPECT_TRUE(IdleUntil([&] { return Control(u"labelClockExternalAbsent")->IsVisible(); }));
}

TEST_F(PanelDeviceTest, UnplugShowsNotConnectedAndReplugRestores) {
  ASSERT_NO_FATAL_FAILURE(StartShowingDevice());
  // Unplugged: the clock and rate controls are disabled and the latencies read 0 until the device
  // is plugged in again.
  ASSERT_EQ(plug(0, false), 0);
  ASSERT_TRUE(IdleUntil([&] { return Text(*Control(u"labelAttachedState")) == "Hardware Not Connected"; }));
  EXPECT_FALSE(Combo(u"comboBoxClockSource")->IsEnabled());
  EXPECT_FALSE(Control(u"panelSampleRate")->IsEnabled());
  EXPECT_EQ(Latencies(), (std::vector<std::string>{"0", "0", "0"}));
  ASSERT_EQ(plug(0, true), 0);
  ASSERT_TRUE(IdleUntil([&] { return Text(*Control(u"labelAttachedState")) == "Hardware Connected"; }));
  EXPECT_TRUE(Combo(u"comboBoxClockSource")->IsEnabled());
  EXPECT_TRUE(Control(u"panelSampleRate")->IsEnabled());
  EXPECT_EQ(Latencies(), (std::vector<std::string>{"280", "296", "576"}));
}

// --- The device view ---

TEST_F(PanelDeviceTest, StreamingChangesTheStatusAndTheSampleRateCaption) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // Id 9 is the streaming state, which also renames the sample-rate caption.
  Post(9, Bool(true));
  EXPECT_EQ(Text(*Control(u"labelStreamingStatus")), "Streaming");
  EXPECT_EQ(Text(*Control(u"labelSampleRate")), "Streaming Sample Rate");
  Post(9, Bool(false));
  EXPECT_EQ(Text(*Control(u"labelStreamingStatus")), "Not Streaming");
  EXPECT_EQ(Text(*Control(u"labelSampleRate")), "ASIO Sample Rate");
}

// Writes a string value in the view, making the key.
void WriteString(REGSAM view, const std::u16string& path, const char16_t* name, const std::u16string& text) {
  HKEY key = nullptr;
  // The view flag picks the 32-bit or 64-bit registry view; the key is made when missing.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size counts the terminator: "1.2.3" takes (5 + 1) * 2 = 12 bytes. The result is not
  // checked.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
}

TEST_F(PanelDeviceTest, TheVersionIsReadFromTheUninstallEntryInTheViewWow64Needs) {
  struct Case {
    const char* name;
    bool is32Bit;
    bool lookUp;
    std::string version;
  };
  // The driver key in the process's own view, the uninstall entry in the 64-bit view under WOW64.
  const Case cases[] = {
      {"32-bit under WOW64", true, true, "1.2.3"},
      {"32-bit without IsWow64Process", true, false, "0.0.1"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The process is reported as 32-bit, with or without IsWow64Process.
    Platform::Win32::SetProcessIs32Bit(test.is32Bit);
    Platform::Win32::SetIsWow64ProcessExported(test.lookUp);
    ASSERT_TRUE(DeviceControlTesting::WriteLibraryValues(Linkbay::Testing::InstalledFolder, u"Linkbay.dll"));
    // The product code only in the 32-bit view, a version in each view.
    WriteString(KEY_WOW64_32KEY, u"Software\\Orvanta\\Audio\\Drivers\\{56741447-a527-415f-bdb6-8538c7e05d71}",
                u"ProductCode", u"{P}");
    // Different versions in the two views show which view was read.
    WriteString(KEY_WOW64_32KEY, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{P}", u"DisplayVersion",
                u"0.0.1");
    WriteString(KEY_WOW64_64KEY, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{P}", u"DisplayVersion",
                u"1.2.3");
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Text(*Control(u"labelVersionNumber")), test.version);
    // A fresh program for each case; the test framework's TearDown still runs after the last one.
    TearDown();
    SetUp();
  }
}

TEST_F(PanelDeviceTest, WithoutProductCodeTheVersionStaysNotAvailable) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // No product code is written here, so the label keeps its "N/A".
  EXPECT_EQ(Text(*Control(u"labelVersionNumber")), "N/A");
  // Initialize fails again for the same reason.
  EXPECT_LT(view_->Initialize(), 0);
}

TEST_F(PanelDeviceTest, TheStatusControlsAreDisabledAndTheSupportLinkOpensTheSupportPage) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_FALSE(Control(u"labelStreamingStatus")->IsEnabled());
  EXPECT_FALSE(Control(u"labelAttachedState")->IsEnabled());
  // A click emitted straight from the button.
  Control(u"buttonSupport")->Emit(Qv::NID_LEFT_CLICK);
  const std::vector<Platform::Win32::ShellExecution> opened = Platform::Win32::TakeShellExecutions();
  // The click opens exactly one shell execution, the support page.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].file, u"https://www.example.com/support");
}

TEST_F(PanelDeviceTest, WithTwoDevicesTheViewReconnectsToTheFirstAfterTenSecondsThenEveryTwo) {
  // Two simulated devices.
  reset(2, false);
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::vector<Linkbay::Variant> devices = Devices();
  ASSERT_EQ(devices.size(), 2u);
  const Qv::RCPtr<LRootModuleEngine>& engine = app_->GetDeviceEngine();
  Qv::VariantBase second;
  second.Set(devices[1]);
  // Connected to the second device on purpose, away from the first.
  ASSERT_GE(engine->ConnectToDevice(second, false), 0);
  Qv::VariantBase current;
  engine->GetCurrentDevice(current);
  ASSERT_TRUE(current.IsEqual(second));
  // 9 s of virtual time: too early for the view's device check.
  Platform::Clock::AdvanceBy(9 * Platform::Clock::TicksPerSecond);
  Idle();
  engine->GetCurrentDevice(current);
  EXPECT_TRUE(current.IsEqual(second)) << "no check before 10 s";
  // After 10 s the view moves the engine off the second device.
  ASSERT_TRUE(IdleUntil([&] {
    engine->GetCurrentDevice(current);
    return !current.IsEqual(second);
  }));
  // After the first check the interval is 2 seconds.
  EXPECT_EQ(view_->GetDeviceCheckInterval(), 2.0);
  ASSERT_GE(engine->ConnectToDevice(second, false), 0);
  // 2.1 s is just past the new interval, so the check runs again and leaves the second device.
  Platform::Clock::AdvanceBy(2100 * Platform::Clock::TicksPerMillisecond);
  Idle();
  engine->GetCurrentDevice(current);
  EXPECT_FALSE(current.IsEqual(second)) << "checked again after 2 s";
}

}  // namespace
