/*
 * Exercises LTextBox end to end. Each box is built into a ControlWindow and driven by typed
 * characters, keys and pointer events from that window, by direct calls and by the clipboard.
 * Tests check its text, caret, selection, notifications, looks and recorded drawing. The
 * TextBoxTest fixture owns the test application, the window, a listener that every made box
 * notifies, and an optional clipboard that TearDown drops. Focused gives a box its text, the focus
 * and a caret, then empties the listener's log, so a test sees only the notifications it causes
 * itself. The recording renderer's fixed character measure lets pixel positions convert to
 * character indices.
 */
#include "Device/QvFramework/Controls/Text/TextBox.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Clipboard.h"
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Platform/Win32/Windows/Clipboard.h"
#include "Platform/Win32/Windows/Input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace QvTextBoxTests {
namespace {

using namespace Qv::Testing;
using TextBox = Qv::RCPtr<Built<Qv::LTextBox>>;
using String = Qv::StringT<WCHAR, char>;

// Looks 0 to 13 each have a skin name, and index 14 is already undefined.
constexpr LONG Looks = 14;
// Every character is 7 pixels wide and 13 high (the recording renderer's measure).
constexpr LONG Advance = Qv::LRecordingRenderer::Advance;
// This gives 13 pixels, the height expected for the caret and the selection.
constexpr LONG LineHeight = Qv::LRecordingRenderer::Ascent + Qv::LRecordingRenderer::Descent;
// The box lies at (10, 10); its text area is the whole box.
constexpr LONG BoxX = 10;
constexpr LONG BoxY = 10;

// Converts to std::string for gtest comparisons and for the listener's entries.
std::string Narrow(const String& text) { return text.ToNarrow().GetCString(); }

// The window point over the left part of character index of line 0.
Qv::PointT<LONG> AtCharacter(LONG index) { return {BoxX + index * Advance + 1, BoxY + 5}; }

// A label text filling the look, black ink.
Qv::ConstRCPtr<Qv::LLookTextDescriptor> WholeLookText() {
  // Black ink for the look's text.
  const Qv::RCPtr<Qv::LColorizer> ink =
      Qv::LColorizer::Create(Qv::RGBAColor(0xFF000000), Qv::LColorizer::Color, Qv::RGBAColor(), 0, 0, 0, 0);
  return Qv::ConstRCPtr<Qv::LLookTextDescriptor>(
      new Qv::LLookTextDescriptor({0.0f, 0, 1.0f, 0, 0.0f, 0.0f, 0, 1.0f, 0, 0.0f},
                                  Qv::LVisualPartDescriptor::GetOrCreate(ink, 1, 1, 0, 1.0f, {}),
                                  Qv::ConstRCPtr<Qv::LFontDescriptor>(new Qv::LFontDescriptor())));
}


// The rectangles (left, top, right, bottom) of a look's region.
std::vector<std::vector<LONG>> RegionOf(const TextBox& box, LONG look) {
  // Walks the singly linked nodes of the look's dirty region. Coordinates are relative to the box,
  // so the first cue rectangle starts at 0 rather than at BoxX.
  std::vector<std::vector<LONG>> rects;
  for (const Qv::RectListRegion::Node* node = box->GetLook(look)->GetDirtyRegion().GetFirst(); node != nullptr;
       node = node->next) {
    rects.push_back({node->left, node->top, node->right, node->bottom});
  }
  return rects;
}

// The looks with a positive blend amount.
std::vector<LONG> ShownLooks(const TextBox& box) {
  std::vector<LONG> shown;
  // A look counts as shown when its blend is above zero. Several looks can show at once, such as a
  // base look and an overlay.
  for (ULONG index = 0; index < box->GetLookCount(); ++index) {
    if (box->GetLookBlend(index) > 0.0f) shown.push_back(static_cast<LONG>(index));
  }
  return shown;
}

// Notes "name" or "name:proposed" of each notification of a box, and may edit a validation.
class TextBoxListener : public Qv::LNotificationClient {
 public:
  // The extent change is watched as well, so tests can check its order against the text change.
  void Watch(const Qv::RCPtr<Qv::LControl>& box) {
    for (const WCHAR* name : {Qv::NID_TEXTBOX_VALIDATING, Qv::NID_TEXTBOX_VALIDATED, Qv::NID_TEXTBOX_TEXT_CHANGE,
                              Qv::NID_CLIENT_EXTENT_CHANGE}) {
      RegisterForNotification(box, name);
    }
  }
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& note) override {
    const String name = Qv::LNotification::GetName(note);
    std::string entry = Narrow(name);
    // Only validation notifications carry these params. The const_cast lets a VALIDATING handler
    // rewrite ProposedText or set Accept to false, which is how the box receives a correction or a
    // refusal. VALIDATED entries log the proposed text but call no handler.
    if (auto* params = const_cast<Qv::LTextValidationParams*>(note->GetParameterAs<Qv::LTextValidationParams>())) {
      entry += ":" + Narrow(params->ProposedText);
      if (onValidation && name == Qv::NID_TEXTBOX_VALIDATING) onValidation(*params);
    }
    entries.push_back(entry);
  }
  int Count(const std::string& name) const {
    int count = 0;
    for (const std::string& entry : entries) count += entry == name ? 1 : 0;
    return count;
  }
  // Unregisters from every box the listener watched.
  ~TextBoxListener() override { UnregisterForAllNotifications(); }

  // A test sets this to correct or refuse the text; when it is null, the text is accepted as
  // proposed.
  std::function<void(Qv::LTextValidationParams&)> onValidation;
  std::vector<std::string> entries;
};

class TextBoxTest : public ::testing::Test {
 protected:
  // Boxes start at x = BoxX. A second box made with y = 50 lies below the first and covers window
  // rows 50 to 70, so a click at row 55 lands in it.
  TextBox Make(const char16_t* name = u"box", TextPairs strings = {}, std::vector<ULONG> colors = LookColors(Looks),
               double width = 200, double height = 20, double y = BoxY) {
    const TextBox box = Build<Qv::LTextBox>(window_.top, name,
                                            {At(BoxX, y, width, height), colors, {}, strings, WholeLookText()});
    box->Finish();
    // The box must accept the focus for the caret, typing and validation tests to work.
    box->SetNotFocusable(false);
    // Every made box reports to the one listener, so its entries mix boxes when two exist.
    listener_->Watch(box);
    return box;
  }
  // A box with the text, focused, the caret at index.
  TextBox Focused(const char16_t* text, LONG caret = 0) {
    const TextBox box = Make();
    box->SetText(text);
    // Both calls accept any non-negative result, because 1 reports that nothing changed.
    EXPECT_GE(box->TakeFocus(true), 0);
    EXPECT_GE(box->SetCaretIndex(caret, false), 0);
    // Clears whatever SetText, the focus and the caret move sent.
    listener_->entries.clear();
    return box;
  }
  // A clipboard on an empty system clipboard, holding the text when one is given.
  void MakeClipboard(const char16_t* text = nullptr) {
    // Empties the system clipboard first so that no content from an earlier test is read.
    Platform::Win32::ResetClipboard();
    clipboard_ = Qv::RCPtr<Qv::LClipboard>(new Qv::LClipboard());
    ASSERT_EQ(clipboard_->Initialize(), 0);
    // The text goes in as an LStringWrapper, the form that ReadTextItem and the box's paste
    // recognise.
    if (text != nullptr) clipboard_->SetText(Qv::MakeStringable(text));
  }
  String ClipboardText() {
    String text;
    // If the clipboard holds anything other than text, the expectation fails and an empty string
    // comes back.
    EXPECT_TRUE(Qv::ReadTextItem(clipboard_->GetText(), text));
    return text;
  }
  // Sends a raw code straight to OnKey, bypassing the window. The results seen are 0 when the box
  // handles the key and 1 when it leaves the key to its parent.
  QVRESULT KeyResult(const TextBox& box, ULONG code) {
    Qv::KeyCode key;
    key.code = code;
    return box->OnKey(Qv::RCPtr<Qv::LKeyParam>(new Qv::LKeyParam(key, 1)));
  }
  // Drops the clipboard before the fixture's application and window are destroyed.
  void TearDown() override { clipboard_ = nullptr; }

  Qv::LTestApplication app_;
  ControlWindow window_;
  Qv::RCPtr<TextBoxListener> listener_{new TextBoxListener()};
  Qv::RCPtr<Qv::LClipboard> clipboard_;
};

// --- The editing model ---

TEST_F(TextBoxTest, TypingTwoCharactersSendsTwoChangesAndMovesTheCaret) {
  const TextBox box = Focused(u"");
  // Each character is a separate edit, hence two text changes.
  window_.Type(u"ab");
  EXPECT_EQ(box->GetText(), u"ab");
  EXPECT_EQ(box->GetCaretIndex(), 2);
  EXPECT_EQ(listener_->Count("NID_TEXTBOX_TEXT_CHANGE"), 2);
  EXPECT_EQ(box->GetCommittedText(), u"") << "typing commits nothing";
}

TEST_F(TextBoxTest, TheMaximumLengthAndTheFilterDropTypedCharacters) {
  const struct {
    // Each case starts with the caret at the end of its text.
    const char* rule;
    const char16_t* text;
    // A maximum of 0 sets no limit, and an empty filter with allowList true lets every character
    // through.
    LONG maxLength;
    const char16_t* filter;
    bool allowList;
    // SetSelection takes inclusive first and last indices, so 1 and 2 select bc, while -1 and -1
    // leave no selection. Replacing bc with d shortens the text, so the d fits under the maximum
    // of 3.
    LONG selectFirst;
    LONG selectLast;
    char16_t typed;
    const char16_t* after;
    LONG caret;
  } cases[] = {
      {"at the maximum", u"abc", 3, u"", true, -1, -1, u'd', u"abc", 3},
      {"replacing a selection at the maximum", u"abc", 3, u"", true, 1, 2, u'd', u"ad", 2},
      {"below the maximum", u"ab", 3, u"", true, -1, -1, u'c', u"abc", 3},
      {"a letter past a digit filter", u"12", 0, u"0123456789", true, -1, -1, u'x', u"12", 2},
      {"a digit through a digit filter", u"12", 0, u"0123456789", true, -1, -1, u'3', u"123", 3},
      {"a listed character of a deny list", u"ab", 0, u"-", false, -1, -1, u'-', u"ab", 2},
      {"an unlisted character of a deny list", u"ab", 0, u"-", false, -1, -1, u'c', u"abc", 3},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.rule);
    // The caret goes to the end, measured as a length in UTF-16 units.
    const TextBox box = Focused(each.text, static_cast<LONG>(std::u16string(each.text).size()));
    box->SetMaxLength(each.maxLength);
    box->SetCharacterFilter(each.filter, each.allowList);
    box->SetSelection(each.selectFirst, each.selectLast);
    EXPECT_EQ(KeyResult(box, each.typed), 0) << "a dropped character is still handled";
    EXPECT_EQ(box->GetText(), each.after);
    EXPECT_EQ(box->GetCaretIndex(), each.caret);
    // Destroy removes the box before the next case builds another one.
    box->Destroy();
  }
}

TEST_F(TextBoxTest, CharactersThatAreNotTypedGoToTheParent) {
  const TextBox box = Focused(u"ab", 2);
  const struct {
    WCHAR unit;
    // Control characters, the line separators U+0085 and U+2028, and U+FFFF all return 1 without
    // editing. Backspace sent as a character returns 0 yet deletes nothing.
    QVRESULT result;
  } cases[] = {{u'\t', 1}, {u'\r', 1}, {u'\n', 1}, {0, 1}, {0x7F, 1}, {0x85, 1}, {0x2028, 1}, {0xFFFF, 1}, {u'\b', 0}};
  for (const auto& each : cases) {
    SCOPED_TRACE(static_cast<int>(each.unit));
    EXPECT_EQ(KeyResult(box, each.unit), each.result);
    EXPECT_EQ(box->GetText(), u"ab");
  }
  // Half of a surrogate pair is typed like any printable unit; the pair makes one character.
  window_.Type(u"\U0001F600");
  EXPECT_EQ(box->GetText(), u"ab\U0001F600");
  EXPECT_EQ(box->GetCaretIndex(), 4) << "indices count UTF-16 units";
}

TEST_F(TextBoxTest, ShiftArrowsGrowAndShrinkTheSelectionFromTheAnchor) {
  const TextBox box = Focused(u"hello");
  // The anchor stays at 0, where the selection began, and each Shift+Right moves only the caret.
  for (int step = 0; step < 3; ++step) window_.Key(VK_RIGHT, Qv::KeyModifierShift);
  EXPECT_EQ(box->GetSelectionStart(), 0);
  EXPECT_EQ(box->GetSelectionLength(), 3) << "hel";
  EXPECT_EQ(box->GetCaretIndex(), 3);
  // Shift+Left shrinks the selection back toward the anchor instead of starting a new one.
  window_.Key(VK_LEFT, Qv::KeyModifierShift);
  EXPECT_EQ(box->GetSelectionLength(), 2) << "he";
  EXPECT_EQ(box->GetCaretIndex(), 2);
  box->Destroy();

  const TextBox other = Focused(u"hello", 2);
  // Shift+End from caret 2 selects up to the end at 5 and leaves the anchor at 2.
  window_.Key(VK_END, Qv::KeyModifierShift);
  EXPECT_EQ(other->GetSelectionStart(), 2);
  EXPECT_EQ(other->GetSelectionLength(), 3) << "llo";
  EXPECT_EQ(other->GetCaretIndex(), 5);
  EXPECT_EQ(other->GetAnchor(), 2);
}

TEST_F(TextBoxTest, CtrlRightGoesToTheStartOfTheNextWord) {
  // from is the starting caret, to the index after Ctrl+Right, and left the index after Ctrl+Left.
  // The text is one two three, whose words start at 0, 4 and 8 and whose end is 13.
  const struct {
    // From 3, the space right after one, Ctrl+Right lands at 8 and passes over the start of two at
    // 4. From 5, inside two, Ctrl+Left goes back to that word's start at 4.
    LONG from;
    LONG to;
    LONG left;
  } cases[] = {{1, 4, 0}, {3, 8, 0}, {0, 4, 0}, {8, 13, 4}, {13, 13, 8}, {5, 8, 4}};
  const TextBox box = Focused(u"one two three");
  for (const auto& each : cases) {
    SCOPED_TRACE(each.from);
    // The caret is reset before each direction, so both directions start from the same index.
    box->SetCaretIndex(each.from, false);
    window_.Key(VK_RIGHT, Qv::KeyModifierCtrl);
    EXPECT_EQ(box->GetCaretIndex(), each.to);
    box->SetCaretIndex(each.from, false);
    window_.Key(VK_LEFT, Qv::KeyModifierCtrl);
    EXPECT_EQ(box->GetCaretIndex(), each.left);
  }
}

TEST_F(TextBoxTest, ADoubleClickSelectsTheWordWithoutItsTrailingSpace) {
  const TextBox box = Focused(u"one two three");
  // Character 5 is the w of two. The selection runs from 4 to 7 with the caret at the word's end,
  // and the space at 7 is left out.
  window_.DoubleClick(AtCharacter(5));
  EXPECT_EQ(box->GetSelectionStart(), 4);
  EXPECT_EQ(box->GetSelectionLength(), 3) << "two";
  EXPECT_EQ(box->GetCaretIndex(), 7);
}

TEST_F(TextBoxTest, ThePointerPlacesTheCaretAndShiftOrADragExtendsTheSelection) {
  const TextBox box = Focused(u"one two three");
  // AtCharacter(2) hits the left part of index 2, so the caret goes before that character.
  window_.Click(AtCharacter(2));
  EXPECT_EQ(box->GetCaretIndex(), 2);
  EXPECT_EQ(box->GetSelectionLength(), 0);
  // Shift held during the press extends the selection from the caret at 2 to 6 instead of moving
  // the caret: four characters.
  window_.Press(AtCharacter(6), Qv::KeyModifierShift);
  window_.Release(AtCharacter(6));
  EXPECT_EQ(box->GetSelectionStart(), 2);
  EXPECT_EQ(box->GetSelectionLength(), 4);
  // The right half of a character places the caret after it.
  window_.Press({BoxX + 9 * Advance + 5, BoxY + 5});
  window_.Move({BoxX + 11 * Advance + 1, BoxY + 5});
  window_.Move({BoxX + 12 * Advance + 1, BoxY + 5});
  window_.Release({BoxX + 12 * Advance + 1, BoxY + 5});
  EXPECT_EQ(box->GetSelectionStart(), 10);
  EXPECT_EQ(box->GetSelectionLength(), 2);
  EXPECT_EQ(box->GetCaretIndex(), 12);
  // This point is 150 pixels into the box, past the 91 pixels that the 13 characters take up.
  window_.Click({BoxX + 150, BoxY + 5});
  EXPECT_EQ(box->GetCaretIndex(), 13) << "right of the text: its end";
}

TEST_F(TextBoxTest, TheSameTextAgainAnswersOneAndSendsNothing) {
  const TextBox box = Focused(u"abc");
  // Replacing or setting the same text answers 1 to report no change, and sends no notification.
  EXPECT_EQ(box->ReplaceText(u"abc", false), 1);
  EXPECT_EQ(box->SetText(u"abc"), 1);
  EXPECT_TRUE(listener_->entries.empty());
  // A different text answers 0 and sends exactly one text change.
  EXPECT_EQ(box->ReplaceText(u"abcd", false), 0);
  EXPECT_EQ(listener_->Count("NID_TEXTBOX_TEXT_CHANGE"), 1);
}

TEST_F(TextBoxTest, AWiderTextSendsTheExtentChangeBeforeTheTextChange) {
  const TextBox box = Focused(u"");
  box->ReplaceText(u"abc", false);
  // The extent grows from 0 to 21 pixels, three characters of 7 each, and that is announced before
  // the text change.
  EXPECT_EQ(listener_->entries, (std::vector<std::string>{"NID_CLIENT_EXTENT_CHANGE", "NID_TEXTBOX_TEXT_CHANGE"}));
  EXPECT_EQ(box->GetClientExtent().x, 3 * Advance);
}

TEST_F(TextBoxTest, SetTextCommitsAndKeepsTheCaretsDistanceFromTheEnd) {
  const TextBox box = Focused(u"abcd", 3);
  // The caret was 1 from the end of abcd. In xxabcd that position is 6 minus 1, index 5.
  EXPECT_EQ(box->SetText(u"xxabcd"), 0);
  EXPECT_EQ(box->GetCaretIndex(), 5);
  EXPECT_EQ(box->GetCommittedText(), u"xxabcd");
  // For d, 1 minus 1 gives 0.
  EXPECT_EQ(box->SetText(u"d"), 0);
  EXPECT_EQ(box->GetCaretIndex(), 0);
}

TEST_F(TextBoxTest, UpAndDownGoToTheParentOnlyFromASingleLineBox) {
  const TextBox box = Focused(u"ab");
  for (bool multiLine : {false, true}) {
    box->SetMultiLine(multiLine);
    // Each code combines the key-down bit, the modifier bits and the virtual key shifted up 16
    // bits.
    for (ULONG modifiers : {0u, Qv::KeyCode::ShiftBit, Qv::KeyCode::CtrlBit, Qv::KeyCode::CtrlBit | Qv::KeyCode::ShiftBit}) {
      for (ULONG key : {VK_UP, VK_DOWN}) {
        SCOPED_TRACE(testing::Message() << multiLine << " " << std::hex << modifiers << " " << key);
        // A single-line box hands Up and Down to its parent with any modifiers (1), while a
        // multi-line box keeps them (0).
        EXPECT_EQ(KeyResult(box, Qv::KeyCode::DownBit | modifiers | (key << 16)), multiLine ? 0 : 1);
      }
    }
  }
}

TEST_F(TextBoxTest, OtherKeysGoToTheParentUnlessTheirCharacterFollows) {
  const TextBox box = Focused(u"ab");
  const struct {
    ULONG code;
    QVRESULT result;
  } cases[] = {
      {0x20410000, 0},             // A: its character follows
      {0x22410000, 0},             // Shift+A
      {0x24410000, 1},             // Alt+A: a hot key
      {0x20200000, 0},             // Space
      {0x20390000, 0},             // 9
      {0x20700000, 1},             // F1
      {0x201B0000, 1},             // Escape
      {0x20090000, 1},             // Tab
      {0x00250000, 0},             // a released Left: swallowed
      {0x80000000, 0},             // the no-key value
      {0xA0250000, 0},             // a code with the top bit set
      {0x30250000, 1},             // Left with the extra modifier: another key
  };
  // None of these codes edits the text, whether it is handled or passed on.
  for (const auto& each : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << each.code);
    EXPECT_EQ(KeyResult(box, each.code), each.result);
    EXPECT_EQ(box->GetText(), u"ab");
  }
}

TEST_F(TextBoxTest, EnterNeverInsertsALineBreak) {
  // In a multi-line box as well, neither the Return key nor a typed CR LF pair adds anything.
  for (bool multiLine : {false, true}) {
    SCOPED_TRACE(multiLine);
    const TextBox box = Focused(u"ab", 1);
    box->SetMultiLine(multiLine);
    window_.Key(VK_RETURN);
    window_.Type(u"\r\n");
    EXPECT_EQ(box->GetText(), u"ab");
    box->Destroy();
  }
}

TEST_F(TextBoxTest, MovingKeysClearTheSelection) {
  const struct {
    const char* rule;
    BYTE key;
    ULONG modifiers;
    // Three Shift+Rights from 1 select bcd and leave the caret at 4. Left and Right then move one
    // step from that caret, not from the selection's edges.
    LONG caret;
  } cases[] = {
      {"Home", VK_HOME, 0, 0},
      {"End", VK_END, 0, 6},
      {"Left: one left of the caret", VK_LEFT, 0, 3},
      {"Right: one right of the caret", VK_RIGHT, 0, 5},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.rule);
    const TextBox box = Focused(u"abcdef", 1);
    for (int step = 0; step < 3; ++step) window_.Key(VK_RIGHT, Qv::KeyModifierShift);
    ASSERT_EQ(box->GetSelectionLength(), 3);
    window_.Key(each.key, each.modifiers);
    EXPECT_EQ(box->GetSelectionLength(), 0);
    EXPECT_EQ(box->GetCaretIndex(), each.caret);
    // The anchor collapses onto the caret, so a later Shift+arrow starts a new selection there.
    EXPECT_EQ(box->GetAnchor(), each.caret);
    box->Destroy();
  }
}

TEST_F(TextBoxTest, DeletingKeysRemoveTheSelectionOrTheirCharacters) {
  const struct {
    const char* rule;
    BYTE key;
    ULONG modifiers;
    bool select;
    const char16_t* after;
    // All cases start from abcd with the caret at 2. Backspace and Shift+Delete remove b, Delete
    // removes c, and Ctrl+Delete removes everything after the caret. On the selection bc, both
    // keys remove the selection and leave the caret at 1.
    LONG caret;
  } cases[] = {
      {"Backspace", VK_BACK, 0, false, u"acd", 1},
      {"Shift+Delete", VK_DELETE, Qv::KeyModifierShift, false, u"acd", 1},
      {"Delete", VK_DELETE, 0, false, u"abd", 2},
      {"Ctrl+Delete", VK_DELETE, Qv::KeyModifierCtrl, false, u"ab", 2},
      {"Backspace on a selection", VK_BACK, 0, true, u"ad", 1},
      {"Delete on a selection", VK_DELETE, 0, true, u"ad", 1},
      {"Ctrl+A then Delete", 'A', Qv::KeyModifierCtrl, false, u"", 0},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.rule);
    const TextBox box = Focused(u"abcd", 2);
    if (each.select) box->SetSelection(1, 2);
    window_.Key(each.key, each.modifiers);
    // Ctrl+A selects everything, and the Delete after it empties the text.
    if (each.key == 'A') window_.Key(VK_DELETE);
    EXPECT_EQ(box->GetText(), each.after);
    EXPECT_EQ(box->GetCaretIndex(), each.caret);
    // On a read-only box, the same key, a Delete and a typed x must all leave the text as it was.
    box->SetReadOnly(true);
    box->SetText(u"abcd");
    box->SetCaretIndex(2, false);
    window_.Key(each.key, each.modifiers);
    window_.Key(VK_DELETE);
    window_.Type(u"x");
    EXPECT_EQ(box->GetText(), u"abcd") << "read-only";
    box->Destroy();
  }
}

TEST_F(TextBoxTest, ACutOfTheMaximumLengthLeavesTheCaretAtTheEnd) {
  const TextBox box = Focused(u"abcdef", 2);
  // Lowering the maximum below the current length cuts abcdef to abcd and moves the caret from 2
  // to the new end at 4.
  box->SetMaxLength(4);
  EXPECT_EQ(box->GetText(), u"abcd");
  EXPECT_EQ(box->GetCaretIndex(), 4);
  // A maximum of 0 removes the limit again, so typing continues past 4.
  box->SetMaxLength(0);
  window_.Type(u"ef");
  EXPECT_EQ(box->GetText(), u"abcdef");
}

// The text may shrink under the caret without a caret move of its own: a validation handler's
// correction, or a text-change handler that replaces the text.
TEST_F(TextBoxTest, AShorterTextLeavesNoCaretPastItsEnd) {
  const TextBox box = Focused(u"12345", 5);
  // ReplaceText shortens the text to one unit, and the caret and anchor, both at 5, are pulled
  // back to 1.
  EXPECT_EQ(box->ReplaceText(u"1", false), 0);
  EXPECT_EQ(box->GetCaretIndex(), 1);
  EXPECT_EQ(box->GetAnchor(), 1);
  // Backspace from the clamped caret removes the one remaining character.
  window_.Key(VK_BACK);
  EXPECT_EQ(box->GetText(), u"");
  // When Enter validates, the handler turns whatever was typed into 7. The caret, at 3 after
  // typing, ends at 1.
  listener_->onValidation = [](Qv::LTextValidationParams& params) { params.ProposedText = u"7"; };
  window_.Type(u"123");
  window_.Key(VK_RETURN);
  EXPECT_EQ(box->GetText(), u"7");
  EXPECT_EQ(box->GetCaretIndex(), 1);
}

TEST_F(TextBoxTest, SelectionsOutsideTheTextAreIgnoredAndCaretsRefused) {
  const TextBox box = Focused(u"abc", 1);
  // Caret indices run from 0 to the length, 3, so 4 and -1 are refused.
  EXPECT_EQ(box->SetCaretIndex(4, false), E_INVALIDARG);
  EXPECT_EQ(box->SetCaretIndex(-1, false), E_INVALIDARG);
  // Moving to where the caret already is answers 1, and an actual move answers 0.
  EXPECT_EQ(box->SetCaretIndex(1, false), 1);
  EXPECT_EQ(box->SetCaretIndex(1, true), 1);
  EXPECT_EQ(box->SetCaretIndex(3, false), 0);
  // Last indices are inclusive. Since 3 is past abc's final index of 2, the pairs (0, 3) and (3,
  // 3) are ignored, like the pair with a negative first index.
  for (const auto& range : {std::pair{0, 3}, std::pair{-2, 1}, std::pair{3, 3}}) {
    box->SetSelection(range.first, range.second);
    EXPECT_EQ(box->GetSelectionLength(), 0);
  }
  // A reversed pair is put in order, giving 0 to 2, all three characters.
  box->SetSelection(2, 0);
  EXPECT_EQ(box->GetSelectionStart(), 0);
  EXPECT_EQ(box->GetSelectionLength(), 3);
  // A last index of -1 runs to the end of the text.
  box->SetSelection(0, -1);
  EXPECT_EQ(box->GetSelectionLength(), 3);
  // A negative first index paired with 0 is also ignored, leaving no selection.
  box->SetSelection(-1, 0);
  EXPECT_EQ(box->GetSelectionLength(), 0);
}

// --- Edits, validation and scrolling ---

TEST_F(TextBoxTest, PastedLineBreaksStayOnlyInAMultiLineBox) {
  // CR LF in the clipboard makes the multi-line result four units long.
  MakeClipboard(u"a\r\nb");
  for (bool multiLine : {false, true}) {
    SCOPED_TRACE(multiLine);
    const TextBox box = Focused(u"");
    box->SetMultiLine(multiLine);
    EXPECT_EQ(box->PerformEdit(Qv::LClipboard::EditPaste), 0);
    // A single-line box drops the line break, so the caret lands after two units.
    EXPECT_EQ(box->GetText(), multiLine ? u"a\r\nb" : u"ab");
    EXPECT_EQ(box->GetCaretIndex(), multiLine ? 4 : 2);
    box->Destroy();
  }
}

TEST_F(TextBoxTest, APasteBeyondTheMaximumLengthIsRefusedWhole) {
  MakeClipboard(u"12345");
  const TextBox box = Focused(u"abcd", 4);
  // The paste would make 4 plus 5, which is 9 units, over the maximum of 8. It is refused rather
  // than cut to fit, and CanPerformEdit already says no.
  box->SetMaxLength(8);
  EXPECT_FALSE(box->CanPerformEdit(Qv::LClipboard::EditPaste));
  EXPECT_EQ(box->PerformEdit(Qv::LClipboard::EditPaste), E_FAIL);
  EXPECT_EQ(box->GetText(), u"abcd") << "never truncated";
  // With bc selected, the paste replaces two units: 4 minus 2 plus 5 is 7, within 8. The caret
  // ends after the pasted text, at 1 plus 5, which is 6.
  box->SetSelection(1, 2);
  EXPECT_TRUE(box->CanPerformEdit(Qv::LClipboard::EditPaste));
  EXPECT_EQ(box->PerformEdit(Qv::LClipboard::EditPaste), 0);
  EXPECT_EQ(box->GetText(), u"a12345d");
  EXPECT_EQ(box->GetCaretIndex(), 6);
  EXPECT_EQ(box->GetSelectionLength(), 0);
}

TEST_F(TextBoxTest, EditsWorkOnTheSelectionAndFollowTheFlagAndTheClipboard) {
  // None leaves no clipboard at all, and Other puts an object that is not text on the clipboard.
  enum Clip { None, Text, Other };
  const struct {
    const char* rule;
    LONG kind;
    bool select;
    bool readOnly;
    Clip clip;
    // can is CanPerformEdit's answer and result is PerformEdit's. Copy without a clipboard is
    // still offered but fails when performed. Copy, cut and delete are refused without a
    // selection, while paste works at the caret. Cut, delete and paste are refused on a read-only
    // box, and kind 9 is no edit at all.
    bool can;
    QVRESULT result;
    const char16_t* after;
    LONG caret;
    // A nullptr skips the clipboard check where there is no text to read.
    const char16_t* clipAfter;
  } cases[] = {
      {"copy", Qv::LClipboard::EditCopy, true, false, Text, true, 0, u"abcd", 3, u"bc"},
      {"copy read-only", Qv::LClipboard::EditCopy, true, true, Text, true, 0, u"abcd", 3, u"bc"},
      {"copy without selection", Qv::LClipboard::EditCopy, false, false, Text, false, E_FAIL, u"abcd", 3, u"old"},
      {"copy without clipboard", Qv::LClipboard::EditCopy, true, false, None, true, E_FAIL, u"abcd", 3, nullptr},
      {"cut", Qv::LClipboard::EditCut, true, false, Text, true, 0, u"ad", 1, u"bc"},
      {"cut without selection", Qv::LClipboard::EditCut, false, false, Text, false, E_FAIL, u"abcd", 3, u"old"},
      {"cut read-only", Qv::LClipboard::EditCut, true, true, Text, false, E_FAIL, u"abcd", 3, u"old"},
      {"delete", Qv::LClipboard::EditDelete, true, false, Text, true, 0, u"ad", 1, u"old"},
      {"delete without selection", Qv::LClipboard::EditDelete, false, false, Text, false, E_FAIL, u"abcd", 3, u"old"},
      {"delete read-only", Qv::LClipboard::EditDelete, true, true, Text, false, E_FAIL, u"abcd", 3, u"old"},
      {"paste at the caret", Qv::LClipboard::EditPaste, false, false, Text, true, 0, u"abcoldd", 6, u"old"},
      {"paste over the selection", Qv::LClipboard::EditPaste, true, false, Text, true, 0, u"aoldd", 4, u"old"},
      {"paste read-only", Qv::LClipboard::EditPaste, false, true, Text, false, E_FAIL, u"abcd", 3, u"old"},
      {"paste an object", Qv::LClipboard::EditPaste, false, false, Other, false, E_FAIL, u"abcd", 3, nullptr},
      {"paste without clipboard", Qv::LClipboard::EditPaste, false, false, None, false, E_FAIL, u"abcd", 3, nullptr},
      {"another kind", 9, true, false, Text, false, E_FAIL, u"abcd", 3, u"old"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.rule);
    // Dropping the previous case's clipboard first means a None case really has no clipboard.
    clipboard_ = nullptr;
    if (each.clip == Text) MakeClipboard(u"old");
    if (each.clip == Other) {
      MakeClipboard();
      clipboard_->SetText(Qv::ConstRCPtr<Qv::LTaggableObject>(new Qv::LTaggableObject()));
    }
    // Each case starts from abcd with the caret at 3, and a selecting case selects bc.
    const TextBox box = Focused(u"abcd", 3);
    if (each.select) box->SetSelection(1, 2);
    box->SetReadOnly(each.readOnly);
    EXPECT_EQ(box->CanPerformEdit(each.kind), each.can);
    EXPECT_EQ(box->PerformEdit(each.kind), each.result);
    EXPECT_EQ(box->GetText(), each.after);
    EXPECT_EQ(box->GetCaretIndex(), each.caret);
    if (each.clipAfter != nullptr) EXPECT_EQ(ClipboardText(), each.clipAfter);
    box->Destroy();
  }
}

TEST_F(TextBoxTest, AValidatingHandlerCorrectsOrRefusesTheText) {
  const struct {
    const char* rule;
    std::function<void(Qv::LTextValidationParams&)> onValidation;
    const char16_t* text;
    const char16_t* committed;
    bool keepsFocus;
    // A corrected text is applied before VALIDATED, so its extent and text changes come first. A
    // refusal sends no VALIDATED, commits nothing and keeps the focus.
    std::vector<std::string> entries;
  } cases[] = {
      {"accepted as typed", nullptr, u"12", u"12", false, {"NID_TEXTBOX_VALIDATING:12", "NID_TEXTBOX_VALIDATED:12"}},
      {"corrected",
       [](Qv::LTextValidationParams& params) { params.ProposedText = u"12.00"; },
       u"12.00",
       u"12.00",
       false,
       {"NID_TEXTBOX_VALIDATING:12", "NID_CLIENT_EXTENT_CHANGE", "NID_TEXTBOX_TEXT_CHANGE",
        "NID_TEXTBOX_VALIDATED:12.00"}},
      {"refused", [](Qv::LTextValidationParams& params) { params.Accept = false; }, u"12", u"", true,
       {"NID_TEXTBOX_VALIDATING:12"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.rule);
    const TextBox box = Focused(u"");
    // The neighbour covers rows 50 to 70. The click at row 55 moves the focus there, which makes
    // the focused box validate.
    const TextBox neighbour = Make(u"neighbour", {}, LookColors(Looks), 200, 20, 50);
    window_.Type(u"12");
    listener_->entries.clear();
    // The handler is set after typing and after clearing the log, so the entries hold only what
    // the focus change sends.
    listener_->onValidation = each.onValidation;
    window_.Click({BoxX + 5, 55});
    EXPECT_EQ(box->GetText(), each.text);
    EXPECT_EQ(box->GetCommittedText(), each.committed);
    EXPECT_EQ(box->HasFocus(), each.keepsFocus);
    EXPECT_EQ(listener_->entries, each.entries);
    listener_->onValidation = nullptr;
    box->Destroy();
    neighbour->Destroy();
  }
}

TEST_F(TextBoxTest, EnterCommitsAndTheNextPassCarriesTheCommittedText) {
  const TextBox box = Focused(u"");
  std::vector<std::string> committed;
  // The handler records the committed text it is offered on each pass.
  listener_->onValidation = [&committed](Qv::LTextValidationParams& params) {
    committed.push_back(Narrow(params.CommittedText));
  };
  window_.Type(u"ab");
  window_.Key(VK_RETURN);
  EXPECT_EQ(box->GetCommittedText(), u"ab");
  EXPECT_EQ(listener_->Count("NID_TEXTBOX_VALIDATED:ab"), 1);
  window_.Type(u"c");
  // TakeFocus on the box that already has the focus validates, committing abc in place of ab.
  EXPECT_GE(box->TakeFocus(true), 0) << "a focused box validates when asked to take the focus";
  // The first pass offers the empty committed text, and the second offers the ab that Enter
  // committed.
  EXPECT_EQ(committed, (std::vector<std::string>{"", "ab"}));
  EXPECT_EQ(box->GetCommittedText(), u"abc");
  listener_->onValidation = [](Qv::LTextValidationParams& params) { params.Accept = false; };
  // This is a key-down of Return. A refused validation keeps Enter at the box (0), and an accepted
  // one passes it to the parent (1).
  EXPECT_EQ(KeyResult(box, Qv::KeyCode::DownBit | (VK_RETURN << 16)), 0) << "refused: handled here";
  listener_->onValidation = nullptr;
  EXPECT_EQ(KeyResult(box, Qv::KeyCode::DownBit | (VK_RETURN << 16)), 1) << "accepted: on to the parent";
}

TEST_F(TextBoxTest, WhileADragScrollsTheTextTheSelectionFollowsThePointer) {
  // The box is 70 pixels wide and holds 20 characters of 7 pixels each, 140 in all.
  const TextBox box = Make(u"box", {}, LookColors(Looks), 70, 20);
  box->SetText(u"abcdefghijklmnopqrst");
  ASSERT_EQ(box->GetClientExtent().x, 20 * Advance);
  EXPECT_EQ(box->GetScrollLimit(0), 20 * Advance - 70 + 3);
  EXPECT_EQ(box->GetScrollLimit(1), 0.0) << "the text fits its height";
  window_.Press(AtCharacter(1));
  window_.Move(AtCharacter(3));
  window_.Move(AtCharacter(8));
  // Pressing at character 1 and dragging to character 8 selects 1 to 8, a length of 7.
  ASSERT_EQ(box->GetSelectionLength(), 7);
  // Scrolling by four characters while the button is held puts character 12 under the pointer, so
  // the selection grows to run from 1 to 12, a length of 11.
  box->SetScrollOffset({4.0 * Advance, 0.0});
  EXPECT_EQ(box->GetScrollOffset().x, 4.0 * Advance);
  EXPECT_EQ(box->GetSelectionStart(), 1);
  EXPECT_EQ(box->GetSelectionLength(), 11) << "to character 12, now under the pointer";
  EXPECT_EQ(box->GetCaretIndex(), 12);
  window_.Release(AtCharacter(8));
  box->SetScrollOffset({0.0, 0.0});
  EXPECT_EQ(box->GetSelectionLength(), 11) << "outside a drag the selection stays";
}

TEST_F(TextBoxTest, TheApplicationsEditRequestsReachTheFocusedBox) {
  MakeClipboard();
  // The application's edit requests reach the focused box of the active root window.
  app_.SetActiveRootWindow(window_.window.Get());
  const TextBox source = Make(u"source");
  const TextBox target = Make(u"target", {}, LookColors(Looks), 200, 20, 50);
  source->SetText(u"copy me");
  target->SetText(u"[]");
  ASSERT_GE(source->TakeFocus(true), 0);
  // SetSelection(0, 3) covers indices 0 to 3, the four characters that are copied.
  source->SetSelection(0, 3);
  Qv::GetApplicationNotificationCenter()->Notify(Qv::LNotification::Create(Qv::NID_EDIT_COPY_REQ));
  EXPECT_EQ(ClipboardText(), u"copy");
  ASSERT_GE(target->TakeFocus(true), 0);
  target->SetCaretIndex(1, false);
  // Pasting at caret 1 inserts copy between the brackets and leaves the caret after it, at 5.
  Qv::GetApplicationNotificationCenter()->Notify(Qv::LNotification::Create(Qv::NID_EDIT_PASTE_REQ));
  EXPECT_EQ(target->GetText(), u"[copy]");
  EXPECT_EQ(target->GetCaretIndex(), 5);
  // Clears the active root window before the window it refers to is destroyed.
  app_.SetActiveRootWindow(nullptr);
}

// Pasted text may carry anything: style markup that would hide or show characters counts by what
// the box shows, so the maximum length holds.
TEST_F(TextBoxTest, PastedMarkupCannotCarryTheTextPastTheMaximumLength) {
  MakeClipboard(u"x");
  // The escape sequence takes four units of the text but shows none of them, so the laid-out
  // length is 2 while the caret at 1 sits inside the sequence.
  const TextBox box = Focused(u"\x1b[1mab", 1);
  ASSERT_EQ(box->GetLaidOutLength(), 2);
  box->SetMaxLength(3);
  EXPECT_EQ(box->PerformEdit(Qv::LClipboard::EditPaste), E_FAIL) << "it would land inside the sequence";
  EXPECT_LE(box->GetLaidOutLength(), 3);
  // At index 0 the x lands before the sequence and is shown, bringing the laid-out length to
  // exactly the maximum of 3.
  box->SetCaretIndex(0, false);
  EXPECT_EQ(box->PerformEdit(Qv::LClipboard::EditPaste), 0);
  EXPECT_EQ(box->GetLaidOutLength(), 3);
}

// --- Looks, caret, context menu ---

TEST_F(TextBoxTest, TheCueTextShowsOnlyWhileTheBoxIsEmptyAndUnfocused) {
  // The LABEL string becomes the cue text.
  const TextBox box = Make(u"box", {{u"LABEL", u"Find"}});
  EXPECT_EQ(box->GetText(), u"") << "the label is the cue text, not the text";
  EXPECT_EQ(box->GetCueText(), u"Find");
  // While the box is empty and unfocused, look 2 covers the box and look 9 covers the cue's text.
  EXPECT_EQ(ShownLooks(box), (std::vector<LONG>{2, 9}));
  EXPECT_EQ(RegionOf(box, 9), (std::vector<std::vector<LONG>>{{0, 0, 4 * Advance, 20}})) << "the cue's first line";
  // Find is four characters, 28 pixels wide, and look 2 takes the rest of the 200-pixel box.
  EXPECT_EQ(RegionOf(box, 2), (std::vector<std::vector<LONG>>{{4 * Advance, 0, 200, 20}}));
  ASSERT_GE(box->TakeFocus(true), 0);
  // Once focused, the cue goes away: only look 3 remains and the cue's region is empty.
  EXPECT_EQ(ShownLooks(box), (std::vector<LONG>{3}));
  EXPECT_TRUE(RegionOf(box, 9).empty());
  const TextBox other = Make(u"other", {}, LookColors(Looks), 200, 20, 50);
  ASSERT_GE(other->TakeFocus(true), 0);
  EXPECT_EQ(ShownLooks(box), (std::vector<LONG>{2, 9})) << "empty and unfocused again";
  box->SetText(u"x");
  box->UpdateLooks();
  // With text present, the plain look 0 shows alone.
  EXPECT_EQ(ShownLooks(box), (std::vector<LONG>{0}));
  box->SetText(u"");
  EXPECT_EQ(ShownLooks(box), (std::vector<LONG>{2, 9})) << "put back by the text change";
}

TEST_F(TextBoxTest, TheSelectionShowsItsOverlayLookOverExactlyItsCharacters) {
  const TextBox box = Focused(u"abcdef");
  box->SetSelection(2, 4);
  // Looks 3 and 10 show: the focused base and the selection overlay.
  EXPECT_EQ(ShownLooks(box), (std::vector<LONG>{3, 10}));
  // Selecting 2 to 4 covers three characters, from 14 to 35 pixels, one line high.
  const std::vector<std::vector<LONG>> selected{{2 * Advance, 0, 5 * Advance, LineHeight}};
  EXPECT_EQ(RegionOf(box, 10), selected);
  EXPECT_EQ(RegionOf(box, 3).size(), 3u) << "the box less the selection";
  window_.Move(AtCharacter(1));
  EXPECT_EQ(ShownLooks(box), (std::vector<LONG>{4, 11})) << "the pointer inside";
  EXPECT_EQ(RegionOf(box, 11), selected);
  // Moving the pointer far outside the box restores the focused looks.
  window_.Move({250, 250});
  EXPECT_EQ(ShownLooks(box), (std::vector<LONG>{3, 10}));
  // What the user sees: look 10 filled only within the selection.
  window_.DrawnLook(Looks);
  int overlayFills = 0;
  for (const Qv::LRecordingRenderer::Call& call : window_.recording->GetCalls()) {
    char colour[16];
    // Matches the overlay colour written as a hex number between spaces in the call's arguments.
    std::snprintf(colour, sizeof colour, " %x ", static_cast<unsigned>(LookColor(10)));
    if (call.name != "FillRect" || call.arguments.find(colour) == std::string::npos) continue;
    // Clips are in the box's coordinates.
    EXPECT_GE(call.clip.x, 2 * Advance);
    EXPECT_LE(call.clip.x + call.clip.width, 5 * Advance);
    ++overlayFills;
  }
  EXPECT_GT(overlayFills, 0);
  // Clearing the selection removes the overlay and empties its region.
  box->ClearSelection();
  EXPECT_EQ(ShownLooks(box), (std::vector<LONG>{3}));
  EXPECT_TRUE(RegionOf(box, 10).empty());
}

TEST_F(TextBoxTest, ADisabledBoxOrParentShowsLookSix) {
  const TextBox box = Focused(u"abcdef");
  box->SetSelection(1, 2);
  // Disabling replaces every other look, the overlay included, with look 6.
  box->SetEnabled(false);
  EXPECT_EQ(ShownLooks(box), (std::vector<LONG>{6}));
  box->SetEnabled(true);
  // A disabled parent has the same effect.
  window_.top->SetEnabled(false);
  EXPECT_EQ(ShownLooks(box), (std::vector<LONG>{6}));
  window_.top->SetEnabled(true);
  ASSERT_TRUE(box->HasFocus()) << "back to the box, its selection kept";
  EXPECT_EQ(ShownLooks(box), (std::vector<LONG>{3, 10}));
}

TEST_F(TextBoxTest, TheCaretContrastsWithTheLookUnderIt) {
  const struct {
    const char* rule;
    ULONG look;
    Qv::RGBAColor fill;
    Qv::RGBAColor frame;
  } cases[] = {
      {"dark: white", 0xFF202020, Qv::RGBAColor(1.0f, 1.0f, 1.0f, 0.8f), Qv::RGBAColor(0xFFFFFFFF)},
      {"light: black", 0xFFE0E0E0, Qv::RGBAColor(0.0f, 0.0f, 0.0f, 0.8f), Qv::RGBAColor(0xFF000000)},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.rule);
    // Every look has the same colour, so the caret lies over that colour wherever it is.
    const TextBox box = Make(u"box", {}, std::vector<ULONG>(Looks, each.look));
    box->SetText(u"abc");
    ASSERT_GE(box->TakeFocus(true), 0);
    box->SetCaretIndex(2, false);
    // GDI+ text: one pixel right of the measured position; one scaled pixel wide, a line high.
    const Qv::RectT<float> caret = box->GetCaretRect();
    EXPECT_EQ(std::vector<float>({caret.x, caret.y, caret.width, caret.height}),
              std::vector<float>({2 * Advance + 1.0f, 0.0f, 1.0f, static_cast<float>(LineHeight)}));
    window_.DrawnLook(Looks);
    std::vector<std::string> carets;
    for (const Qv::LRecordingRenderer::Call& call : window_.recording->GetCalls()) {
      if (call.name == "DrawRect") carets.push_back(call.arguments);
    }
    char expected[64];
    // The 15, 0, 1 and 13 are the caret rectangle just measured, followed by the packed fill and
    // frame colours. Exactly one DrawRect is expected.
    std::snprintf(expected, sizeof expected, "15 0 1 13 %x %x 1", static_cast<unsigned>(each.fill.Pack()),
                  static_cast<unsigned>(each.frame.Pack()));
    EXPECT_EQ(carets, std::vector<std::string>{expected});
    box->Destroy();
  }
}

TEST_F(TextBoxTest, TheCaretShowsHalfASecondAfterAMoveThenBlinks) {
  const TextBox box = Focused(u"abc", 1);
  const struct {
    // Each step's time passes in turn. Counted from the move, the caret shows at 0 and 450, hides
    // at 550 and 800, shows at 900 and 1350, and hides at 1450.
    LONGLONG milliseconds;
    bool shown;
  } steps[] = {{0, true}, {450, true}, {100, false}, {250, false}, {100, true}, {450, true}, {100, false}};
  // This move starts the timing.
  box->SetCaretIndex(2, false);
  for (const auto& step : steps) {
    window_.Idle(step.milliseconds);
    EXPECT_EQ(box->IsCaretShown(), step.shown) << step.milliseconds;
  }
  box->SetCaretIndex(1, false);
  EXPECT_TRUE(box->IsCaretShown()) << "a move shows it at once";
  const TextBox other = Make(u"other", {}, LookColors(Looks), 200, 20, 50);
  ASSERT_GE(other->TakeFocus(true), 0);
  EXPECT_FALSE(box->IsCaretShown()) << "hidden without the focus";
  EXPECT_EQ(box->GetIdleCount(), 0);
}

TEST_F(TextBoxTest, TheEditMenuOfAReadOnlyBoxOffersOnlyCopy) {
  MakeClipboard(u"old");
  app_.SetActiveRootWindow(window_.window.Get());
  const TextBox box = Focused(u"abc");
  const Qv::ConstRCPtr<Qv::LMenuDescriptor>& menu = box->GetContextMenuDescriptor();
  ASSERT_TRUE(menu);
  std::vector<std::string> items;
  for (ULONG index = 0; index < menu->GetItemCount(); ++index) {
    items.push_back(Narrow(menu->GetItems().GetAt(index)->GetNotification()));
  }
  // The menu order is cut, copy, paste, delete.
  EXPECT_EQ(items, (std::vector<std::string>{"NID_EDIT_CUT_REQ", "NID_EDIT_COPY_REQ", "NID_EDIT_PASTE_REQ",
                                             "NID_EDIT_DELETE_REQ"}));
  // Gives nullopt when the box does not handle the name (a non-zero answer); otherwise gives
  // whether the item is available.
  const auto available = [&](const WCHAR* name) {
    bool result = true;
    return box->HandleMenuNotification(nullptr, 0, name, result) == 0 ? std::optional<bool>(result) : std::nullopt;
  };
  box->SetSelection(0, 1);
  for (bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly);
    box->SetReadOnly(readOnly);
    EXPECT_EQ(available(Qv::NID_EDIT_COPY_REQ), true);
    // Cut, paste and delete need a writable box, while copy needs only a selection.
    EXPECT_EQ(available(Qv::NID_EDIT_CUT_REQ), !readOnly);
    EXPECT_EQ(available(Qv::NID_EDIT_PASTE_REQ), !readOnly);
    EXPECT_EQ(available(Qv::NID_EDIT_DELETE_REQ), !readOnly);
    EXPECT_EQ(available(u"NID_OTHER"), std::nullopt);
  }
  box->ClearSelection();
  EXPECT_EQ(available(Qv::NID_EDIT_COPY_REQ), false) << "nothing selected";
  app_.SetActiveRootWindow(nullptr);
  box->SetSelection(0, 1);
  EXPECT_EQ(available(Qv::NID_EDIT_COPY_REQ), false) << "no active window, no focused edit target";
}

TEST_F(TextBoxTest, TheTooltipIsTheClippedTextOnlyInASingleLineBox) {
  const TextBox box = Build<Qv::LTextBox>(window_.top, u"tip",
                                          {At(BoxX, BoxY, 20, 20), LookColors(Looks), {}, {{u"TOOLTIP", u"Tip"}},
                                           WholeLookText()});
  box->Finish();
  // Eight characters take 56 pixels in a 20-pixel box, so the text is clipped and the tooltip
  // shows it in full.
  box->SetText(u"abcdefgh");
  EXPECT_EQ(box->GetToolTipText(), u"abcdefgh");
  box->SetMultiLine(true);
  // A multi-line box falls back to the descriptor's TOOLTIP.
  EXPECT_EQ(box->GetToolTipText(), u"Tip");
  box->SetMultiLine(false);
  box->SetText(u"a");
  EXPECT_EQ(box->GetToolTipText(), u"Tip") << "not clipped";
}

TEST_F(TextBoxTest, LooksHaveTheirSkinNamesAndThePointerAnIBeam) {
  const TextBox box = Make();
  EXPECT_EQ(ShownLooks(box), (std::vector<LONG>{0}));
  EXPECT_EQ(box->GetLookIndexName(0), u"TEXTBOX_LOOK_NORMAL");
  EXPECT_EQ(box->GetLookIndexName(9), u"TEXTBOX_LOOK_CUE_TEXT_TEXT");
  EXPECT_EQ(box->GetLookIndexName(13), u"TEXTBOX_LOOK_SELECTED_DISABLED");
  // An index past the 14 looks gets a generated name.
  EXPECT_EQ(box->GetLookIndexName(14), u"Undefined Look Index 14:");
  // There is no cursor until the pointer is over the box, and then it is the application's I-beam.
  EXPECT_EQ(box->GetCursor(), nullptr);
  window_.Move(AtCharacter(0));
  EXPECT_EQ(box->GetCursor(), app_.GetCursor(u"UI_CURSOR_IBEAM"));
  EXPECT_NE(box->GetCursor(), nullptr);
}

// A missing label id shows an empty label: the look-ups do not share one output text.
TEST(TextBoxMenu, AMissingLabelIsEmptyNotThePreviousItems) {
  Qv::LStringTable::EntryMap entries;
  for (const char16_t* id : {u"EDIT_CUT", u"EDIT_COPY", u"EDIT_DELETE"}) {
    // Only cut, copy and delete get labels, and each label is its own id. EDIT_PASTE has no entry.
    entries[id] = Qv::LStringTable::Entry{id, {{9, id}}};
  }
  // A local application carries this string table, so the menu's label look-ups go through it.
  Qv::LTestApplication app(Qv::LStringTable::Create(entries));
  ControlWindow window;
  const TextBox box = Build<Qv::LTextBox>(window.top, u"box", {At(0, 0, 50, 20), LookColors(Looks), {}, {}, {}});
  box->Finish();
  const Qv::ConstRCPtr<Qv::LMenuDescriptor>& menu = box->GetContextMenuDescriptor();
  ASSERT_TRUE(menu);
  std::vector<std::string> labels;
  for (ULONG index = 0; index < menu->GetItemCount(); ++index) labels.push_back(Narrow(menu->GetItems().GetAt(index)->GetLabel()));
  // The paste label with no entry reads as empty rather than repeating copy's label.
  EXPECT_EQ(labels, (std::vector<std::string>{"EDIT_CUT", "EDIT_COPY", "", "EDIT_DELETE"}));
  EXPECT_EQ(Narrow(menu->GetItems().GetAt(2)->GetNotification()), "NID_EDIT_PASTE_REQ");
  // The unlabelled item keeps its notification and stays enabled.
  EXPECT_TRUE(menu->GetItems().GetAt(2)->IsEnabled());
}

}  // namespace
}  // namespace QvTextBoxTests
