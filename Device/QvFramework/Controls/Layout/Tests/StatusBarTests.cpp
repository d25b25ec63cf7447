/*
 * Tests the status bar's text paths. Queued text shows on the next idle pass, immediate text shows
 * at once, and the idle text comes from the label's string table. The bar refuses focus, and an
 * immediate text repaints the hosting window. MakeBar builds a bar along the bottom with a
 * LoggingLabel child named label1. Label finds that child by name, and the tests read the texts it
 * was given.
 */
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Controls/Layout/StatusBar.h"
#include "Device/QvFramework/Controls/Text/Label.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Device/QvFramework/Window/Testing/FakeWindowOSServices.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace QvStatusBarTests {
namespace {

using namespace Qv::Testing;
using ::testing::ElementsAre;
using Bar = Qv::RCPtr<Built<Qv::LStatusBar>>;

// Logs every text it is given.
class LoggingLabel : public Qv::LLabel {
 public:
  using LLabel::LLabel;
  // The label records every call before passing it on, so tests see how many texts were set and in
  // what order, not just the last one.
  QVRESULT SetText(const String& text) override {
    texts.push_back(text.ToNarrow().GetCString());
    return LLabel::SetText(text);
  }
  std::vector<std::string> texts;
};

// A status bar along the window's bottom with its "label1", whose string table holds the strings.
Bar MakeBar(const Qv::RCPtr<Qv::LControl>& parent, const TextPairs& labelStrings, const TextPairs& params = {},
            bool withLabel = true) {
  const Bar bar = Build<Qv::LStatusBar>(parent, u"status", {At(0, 280, 300, 20), {0xFF202020}, params, {}, {}});
  if (withLabel) Build<LoggingLabel>(bar, u"label1", {At(0, 0, 300, 20), {}, {}, labelStrings, {}})->Finish();
  bar->Finish();
  return bar;
}

// The cast holds only for bars made with withLabel true; otherwise the child is missing.
LoggingLabel& Label(const Bar& bar) { return *static_cast<LoggingLabel*>(bar->GetChild(u"label1").Get()); }

class StatusBarTest : public ::testing::Test {
 protected:
  ControlWindow window_;
};

TEST_F(StatusBarTest, OfTwoQueuedTextsOnlyTheSecondShowsAfterOneIdlePass) {
  const Bar bar = MakeBar(window_.top, {{u"LABEL", u"Ready"}});
  EXPECT_EQ(bar->QueueText(u"first"), 1);
  // QueueText returns the count now waiting: 1, then 2.
  EXPECT_EQ(bar->QueueText(u"second"), 2) << "the number queued";
  EXPECT_TRUE(Label(bar).texts.empty()) << "nothing before the idle pass";
  window_.Idle();
  // "first" never reached the label; one idle pass set only the latest queued text.
  EXPECT_THAT(Label(bar).texts, ElementsAre("second"));
  EXPECT_EQ(bar->GetText(), u"") << "the label shows it, not the bar";
  bar->Destroy();
}

TEST_F(StatusBarTest, AnImmediateTextWinsOverOneQueuedBeforeItAndYieldsToOneQueuedAfter) {
  const Bar bar = MakeBar(window_.top, {});
  bar->QueueText(u"queued before");
  // 0 is success. The immediate text also discards the text queued before it, so the idle pass
  // leaves "now".
  EXPECT_EQ(bar->SetTextImmediately(u"now"), 0);
  window_.Idle();
  EXPECT_EQ(Label(bar).GetText(), u"now");

  bar->SetTextImmediately(u"now again");
  bar->QueueText(u"queued after");
  // A text queued after an immediate one waits for the idle pass and then replaces it.
  EXPECT_EQ(Label(bar).GetText(), u"now again");
  window_.Idle();
  EXPECT_EQ(Label(bar).GetText(), u"queued after");
  bar->Destroy();
}

TEST_F(StatusBarTest, TheIdleTextIsTheLabelsAndTheBarIsNeverFocusable) {
  const Bar ready = MakeBar(window_.top, {{u"LABEL", u"Ready"}}, {{u"NOT_FOCUSABLE", u"false"}});
  // Taken from the label's LABEL string; without that key, as in silent, the idle text is empty.
  EXPECT_EQ(ready->GetIdleText(), u"Ready");
  EXPECT_TRUE(ready->IsNotFocusable()) << "whatever its skin says";
  EXPECT_NE(ready->TakeFocus(true), 0);
  ready->Destroy();
  const Bar silent = MakeBar(window_.top, {{u"OTHER", u"x"}});
  EXPECT_EQ(silent->GetIdleText(), u"");
  silent->Destroy();
}

TEST_F(StatusBarTest, AnImmediateTextRepaintsTheWindowOnceAndOutsideAWindowNothing) {
  Qv::Testing::FakeWindowOSServices osWindow;
  // A real root window over fake OS services, so redraw requests can be counted.
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr, &osWindow));
  const Qv::RCPtr<Qv::LControl> top(new Qv::LControl(nullptr, u"top"));
  DescribeWithLooks(top, At(0, 0, 300, 300), {0xFF101010});
  ASSERT_EQ(window->SetRootControl(top), 0);
  const Bar bar = MakeBar(top, {});
  // Cleared first, so the dirty region shows only what the immediate text caused.
  window->ClearDirtyRegion();
  EXPECT_EQ(bar->SetTextImmediately(u"working"), 0);
  EXPECT_EQ(osWindow.redraws, 1);
  // Both points lie far beyond the 300 x 300 top control.
  EXPECT_TRUE(window->GetDirtyRegion().Intersects(0, 0, 1, 1, 0, 0) &&
              window->GetDirtyRegion().Intersects(1020, 760, 1, 1, 0, 0))
      << "the whole window invalidated, far beyond the bar";
  window->SetRootControl(nullptr);

  const Bar alone = MakeBar(nullptr, {});
  EXPECT_EQ(alone->SetTextImmediately(u"alone"), 0);
  EXPECT_EQ(Label(alone).GetText(), u"alone");
  // The parentless bar still updates its label but causes no further redraw.
  EXPECT_EQ(osWindow.redraws, 1);
}

TEST_F(StatusBarTest, WithoutLabelTextsAreDropped) {
  const Bar bar = MakeBar(window_.top, {}, {}, false);
  // The text is still counted as queued even though no label can show it.
  EXPECT_EQ(bar->QueueText(u"lost"), 1);
  window_.Idle();
  EXPECT_EQ(bar->SetTextImmediately(u"lost too"), 0);
  EXPECT_EQ(bar->GetIdleText(), u"");
  bar->Destroy();
}

}  // namespace
}  // namespace QvStatusBarTests
