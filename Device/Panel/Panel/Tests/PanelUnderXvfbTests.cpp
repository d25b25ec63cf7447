// The Panel as a user meets it, in the test process on its own Xvfb with the GDI+ renderer: the
// simulated Kestrel through the installed library stand-in, changed mid-run by the stand-in's
// controls; the user's pointer and keys by xdotool. The tests read the control tree, the stand-in's
// record of every set and pixels of the window.
// GoogleTest before Xlib, whose None macro would rewrite GoogleTest's own.
#include <gtest/gtest.h>

#include "Device/Panel/Panel/Testing/PanelUnderXvfb.h"
#include "Device/Panel/Panel/Testing/ShippedSkinMarks.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Values/Slider.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using Linkbay::Variant;

// The sets of one parameter id the device was sent, as 32-bit integers or doubles.
template <class Value>
std::vector<Value> SetsOf(const std::vector<std::pair<LONG, Variant>>& record, LONG paramId) {
  std::vector<Value> values;
  for (const auto& [id, value] : record) {
    if (id != paramId) continue;
    if constexpr (std::is_same_v<Value, double>) {
      values.push_back(value.GetDouble());
    } else {
      values.push_back(value.GetInt32());
    }
  }
  return values;
}

size_t ThreadCount() {
  return static_cast<size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

class PanelUnderXvfbTest : public PanelTesting::PanelUnderXvfb {
 protected:
  // The device at 44100 Hz: locked there, then unlocked, so that no set is recorded.
  void StartAt44100() {
    const double rates[] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
    ASSERT_EQ(setRates(0, rates, 6, 0), 0);
    ASSERT_EQ(setRates(0, rates, 6, -1), 0);
    ASSERT_NO_FATAL_FAILURE(Start());
  }

  std::string Text(const char16_t* name) const { return panel_->Text(name); }
  bool Until(const std::function<bool()>& condition) { return panel_->Until(condition); }
  // Waits until the control shows the text; false after ten seconds.
  bool Shows(const char16_t* name, const std::string& text) {
    return Until([&] { return Text(name) == text; });
  }

  bool ShowsHardwareConnected() {
    return Shows(u"labelAttachedState", "Hardware Connected");
  }
};

TEST_F(PanelUnderXvfbTest, StartShowsTheDeviceItsValuesAndTheInstalledVersionAtTheSkinsSize) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(ShowsHardwareConnected());
  RECT client{};
  ASSERT_TRUE(GetClientRect(panel_->Handle(), &client));
  EXPECT_EQ(client.right, 324);
  EXPECT_EQ(client.bottom, 200);
  const struct {
    const char16_t* name;
    const char* text;
  } texts[] = {
      {u"labelProductName", "Veloxa Kestrel"},      {u"labelStreamingStatus", "Not Streaming"},
      {u"labelSampleRate", "ASIO Sample Rate"},     {u"comboBoxSampleRate", "48000"},
      {u"comboBoxBuffer", "256"},                   {u"comboBoxClockSource", "Internal"},
      {u"labelVersionNumber", "1.0.0"},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(Platform::ToUtf8(t.name));
    EXPECT_TRUE(Until([&] { return Text(t.name) == t.text; })) << Text(t.name);
  }
  std::vector<uint32_t> window;
  ASSERT_TRUE(Platform::Win32::ReadX11WindowPixels(panel_->Handle(), window));
  EXPECT_TRUE(PanelTesting::ShowsShippedSkinMarks([&](int x, int y) { return window[y * 324 + x]; }))
      << "the product picture or the combo box's arrow is missing";
  // The clock source's index, which comes before its list, is sent back once the list selects it.
  const std::vector<std::pair<LONG, Variant>> sets = RecordedSets();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].first, 6);
  EXPECT_EQ(sets[0].second.GetInt32(), 0);
}

TEST_F(PanelUnderXvfbTest, ClicksPickASampleRateWhichTheDeviceGetsOnceAndKeepsShowing) {
  ASSERT_NO_FATAL_FAILURE(StartAt44100());
  ASSERT_TRUE(ShowsHardwareConnected());
  ASSERT_TRUE(Shows(u"comboBoxSampleRate", "44100"));
  ASSERT_TRUE(panel_->Pick(u"comboBoxSampleRate", 1));
  EXPECT_FALSE(Combo(u"comboBoxSampleRate")->IsShowingDropDown());
  EXPECT_EQ(SetsOf<double>(RecordedSets(), 4), std::vector<double>{48000.0});
  EXPECT_EQ(Text(u"comboBoxSampleRate"), "48000") << "the echo moved the view";
}

// Doubling: a pick sends the size twice (the hidden slider's change, then the combo box's); a fixed
// step: the slider's release and an Inc click send the size; "labelValue" shows it.
TEST_F(PanelUnderXvfbTest, TheDeviceGetsTheBufferSizeOfAComboPickASliderDragAndAnIncClick) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(ShowsHardwareConnected());
  ASSERT_TRUE(panel_->Pick(u"comboBoxBuffer", 3));
  EXPECT_EQ(SetsOf<LONG>(RecordedSets(), 2), (std::vector<LONG>{512, 512}));
  EXPECT_EQ(Text(u"labelValue"), "512");

  ASSERT_EQ(setBufferSizes(0, 64, 4096, 64), 0);
  ASSERT_TRUE(Until([&] { return Control(u"slider")->IsVisible() && !Control(u"comboBoxBuffer")->IsVisible(); }));
  EXPECT_EQ(Text(u"labelValue"), "512");
  const Qv::RCPtr<Qv::LSlider> slider(dynamic_cast<Qv::LSlider*>(Control(u"slider").Get()));
  ASSERT_TRUE(slider && slider->GetThumb());
  const PanelTesting::WindowArea thumb = PanelTesting::PanelSession::AreaOf(*slider->GetThumb());
  const PanelTesting::WindowArea track = PanelTesting::PanelSession::AreaOf(*slider);
  const int y = thumb.y + thumb.height / 2;
  const std::string window = std::to_string(panel_->XWindow());
  ASSERT_TRUE(panel_->User({"mousemove", "--window", window, std::to_string(thumb.x + thumb.width / 2),
                            std::to_string(y), "mousedown", "1", "mousemove", "--window", window,
                            std::to_string(track.x + track.width * 3 / 4), std::to_string(y), "mouseup", "1"}));
  // The release announces the size; when the thumb stopped between two positions, snapping it to
  // the position announces it once more, as the combo box's pick does.
  std::vector<LONG> sizes = SetsOf<LONG>(RecordedSets(), 2);
  ASSERT_GE(sizes.size(), 3u) << "the drag's release sends no size";
  ASSERT_LE(sizes.size(), 4u) << testing::PrintToString(sizes);
  const LONG dragged = sizes.back();
  EXPECT_NE(dragged, 512);
  EXPECT_EQ(sizes[2], dragged);
  EXPECT_TRUE(Shows(u"labelValue", std::to_string(dragged))) << Text(u"labelValue");

  ASSERT_TRUE(panel_->ClickOn(*Control(u"buttonInc")));
  const size_t afterDrag = sizes.size();
  sizes = SetsOf<LONG>(RecordedSets(), 2);
  ASSERT_EQ(sizes.size(), afterDrag + 1) << testing::PrintToString(sizes);
  EXPECT_EQ(sizes.back(), dragged + 64);
  EXPECT_TRUE(Shows(u"labelValue", std::to_string(dragged + 64))) << Text(u"labelValue");
}

// Fixed step by keyboard and the other button: the slider's thumb takes the focus by Tab and steps
// by the arrow keys, "-" steps down; the device gets each size.
TEST_F(PanelUnderXvfbTest, TheFixedStepSizeFollowsTheArrowKeysAndTheDecButton) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(ShowsHardwareConnected());
  ASSERT_EQ(setBufferSizes(0, 64, 4096, 64), 0);
  ASSERT_TRUE(Until([&] { return Control(u"slider")->IsVisible(); }));
  ASSERT_TRUE(panel_->WaitForKeyboard());
  const Qv::RCPtr<Qv::LControl> slider = Control(u"slider");
  for (int tabs = 0; tabs < 8 && !slider->ContainsFocus(); ++tabs) ASSERT_TRUE(panel_->Key("Tab"));
  ASSERT_TRUE(slider->ContainsFocus()) << "Tab does not reach the slider";
  // A step whose thumb place the panel snaps to the position announces the size once more, as
  // the drag's release does: the device gets it again and changes nothing.
  const auto distinctSizes = [&] {
    std::vector<LONG> sizes = SetsOf<LONG>(RecordedSets(), 2);
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
  };
  ASSERT_TRUE(panel_->Key("Right"));
  EXPECT_EQ(distinctSizes(), std::vector<LONG>{320});
  EXPECT_TRUE(Shows(u"labelValue", "320")) << Text(u"labelValue");
  ASSERT_TRUE(panel_->ClickOn(*Control(u"buttonDec")));
  EXPECT_EQ(distinctSizes(), (std::vector<LONG>{320, 256}));
  EXPECT_TRUE(Shows(u"labelValue", "256")) << Text(u"labelValue");
}

// The external clock greys the sample rate; its absence shows the warning's look; back to internal.
TEST_F(PanelUnderXvfbTest, TheSecondClockSourceGreysTheSampleRateAndAnAbsentClockShowsItsWarning) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(ShowsHardwareConnected());
  const std::vector<uint32_t> rateEnabled = PixelsOf(u"comboBoxSampleRate");
  const std::vector<uint32_t> noWarning = PixelsOf(u"labelClockExternalAbsent");
  ASSERT_TRUE(panel_->Pick(u"comboBoxClockSource", 1));
  EXPECT_EQ(SetsOf<LONG>(RecordedSets(), 6), (std::vector<LONG>{0, 1})) << "after the start's own";
  EXPECT_EQ(Text(u"comboBoxClockSource"), "S/PDIF Coax");
  EXPECT_FALSE(Control(u"panelSampleRate")->IsEnabled());
  EXPECT_NE(PixelsOf(u"comboBoxSampleRate"), rateEnabled) << "the sample rate does not look greyed";

  ASSERT_EQ(setClockStatus(0, 0), 0);
  ASSERT_TRUE(Until([&] { return Control(u"labelClockExternalAbsent")->IsVisible(); }));
  const std::vector<uint32_t> warning = PixelsOf(u"labelClockExternalAbsent");
  EXPECT_NE(warning, noWarning) << "the warning shows nothing";
  EXPECT_GT(std::set<uint32_t>(warning.begin(), warning.end()).size(), 2u);

  ASSERT_TRUE(panel_->Pick(u"comboBoxClockSource", 0));
  ASSERT_EQ(setClockStatus(0, 1), 0);
  ASSERT_TRUE(Until([&] { return !Control(u"labelClockExternalAbsent")->IsVisible(); }));
  EXPECT_EQ(SetsOf<LONG>(RecordedSets(), 6), (std::vector<LONG>{0, 1, 0}));
  EXPECT_TRUE(Control(u"panelSampleRate")->IsEnabled());
  EXPECT_EQ(PixelsOf(u"labelClockExternalAbsent"), noWarning);
}

TEST_F(PanelUnderXvfbTest, KeyboardAloneTabsToTheSampleRateAndChoosesWithDownAndEnter) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(ShowsHardwareConnected());
  ASSERT_TRUE(panel_->WaitForKeyboard());
  const Qv::RCPtr<Qv::LComboBox> rate = Combo(u"comboBoxSampleRate");
  for (int tabs = 0; tabs < 4 && !rate->HasFocus(); ++tabs) ASSERT_TRUE(panel_->Key("Tab"));
  ASSERT_TRUE(rate->HasFocus()) << "Tab does not reach the sample rate";
  ASSERT_TRUE(panel_->Key("Down"));
  ASSERT_TRUE(rate->IsShowingDropDown()) << "Down does not open the list";
  ASSERT_TRUE(panel_->Key("Down"));
  ASSERT_TRUE(panel_->Key("Return"));
  EXPECT_FALSE(rate->IsShowingDropDown());
  EXPECT_EQ(SetsOf<double>(RecordedSets(), 4), std::vector<double>{88200.0});
  EXPECT_TRUE(Shows(u"comboBoxSampleRate", "88200")) << Text(u"comboBoxSampleRate");
}

TEST_F(PanelUnderXvfbTest, StreamingOnAndOffChangesBothTexts) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(ShowsHardwareConnected());
  const struct {
    bool streaming;
    const char* status;
    const char* caption;
  } cases[] = {{true, "Streaming", "Streaming Sample Rate"}, {false, "Not Streaming", "ASIO Sample Rate"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    ASSERT_EQ(setStreaming(0, c.streaming), 0);
    EXPECT_TRUE(Shows(u"labelStreamingStatus", c.status)) << Text(u"labelStreamingStatus");
    EXPECT_EQ(Text(u"labelSampleRate"), c.caption);
  }
}

// Unplugged, the clock source and the sample rate grey while the buffer size stays enabled; the
// replugged device's values come back.
TEST_F(PanelUnderXvfbTest, UnplugGreysTheClockAndTheRateAndReplugRestoresTheValues) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(ShowsHardwareConnected());
  const std::vector<uint32_t> clockEnabled = PixelsOf(u"comboBoxClockSource");
  ASSERT_EQ(plug(0, false), 0);
  ASSERT_TRUE(Shows(u"labelAttachedState", "Hardware Not Connected"));
  EXPECT_FALSE(Control(u"comboBoxClockSource")->IsEnabled());
  EXPECT_FALSE(Control(u"panelSampleRate")->IsEnabled());
  EXPECT_TRUE(Control(u"panelBufferSize")->IsEnabled());
  EXPECT_NE(PixelsOf(u"comboBoxClockSource"), clockEnabled) << "the clock source does not look greyed";

  ASSERT_EQ(plug(0, true), 0);
  ASSERT_TRUE(ShowsHardwareConnected());
  EXPECT_TRUE(Control(u"comboBoxClockSource")->IsEnabled());
  EXPECT_TRUE(Control(u"panelSampleRate")->IsEnabled());
  EXPECT_EQ(Text(u"comboBoxSampleRate"), "48000");
  EXPECT_EQ(Text(u"comboBoxBuffer"), "256");
  EXPECT_EQ(PixelsOf(u"comboBoxClockSource"), clockEnabled);
}

TEST_F(PanelUnderXvfbTest, ARefusedRateShowsTheDevicesRateAgain) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(ShowsHardwareConnected());
  ASSERT_EQ(refuseSets(0, 1), 0);
  ASSERT_TRUE(panel_->Pick(u"comboBoxSampleRate", 3));
  EXPECT_EQ(SetsOf<double>(RecordedSets(), 4), std::vector<double>{96000.0});
  EXPECT_TRUE(Shows(u"comboBoxSampleRate", "48000")) << Text(u"comboBoxSampleRate");
  EXPECT_EQ(Combo(u"comboBoxSampleRate")->GetSelectedIndex(), 1);
}

// Alt+F4 reaches the application's hot keys: the loop ends, and with the shut-down every thread the
// engine started is joined.
TEST_F(PanelUnderXvfbTest, AltF4EndsTheLoopAndTheEnginesThreads) {
  const size_t before = ThreadCount();
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(ShowsHardwareConnected());
  ASSERT_TRUE(panel_->WaitForKeyboard());
  ASSERT_TRUE(Platform::Win32::Testing::RunXdotool(server_->DisplayName(), {"key", "alt+F4"}));
  ASSERT_TRUE(panel_->RunUntilEnd());
  panel_->Release();
  // A joined thread leaves the process's list a moment after the join.
  EXPECT_TRUE(Platform::Win32::Testing::WaitFor([&] { return ThreadCount() <= before; }, std::chrono::seconds(10)))
      << ThreadCount() << " threads, " << before << " before";
}

}  // namespace
