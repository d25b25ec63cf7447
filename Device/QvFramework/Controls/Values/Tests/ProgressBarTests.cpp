/*
 * Drives the progress bar through its public calls and reads the results back through its
 * children. Each test builds a bar with the named children it looks up, sets values or moves
 * elapsed time, and checks the overlay's width and the label texts. The fixture's window switches
 * the process to a virtual clock, so Wait moves time by exact amounts and the estimate tests get
 * exact rates. Each bar is destroyed at the end of its test.
 */
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Text/Label.h"
#include "Device/QvFramework/Controls/Values/ProgressBar.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace QvProgressBarTests {
namespace {

using namespace Qv::Testing;
using Bar = Qv::RCPtr<Built<Qv::LProgressBar>>;

constexpr ULONG Opaque = 0xFF405060;

// Converts to std::string so that gtest can compare the label texts with plain literals and print
// them on failure.
std::string Narrow(const Qv::LControl::String& text) { return text.ToNarrow().GetCString(); }

class ProgressBarTest : public ::testing::Test {
 protected:
  // A bar 300 x 20 at (0, 0) with its overlay panel and its two labels.
  Bar Make() {
    // The bar and its overlay are both 300 pixels wide, so the overlay's width is value / 100 ×
    // 300; a value of 45 gives 135.
    const Bar bar = Build<Qv::LProgressBar>(window_.top, u"progress", {At(0, 0, 300, 20), {Opaque}, {}, {}, {}});
    Build<Qv::LPanel>(bar, u"activeOverlay", {At(0, 0, 300, 20), {0xFF00FF00}, {}, {}, {}})->Finish();
    Build<Qv::LLabel>(bar, u"percentCompleteLabel", {At(0, 0, 50, 20), {}, {}, {}, {}})->Finish();
    Build<Qv::LLabel>(bar, u"timeRemainingLabel", {At(50, 0, 250, 20), {}, {}, {}, {}})->Finish();
    // The children are built and finished before the bar is finished, an order every test here
    // keeps.
    bar->Finish();
    return bar;
  }
  static Qv::RCPtr<Qv::LControl> Child(const Bar& bar, const char16_t* name) { return bar->GetChild(name); }
  static double Overlay(const Bar& bar) {
    const Qv::RCPtr<Qv::LControl> overlay = Child(bar, u"activeOverlay");
    // A hidden overlay counts as width 0, so a value of 0 reads 0 whether the bar hides the
    // overlay or shrinks it.
    return overlay->IsVisible() ? overlay->GetSize().x : 0;
  }
  static std::string TimeText(const Bar& bar) {
    const Qv::RCPtr<Qv::LControl> label = Child(bar, u"timeRemainingLabel");
    // Returns a marker instead of the text while the label is hidden, so a test can tell an empty
    // text from no estimate at all.
    return label->IsVisible() ? Narrow(label->GetText()) : "(hidden)";
  }
  // Moves the virtual clock on.
  static void Wait(double seconds) {
    // Turns seconds into clock ticks; fractions of a tick are cut off by the cast.
    Platform::Clock::AdvanceBy(static_cast<LONGLONG>(seconds * Platform::Clock::TicksPerSecond));
  }

  ControlWindow window_;
  // After the window, which switches to virtual time: the application's clock reads it.
  const Qv::RCPtr<Qv::LTestApplication> app_{new Qv::LTestApplication()};
};

TEST_F(ProgressBarTest, TheOverlayAndThePercentageFollowTheValue) {
  const Bar bar = Make();
  EXPECT_EQ(bar->GetMaximum(), 100);
  EXPECT_TRUE(bar->IsNotFocusable());
  // The time label stays hidden until a time is shown.
  EXPECT_EQ(TimeText(bar), "(hidden)");
  struct Case {
    double value;
    double overlay;
    const char* percent;
  };
  // The last two cases check rounding: 0.1 gives a width of 0.3 and reads 0 and "0", while 99.9
  // gives 299.7 and reads 300 and "100".
  const Case cases[] = {{45, 135, "45"}, {0, 0, "0"}, {100, 300, "100"}, {0.1, 0, "0"}, {99.9, 300, "100"}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.value);
    bar->SetRangeValue(each.value);
    EXPECT_EQ(Overlay(bar), each.overlay);
    EXPECT_EQ(Narrow(Child(bar, u"percentCompleteLabel")->GetText()), each.percent);
  }
  bar->Destroy();
}

TEST_F(ProgressBarTest, TheSkinsInitialValueSurvivesTheResetToTheRange) {
  const Bar bar = Build<Qv::LProgressBar>(window_.top, u"progress",
                                          {At(0, 0, 300, 20), {Opaque}, {{u"INITIAL_VALUE", u"0.45"}}, {}, {}});
  Build<Qv::LPanel>(bar, u"activeOverlay", {At(0, 0, 300, 20), {0xFF00FF00}, {}, {}, {}})->Finish();
  bar->Finish();
  // The skin value 0.45 is normalised; in the range 0 to 100 it reads 45 and draws an overlay of
  // 0.45 × 300 = 135.
  EXPECT_DOUBLE_EQ(bar->NormalizedToValue(bar->GetNormalizedValue()), 45);
  EXPECT_EQ(Overlay(bar), 135);
  bar->Destroy();
}

TEST_F(ProgressBarTest, TheTimeTextsCountHoursMinutesAndSecondsInTheApplicationsWords) {
  const Bar bar = Make();
  struct Case {
    LONG seconds;
    const char* text;
  };
  // A zero middle unit stays in the text, as in 3605; singular and plural follow each count;
  // negatives read 0; the LONG maximum 2147483647 splits into 596523 × 3600 + 14 × 60 + 7.
  const Case cases[] = {
      {3725, "1 Hour 2 Minutes 5 Seconds Remaining"},
      {3605, "1 Hour 0 Minutes 5 Seconds Remaining"},
      {7261, "2 Hours 1 Minute 1 Second Remaining"},
      {61, "1 Minute 1 Second Remaining"},
      {60, "1 Minute 0 Seconds Remaining"},
      {59, "59 Seconds Remaining"},
      {1, "1 Second Remaining"},
      {0, "0 Seconds Remaining"},
      {-5, "0 Seconds Remaining"},
      {std::numeric_limits<LONG>::min(), "0 Seconds Remaining"},
      {std::numeric_limits<LONG>::max(), "596523 Hours 14 Minutes 7 Seconds Remaining"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.seconds);
    bar->ShowTimeRemaining(each.seconds);
    EXPECT_EQ(TimeText(bar), each.text);
  }
  bar->Destroy();
}

TEST_F(ProgressBarTest, TheEstimateUsesTheAverageRateAndSamplesAtMostOnceASecond) {
  const Bar bar = Make();
  bar->SetEstimating(true);
  Wait(10);
  bar->SetRangeValue(25);
  // After 10 s at 0.25 the rate is 0.025 a second, so the remaining 0.75 takes 0.75 / 0.025 = 30
  // s.
  EXPECT_EQ(TimeText(bar), "30 Seconds Remaining") << "0.025 a second since the start";
  // Within a second of that sample the sample point stays at 0.25, so a value above it still
  // estimates; once a second has passed, the sample moves and a value below it does not.
  Wait(0.5);
  bar->SetRangeValue(27);
  const std::string withinTheSecond = TimeText(bar);
  EXPECT_NE(withinTheSecond, "30 Seconds Remaining");
  Wait(0.2);
  bar->SetRangeValue(26);
  EXPECT_NE(TimeText(bar), withinTheSecond) << "26 is still above the sample of 25";
  Wait(2);
  bar->SetRangeValue(30);
  const std::string sampled = TimeText(bar);
  Wait(0.5);
  bar->SetRangeValue(29);
  EXPECT_EQ(TimeText(bar), sampled) << "29 lies below the new sample of 30";

  // Reaching the maximum stops the estimate.
  bar->SetRangeValue(100);
  EXPECT_FALSE(bar->IsEstimating()) << "done";
  bar->SetRangeValue(50);
  Wait(5);
  bar->SetRangeValue(60);
  EXPECT_FALSE(bar->IsEstimating()) << "a later decrease does not restart it";
  EXPECT_EQ(TimeText(bar), "0 Seconds Remaining") << "the last text stays";
  bar->Destroy();
}

TEST_F(ProgressBarTest, ARateThatIsNoPositiveFiniteNumberGivesNoEstimateAndATinyOneSaturates) {
  const Bar bar = Make();
  bar->SetEstimating(true);
  Wait(1);
  // At 1e-10 a second the rest takes about 1e10 s, more than the LONG maximum 2147483647, so the
  // text shows the same count as that maximum.
  bar->SetNormalizedValue(1e-10);
  EXPECT_EQ(TimeText(bar), "596523 Hours 14 Minutes 7 Seconds Remaining") << "beyond 32 bits, held at the limit";
  bar->Destroy();

  // No time passed since the start: no rate at all.
  const Bar instant = Make();
  instant->SetEstimating(true);
  // No time has passed since estimating began, so no rate can be formed and the label stays
  // hidden.
  instant->SetRangeValue(50);
  EXPECT_EQ(TimeText(instant), "(hidden)");
  instant->Destroy();
}

TEST_F(ProgressBarTest, ChildrenOfAnotherClassAreNotUsed) {
  const Bar bar = Build<Qv::LProgressBar>(window_.top, u"progress", {At(0, 0, 300, 20), {Opaque}, {}, {}, {}});
  // The overlay is a label and the percentage is a plain control, so neither has the class the bar
  // expects for that name.
  const auto overlay = Build<Qv::LLabel>(bar, u"activeOverlay", {At(0, 0, 300, 20), {0xFF00FF00}, {}, {}, {}});
  const auto percent = Build<Qv::LControl>(bar, u"percentCompleteLabel", {At(0, 0, 50, 20), {}, {}, {}, {}});
  overlay->Finish();
  bar->Finish();
  bar->SetRangeValue(45);
  EXPECT_EQ(overlay->GetSize().x, 300) << "a label is no overlay";
  EXPECT_EQ(Narrow(percent->GetText()), "");
  // No time label exists here; the test only needs this call to return.
  bar->ShowTimeRemaining(5);
  bar->Destroy();
}

}  // namespace
}  // namespace QvProgressBarTests
