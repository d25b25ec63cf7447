/*
 * Exercises the application base class through a test subclass: the exit request and its veto, the
 * Alt+F4 exit hot key and how an existing binding wins over it, the timer period held from startup
 * to shutdown, the seconds clock across the 32-bit millisecond wrap, the cursor and system-font
 * lookups, and the error raised when the main window's descriptor is absent. Tests that switch to
 * the virtual clock switch back to real time at their end, so later tests in the process see the
 * normal clock.
 */
#include "Device/QvFramework/Application/ApplicationBase.h"

#include "Device/QvFramework/Application/FrameworkAppLayers.h"
#include "Device/QvFramework/Application/Testing/BaseTestApplication.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Utilities/Storage/CursorNames.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Base/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace Qv {
namespace {

using Testing::LBaseTestApplication;
using Testing::TakeQuitMessage;

TEST(ApplicationBaseTest, ExitRequestEndsTheLoopOnlyWhenQueryExitAgrees) {
  // Runs the same exit request under both answers of the exit query; a refused exit must leave
  // behind neither the exiting state nor a pending quit message.
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "exit allowed" : "exit refused");
    RCPtr<LBaseTestApplication> application(new LBaseTestApplication());
    application->exitAllowed = allowed;
    application->ReceiveNotification(nullptr, LNotification::Create(NID_APP_EXIT_REQ));
    EXPECT_EQ(application->IsExiting(), allowed);
    EXPECT_EQ(TakeQuitMessage(), allowed);
  }
}

TEST(ApplicationBaseTest, OtherNotificationsLeaveTheApplicationRunning) {
  RCPtr<LBaseTestApplication> application(new LBaseTestApplication());
  // An idle notification stands for any id other than the exit request; it must neither start
  // exiting nor post a quit message.
  application->ReceiveNotification(nullptr, LNotification::Create(NID_IDLE));
  EXPECT_FALSE(application->IsExiting());
  EXPECT_FALSE(TakeQuitMessage());
}

TEST(ApplicationBaseTest, AltF4EndsTheProgramUnlessTheStringTablesBoundIt) {
  const KeyCode altF4 = KeyCode::Parse(u"Alt+VKEY_F4");
  LGlobalHotKeyManager unbound(nullptr);
  // With nothing bound yet, BindExitHotKey maps Alt+F4 to the exit request.
  ApplicationBase::BindExitHotKey(unbound);
  EXPECT_TRUE(unbound.FindNotificationForKey(altF4) == NID_APP_EXIT_REQ);

  LGlobalHotKeyManager bound(nullptr);
  // Alt+F4 already carries another notification here, so binding the exit key must keep that
  // binding and add no key at all for the exit request, as the zero count checks.
  bound.AddHotKey(altF4, NID_OPEN_APP_EDITOR_REQ);
  ApplicationBase::BindExitHotKey(bound);
  EXPECT_TRUE(bound.FindNotificationForKey(altF4) == NID_OPEN_APP_EDITOR_REQ);
  EXPECT_TRUE(bound.GetHotKeys(NID_APP_EXIT_REQ).GetCount() == 0);
}

TEST(ApplicationBaseTest, StartUpHoldsTheTimerResolutionUntilShutdown) {
  // Takes the open period requests for 1 before startup, so the checks are relative: startup must
  // add exactly one, and Shutdown must bring the count back to this value.
  const UINT before = Platform::Winmm::OpenPeriodRequests(1);
  // The window layer makes the hot-key manager.
  LFrameworkAppLayers layers;
  RCPtr<LBaseTestApplication> application(new LBaseTestApplication());
  ASSERT_EQ(application->RunApplicationStartup(), 0);
  EXPECT_EQ(Platform::Winmm::OpenPeriodRequests(1), before + 1);
  // The hot-key manager is reached through the application, and startup must already have bound
  // Alt+F4 in it to the exit request.
  auto* hotKeys = dynamic_cast<LGlobalHotKeyManager*>(application->GetGlobalHotKeys().Get());
  ASSERT_NE(hotKeys, nullptr);
  EXPECT_TRUE(hotKeys->FindNotificationForKey(KeyCode::Parse(u"Alt+VKEY_F4")) == NID_APP_EXIT_REQ);
  EXPECT_EQ(application->Shutdown(), 0);
  EXPECT_EQ(Platform::Winmm::OpenPeriodRequests(1), before);
}

TEST(ApplicationBaseTest, TimeSecondsStepsAcrossTheMillisecondClocksWrap) {
  // 750 ms before the 32-bit millisecond clock wraps.
  Platform::Clock::UseVirtualTime((0x100000000LL - 750) * Platform::Clock::TicksPerMillisecond);
  // The application is created at that clock value, so its seconds count from there.
  RCPtr<LBaseTestApplication> application(new LBaseTestApplication());
  // Worked through: the millisecond count moves from 2^32 - 750 past the wrap to 750. Taken modulo
  // 2^32 that is 1500 ms, so the result is 1.5 s rather than a huge or negative jump.
  Platform::Clock::AdvanceBy(1500 * Platform::Clock::TicksPerMillisecond);
  EXPECT_DOUBLE_EQ(application->GetTimeSeconds(), 1.5);
  // A second 1500 ms step, now wholly past the wrap, must add on to give 3.0.
  Platform::Clock::AdvanceBy(1500 * Platform::Clock::TicksPerMillisecond);
  EXPECT_DOUBLE_EQ(application->GetTimeSeconds(), 3.0);
  Platform::Clock::UseRealTime();
}

TEST(ApplicationBaseTest, CursorsWithoutASystemCursorAreTheArrow) {
  RCPtr<LBaseTestApplication> application(new LBaseTestApplication());
  // CursorRotate has no system cursor of its own, so it must come back as the shared arrow handle;
  // the I-beam case shows that a name which does map to a system cursor keeps it.
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  EXPECT_EQ(application->GetCursor(CursorRotate), arrow);
  EXPECT_EQ(application->GetCursor(CursorIBeam), LoadCursorW(nullptr, IDC_IBEAM));
}

TEST(ApplicationBaseTest, SystemFontIsTheIconTitleFontInPoints) {
  RCPtr<LBaseTestApplication> application(new LBaseTestApplication());
  const LFrameworkApp::SystemFont font = application->GetSystemFont();
  EXPECT_FALSE(font.faceName.IsEmpty());
  // The expected 9 points is what a 12-pixel height at 96 dots per inch gives in the next test.
  EXPECT_FLOAT_EQ(font.pointSize, 9.0f);
  EXPECT_EQ(font.style, 0);
}

TEST(ApplicationBaseTest, TheSystemFontTakesPointsOnTheResolutionAndTheStyleBitsOfTheRecord) {
  struct Case {
    const char* name;
    LONG height;
    LONG weight;
    BYTE italic;
    BYTE underline;
    BYTE strikeOut;
    int dotsPerInch;
    float points;
    LONG style;
  };
  // Points are the height's magnitude times 72 over the resolution, whatever its sign: 12 × 72 /
  // 96 = 9 and 15 × 72 / 120 = 9. A resolution of 0 gives 0 points, and INT32_MIN at 72 gives
  // 2147483648 without overflowing. Bold starts at FW_BOLD, so FW_BOLD - 1 is plain and 900 is
  // bold; each nonzero italic, underline or strike-out byte adds its own bit.
  const Case cases[] = {
      {"character height", -12, FW_NORMAL, 0, 0, 0, 96, 9.0f, 0},
      {"cell height", 12, FW_NORMAL, 0, 0, 0, 96, 9.0f, 0},
      {"a finer screen", -15, FW_NORMAL, 0, 0, 0, 120, 9.0f, 0},
      {"no resolution", -12, FW_NORMAL, 0, 0, 0, 0, 0.0f, 0},
      {"the lowest height", INT32_MIN, FW_NORMAL, 0, 0, 0, 72, 2147483648.0f, 0},
      {"just below bold", -12, FW_BOLD - 1, 0, 0, 0, 96, 9.0f, 0},
      {"bold", -12, FW_BOLD, 0, 0, 0, 96, 9.0f, LFrameworkApp::FontBold},
      {"heavy and every other style", -12, 900, 1, 1, 1, 96, 9.0f,
       LFrameworkApp::FontBold | LFrameworkApp::FontItalic | LFrameworkApp::FontUnderline |
           LFrameworkApp::FontStrikeout},
      {"italic", -12, FW_NORMAL, 1, 0, 0, 96, 9.0f, LFrameworkApp::FontItalic},
      {"underlined", -12, FW_NORMAL, 0, 1, 0, 96, 9.0f, LFrameworkApp::FontUnderline},
      {"struck out", -12, FW_NORMAL, 0, 0, 1, 96, 9.0f, LFrameworkApp::FontStrikeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LOGFONTW record{};
    record.lfHeight = c.height;
    record.lfWeight = c.weight;
    record.lfItalic = c.italic;
    record.lfUnderline = c.underline;
    record.lfStrikeOut = c.strikeOut;
    // Copies five units, so the face name ends with its terminator inside the record.
    std::copy_n(u"Face", 5, record.lfFaceName);
    const LFrameworkApp::SystemFont font = ApplicationBase::SystemFontOf(record, c.dotsPerInch);
    EXPECT_EQ(font.faceName, u"Face");
    EXPECT_FLOAT_EQ(font.pointSize, c.points);
    EXPECT_EQ(font.style, c.style);
  }
}

TEST(ApplicationBaseTest, MainWindowWithoutItsDescriptorRaisesInvalidControlName) {
  RCPtr<LBaseTestApplication> application(new LBaseTestApplication());
  try {
    // No descriptor exists for the main window, so CreateMainWindow must throw; reaching FAIL
    // means it returned instead.
    application->CreateMainWindow(1);
    FAIL() << "no error raised";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("Invalid Control Name"), std::string::npos) << error.what();
  }
  // After the failure, no partly made main window may be left on the application.
  EXPECT_EQ(application->GetMainWindow(), nullptr);
}

}  // namespace
}  // namespace Qv
