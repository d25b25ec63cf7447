/*
 * Exercises the FIFO text panel inside a test application and a control window. Rows made from the
 * skin's row template fill the panel bottom up. Appended lines go into a ring of slots that holds
 * one line fewer than it has slots, and refreshes are throttled in time. Selection, the context
 * menu commands, the clipboard copy and clearing all work on slot indices. Each test builds its
 * panel with Make, which adds the row template, finishes the panel and, when there is a template,
 * runs the first OnIdle. Tests that copy call MakeClipboard first.
 */
#include "Device/QvFramework/Controls/Text/FiFoTextPanel.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Clipboard.h"
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Holder.h"
#include "Platform/Win32/Windows/Clipboard.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace QvFiFoTextPanelTests {
namespace {

using namespace Qv::Testing;
using Panel = Qv::RCPtr<Built<Qv::LFiFoTextPanel>>;
using String = Qv::StringT<WCHAR, char>;

// Height of the row template; row tops, scroll offsets and the client extent come in multiples of
// it.
constexpr LONG RowHeight = 12;
// Panel origin in the window: with a 36-high panel, a point at PanelY + 5 falls in the top row and
// one at PanelY + 17 in the second.
constexpr LONG PanelX = 10;
constexpr LONG PanelY = 10;
constexpr LONG PanelWidth = 200;

std::string Narrow(const String& text) { return text.ToNarrow().GetCString(); }

// The slot a row shows, read from the LHolder<LONG> tag on it; -1 when the row carries no such
// tag, as an empty row does.
LONG Slot(const Qv::RCPtr<Qv::LTextBox>& row) {
  const auto* holder = dynamic_cast<const Qv::LHolder<LONG>*>(row->GetTag().Get());
  return holder != nullptr ? holder->GetValue() : -1;
}

// Copies the panel's selection into a vector so whole selections compare with EXPECT_EQ.
std::vector<ULONG> Selection(const Panel& panel) {
  std::vector<ULONG> selection;
  for (ULONG index = 0; index < panel->GetSelection().GetCount(); ++index) {
    selection.push_back(panel->GetSelection().GetAt(index));
  }
  return selection;
}

class FiFoTextPanelTest : public ::testing::Test {
 protected:
  // A panel at (10, 10), 200 wide and height high; its skin's row template is 12 high unless left
  // out. The tree then gets its root window.
  Panel Make(double height = 30, bool withRow = true) {
    // The row template is named TextBox0000 and is placed on the panel's bottom edge, height -
    // RowHeight.
    const Panel panel = Build<Qv::LFiFoTextPanel>(window_.top, u"log", {At(PanelX, PanelY, PanelWidth, height),
                                                                        {0xFF202020}, {}, {}, {}});
    if (withRow) {
      Build<Qv::LTextBox>(panel, u"TextBox0000", {At(0, height - RowHeight, PanelWidth, RowHeight), {0xFF303030},
                                                  {}, {}, WholeLookText()})
          ->Finish();
    }
    panel->Finish();
    // Without a template the first OnIdle is left to the test, because it then throws.
    if (withRow) panel->OnIdle();
    return panel;
  }
  void MakeClipboard() {
    // The platform clipboard is reset first, so content from an earlier test cannot be read back.
    Platform::Win32::ResetClipboard();
    clipboard_ = Qv::RCPtr<Qv::LClipboard>(new Qv::LClipboard());
    ASSERT_EQ(clipboard_->Initialize(), 0);
  }
  std::string ClipboardText() {
    String text;
    // Fails the test, and yields an empty string, when the clipboard holds anything but a text
    // item.
    EXPECT_TRUE(Qv::ReadTextItem(clipboard_->GetText(), text));
    return Narrow(text);
  }
  // Appends the decimal numbers first to first + count - 1, one line each, and asserts that each
  // append returns 0.
  static void Append(const Panel& panel, int first, int count) {
    for (int line = first; line < first + count; ++line) {
      ASSERT_EQ(panel->AppendText(String::Format(u"%d", line)), 0);
    }
  }
  // Row names in row order, which runs bottom up: index 0 is the lowest row.
  static std::vector<std::string> RowNames(const Panel& panel) {
    std::vector<std::string> names;
    for (ULONG index = 0; index < panel->GetRows().GetCount(); ++index) {
      names.push_back(Narrow(panel->GetRows().GetAt(index)->GetName()));
    }
    return names;
  }
  static std::vector<double> RowTops(const Panel& panel) {
    std::vector<double> tops;
    for (ULONG index = 0; index < panel->GetRows().GetCount(); ++index) {
      tops.push_back(panel->GetRows().GetAt(index)->GetPosition().y);
    }
    return tops;
  }
  // Sets the absolute offset of the size in placement 1 to height and keeps the position as it
  // was.
  static void SetHeight(const Panel& panel, double height) {
    Qv::LayoutPosition position;
    Qv::LayoutSize size;
    ASSERT_GE(panel->GetPlacement(1, position, size), 0);
    size.AbsoluteOffset = height;
    panel->SetPlacement(1, position, size);
  }
  // Releases the clipboard before the fixture's window and application are destroyed.
  void TearDown() override { clipboard_ = nullptr; }

  Qv::LTestApplication app_;
  ControlWindow window_;
  Qv::RCPtr<Qv::LClipboard> clipboard_;
};

// --- Rows ---

TEST_F(FiFoTextPanelTest, ASkinWithoutTheRowTemplateFailsWhenItGetsItsRootWindow) {
  const Panel panel = Make(30, false);
  // The panel was finished without a row template, so giving it its root window throws.
  EXPECT_THROW(panel->OnIdle(), std::runtime_error);
}

TEST_F(FiFoTextPanelTest, RowsFillTheHeightBottomUpAndFollowItsChanges) {
  const Panel panel = Make(30);
  // A height of 30 gives three 12-high rows and 60 gives five, so the count is the height over 12
  // rounded up; tops 24, 12 and 0 put the template lowest.
  EXPECT_EQ(RowNames(panel), (std::vector<std::string>{"TextBox0000", "TextBox1", "TextBox2"}));
  EXPECT_EQ(RowTops(panel), (std::vector<double>{24, 12, 0}));
  SetHeight(panel, 60);
  EXPECT_EQ(RowNames(panel), (std::vector<std::string>{"TextBox0000", "TextBox1", "TextBox2", "TextBox3", "TextBox4"}));
  EXPECT_EQ(RowTops(panel), (std::vector<double>{48, 36, 24, 12, 0}));
  SetHeight(panel, 30);
  EXPECT_EQ(RowNames(panel), (std::vector<std::string>{"TextBox0000", "TextBox1", "TextBox2"}));
  EXPECT_EQ(RowTops(panel), (std::vector<double>{24, 12, 0}));
  // Shrinking removes the surplus rows from the panel's children rather than only hiding them.
  EXPECT_FALSE(panel->GetChild(u"TextBox3"));
  EXPECT_FALSE(panel->GetChild(u"TextBox4"));
}

TEST_F(FiFoTextPanelTest, EveryRowIsReadOnlyCarriesThePanelsMenuAndLetsThePointerThrough) {
  const Panel panel = Make(30);
  ASSERT_EQ(panel->GetRows().GetCount(), 3u);
  for (ULONG index = 0; index < panel->GetRows().GetCount(); ++index) {
    const Qv::RCPtr<Qv::LTextBox>& row = panel->GetRows().GetAt(index);
    SCOPED_TRACE(Narrow(row->GetName()));
    EXPECT_TRUE(row->IsReadOnly());
    EXPECT_EQ(row->GetContextMenuDescriptor(), panel->GetContextMenuDescriptor());
    EXPECT_TRUE(row->IsExcludedFromHitTest());
  }
  Qv::PointT<LONG> local;
  LONG bestZ = INT_MIN;
  // A point in the top row hits the panel itself, because every row is excluded from hit testing.
  EXPECT_EQ(window_.top->HitTest({PanelX + 20, PanelY + 5}, true, local, bestZ).Get(), panel.Get());
}

TEST_F(FiFoTextPanelTest, TheContextMenuListsItsFourCommandsAroundASeparator) {
  const Panel panel = Make(30);
  const Qv::ConstRCPtr<Qv::LMenuDescriptor>& menu = panel->GetContextMenuDescriptor();
  ASSERT_TRUE(menu);
  std::vector<std::string> items;
  for (ULONG index = 0; index < menu->GetItems().GetCount(); ++index) {
    const Qv::ConstRCPtr<Qv::LMenuItemDescriptor> item = menu->GetItems().GetAt(index);
    // A separator is written as "-" and any other item as label=notification, so one comparison
    // checks order, labels and notifications.
    items.push_back(item->IsSeparator() ? "-" : Narrow(item->GetLabel()) + "=" + Narrow(item->GetNotification()));
  }
  EXPECT_EQ(items, (std::vector<std::string>{"Clear=NID_CLEAR_FIFO_PANEL_REQ", "-",
                                             "Select All=NID_SELECT_ALL_FIFO_PANEL_REQ",
                                             "Clear Selection=NID_CLEAR_SELECTION_FIFO_PANEL_REQ",
                                             "Copy Selection=NID_COPY_SELECTION_FIFO_PANEL_REQ"}));
}

TEST_F(FiFoTextPanelTest, WithoutLinesEveryRowIsEmptyAndTheExtentIsTheVisibleHeight) {
  const Panel panel = Make(30);
  panel->AppendText(u"gone");
  panel->Clear();
  window_.Idle(300);
  for (ULONG index = 0; index < panel->GetRows().GetCount(); ++index) {
    EXPECT_TRUE(panel->GetRows().GetAt(index)->GetText().IsEmpty());
    EXPECT_FALSE(panel->GetRows().GetAt(index)->GetTag());
  }
  // With no lines the client extent equals the visible height, not zero.
  EXPECT_EQ(panel->GetClientExtent().y, panel->GetClientSize().height);
}

// Row texts in row order, bottom up: index 0 is the lowest row.
std::vector<std::string> Shown(const Panel& panel) {
  std::vector<std::string> shown;
  for (ULONG index = 0; index < panel->GetRows().GetCount(); ++index) {
    shown.push_back(Narrow(panel->GetRows().GetAt(index)->GetText()));
  }
  return shown;
}

TEST_F(FiFoTextPanelTest, RowsShowTheLinesAtTheScrollPositionNewestLowest) {
  const Panel panel = Make(36);
  panel->SetCapacity(10);
  panel->SetFollowNewest(false);
  Append(panel, 0, 6);
  window_.Idle(100);
  // Six lines of 12 make an extent of 72; at offset 0 the top row shows the oldest line.
  EXPECT_EQ(panel->GetClientExtent().y, 6 * RowHeight);
  EXPECT_EQ(Shown(panel), (std::vector<std::string>{"2", "1", "0"}));
  panel->ScrollToRow(2, true);
  window_.Idle(100);
  EXPECT_EQ(Shown(panel), (std::vector<std::string>{"4", "3", "2"}));
}

TEST_F(FiFoTextPanelTest, FollowingTheNewestScrollsToTheEndWhenLinesArrive) {
  const Panel panel = Make(36);
  panel->SetCapacity(10);
  Append(panel, 0, 6);
  window_.Idle(100);
  EXPECT_TRUE(panel->IsScrolledToEnd());
  // At the end, the newest line stands in the second row from the bottom, as it does after the
  // burst further down.
  EXPECT_EQ(Shown(panel)[1], "5");
}

// --- The ring ---

TEST_F(FiFoTextPanelTest, ARingOfFiveSlotsAfterTwelveLinesKeepsTheNewestFour) {
  const Panel panel = Make(30);
  ASSERT_EQ(panel->SetCapacity(5), 0);
  Append(panel, 0, 12);
  EXPECT_EQ(panel->GetCount(), 4);
  std::vector<std::string> kept;
  // Walking from tail to head modulo the five slots gives the kept lines oldest first: 12 lines in
  // five slots leave the last four.
  for (LONG slot = panel->GetTail(); slot != panel->GetHead(); slot = (slot + 1) % 5) {
    kept.push_back(Narrow(panel->GetItem(slot)->ToString()));
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"8", "9", "10", "11"}));
}

TEST_F(FiFoTextPanelTest, TheCountStaysWithinTheRingWhateverTheWrap) {
  const Panel panel = Make(30);
  ASSERT_EQ(panel->SetCapacity(3), 0);
  // The count rises to capacity - 1, here 2, and stays there while head and tail wrap.
  const int expected[] = {0, 1, 2, 2, 2, 2, 2};
  for (int step = 0; step < 7; ++step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(panel->GetCount(), expected[step]);
    EXPECT_GE(panel->GetHead(), 0);
    EXPECT_GE(panel->GetTail(), 0);
    panel->AppendText(u"line");
  }
}

TEST_F(FiFoTextPanelTest, ThePanelKeepsTwoSlotsUntilTheCapacityIsSet) {
  const Panel panel = Make(30);
  EXPECT_EQ(panel->GetCapacity(), 2);
  Append(panel, 0, 3);
  EXPECT_EQ(panel->GetCount(), 1);
  EXPECT_EQ(Narrow(panel->GetItem((panel->GetHead() + 1) % 2)->ToString()), "2");
}

TEST_F(FiFoTextPanelTest, ACapacityBelowTwoOrBeyondTheAllocatorIsRefusedAndTheRingStays) {
  const Panel panel = Make(30);
  ASSERT_EQ(panel->SetCapacity(4), 0);
  Append(panel, 0, 2);
  const struct {
    LONG capacity;
    QVRESULT expected;
  } cases[] = {{0, E_INVALIDARG}, {1, E_INVALIDARG}, {-5, E_INVALIDARG}, {INT_MAX, E_OUTOFMEMORY}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.capacity);
    EXPECT_EQ(panel->SetCapacity(entry.capacity), entry.expected);
    EXPECT_EQ(panel->GetCapacity(), 4);
    EXPECT_EQ(panel->GetCount(), 2);
  }
}

TEST_F(FiFoTextPanelTest, ANullLineIsRefused) {
  const Panel panel = Make(30);
  window_.Idle(300);
  EXPECT_EQ(panel->AppendLine(nullptr), E_INVALIDARG);
  EXPECT_EQ(panel->GetCount(), 0);
  // A refused line leaves the panel clean.
  EXPECT_FALSE(panel->IsDirty());
}

// --- Refresh timing ---

TEST_F(FiFoTextPanelTest, ABurstOfAThousandLinesRefreshesAtMostEveryQuarterSecond) {
  const Panel panel = Make(30);
  // Capacity 2000 keeps all 1000 lines of the burst.
  ASSERT_EQ(panel->SetCapacity(2000), 0);
  window_.Idle(300);
  std::vector<DWORD> refreshes;
  std::function<void()> note = [&] {
    refreshes.push_back(app_.GetTimeMilliseconds());
    // A queued callback runs only once, so it queues itself again to record every later refresh.
    panel->QueueAfterRefresh(note);
  };
  panel->QueueAfterRefresh(note);
  const DWORD start = app_.GetTimeMilliseconds();
  for (int line = 0; line < 1000; ++line) {
    panel->AppendText(String::Format(u"%d", line));
    window_.Idle(1);
  }
  // A burst of about 1000 ms gives three or four refreshes, the first at least 250 ms after the
  // start and each later one at least 250 ms after the one before.
  ASSERT_GE(refreshes.size(), 3u);
  EXPECT_LE(refreshes.size(), 4u);
  EXPECT_GE(refreshes.front() - start, 250u);
  for (size_t index = 1; index < refreshes.size(); ++index) EXPECT_GE(refreshes[index] - refreshes[index - 1], 250u);
  // A last idle shows the lines appended after the final recorded refresh.
  window_.Idle(100);
  EXPECT_EQ(Narrow(panel->GetRows().GetAt(1)->GetText()), "999");
}

TEST_F(FiFoTextPanelTest, ALoneLineIsShownAfterTheQuietDelay) {
  const Panel panel = Make(30);
  window_.Idle(300);
  panel->AppendText(u"alone");
  // A single line is shown 100 ms after it arrives: the panel is still dirty after 50 and after 99
  // ms and clean after 100.
  window_.Idle(50);
  EXPECT_TRUE(panel->IsDirty());
  window_.Idle(49);
  EXPECT_TRUE(panel->IsDirty());
  window_.Idle(1);
  EXPECT_FALSE(panel->IsDirty());
  EXPECT_EQ(Narrow(panel->GetRows().GetAt(2)->GetText()), "alone");
}

TEST_F(FiFoTextPanelTest, AnAfterRefreshCallbackRunsOnceAfterTheNextRefresh) {
  const Panel panel = Make(30);
  window_.Idle(300);
  int runs = 0;
  panel->QueueAfterRefresh([&] { ++runs; });
  window_.Idle(10);
  // The callback waits for an actual refresh, runs after it and is then dropped, so the second
  // refresh does not run it again.
  EXPECT_EQ(runs, 0) << "nothing to refresh yet";
  panel->AppendText(u"line");
  window_.Idle(100);
  EXPECT_EQ(runs, 1);
  panel->AppendText(u"more");
  window_.Idle(100);
  EXPECT_EQ(runs, 1);
}

// --- Selection ---

TEST_F(FiFoTextPanelTest, SelectAllOnTwoSlotsWithOneItemSelectsTheOccupiedSlot) {
  const Panel panel = Make(30);
  panel->AppendText(u"only");
  EXPECT_EQ(panel->SelectAll(), 0);
  // Two slots with one line: SelectAll selects only slot 0, the slot holding the line.
  EXPECT_EQ(Selection(panel), (std::vector<ULONG>{0}));
}

TEST_F(FiFoTextPanelTest, TheSelectionStaysAscendingWithoutRepeats) {
  const Panel panel = Make(30);
  ASSERT_EQ(panel->SetCapacity(8), 0);
  // Slots are selected even while empty, and selecting slot 4 twice keeps a single entry.
  EXPECT_EQ(panel->SelectLine(4), 0);
  EXPECT_EQ(panel->SelectLine(1), 0);
  EXPECT_EQ(panel->SelectLine(4), 0);
  EXPECT_EQ(Selection(panel), (std::vector<ULONG>{1, 4}));
  // The ends of a range may come in either order: (6, 3) adds slots 3 to 6.
  EXPECT_EQ(panel->SelectRange(6, 3), 0);
  EXPECT_EQ(Selection(panel), (std::vector<ULONG>{1, 3, 4, 5, 6}));
  EXPECT_EQ(panel->ToggleLineSelection(4), 0);
  EXPECT_EQ(panel->ToggleLineSelection(0), 0);
  EXPECT_EQ(Selection(panel), (std::vector<ULONG>{0, 1, 3, 5, 6}));
  // Deselecting a slot that is not selected gives E_INVALIDARG.
  EXPECT_EQ(panel->DeselectLine(2), E_INVALIDARG);
  EXPECT_EQ(panel->DeselectLine(3), 0);
  EXPECT_EQ(Selection(panel), (std::vector<ULONG>{0, 1, 5, 6}));
  EXPECT_EQ(panel->ClearSelection(), 0);
  EXPECT_TRUE(Selection(panel).empty());
}

TEST_F(FiFoTextPanelTest, SelectingKeepsToTheSlotsOfTheRing) {
  const Panel panel = Make(30);
  ASSERT_EQ(panel->SetCapacity(4), 0);
  // Single slots outside 0 .. 3 are refused and leave the selection empty.
  EXPECT_EQ(panel->SelectLine(-1), E_INVALIDARG);
  EXPECT_EQ(panel->SelectLine(4), E_INVALIDARG);
  EXPECT_EQ(panel->ToggleLineSelection(-3), E_INVALIDARG);
  EXPECT_TRUE(Selection(panel).empty());
  // Ranges are clipped to the ring, so (-1, 5) selects all four slots, and the extreme pair
  // INT_MAX, INT_MIN does the same.
  EXPECT_EQ(panel->SelectRange(-1, 5), 0);
  EXPECT_EQ(Selection(panel), (std::vector<ULONG>{0, 1, 2, 3}));
  EXPECT_EQ(panel->SelectRange(INT_MAX, INT_MIN), 0);
  EXPECT_EQ(Selection(panel), (std::vector<ULONG>{0, 1, 2, 3}));
}

TEST_F(FiFoTextPanelTest, TheMenuNotificationsReachThePanelFromAnySender) {
  const Panel panel = Make(30);
  MakeClipboard();
  panel->AppendText(u"a");
  // The sender is null, so the panel acts on each of its menu notifications whoever sends it.
  panel->ReceiveNotification(nullptr, Qv::LNotification::Create(Qv::NID_SELECT_ALL_FIFO_PANEL_REQ));
  EXPECT_EQ(Selection(panel), (std::vector<ULONG>{0}));
  panel->ReceiveNotification(nullptr, Qv::LNotification::Create(Qv::NID_COPY_SELECTION_FIFO_PANEL_REQ));
  // A copy ends every line with a line feed.
  EXPECT_EQ(ClipboardText(), "a\n");
  panel->ReceiveNotification(nullptr, Qv::LNotification::Create(Qv::NID_CLEAR_SELECTION_FIFO_PANEL_REQ));
  EXPECT_TRUE(Selection(panel).empty());
  panel->ReceiveNotification(nullptr, Qv::LNotification::Create(Qv::NID_CLEAR_FIFO_PANEL_REQ));
  EXPECT_EQ(panel->GetCount(), 0);
}

TEST_F(FiFoTextPanelTest, APressOnARowSelectsItsLineAndItIsHighlighted) {
  const Panel panel = Make(36);
  panel->SetCapacity(10);
  Append(panel, 0, 2);
  window_.Idle(100);
  // Two lines in three rows: the top rows show them, the newest lower.
  const Qv::RCPtr<Qv::LTextBox>& top = panel->GetRows().GetAt(2);
  // Rows run bottom up, so index 2 is the top row; with two lines it shows slot 0.
  ASSERT_EQ(Slot(top), 0);
  window_.Click({PanelX + 20, PanelY + 5});
  EXPECT_EQ(Selection(panel), (std::vector<ULONG>{0}));
  window_.recording->ClearCalls();
  // The look is redrawn with the recorded calls cleared and is then searched for a FillRect in
  // colour 30ffffff.
  window_.DrawnLook(1);
  bool highlighted = false;
  for (const auto& call : window_.recording->GetCalls()) {
    highlighted |= call.name == "FillRect" && call.arguments.find("30ffffff") != std::string::npos;
  }
  EXPECT_TRUE(highlighted);
}

TEST_F(FiFoTextPanelTest, CtrlAddsAPressedLineToTheSelectionAndAPlainPressStartsAfresh) {
  const Panel panel = Make(36);
  panel->SetCapacity(10);
  Append(panel, 0, 2);
  window_.Idle(100);
  // Rows 2 and 1 show slots 0 and 1.
  window_.Click({PanelX + 20, PanelY + 5});
  // With Ctrl the second row's slot 1 joins the selection; the plain click that follows replaces
  // it with slot 1 alone.
  window_.Press({PanelX + 20, PanelY + 17}, Qv::KeyModifierCtrl);
  window_.Release({PanelX + 20, PanelY + 17});
  EXPECT_EQ(Selection(panel), (std::vector<ULONG>{0, 1}));
  window_.Click({PanelX + 20, PanelY + 17});
  EXPECT_EQ(Selection(panel), (std::vector<ULONG>{1}));
}

TEST_F(FiFoTextPanelTest, DraggingOverTheRowsSelectsFromTheAnchor) {
  const Panel panel = Make(36);
  panel->SetCapacity(10);
  Append(panel, 0, 2);
  window_.Idle(100);
  window_.Press({PanelX + 20, PanelY + 5});
  // A drag from the top row into the second extends the selection from the anchor, slot 0; moving
  // back shrinks it to the anchor.
  window_.Move({PanelX + 20, PanelY + 8});
  window_.Move({PanelX + 20, PanelY + 17});
  EXPECT_EQ(Selection(panel), (std::vector<ULONG>{0, 1}));
  window_.Move({PanelX + 20, PanelY + 6});
  EXPECT_EQ(Selection(panel), (std::vector<ULONG>{0}));
  window_.Release({PanelX + 20, PanelY + 6});
  // The panel is still dirty after the release.
  EXPECT_TRUE(panel->IsDirty());
}

TEST_F(FiFoTextPanelTest, DraggingBelowTheLastRowScrollsALineEveryTenthOfASecond) {
  const Panel panel = Make(36);
  panel->SetCapacity(20);
  Append(panel, 0, 12);
  panel->SetFollowNewest(false);
  window_.Idle(100);
  panel->ScrollToRow(0, true);
  window_.Idle(100);
  // Following is off and the view is at the top, so only the drag moves it.
  ASSERT_EQ(panel->GetScrollOffset().y, 0);
  // Press on the top row, drag over the middle one, then out below the panel.
  window_.Press({PanelX + 20, PanelY + 5});
  window_.Move({PanelX + 20, PanelY + 8});
  window_.Move({PanelX + 20, PanelY + 17});
  window_.Move({PanelX + 20, PanelY + 60});
  // A point below the panel starts scrolling down.
  ASSERT_EQ(panel->GetAutoScrollDirection(), Qv::LFiFoTextPanel::ScrollDown);
  std::vector<double> offsets;
  for (int step = 0; step < 3; ++step) {
    window_.Idle(101);
    offsets.push_back(panel->GetScrollOffset().y);
  }
  // Each idle of 101 ms scrolls one row of 12.
  EXPECT_EQ(offsets, (std::vector<double>{RowHeight, 2 * RowHeight, 3 * RowHeight}));
  window_.Release({PanelX + 20, PanelY + 60});
  EXPECT_EQ(panel->GetAutoScrollDirection(), Qv::LFiFoTextPanel::ScrollNone);
  window_.Idle(200);
  // After the release the scrolling stops and the offset stays at three rows.
  EXPECT_EQ(panel->GetScrollOffset().y, 3 * RowHeight);
}

// --- Copy and clear ---

TEST_F(FiFoTextPanelTest, CopyingWithNothingSelectedPutsAnEmptyText) {
  const Panel panel = Make(30);
  MakeClipboard();
  panel->AppendText(u"unselected");
  // Copying with nothing selected still succeeds, and the clipboard then holds an empty text.
  EXPECT_EQ(panel->CopySelection(), 0);
  EXPECT_EQ(ClipboardText(), "");
}

TEST_F(FiFoTextPanelTest, ALineWithMarkupCopiesAsPlainTextAndOneLineFeed) {
  const Panel panel = Make(30);
  MakeClipboard();
  panel->AppendText(u"\x1b[1mbold\x1b[0m and \x1b[31mred");
  panel->SelectLine(0);
  EXPECT_EQ(panel->CopySelection(), 0);
  // The markup is parsed away: the copy holds the line's plain text and one line feed.
  EXPECT_EQ(ClipboardText(), "bold and red\n");
}

TEST_F(FiFoTextPanelTest, TheCopyEditCommandIsTheOnlyOneThePanelTakes) {
  const Panel panel = Make(30);
  MakeClipboard();
  EXPECT_TRUE(panel->IsEditTarget());
  const struct {
    LONG kind;
    bool available;
  } cases[] = {{Qv::LClipboard::EditDelete, false}, {Qv::LClipboard::EditCut, false},
               {Qv::LClipboard::EditCopy, true}, {Qv::LClipboard::EditPaste, false}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.kind);
    EXPECT_EQ(panel->CanPerformEdit(entry.kind), entry.available);
  }
  panel->AppendText(u"x");
  panel->SelectLine(0);
  // Paste is refused with 1, while copy returns 0 and fills the clipboard.
  EXPECT_EQ(panel->PerformEdit(Qv::LClipboard::EditPaste), 1);
  EXPECT_EQ(panel->PerformEdit(Qv::LClipboard::EditCopy), 0);
  EXPECT_EQ(ClipboardText(), "x\n");
}

TEST_F(FiFoTextPanelTest, EachClearSendsItemsClearedOnceAndEmptiesTheRing) {
  const Panel panel = Make(30);
  const Qv::RCPtr<Recorder> recorder(new Recorder());
  recorder->RegisterForNotification(panel, Qv::NID_ITEMS_CLEARED);
  Append(panel, 0, 2);
  panel->SelectLine(0);
  panel->Clear();
  // Each Clear sends NID_ITEMS_CLEARED once, even on a ring that is already empty, and empties the
  // selection.
  EXPECT_EQ(recorder->Count("NID_ITEMS_CLEARED"), 1);
  EXPECT_EQ(panel->GetCount(), 0);
  EXPECT_TRUE(Selection(panel).empty());
  panel->Clear();
  EXPECT_EQ(recorder->Count("NID_ITEMS_CLEARED"), 2);
  recorder->UnregisterForAllNotifications();
}

TEST_F(FiFoTextPanelTest, ClearingReleasesTheLinesSoSelectAllAndCopyFindNothing) {
  const Panel panel = Make(30);
  MakeClipboard();
  ASSERT_EQ(panel->SetCapacity(4), 0);
  Append(panel, 0, 2);
  panel->Clear();
  // Clear releases the item in each slot, so SelectAll finds nothing, and a copy of the empty
  // slots 0 to 3 gives an empty text.
  EXPECT_FALSE(panel->GetItem(0));
  EXPECT_FALSE(panel->GetItem(1));
  panel->SelectAll();
  EXPECT_TRUE(Selection(panel).empty());
  panel->SelectRange(0, 3);
  EXPECT_EQ(panel->CopySelection(), 0);
  EXPECT_EQ(ClipboardText(), "");
}

TEST_F(FiFoTextPanelTest, SelectAllInAFullRingLeavesOutTheLineThatGaveWay) {
  const Panel panel = Make(30);
  MakeClipboard();
  ASSERT_EQ(panel->SetCapacity(3), 0);
  // Slot 1 held line 1, which gave way to line 3.
  Append(panel, 0, 4);
  panel->SelectAll();
  EXPECT_EQ(Selection(panel), (std::vector<ULONG>{0, 2}));
  panel->CopySelection();
  EXPECT_EQ(ClipboardText(), "2\n3\n");
}

TEST_F(FiFoTextPanelTest, CopyingAfterTheRingWrappedKeepsTimeOrder) {
  const Panel panel = Make(30);
  MakeClipboard();
  ASSERT_EQ(panel->SetCapacity(4), 0);
  // Lines 2, 3 and 4 live in slots 2, 3 and 0.
  Append(panel, 0, 5);
  panel->SelectLine(0);
  panel->SelectLine(2);
  panel->SelectLine(3);
  panel->CopySelection();
  EXPECT_EQ(ClipboardText(), "2\n3\n4\n");
}

// --- Lifetime ---

TEST_F(FiFoTextPanelTest, ThePanelAndItsRowsGoWithTheLastOutsideReference) {
  const LONG before = Qv::LControl::GetLiveCount();
  {
    Panel panel = Make(60);
    ASSERT_EQ(panel->GetRows().GetCount(), 5u);
    // Five rows hold at least five internal references to the panel.
    EXPECT_GE(panel->GetInternalRefCount(), 5);
    // The deferred layouts the window holds the panel for are done first.
    window_.Idle(300);
    panel->Destroy();
  }
  // Destroy and dropping the last outside reference bring the live count back to where it was,
  // rows included.
  EXPECT_EQ(Qv::LControl::GetLiveCount(), before);
}

}  // namespace
}  // namespace QvFiFoTextPanelTests
