/*
 * Tests that the common panels are built under the main control, then drives the buffer-size and
 * sample-rate panels through their device-facing setters and through simulated clicks, keys, wheel
 * and drags. Each panel is built into a ListWindow from a description, and an Announcements client
 * is registered for the panel's change notification, so a test can compare what the panel
 * announced with what it was told. The client is unregistered on teardown. Buffer-size tests read
 * the size list, position, label and child visibility. Sample-rate tests read the combo box, the
 * rate buttons and the captured message boxes. Cases inside one loop share a panel, so each case
 * starts from whatever the previous one left unless it resets it.
 */
#include "Device/Panel/Panel/UI/Common/BufferSizePanel.h"
#include "Device/Panel/Panel/UI/Common/DeviceView.h"
#include "Device/Panel/Panel/UI/Common/DriverStandardPropertiesPanel.h"
#include "Device/Panel/Panel/UI/Common/MainControl.h"
#include "Device/Panel/Panel/UI/Common/SampleRatePanel.h"
#include "Device/Panel/Panel/UI/Common/Testing/BuiltPanels.h"
#include "Device/QvFramework/ControlBase/Testing/FactoryFixture.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Holder.h"
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace Qv::Testing;
using String = Qv::StringT<WCHAR, char>;

// An empty subclass, so TEST_F has a fixture name for the factory-built views.
class PanelViewTest : public Qv::Testing::FactoryFixture {};

TEST_F(PanelViewTest, TheViewsAreMadeUnderTheMainControl) {
  const Qv::RCPtr<Qv::LMainControl> main = Make<Qv::LMainControl>(u"mainControl");
  ASSERT_TRUE(main);
  // All four views take main as their parent, so the child count checked at the end is exactly
  // these four; adding another child under main changes that expected count.
  const Qv::RCPtr<Qv::LControl> views[] = {
      Make<Qv::LDriverStandardPropertiesPanel>(u"properties", main),
      Make<Qv::LDeviceView>(u"device", main),
      Make<Qv::LSampleRatePanel>(u"sampleRate", main),
      Make<Qv::LBufferSizePanel>(u"bufferSize", main),
  };
  for (const Qv::RCPtr<Qv::LControl>& view : views) {
    ASSERT_TRUE(view);
    EXPECT_EQ(view->GetParent().Get(), main.Get());
    EXPECT_TRUE(view->IsInitialized());
  }
  EXPECT_EQ(main->GetChildren().Count(), 4u);
}

// A freshly made main control, with nothing else set, must answer true when asked whether the
// program may exit.
TEST_F(PanelViewTest, TheMainControlAlwaysLetsTheProgramExit) {
  EXPECT_TRUE(Make<Qv::LMainControl>(u"mainControl")->QueryExit());
}

// An array value of 32-bit integers, as the device sends its lists.
Qv::VariantEx Values(std::initializer_list<LONG> numbers) { return IntegerArray(numbers); }

// Gives an empty list when the combo box has no list box yet, so comparisons still work instead of
// dereferencing a null pointer.
std::vector<std::u16string> ComboItems(const Qv::LComboBox& combo) {
  return combo.GetListBox() ? ItemTexts(*combo.GetListBox()) : std::vector<std::u16string>{};
}

// Keeps the values of the panel's announcements: sizes as LHolder<long>, rates as LHolder<double>.
class Announcements : public Qv::LNotificationClient {
 public:
  // A note may carry either holder type; a note with neither adds nothing, and sizes are narrowed
  // from long to LONG before they are kept.
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& note) override {
    if (const auto* size = note->GetParameterAs<Qv::LHolder<long>>()) sizes.push_back(static_cast<LONG>(size->GetValue()));
    if (const auto* rate = note->GetParameterAs<Qv::LHolder<double>>()) rates.push_back(rate->GetValue());
  }
  std::vector<LONG> sizes;
  std::vector<double> rates;
};

class BufferSizePanelTest : public ::testing::Test {
 protected:
  // windows_ is declared before panel_, so it is built by the time MakePanel uses it; heard_
  // already exists through its default initializer when the body registers it with the panel.
  BufferSizePanelTest() : panel_(MakePanel<Qv::LBufferSizePanel>(windows_, DescribeBufferSizePanel())) {
    heard_->RegisterForNotification(panel_, Qv::NID_BUFFER_SIZE_CHANGE);
  }
  // Runs before the members are destroyed, so the registration is removed while the panel is still
  // alive.
  ~BufferSizePanelTest() override { heard_->UnregisterForAllNotifications(); }

  template <class T>
  Qv::RCPtr<T> Child(const char16_t* name) const {
    // Gives an empty pointer when the child is missing or of another type, because dynamic_cast
    // then yields null.
    return Qv::RCPtr<T>(dynamic_cast<T*>(panel_->GetChild(name).Get()));
  }
  std::vector<ULONG> Sizes() const {
    std::vector<ULONG> sizes;
    // The cap of 100 bounds the loop for lists with billions of positions, such as 0x80000001;
    // callers compare only a leading slice.
    for (ULONG index = 0; index < panel_->GetPositionCount() && index < 100; ++index) {
      sizes.push_back(panel_->GetBufferSizeAtIndex(index));
    }
    return sizes;
  }
  std::vector<bool> Shown() const {
    std::vector<bool> shown;
    // The order of these names matches the entries of DoublingLayout and FixedStepLayout.
    for (const char16_t* name : {u"comboBoxBuffer", u"slider", u"buttonInc", u"buttonDec", u"labelValue",
                                 u"labelBufferSize", u"labelBufferSizePow2"}) {
      shown.push_back(panel_->GetChild(name)->IsVisible());
    }
    return shown;
  }
  String Label() const { return panel_->GetChild(u"labelValue")->GetText(); }

  ListWindow windows_;
  Qv::RCPtr<Qv::LBufferSizePanel> panel_;
  Qv::RCPtr<Announcements> heard_{new Announcements};
};

// Doubling shows the combo box and labelBufferSize; fixed step shows the slider, both buttons,
// labelValue and labelBufferSizePow2.
const std::vector<bool> DoublingLayout = {true, false, false, false, false, true, false};
const std::vector<bool> FixedStepLayout = {false, true, true, true, true, false, true};

TEST_F(BufferSizePanelTest, AfterCreationItDoublesWithTheSingleSizeZero) {
  ASSERT_TRUE(panel_);
  EXPECT_FALSE(panel_->IsFixedStep());
  EXPECT_EQ(panel_->GetPositionCount(), 1u);
  EXPECT_EQ(ComboItems(*Child<Qv::LComboBox>(u"comboBoxBuffer")), std::vector<std::u16string>{u"0"});
  EXPECT_EQ(Shown(), DoublingLayout);
  EXPECT_TRUE(heard_->sizes.empty());
}

TEST_F(BufferSizePanelTest, AListNumbersItsSizesAndChoosesTheLayout) {
  // A list is {minimum, maximum, step}, where a step of -1 means doubling; negative values are
  // read as unsigned 32-bit sizes.
  struct Case {
    const char* name;
    std::initializer_list<LONG> list;
    bool fixedStep;
    ULONG count;
    std::vector<ULONG> firstSizes;
    ULONG last;
  };
  // Traces: 32..2048 doubling is 32,64,...,2048, seven positions; 64..4096 by 64 is 4096/64 = 64
  // positions; 32..100 doubling gives 32, 64, then 128 passes 100 and is held at 100, three
  // positions. 1..0xFFFFFFFF doubling is 2^0..2^31, 32 positions, plus the maximum, 33. 0xFFFFFFF6
  // plus 7 is 0xFFFFFFFD; the next step passes the top and becomes 0xFFFFFFFF. 0..0xFFFFFFFE by 2
  // is 0x80000000 values, plus the maximum.
  const Case cases[] = {
      {"doubling", {32, 2048, -1}, false, 7, {32, 64, 128, 256, 512, 1024, 2048}, 2048},
      {"fixed step", {64, 4096, 64}, true, 64, {64, 128, 192}, 4096},
      {"doubling held at the maximum", {32, 100, -1}, false, 3, {32, 64, 100}, 100},
      {"one size", {256, 256, 64}, false, 1, {256}, 256},
      // Doublings past 2^31 stop at the maximum instead of wrapping to 0.
      {"doubling to the top", {1, -1, -1}, false, 33, {1, 2, 4}, 0xFFFFFFFFu},
      {"a step past the top", {-10, -1, 7}, true, 3, {0xFFFFFFF6u, 0xFFFFFFFDu, 0xFFFFFFFFu}, 0xFFFFFFFFu},
      {"half the 32-bit sizes", {0, -1, 2}, true, 0x80000001u, {0, 2, 4}, 0xFFFFFFFFu},
  };
  // Every case replaces the previous case's list on the same panel; each list differs from the one
  // before, so each call answers 0.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(panel_->SetBufferSizeList(Values(test.list)), 0);
    EXPECT_EQ(panel_->IsFixedStep(), test.fixedStep);
    EXPECT_EQ(panel_->GetPositionCount(), test.count);
    const std::vector<ULONG> sizes = Sizes();
    // Only the leading sizes are compared, since Sizes stops at 100 entries.
    EXPECT_EQ(std::vector<ULONG>(sizes.begin(), sizes.begin() + test.firstSizes.size()), test.firstSizes);
    EXPECT_EQ(panel_->GetBufferSizeAtIndex(test.count - 1), test.last);
    // The last size must map back to the last index, including the held maximum.
    EXPECT_EQ(panel_->GetIndexOfBufferSize(test.last), test.count - 1);
    EXPECT_EQ(Shown(), test.fixedStep ? FixedStepLayout : DoublingLayout);
    // The item count is checked only for doubling; fixed-step lists can have billions of
    // positions.
    if (!test.fixedStep) EXPECT_EQ(ComboItems(*Child<Qv::LComboBox>(u"comboBoxBuffer")).size(), test.count);
  }
  EXPECT_TRUE(heard_->sizes.empty()) << "what the device sends is not sent back";
}

// The 64 sizes make slider positions 0 .. 63, and the page step is one over the 64 positions.
TEST_F(BufferSizePanelTest, AFixedStepListGivesTheSliderItsRangeAndPageStep) {
  ASSERT_EQ(panel_->SetBufferSizeList(Values({64, 4096, 64})), 0);
  const auto slider = Child<Qv::LSlider>(u"slider");
  EXPECT_EQ(slider->GetMinimum(), 0.0);
  EXPECT_EQ(slider->GetMaximum(), 63.0);
  EXPECT_DOUBLE_EQ(slider->GetPageStep(), 1.0 / 64);
}

// A valid seven-position doubling list is set first, so a refused list must leave seven positions
// and the doubling layout.
TEST_F(BufferSizePanelTest, RefusedListsChangeNothing) {
  ASSERT_EQ(panel_->SetBufferSizeList(Values({32, 2048, -1})), 0);
  Qv::VariantEx scalar;
  scalar.Set(LONG{32});
  const struct {
    const char* name;
    Qv::VariantEx list;
  } cases[] = {
      {"minimum above maximum", Values({2048, 32, -1})},
      {"negative step", Values({32, 2048, -2})},
      {"two elements", Values({32, 2048})},
      {"four elements", Values({32, 2048, -1, 0})},
      {"no array", scalar},
      // These never reach their maximum: counting them would not end.
      {"fixed step of 0", Values({32, 2048, 0})},
      {"doubling from 0", Values({0, 2048, -1})},
      {"more positions than 32 bits count", Values({0, -1, 1})},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(panel_->SetBufferSizeList(test.list), E_INVALIDARG);
    EXPECT_EQ(panel_->GetPositionCount(), 7u);
    EXPECT_FALSE(panel_->IsFixedStep());
  }
}

// A list equal to the current one answers 1 instead of 0.
TEST_F(BufferSizePanelTest, TheSameListTwiceAnswersOne) {
  EXPECT_EQ(panel_->SetBufferSizeList(Values({32, 2048, -1})), 0);
  EXPECT_EQ(panel_->SetBufferSizeList(Values({32, 2048, -1})), 1);
  EXPECT_EQ(panel_->SetBufferSizeList(Values({64, 4096, 64})), 0);
  EXPECT_EQ(panel_->SetBufferSizeList(Values({64, 4096, 64})), 1);
}

// 256 is position 3 of 64,128,192,256 in the new list: (256 - 64) / 64 = 3. Neither the label nor
// the position change is announced.
TEST_F(BufferSizePanelTest, TheSizeShownStaysAcrossListsUnannounced) {
  ASSERT_EQ(panel_->SetBufferSizeList(Values({32, 2048, -1})), 0);
  ASSERT_EQ(panel_->SetBufferSize(256), 0);
  ASSERT_EQ(panel_->SetBufferSizeList(Values({64, 4096, 64})), 0);
  EXPECT_EQ(panel_->GetPosition(), 3u);
  EXPECT_EQ(Label(), u"256");
  EXPECT_TRUE(heard_->sizes.empty());
}

// 300 lies between 256 and 320, so it rounds up to position 4, 64 + 4 * 64 = 320; setting 320
// afterwards answers 1 because it is already shown.
TEST_F(BufferSizePanelTest, ASizeBetweenStepsShowsTheNextOneUp) {
  ASSERT_EQ(panel_->SetBufferSizeList(Values({64, 4096, 64})), 0);
  EXPECT_EQ(panel_->SetBufferSize(300), 0);
  EXPECT_EQ(panel_->GetPosition(), 4u);
  EXPECT_EQ(Label(), u"320");
  EXPECT_EQ(panel_->SetBufferSize(320), 1);
  EXPECT_TRUE(heard_->sizes.empty());
}

// 10 is below 32 and maps to index 0; 5000 is above 2048 and maps to the last index, 6; index 100
// is past the end and gives the last size.
TEST_F(BufferSizePanelTest, SizesOutsideTheListMapToItsEnds) {
  ASSERT_EQ(panel_->SetBufferSizeList(Values({32, 2048, -1})), 0);
  EXPECT_EQ(panel_->GetIndexOfBufferSize(10), 0u);
  EXPECT_EQ(panel_->GetIndexOfBufferSize(5000), 6u);
  EXPECT_EQ(panel_->GetBufferSizeAtIndex(100), 2048u);
}

// The items are 32, 64 and the held maximum 100, so item 2 reads 100.
TEST_F(BufferSizePanelTest, PickingAnItemSendsItsSize) {
  ASSERT_EQ(panel_->SetBufferSizeList(Values({32, 100, -1})), 0);
  EXPECT_EQ(ComboItems(*Child<Qv::LComboBox>(u"comboBoxBuffer"))[2], u"100");
  Child<Qv::LComboBox>(u"comboBoxBuffer")->SetSelectedIndex(2);
  ASSERT_FALSE(heard_->sizes.empty());
  EXPECT_EQ(heard_->sizes.back(), 100);
}

// An earlier fixed-step list left the hidden slider a range of 0 .. 3: its value, clamped there,
// dragged a pick of item 5 back to position 3 and sent 256 besides 1024.
TEST_F(BufferSizePanelTest, APickAfterAShorterFixedStepListSendsOnlyThePickedSize) {
  ASSERT_EQ(panel_->SetBufferSizeList(Values({64, 256, 64})), 0);
  ASSERT_EQ(panel_->SetBufferSizeList(Values({32, 2048, -1})), 0);
  Child<Qv::LComboBox>(u"comboBoxBuffer")->SetSelectedIndex(5);
  EXPECT_EQ(panel_->GetPosition(), 5u);
  // Twice, once per route the combo-pick case below lists.
  EXPECT_EQ(heard_->sizes, (std::vector<LONG>{1024, 1024}));
}

// Each way the user changes the size, and how often it is announced: a pick in the combo box
// twice (once through the hidden slider's value, once by the combo box's own handler), whole
// steps of the slider and the buttons once through the slider's value, a channel click twice; a
// drag nothing while it moves and twice at the release (the position's own value applied, then
// notify on release).
TEST_F(BufferSizePanelTest, EachWayInAnnouncesTheChosenSize) {
  ControlWindow& window = *windows_.window;
  // The slider's place in the window: its track from x = 60 to 160 at y = PanelRowY + 4.
  const LONG row = static_cast<LONG>(PanelRowY);
  struct Case {
    const char* name;
    std::initializer_list<LONG> list;
    std::function<void()> act;
    std::vector<LONG> sizes;
  };
  // The inc button sits right of the track at x = 190 and the dec button left of it at x = 50.
  const Case cases[] = {
      {"combo pick", {32, 2048, -1}, [&] { Child<Qv::LComboBox>(u"comboBoxBuffer")->SetSelectedIndex(4); }, {512, 512}},
      {"inc click", {64, 4096, 64}, [&] { window.Click({190, row + 10}); }, {128}},
      {"dec click at position 0", {64, 4096, 64}, [&] { window.Click({50, row + 10}); }, {}},
      {"inc held: at once, after 0.3 s, then every 0.25 s",
       {64, 4096, 64},
       [&] {
         // The press steps at once to 128; 310 ms of idle passes 0.3 s for 192, and 260 more
         // passes 0.25 s for 256.
         window.Press({190, row + 10});
         window.Idle(310);
         window.Idle(260);
         window.Release({190, row + 10});
       },
       {128, 192, 256}},
      {"arrow key",
       {64, 4096, 64},
       [&] {
         Child<Qv::LSlider>(u"slider")->TakeFocus(true);
         window.Key(VK_RIGHT);
       },
       {128}},
      {"wheel step", {64, 4096, 64}, [&] { window.window->OnMouseWheel({150, row + 10}, 0, 1); }, {128}},
      // A page of 1/64 lands between positions: the value snaps to position 1 inside the handler,
      // which announces it once from the snapped value's notification and once itself.
      {"channel click", {64, 4096, 64}, [&] { window.Click({150, row + 10}); }, {128, 128}},
      {"drag",
       {64, 4096, 64},
       [&] {
         // The press lands near the start of the track at x = 62 and the release at x = 110, 48 of
         // the 100 track units further.
         window.Press({62, row + 6});
         window.Move({90, row + 6});
         window.Move({110, row + 6});
         window.Release({110, row + 6});
       },
       // (48 / 100)^2 of 63 positions: position 15.
       {1024, 1024}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A single-size list first, so the case's list always differs from the current one (answering
    // 0, not 1) and the position starts at 0.
    ASSERT_EQ(panel_->SetBufferSizeList(Values({16, 16, -1})), 0);
    ASSERT_EQ(panel_->SetBufferSizeList(Values(test.list)), 0);
    ASSERT_EQ(panel_->GetPosition(), 0u);
    // Drops the announcements made by resetting, leaving only those of the action.
    heard_->sizes.clear();
    test.act();
    EXPECT_EQ(heard_->sizes, test.sizes);
  }
}

class SampleRatePanelTest : public ::testing::Test {
 protected:
  // heard_ is null when Make was never called; the message boxes a test left are taken, so none
  // remain for the next test.
  ~SampleRatePanelTest() override {
    if (heard_) heard_->UnregisterForAllNotifications();
    Platform::Win32::TakeMessageBoxes();
  }
  // Replaces panel_ and heard_ without unregistering the previous client; a test that calls Make
  // more than once unregisters and destroys the old panel itself.
  Qv::RCPtr<Qv::LSampleRatePanel> Make(const RatePanelRecipe& recipe) {
    panel_ = MakePanel<Qv::LSampleRatePanel>(windows_, DescribeSampleRatePanel(recipe));
    heard_ = new Announcements;
    heard_->RegisterForNotification(panel_, Qv::NID_SAMPLE_RATE_CHANGE);
    return panel_;
  }
  Qv::RCPtr<Qv::LComboBox> Combo() const {
    return Qv::RCPtr<Qv::LComboBox>(dynamic_cast<Qv::LComboBox*>(panel_->GetChild(u"comboBoxSampleRate").Get()));
  }
  Qv::RCPtr<Qv::LButton> Button(const char16_t* name) const {
    return Qv::RCPtr<Qv::LButton>(dynamic_cast<Qv::LButton*>(panel_->GetChild(name).Get()));
  }
  // Keeps the rates in the order given.
  static Qv::Array<double> Rates(std::initializer_list<double> rates) {
    Qv::Array<double> array;
    for (double rate : rates) array.InsertItem(array.GetCount(), rate);
    return array;
  }

  ListWindow windows_;
  Qv::RCPtr<Qv::LSampleRatePanel> panel_;
  Qv::RCPtr<Announcements> heard_;
};

// On the internal clock, index 1 selects 48000; resending the same rates and index answers 1.
TEST_F(SampleRatePanelTest, TheComboBoxListsTheRatesAndSelectsTheCurrentOne) {
  Make({});
  panel_->SetExternalClock(false);
  EXPECT_EQ(panel_->SetSupportedRates(Rates({44100, 48000, 96000}), 1, true), 0);
  EXPECT_EQ(ComboItems(*Combo()), (std::vector<std::u16string>{u"44100", u"48000", u"96000"}));
  EXPECT_EQ(Combo()->GetSelectedIndex(), 1);
  EXPECT_EQ(Combo()->GetText(), u"48000");
  EXPECT_TRUE(Combo()->IsEnabled());
  EXPECT_EQ(panel_->SetSupportedRates(Rates({44100, 48000, 96000}), 1, true), 1);
  EXPECT_TRUE(heard_->rates.empty()) << "the panel's own selection is not the user's";
}

TEST_F(SampleRatePanelTest, ALockedOrSingleRateDisablesTheComboBox) {
  struct Case {
    const char* name;
    std::initializer_list<double> rates;
    bool selectable;
    bool enabled;
  };
  // A locked list, or a list of one rate even when selectable, disables the combo box; two
  // selectable rates enable it.
  for (const Case& test : {Case{"locked", {44100, 48000, 96000}, false, false}, Case{"single", {44100}, true, false},
                           Case{"choosable", {44100, 48000}, true, true}}) {
    SCOPED_TRACE(test.name);
    Make({});
    panel_->SetSupportedRates(Rates(test.rates), 0, test.selectable);
    EXPECT_EQ(Combo()->IsEnabled(), test.enabled);
    // The old panel is released before the next case's Make replaces panel_ and heard_.
    heard_->UnregisterForAllNotifications();
    panel_->Destroy();
  }
}

// External clock is not set to false here, so the box shows the device's reported 44100 while the
// selected index is still 2, and GetSampleRate keeps the reported rate.
TEST_F(SampleRatePanelTest, FollowingTheDeviceTheComboBoxKeepsTheReportedRate) {
  Make({});
  EXPECT_EQ(panel_->SetSampleRate(44100), 0);
  EXPECT_EQ(panel_->SetSupportedRates(Rates({44100, 48000, 96000}), 2, true), 0);
  EXPECT_EQ(Combo()->GetText(), u"44100");
  EXPECT_EQ(Combo()->GetSelectedIndex(), 2);
  EXPECT_EQ(panel_->GetSampleRate(), 44100.0);
}

TEST_F(SampleRatePanelTest, AUserPickAnnouncesItsRate) {
  Make({});
  panel_->SetSupportedRates(Rates({44100, 48000, 96000}), 0, true);
  Combo()->SetSelectedIndex(2);
  EXPECT_EQ(heard_->rates, std::vector<double>{96000.0});
}

// On the internal clock the box shows the list's current rate: the device's report of its rate
// after a pick it refused puts the box back there, announcing nothing.
TEST_F(SampleRatePanelTest, TheDevicesRateAfterARefusedPickReselectsTheCurrentRate) {
  Make({});
  panel_->SetExternalClock(false);
  panel_->SetSupportedRates(Rates({44100, 48000, 96000}), 1, true);
  Combo()->SetSelectedIndex(2);
  ASSERT_EQ(heard_->rates, std::vector<double>{96000.0});
  // The refused pick of 96000 is not announced again when the box returns to 48000.
  EXPECT_EQ(panel_->SetSampleRate(48000), 0);
  EXPECT_EQ(Combo()->GetSelectedIndex(), 1);
  EXPECT_EQ(Combo()->GetText(), u"48000");
  EXPECT_EQ(heard_->rates, std::vector<double>{96000.0});
}

// The skin's items were there before the device's rates: a pick of one reads no stored rate.
TEST_F(SampleRatePanelTest, APickOutsideTheStoredRatesIsIgnored) {
  Make({true, {}, ItemEntries({u"32000", u"44100", u"48000", u"96000"})});
  ASSERT_EQ(ComboItems(*Combo()).size(), 4u);
  // Item 3 is picked before any rate is stored, and after one rate is stored an index of -1 is
  // picked; neither may announce a rate.
  Combo()->SetSelectedIndex(3);
  panel_->SetSupportedRates(Rates({44100}), 0, true);
  Combo()->SetSelectedIndex(-1);
  EXPECT_TRUE(heard_->rates.empty());
}

TEST_F(SampleRatePanelTest, LockedButtonsLeaveOnlyTheCurrentRateAndReportARateWithoutButton) {
  Make({false, {u"button44100", u"button48000"}, {}});
  // A locked list at index 0 leaves only button44100 enabled and on; 88200 has no button and gives
  // exactly one message box.
  EXPECT_EQ(panel_->SetSupportedRates(Rates({44100, 48000, 88200}), 0, false), 0);
  EXPECT_TRUE(Button(u"button44100")->IsEnabled());
  EXPECT_TRUE(Button(u"button44100")->IsOn());
  EXPECT_FALSE(Button(u"button48000")->IsEnabled());
  const std::vector<Platform::Win32::MessageBoxRecord> boxes = Platform::Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Veloxa Kestrel Error");
  EXPECT_NE(boxes[0].text.find(u"The Sample Rate 88200.000000 is not supported"), std::u16string::npos);
  EXPECT_EQ(boxes[0].type, 0x10u);

  // An unlocked list enables the other buttons; 88200 listed twice still gives one box.
  panel_->SetSupportedRates(Rates({44100, 48000, 88200, 88200}), 0, true);
  EXPECT_TRUE(Button(u"button48000")->IsEnabled()) << "unlocked";
  EXPECT_EQ(Platform::Win32::TakeMessageBoxes().size(), 1u) << "a rate listed twice is reported once";
}

TEST_F(SampleRatePanelTest, ARateNoButtonStandsForIsSkippedWithoutAWord) {
  Make({false, {u"button44100"}, {}});
  // Index 1 selects 44100, so its button is on, while 32000, which has no button, shows no box.
  panel_->SetSupportedRates(Rates({32000, 44100}), 1, true);
  EXPECT_TRUE(Platform::Win32::TakeMessageBoxes().empty());
  EXPECT_TRUE(Button(u"button44100")->IsOn());
}

TEST_F(SampleRatePanelTest, AButtonClickAnnouncesItsRate) {
  Make({false, {u"button44100", u"button192000"}, {}});
  // This point lands on the button192000 button, the second of the two.
  windows_.window->Click({135, static_cast<LONG>(PanelRowY) + 10});
  EXPECT_EQ(heard_->rates, std::vector<double>{192000.0});
}

TEST_F(SampleRatePanelTest, BadRatesAndIndicesAreRefusedOrShownAsTheyCome) {
  Make({});
  EXPECT_EQ(panel_->SetSupportedRates(Rates({}), 0, true), E_INVALIDARG);
  EXPECT_EQ(panel_->SetSupportedRates(Rates({44100}), 1, true), E_INVALIDARG);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // An empty list and an index past its end are refused; NaN, negative and infinite rates are
  // accepted and listed as they come, and resending them answers 0, not 1, since the NaN never
  // compares equal.
  EXPECT_EQ(panel_->SetSupportedRates(Rates({nan, -44100, infinity}), 2, true), 0);
  EXPECT_EQ(ComboItems(*Combo()).size(), 3u);
  EXPECT_EQ(panel_->SetSupportedRates(Rates({nan, -44100, infinity}), 2, true), 0) << "NaN equals nothing";
}

// With rate buttons the panel never follows the device's rate, even on an external clock.
TEST_F(SampleRatePanelTest, ComboBoxAndButtonsTogetherShowTheListsRate) {
  Make({true, {u"button44100", u"button48000"}, {}});
  EXPECT_TRUE(panel_->HasRateButtons());
  panel_->SetExternalClock(true);
  EXPECT_FALSE(panel_->IsFollowingDeviceRate());
  panel_->SetSampleRate(44100);
  EXPECT_EQ(panel_->SetSupportedRates(Rates({44100, 48000}), 1, true), 0);
  EXPECT_EQ(Combo()->GetSelectedIndex(), 1);
  EXPECT_EQ(Combo()->GetText(), u"48000");
  EXPECT_TRUE(Button(u"button48000")->IsOn());
  EXPECT_TRUE(Button(u"button44100")->IsEnabled());
  EXPECT_FALSE(Button(u"button44100")->IsOn()) << "a radio button";
  EXPECT_TRUE(heard_->rates.empty());
}

// With neither combo box nor buttons, both setters answer E_NOTIMPL, yet the reported rate is
// still kept and read back.
TEST_F(SampleRatePanelTest, WithoutComboBoxOrButtonsThereIsNothingToShow) {
  Make({false, {}, {}});
  EXPECT_EQ(panel_->SetSampleRate(48000), E_NOTIMPL);
  EXPECT_EQ(panel_->GetSampleRate(), 48000.0);
  EXPECT_EQ(panel_->SetSupportedRates(Rates({44100}), 0, true), E_NOTIMPL);
}

}  // namespace
