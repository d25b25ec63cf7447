// The designer's entry dialogs: the texts they read and write, and the dialogs opened from the
// designer skin of the Panel's skin folder, typed into and clicked in headless windows inside their
// modal runs.
#include "Device/QvFramework/ControlBase/Clipboard.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Controls/AddEditControlDlg.h"
#include "Device/QvFramework/Controls/AddEditCreateParamEntryDlg.h"
#include "Device/QvFramework/Controls/AddEditStringTableEntryDlg.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Testing/DesignerFixture.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Platform/Win32/Windows/Clipboard.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace QvEntryDialogTests {
namespace {

using String = Qv::StringT<WCHAR, char>;
using ControlDlg = Qv::LAddEditControlDlg;
using EntryDlg = Qv::LAddEditStringTableEntryDlg;
using ParamDlg = Qv::LAddEditCreateParamEntryDlg;

std::u16string Units(const String& text) { return std::u16string(text.GetCString(), text.GetLength()); }

// --- The string-table entry's value ---

TEST(StringTableEntryValueTest, TypedEscapesGiveALineFeedATabAndABackslash) {
  // Each case pairs the characters a user types, with backslash escapes, against the value
  // UnescapeValue must give. For example, typed backslash, backslash, backslash, n reads as one
  // escaped backslash followed by \n, which gives a backslash and then a line feed.
  const struct {
    const char16_t* typed;
    const char16_t* value;
  } cases[] = {
      {u"one\\ntwo\\tthree", u"one\ntwo\tthree"},
      {u"a\\\\b", u"a\\b"},
      // A backslash before any other character, or last, stays.
      {u"C:\\Files\\x", u"C:\\Files\\x"},
      {u"end\\", u"end\\"},
      {u"\\", u"\\"},
      // One pass from the left: an escaped backslash does not start another escape.
      {u"\\\\n", u"\\n"},
      {u"\\\\\\n", u"\\\n"},
      {u"\\n\\n", u"\n\n"},
      {u"", u""},
  };
  for (const auto& each : cases) {
    // Tags any failure inside the loop with the typed text, so the failing case can be told apart
    // from the others.
    SCOPED_TRACE(String(each.typed).ToNarrow().GetCString());
    // Units copies exactly GetLength() UTF-16 units, so the comparison covers the whole value,
    // lone surrogates included, and gtest prints both sides.
    EXPECT_EQ(Units(EntryDlg::UnescapeValue(each.typed)), std::u16string(each.value));
  }
}

TEST(StringTableEntryValueTest, EscapingShowsEveryBackslashLineFeedAndTabAsTwoCharacters) {
  // A literal backslash followed by n becomes two backslashes and n. It therefore cannot read back
  // as a line feed, which is written as backslash-n. Characters outside ASCII, surrogate pairs
  // included, pass through unchanged.
  EXPECT_EQ(Units(EntryDlg::EscapeValue(u"a\\nb\ncd\te\\")), u"a\\\\nb\\ncd\\te\\\\");
  EXPECT_EQ(Units(EntryDlg::EscapeValue(u"plain \u00e9\U0001F600")), u"plain \u00e9\U0001F600");
}

TEST(StringTableEntryValueTest, AnEscapedValueReadsBackUnchanged) {
  // These values are ones a one-sided escape would get wrong: a trailing backslash, three
  // backslashes in a row, a backslash before n or t, and a lone high surrogate. Each must survive
  // EscapeValue followed by UnescapeValue.
  const char16_t* values[] = {u"C:\\new\\table", u"%d\\n", u"line\nnext\ttab", u"\\\\\\", u"\n", u"\xD800 lone",
                              u"x\\"};
  for (const char16_t* value : values) {
    SCOPED_TRACE(String(value).ToNarrow().GetCString());
    EXPECT_EQ(Units(EntryDlg::UnescapeValue(EntryDlg::EscapeValue(value))), std::u16string(value));
  }
}

// --- The create parameter's value texts ---

TEST(CreateParamValueTest, OnlyTrueInAnyCaseReadsAsTrue) {
  // Only the whole text "true", in any mix of case, counts as true. Surrounding spaces, extra
  // letters, "1" and the empty text all read as false.
  const struct {
    const char16_t* text;
    bool value;
  } cases[] = {{u"TRUE", true},   {u"true", true},   {u"True", true},  {u"tRuE", true}, {u"", false},
               {u"False", false}, {u" true", false}, {u"true ", false}, {u"1", false},  {u"truee", false}};
  for (const auto& each : cases) {
    SCOPED_TRACE(String(each.text).ToNarrow().GetCString());
    EXPECT_EQ(ParamDlg::ReadBooleanValue(each.text), each.value);
  }
}

TEST(CreateParamValueTest, AnIntegerIsReadFromTheTextsStartAndSaturated) {
  // Leading spaces and a sign are taken, and reading stops at the first non-digit. So "1e400"
  // gives 1, and "-" or "+." give 0. Values past the LONG range saturate. The minimum is written
  // as -2147483647 - 1 so that the literal stays of type int.
  const struct {
    const char16_t* text;
    LONG value;
  } cases[] = {{u"12abc", 12},          {u"  -7", -7},         {u"+3", 3},
               {u"-", 0},               {u"+.", 0},            {u"abc", 0},
               {u"", 0},                {u"1e400", 1},         {u"99999999999", 2147483647},
               {u"-99999999999", -2147483647 - 1}, {u"2147483647", 2147483647}, {u"nan", 0}};
  for (const auto& each : cases) {
    SCOPED_TRACE(String(each.text).ToNarrow().GetCString());
    EXPECT_EQ(ParamDlg::ReadIntegerValue(each.text), each.value);
  }
}

TEST(CreateParamValueTest, ARealIsReadFromTheTextsStartAndClampedIntoTheFieldsRange) {
  // Here "1e400" overflows to infinity and "-inf" is infinite, so both are clamped to the field's
  // bounds. NaN in either sign reads as 0 rather than NaN. The exact double comparison holds
  // because every expected value is exactly representable.
  const struct {
    const char16_t* text;
    double value;
  } cases[] = {{u"2.5x", 2.5},
               {u" -0.125", -0.125},
               {u"1e3", 1000.0},
               {u"-", 0.0},
               {u"+.", 0.0},
               {u"", 0.0},
               {u"nan", 0.0},
               {u"-nan", 0.0},
               {u"1e400", ParamDlg::ValueMaximum},
               {u"-inf", ParamDlg::ValueMinimum},
               {u"99999999999", ParamDlg::ValueMaximum}};
  for (const auto& each : cases) {
    SCOPED_TRACE(String(each.text).ToNarrow().GetCString());
    EXPECT_EQ(ParamDlg::ReadRealValue(each.text), each.value);
  }
}

TEST(CreateParamValueTest, IntegersAreTruncatedTowardZeroAndRealsHaveSixDecimals) {
  // Formatting an integer truncates toward zero, so 12.9 gives 12 and -12.9 gives -12. NaN gives
  // 0, and 1e12 saturates at the LONG maximum.
  EXPECT_EQ(Units(ParamDlg::FormatIntegerValue(12.9)), u"12");
  EXPECT_EQ(Units(ParamDlg::FormatIntegerValue(-12.9)), u"-12");
  EXPECT_EQ(Units(ParamDlg::FormatIntegerValue(NAN)), u"0");
  EXPECT_EQ(Units(ParamDlg::FormatIntegerValue(1e12)), u"2147483647");
  // Real values always carry six decimals. A value as large as the LONG minimum prints in full,
  // not in exponent form.
  EXPECT_EQ(Units(ParamDlg::FormatRealValue(2.5)), u"2.500000");
  EXPECT_EQ(Units(ParamDlg::FormatRealValue(-2147483648.0)), u"-2147483648.000000");
}

// --- The control's name ---

TEST(ControlNameTest, TheNameCharactersAreTheLettersInBothCasesAndTheDigits) {
  // The order is part of what is checked: the lowercase letters, then the uppercase letters, then
  // the digits 1 to 9 followed by 0.
  EXPECT_EQ(Units(ControlDlg::GetNameCharacters()), u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890");
}

TEST(ControlNameTest, ANameIsAllowedOnlyWhenNotEmptyAndMadeOfNameCharacters) {
  // Only non-empty names made entirely of ASCII letters and digits pass. A space, an underscore, a
  // dot, accented letters and a lone surrogate each make the name refused.
  const struct {
    const char16_t* name;
    bool allowed;
  } cases[] = {{u"button1", true},  {u"Z9", true},      {u"", false},     {u"my button", false},
               {u"my_button", false}, {u"my.button", false}, {u"\u00e9t\u00e9", false}, {u"a\xD800", false}};
  for (const auto& each : cases) {
    SCOPED_TRACE(String(each.name).ToNarrow().GetCString());
    EXPECT_EQ(ControlDlg::IsAllowedName(each.name), each.allowed);
  }
}

// --- The dialogs, opened from the designer skin ---

using Qv::RCPtr;
using Qv::Testing::ClickControl;
using Qv::Testing::ClickControlByPath;
using Qv::Testing::TypeText;
using ControlPtr = RCPtr<Qv::LControl>;

std::string Narrow(const String& text) { return text.ToNarrow().GetCString(); }

// The texts of a combo's items, in order.
std::vector<std::string> ItemTexts(const Qv::LComboBox& combo) {
  std::vector<std::string> texts;
  const RCPtr<Qv::LListBox>& list = combo.GetListBox();
  // The loop guard on the list means a combo without a list box yields an empty vector instead of
  // dereferencing null.
  for (ULONG index = 0; list && index < list->GetItemCount(); ++index) {
    texts.push_back(Narrow(list->GetItemAt(index)->ToString()));
  }
  return texts;
}

// The designer fixture with the skin loaded. The dialogs come from its templates and run modally,
// with queued steps acting as the user.
class EntryDialogTest : public Qv::Testing::DesignerFixture {
 protected:
  void SetUp() override {
    DesignerFixture::SetUp();
    Load();
    // The dialogs draw with their owner's renderer: the main window gets one of the application's type.
    main_->AttachRootWindow(Qv::LRenderer::Create(app_->GetRendererType(), main_->GetSafeHwnd()));
  }
  template <class T>
  RCPtr<T> Child(const Qv::LControl& dialog, const char16_t* name) {
    // The dynamic_cast turns a child of another type into null, so callers can ASSERT on the
    // result.
    return RCPtr<T>(dynamic_cast<T*>(dialog.GetChild(name).Get()));
  }
  // This reads the "buttonOK" child's enabled state. The dialogs switch it on and off as their
  // texts change, so tests sample it between typing steps.
  bool IsOkEnabled(const Qv::LControl& dialog) { return dialog.GetChild(u"buttonOK")->IsEnabled(); }
  // Steps: a click on the control, then the text typed into it.
  void TypeInto(const ControlPtr& control, const std::string& text) {
    // The click comes first so that the control has the focus when TypeText sends its keys. The
    // steps run in order inside the modal run.
    app_->steps.Add([control] { EXPECT_TRUE(ClickControl(control)); });
    app_->steps.Add([text] { TypeText(text); });
  }
  void Click(const ControlPtr& dialog, const char16_t* name) {
    // This only queues the click. It happens when RunToEnd reaches it, after the steps queued
    // before it.
    app_->steps.Add([dialog, name] { EXPECT_TRUE(ClickControlByPath(dialog, {name})); });
  }
  // Runs the dialog modally until the queued steps have ended it: a dialog they leave open fails
  // the test when the steps' bound runs out, which ends the run with 2.
  LONG RunToEnd(const RCPtr<Qv::LDialog>& dialog) {
    // This last step is satisfied once the dialog's window is gone or has been asked to close. The
    // run then ends with the dialog result: 1 after OK and 2 after Cancel in the tests below.
    app_->steps.AddUntil([dialog] {
      const RCPtr<Qv::LRootWindow> window = dialog->GetRootWindow();
      return !window || window->IsCloseRequested();
    });
    // Steps queued earlier still run first. Locals the steps capture by reference stay alive
    // because RunModal returns only after they have run.
    return RunModal(dialog);
  }
  // A step that waits until the dialog's window shows the colour at the point (window pixels).
  void WaitForPixel(const RCPtr<Qv::LDialog>& dialog, LONG x, LONG y, uint32_t color) {
    app_->steps.AddUntil([dialog, x, y, color] {
      const Platform::Win32::PixelStore* pixels = Platform::Win32::WindowPixels(dialog->GetRootWindow()->GetWindow());
      // WindowPixels gives null until the window has pixels to show, so the step keeps waiting
      // rather than failing. The colour is compared exactly, alpha included.
      return pixels != nullptr && pixels->Pixel(x, y) == color;
    });
  }
};

// The designer skin's colours as the window shows them.
constexpr uint32_t FieldColor = 0xFFFFFFFF;
constexpr uint32_t SelectionColor = 0xFF9EC2F0;
constexpr uint32_t ButtonColor = 0xFFE4E4E4;

// --- Add or edit a control ---

class AddEditControlDlgTest : public EntryDialogTest {
 protected:
  void SetUp() override {
    EntryDialogTest::SetUp();
    // The dialog is built from the skin's "dialogAddEditChildControl" template. The three children
    // are looked up by the names that template gives them.
    dialog_ = Open<Qv::LAddEditControlDlg>(u"dialogAddEditChildControl");
    ASSERT_TRUE(dialog_);
    classCombo_ = Child<Qv::LComboBox>(*dialog_, u"comboTextBoxControlClassName");
    nameBox_ = Child<Qv::LTextBox>(*dialog_, u"textBoxControlName");
    skinList_ = Child<Qv::LListBox>(*dialog_, u"listBoxSkinName");
    ASSERT_TRUE(classCombo_ && nameBox_ && skinList_);
  }
  void TearDown() override {
    // The test's references are dropped before the fixture's own TearDown runs.
    dialog_ = nullptr;
    classCombo_ = nullptr;
    nameBox_ = nullptr;
    skinList_ = nullptr;
    EntryDialogTest::TearDown();
  }
  std::vector<std::string> SkinTexts() {
    std::vector<std::string> texts;
    for (ULONG index = 0; index < skinList_->GetItemCount(); ++index) {
      texts.push_back(Narrow(skinList_->GetItemAt(index)->ToString()));
    }
    return texts;
  }
  // This asks SkinUtils directly, so the expected skin list does not depend on what the dialog
  // filled in.
  static std::vector<std::string> SkinsOf(const char16_t* className) {
    Qv::StringArrayT<WCHAR, char> names;
    Qv::SkinUtils::GetSkinNamesForClass(className, names);
    std::vector<std::string> texts;
    for (ULONG index = 0; index < names.GetCount(); ++index) texts.push_back(Narrow(names.GetAt(index)));
    return texts;
  }
  // The dialog as a plain control pointer, the form the Click helper takes.
  ControlPtr Dialog() const { return ControlPtr(dialog_); }

  RCPtr<Qv::LAddEditControlDlg> dialog_;
  RCPtr<Qv::LComboBox> classCombo_;
  RCPtr<Qv::LTextBox> nameBox_;
  RCPtr<Qv::LListBox> skinList_;
};

TEST_F(AddEditControlDlgTest, AfterInitializeTheFirstClassIsChosenWithItsSkinsAndOkIsDisabled) {
  Qv::StringArrayT<WCHAR, char> classes;
  Qv::LControlDescriptor::GetAllClassNames(classes);
  // At least two classes are required, so that finding index 0 selected says something.
  ASSERT_GT(classes.GetCount(), 1u);
  EXPECT_EQ(ItemTexts(*classCombo_).size(), classes.GetCount());
  EXPECT_EQ(classCombo_->GetSelectedIndex(), 0);
  EXPECT_EQ(classCombo_->GetText(), classes.GetAt(0));
  // The skin list must show exactly the first class's skins, in SkinUtils' order.
  EXPECT_EQ(SkinTexts(), SkinsOf(classes.GetAt(0).GetCString()));
  // OK starts disabled because the name box is still empty.
  EXPECT_FALSE(IsOkEnabled(*dialog_));
}

TEST_F(AddEditControlDlgTest, ANameEqualToAnExistingOneButForCaseDisablesOkAndADigitEnablesIt) {
  Qv::StringArrayT<WCHAR, char> existing;
  existing.Add(u"volumeKnob");
  existing.Add(u"muteButton");
  dialog_->SetExistingNames(existing);
  std::vector<bool> okAfter;
  // "VOLUMEknob" differs from the existing "volumeKnob" only in case. The first sample therefore
  // expects OK disabled, which shows the comparison ignores case.
  TypeInto(ControlPtr(nameBox_), "VOLUMEknob");
  app_->steps.Add([&] { okAfter.push_back(IsOkEnabled(*dialog_)); });
  // Appending "2" gives "VOLUMEknob2", which matches no existing name, so OK becomes enabled.
  app_->steps.Add([] { TypeText("2"); });
  app_->steps.Add([&] { okAfter.push_back(IsOkEnabled(*dialog_)); });
  Click(Dialog(), u"buttonOK");
  EXPECT_EQ(RunToEnd(RCPtr<Qv::LDialog>(dialog_)), 1);
  EXPECT_EQ(okAfter, (std::vector<bool>{false, true}));
  String className, name;
  EXPECT_EQ(dialog_->GetClassAndName(className, name), 0);
  // The name reads back with the case as it was typed; only the clash check ignores case.
  EXPECT_EQ(name, u"VOLUMEknob2");
}

// A paste is not filtered as typing is: OK stays disabled for the name it leaves.
TEST_F(AddEditControlDlgTest, CharactersOutsideTheNameCharactersCannotBeTypedAndAPastedOneKeepsOkDisabled) {
  // The platform clipboard is emptied first, so only the text set below can be pasted.
  Platform::Win32::ResetClipboard();
  const RCPtr<Qv::LClipboard> clipboard(new Qv::LClipboard());
  ASSERT_EQ(clipboard->Initialize(), 0);
  clipboard->SetText(Qv::MakeStringable(u"my_knob.2"));
  String typed;
  bool okAfterTyping = false;
  bool okAfterPaste = true;
  // Typing drops the space, the underscore and the dot, so "my knob_1.x" becomes "myknob1x", a
  // name that enables OK.
  TypeInto(ControlPtr(nameBox_), "my knob_1.x");
  app_->steps.Add([&] {
    typed = nameBox_->GetText();
    okAfterTyping = IsOkEnabled(*dialog_);
    nameBox_->SetText(String());
    // The paste goes to the focused control, which is the name box after the click above. It
    // inserts "my_knob.2" without the typing filter.
    EXPECT_EQ(Qv::LClipboard::PerformEditOnFocus(Qv::LClipboard::EditPaste), 0);
  });
  app_->steps.Add([&] { okAfterPaste = IsOkEnabled(*dialog_); });
  Click(Dialog(), u"buttonCancel");
  EXPECT_EQ(RunToEnd(RCPtr<Qv::LDialog>(dialog_)), 2);
  EXPECT_EQ(typed, u"myknob1x");
  EXPECT_TRUE(okAfterTyping);
  EXPECT_EQ(nameBox_->GetText(), u"my_knob.2");
  EXPECT_FALSE(okAfterPaste);
}

TEST_F(AddEditControlDlgTest, EditingAControlOfAnUnlistedClassAppendsThatClassAndSelectsIt) {
  const ULONG listed = static_cast<ULONG>(ItemTexts(*classCombo_).size());
  // "Vendor.Unlisted" is not among the listed classes, so it is appended as the last item and
  // selected at index listed.
  EXPECT_EQ(dialog_->SetClassAndName(u"Vendor.Unlisted", u"gauge1"), 0);
  ASSERT_EQ(ItemTexts(*classCombo_).size(), listed + 1);
  EXPECT_EQ(ItemTexts(*classCombo_).back(), "Vendor.Unlisted");
  EXPECT_EQ(classCombo_->GetSelectedIndex(), static_cast<LONG>(listed));
  EXPECT_EQ(dialog_->GetText(), u"Edit Control");
  String className, name;
  EXPECT_EQ(dialog_->GetClassAndName(className, name), 0);
  EXPECT_EQ(className, u"Vendor.Unlisted");
  EXPECT_EQ(name, u"gauge1");
  // A listed class is selected where it stands, nothing appended.
  EXPECT_EQ(dialog_->SetClassAndName(u"Framework.Button", u"gauge1"), 0);
  EXPECT_EQ(ItemTexts(*classCombo_).size(), listed + 1);
  EXPECT_EQ(Narrow(classCombo_->GetText()), "Framework.Button");
}

TEST_F(AddEditControlDlgTest, ChangingTheClassRefillsTheSkinsAndSelectsTheFirst) {
  ASSERT_EQ(dialog_->SetClassAndName(u"Framework.Button", u"b1"), 0);
  EXPECT_EQ(SkinTexts(), SkinsOf(u"Framework.Button"));
  // A Button skin is chosen here so the test can show that the selection does not carry over to
  // the next class.
  EXPECT_EQ(dialog_->SelectSkinName(u"Designer.Button"), 0);
  const LONG label = classCombo_->GetListBox()->FindItemByText(u"Framework.TextBox", true);
  ASSERT_GE(label, 0);
  // Choosing another class through the combo's selection, not through SetClassAndName, refills the
  // skin list and selects that class's first skin.
  classCombo_->SetSelectedIndex(label);
  const std::vector<std::string> skins = SkinsOf(u"Framework.TextBox");
  ASSERT_FALSE(skins.empty());
  EXPECT_EQ(SkinTexts(), skins);
  String skin;
  EXPECT_EQ(dialog_->GetSkinName(skin), 0);
  EXPECT_EQ(Narrow(skin), skins.front());
}

TEST_F(AddEditControlDlgTest, SelectingASkinNameTheClassLacksSelectsItsFirstSkin) {
  ASSERT_EQ(dialog_->SetClassAndName(u"Framework.Button", u"b1"), 0);
  ASSERT_GE(skinList_->GetItemCount(), 1u);
  const struct {
    const char16_t* name;
    QVRESULT result;
    const char* selected;
  } cases[] = {{u"Designer.Button", 0, "Designer.Button"}, {u"designer.button", E_FAIL, nullptr},
               {u"Nowhere", E_FAIL, nullptr}};
  for (const auto& each : cases) {
    SCOPED_TRACE(Narrow(each.name));
    EXPECT_EQ(dialog_->SelectSkinName(each.name), each.result);
    String skin;
    dialog_->GetSkinName(skin);
    EXPECT_EQ(Narrow(skin), each.selected ? each.selected : SkinTexts().front());
    // Exactly one row stays selected after each call, whether it succeeded or fell back.
    EXPECT_EQ(skinList_->GetSelectedCount(), 1);
  }
  // An empty skin name returns 1, which is neither the success code 0 nor E_FAIL.
  EXPECT_EQ(dialog_->SelectSkinName(String()), 1);
}

// The skin list shows the chosen skin's row in the selection colour, and none without a choice.
TEST_F(AddEditControlDlgTest, TheChosenSkinsRowShowsTheSelectionColour) {
  ASSERT_EQ(dialog_->SetClassAndName(u"Framework.Button", u"b1"), 0);
  // The first row, right of its text: the list starts at (12, 132) inside a frame of one pixel.
  constexpr LONG RowX = 300;
  constexpr LONG RowY = 142;
  const RCPtr<Qv::LDialog> dialog(dialog_);
  // The chosen skin's row must first show the selection colour. After DeselectAll, the same pixel
  // must show the plain field colour.
  WaitForPixel(dialog, RowX, RowY, SelectionColor);
  app_->steps.Add([&] { skinList_->DeselectAll(); });
  WaitForPixel(dialog, RowX, RowY, FieldColor);
  Click(Dialog(), u"buttonCancel");
  EXPECT_EQ(RunToEnd(dialog), 2);
}

// The three refusals of OK: no skin although the class has some, no class text, no name.
TEST_F(AddEditControlDlgTest, OkIsRefusedWithoutASkinOfAClassThatHasSomeAndWithoutAClass) {
  ASSERT_EQ(dialog_->SetClassAndName(u"Framework.Button", u"b1"), 0);
  std::vector<bool> stillOpen;
  // Each sample records whether the dialog's window is still visible after a refused OK.
  const auto noteOpen = [&] { stillOpen.push_back(dialog_->GetRootWindow() && IsWindowVisible(dialog_->GetRootWindow()->GetWindow())); };
  // OK is pressed first with no skin selected, although Framework.Button has skins.
  app_->steps.Add([&] { skinList_->DeselectAll(); });
  Click(Dialog(), u"buttonOK");
  app_->steps.Add(noteOpen);
  app_->steps.Add([&] {
    EXPECT_EQ(dialog_->SelectSkinName(u"Designer.Button"), 0);
    // Emptying the combo's text box leaves no class text for the second OK to accept.
    classCombo_->GetTextBox()->SetText(String());
  });
  Click(Dialog(), u"buttonOK");
  app_->steps.Add(noteOpen);
  Click(Dialog(), u"buttonCancel");
  EXPECT_EQ(RunToEnd(RCPtr<Qv::LDialog>(dialog_)), 2);
  EXPECT_EQ(stillOpen, (std::vector<bool>{true, true}));
  String className, name;
  // With the class text still empty after Cancel, reading fails and leaves className empty.
  EXPECT_EQ(dialog_->GetClassAndName(className, name), E_FAIL);
  EXPECT_EQ(className, u"") << "nothing filled";
}

TEST_F(AddEditControlDlgTest, AnEditAcceptedWithOkReadsBackClassNameAndSkin) {
  ASSERT_EQ(dialog_->SetClassAndName(u"Framework.Button", u"b1"), 0);
  ASSERT_EQ(dialog_->SelectSkinName(u"Designer.Button"), 0);
  Qv::StringArrayT<WCHAR, char> existing;
  // The list includes the edited control's own name "b1". OK stays enabled, which shows that the
  // name set by SetClassAndName does not clash with itself.
  existing.Add(u"b1");
  existing.Add(u"b2");
  dialog_->SetExistingNames(existing);
  EXPECT_TRUE(IsOkEnabled(*dialog_)) << "the edited control's unchanged name";
  Click(Dialog(), u"buttonOK");
  EXPECT_EQ(RunToEnd(RCPtr<Qv::LDialog>(dialog_)), 1);
  String className, name, skin;
  EXPECT_EQ(dialog_->GetClassAndName(className, name), 0);
  EXPECT_EQ(dialog_->GetSkinName(skin), 0);
  EXPECT_EQ(Narrow(className + u"/" + name + u"/" + skin), "Framework.Button/b1/Designer.Button");
}

TEST_F(AddEditControlDlgTest, TheEditTitleIsSetEvenWhenSetClassAndNameFails) {
  const struct {
    const char16_t* className;
    const char16_t* name;
  } cases[] = {{u"", u"b1"}, {u"Framework.Button", u""}};
  for (const auto& each : cases) {
    dialog_->SetText(u"before");
    // An empty class or an empty name fails, but the title has already changed to "Edit Control".
    // The name box stays empty and the class selection stays at index 0.
    EXPECT_EQ(dialog_->SetClassAndName(each.className, each.name), E_FAIL);
    EXPECT_EQ(dialog_->GetText(), u"Edit Control");
    EXPECT_EQ(nameBox_->GetText(), u"");
    EXPECT_EQ(classCombo_->GetSelectedIndex(), 0);
  }
}

// The name box is read only when the template has it.
TEST_F(EntryDialogTest, WithoutANameBoxTheClassAndNameCannotBeRead) {
  // The fixture is rebuilt by hand so that the skin folder can be copied with one change before
  // Load.
  TearDown();
  FileSystemTest::SetUp();
  // The callback returns true for each file so that every file is kept. Only the skinning file's
  // content is altered, renaming the name box so the template no longer has "textBoxControlName".
  CopySkinFolder([](const std::string& relative, std::string& content) {
    if (relative != "SharedComponents\\Skins\\Framework.Skinning.appskin") return true;
    const std::string name = "\"textBoxControlName\"";
    content.replace(content.find(name), name.size(), "\"textBoxOtherName\"");
    return true;
  });
  Load();
  const RCPtr<Qv::LAddEditControlDlg> dialog = Open<Qv::LAddEditControlDlg>(u"dialogAddEditChildControl");
  ASSERT_TRUE(dialog);
  // Setting still succeeds without the name box.
  EXPECT_EQ(dialog->SetClassAndName(u"Framework.Button", u"b1"), 0);
  String className = u"kept", name = u"kept";
  // Reading fails and leaves both outputs untouched, so they keep "kept".
  EXPECT_EQ(dialog->GetClassAndName(className, name), E_FAIL);
  EXPECT_EQ(Narrow(className + name), "keptkept");
  Click(ControlPtr(dialog), u"buttonCancel");
  EXPECT_EQ(RunToEnd(RCPtr<Qv::LDialog>(dialog)), 2);
}

// --- A string-table entry and a create parameter: the id ---

struct IdBoxCase {
  const char* name;
  const char16_t* templateName;
  const char16_t* idBox;
};
// These two dialogs share the id combo's behaviour, so each test below runs once for each of them.
const IdBoxCase IdBoxCases[] = {
    {"string-table entry", u"dialogAddEditStringTableEntry", u"comboTextBoxStringTableEntryID"},
    {"create parameter", u"dialogAddEditCreateParam", u"comboTextBoxParamID"},
};

TEST_F(EntryDialogTest, ATypedIdComesBackUpperCaseAppendedToTheListAndSelected) {
  for (const IdBoxCase& each : IdBoxCases) {
    SCOPED_TRACE(each.name);
    const RCPtr<Qv::LDialog> dialog = Open<Qv::LDialog>(each.templateName);
    ASSERT_TRUE(dialog);
    const RCPtr<Qv::LComboBox> idBox = Child<Qv::LComboBox>(*dialog, each.idBox);
    ASSERT_TRUE(idBox && idBox->HasTextBox());
    // The underscore is accepted here, unlike in control names, and the letters come back in upper
    // case.
    TypeInto(idBox->GetTextBox(), "my_new_id7");
    Click(ControlPtr(dialog), u"buttonOK");
    EXPECT_EQ(RunToEnd(dialog), 1);
    ASSERT_FALSE(ItemTexts(*idBox).empty());
    EXPECT_EQ(ItemTexts(*idBox).back(), "MY_NEW_ID7");
    // The new id is appended as the last item and selected, and the combo's text shows it
    // upper-cased.
    EXPECT_EQ(idBox->GetSelectedIndex(), static_cast<LONG>(ItemTexts(*idBox).size() - 1));
    EXPECT_EQ(Narrow(idBox->GetTextBox()->GetText()), "MY_NEW_ID7");
  }
}

TEST_F(EntryDialogTest, OkWithAnEmptyIdKeepsTheDialogOpenAndCancelClosesIt) {
  for (const IdBoxCase& each : IdBoxCases) {
    SCOPED_TRACE(each.name);
    const RCPtr<Qv::LDialog> dialog = Open<Qv::LDialog>(each.templateName);
    ASSERT_TRUE(dialog);
    // This starts false, so the test also fails if the sampling step never ran.
    bool openAfterOk = false;
    Click(ControlPtr(dialog), u"buttonOK");
    // The window is still visible after OK with an empty id, which shows the OK was refused.
    app_->steps.Add([&] { openAfterOk = IsWindowVisible(dialog->GetRootWindow()->GetWindow()) != FALSE; });
    Click(ControlPtr(dialog), u"buttonCancel");
    EXPECT_EQ(RunToEnd(dialog), 2);
    EXPECT_TRUE(openAfterOk);
    // The dialog keeps the Cancel result 2 after the run has ended.
    EXPECT_EQ(dialog->GetDialogResult(), 2);
  }
}

// --- A string-table entry ---

class AddEditStringTableEntryDlgTest : public EntryDialogTest {
 protected:
  void SetUp() override {
    EntryDialogTest::SetUp();
    dialog_ = Open<Qv::LAddEditStringTableEntryDlg>(u"dialogAddEditStringTableEntry");
    ASSERT_TRUE(dialog_);
  }
  void TearDown() override {
    dialog_ = nullptr;
    EntryDialogTest::TearDown();
  }
  ControlPtr ChildNamed(const char16_t* name) { return dialog_->GetChild(name); }

  RCPtr<Qv::LAddEditStringTableEntryDlg> dialog_;
};

TEST_F(AddEditStringTableEntryDlgTest, TheIdsOfEveryStringTableAreOfferedAndTheHelpBoxTakesLineBreaks) {
  const RCPtr<Qv::LComboBox> idBox = Child<Qv::LComboBox>(*dialog_, u"comboTextBoxStringTableEntryID");
  ASSERT_TRUE(idBox);
  // The combo offers the ids gathered from every string table, in the same order and number.
  const Qv::StringArrayT<WCHAR, char>& ids = Qv::LStringTable::GetAllStringIds();
  ASSERT_GT(ids.GetCount(), 0u);
  ASSERT_EQ(ItemTexts(*idBox).size(), ids.GetCount());
  EXPECT_EQ(ItemTexts(*idBox).front(), Narrow(ids.GetAt(0)));
  EXPECT_TRUE(Child<Qv::LTextBox>(*dialog_, u"textBoxStringTableEntryHelp")->IsMultiLine());
  // The value box takes a single line, so line feeds and tabs in a value have to be typed as \n
  // and \t. The help box is multi-line.
  EXPECT_FALSE(Child<Qv::LTextBox>(*dialog_, u"textBoxStringTableEntryValue")->IsMultiLine());
}

TEST_F(AddEditStringTableEntryDlgTest, TypedEscapesGiveALineFeedAndATabAndOtherBackslashesStay) {
  TypeInto(ChildNamed(u"comboTextBoxStringTableEntryID")->GetChild(u"textBox"), "GREETING");
  // Here \n and \t become a line feed and a tab. The sequences \q and \x have no meaning, so their
  // backslashes stay.
  TypeInto(ChildNamed(u"textBoxStringTableEntryValue"), "one\\ntwo\\tthree \\q C:\\x");
  TypeInto(ChildNamed(u"textBoxStringTableEntryHelp"), "Shown as the greeting.");
  Click(ControlPtr(dialog_), u"buttonOK");
  EXPECT_EQ(RunToEnd(RCPtr<Qv::LDialog>(dialog_)), 1);
  String id, value, help;
  EXPECT_EQ(dialog_->GetEntry(id, value, help), 0);
  EXPECT_EQ(id, u"GREETING");
  EXPECT_EQ(Units(value), u"one\ntwo\tthree \\q C:\\x");
  EXPECT_EQ(help, u"Shown as the greeting.");
}

// A value holding a line feed, a tab and a literal backslash and "n" survives an edit left alone.
TEST_F(AddEditStringTableEntryDlgTest, AnEntryEditedWithoutChangeComesBackUnchanged) {
  const char16_t* value = u"C:\\new\\table\nline two\tcolumn";
  const char16_t* help = u"first line\nsecond line";
  // SetEntry also sets the title to "Edit String".
  EXPECT_EQ(dialog_->SetEntry(u"PATH_TEXT", value, help), 0);
  EXPECT_EQ(dialog_->GetText(), u"Edit String");
  // The value is shown escaped on one line: backslashes are doubled, the line feed appears as \n
  // and the tab as \t. OK then unescapes it back to the original.
  EXPECT_EQ(Units(ChildNamed(u"textBoxStringTableEntryValue")->GetText()),
            u"C:\\\\new\\\\table\\nline two\\tcolumn")
      << "shown on one line";
  Click(ControlPtr(dialog_), u"buttonOK");
  EXPECT_EQ(RunToEnd(RCPtr<Qv::LDialog>(dialog_)), 1);
  String id, valueOut, helpOut;
  EXPECT_EQ(dialog_->GetEntry(id, valueOut, helpOut), 0);
  EXPECT_EQ(id, u"PATH_TEXT");
  EXPECT_EQ(Units(valueOut), std::u16string(value));
  // The help text keeps its line feed as it is, because the help box is multi-line and is not
  // escaped.
  EXPECT_EQ(Units(helpOut), std::u16string(help));
}

TEST_F(AddEditStringTableEntryDlgTest, SetEntryAppendsANewIdAndWithAnEmptyIdSetsOnlyTheTitle) {
  const RCPtr<Qv::LComboBox> idBox = Child<Qv::LComboBox>(*dialog_, u"comboTextBoxStringTableEntryID");
  const size_t listed = ItemTexts(*idBox).size();
  // An empty id fails, but only after the title has changed. The value box stays empty.
  EXPECT_EQ(dialog_->SetEntry(String(), u"value", u"help"), E_FAIL);
  EXPECT_EQ(dialog_->GetText(), u"Edit String");
  EXPECT_EQ(ChildNamed(u"textBoxStringTableEntryValue")->GetText(), u"");
  String id = u"kept", value, help;
  // With no id chosen, GetEntry fails and leaves the output id as it was.
  EXPECT_EQ(dialog_->GetEntry(id, value, help), E_FAIL);
  EXPECT_EQ(id, u"kept");
  // An id that no string table has is appended to the combo as its last item and selected.
  EXPECT_EQ(dialog_->SetEntry(u"NOT_YET_AN_ID", u"v", u"h"), 0);
  ASSERT_EQ(ItemTexts(*idBox).size(), listed + 1);
  EXPECT_EQ(ItemTexts(*idBox).back(), "NOT_YET_AN_ID");
  EXPECT_EQ(idBox->GetSelectedIndex(), static_cast<LONG>(listed));
}

// --- A create parameter ---

class AddEditCreateParamEntryDlgTest : public EntryDialogTest {
 protected:
  void SetUp() override {
    EntryDialogTest::SetUp();
    dialog_ = Open<Qv::LAddEditCreateParamEntryDlg>(u"dialogAddEditCreateParam");
    ASSERT_TRUE(dialog_);
    typeBox_ = Child<Qv::LComboBox>(*dialog_, u"comboBoxCreateParamType");
    ASSERT_TRUE(typeBox_);
  }
  void TearDown() override {
    dialog_ = nullptr;
    typeBox_ = nullptr;
    EntryDialogTest::TearDown();
  }
  // The names of the value editors shown.
  std::vector<std::string> ShownEditors() {
    std::vector<std::string> shown;
    for (const char16_t* name : {u"comboBoxParamValue", u"numericUpDownParamValueInt", u"numericUpDownParamValueReal",
                                 u"textBoxParamValue"}) {
      if (dialog_->GetChild(name)->IsVisible()) shown.push_back(Narrow(name));
    }
    return shown;
  }
  // GetParam's value text, "E_FAIL" when it fails.
  std::string ValueText() {
    String id, value;
    int type = -1;
    // The value text is returned only when GetParam succeeds; otherwise the result is "E_FAIL".
    if (dialog_->GetParam(id, value, type) != 0) return "E_FAIL";
    return Narrow(value);
  }

  RCPtr<Qv::LAddEditCreateParamEntryDlg> dialog_;
  RCPtr<Qv::LComboBox> typeBox_;
};

TEST_F(AddEditCreateParamEntryDlgTest, TheFourTypesAreOfferedAndEachChoiceShowsExactlyOneEditor) {
  // A type's index in this combo is the same number that SetParam and GetParam use as the type.
  EXPECT_EQ(ItemTexts(*typeBox_), (std::vector<std::string>{"Boolean", "Integer", "Real", "String"}));
  EXPECT_EQ(typeBox_->GetSelectedIndex(), 0);
  EXPECT_EQ(ShownEditors(), std::vector<std::string>{"comboBoxParamValue"});
  const char* editors[] = {"comboBoxParamValue", "numericUpDownParamValueInt", "numericUpDownParamValueReal",
                           "textBoxParamValue"};
  // The mixed order makes each switch hide an editor other than its neighbour, so a stale editor
  // left visible would be caught.
  for (const LONG type : {2, 1, 3, 0}) {
    SCOPED_TRACE(type);
    EXPECT_TRUE(typeBox_->IsEnabled());
    typeBox_->SetSelectedIndex(type);
    EXPECT_EQ(ShownEditors(), std::vector<std::string>{editors[type]});
  }
}

// The number fields carry their step buttons at the right end of the value row: the boolean box
// there shows its field, an integer its up button (beside its sign).
TEST_F(AddEditCreateParamEntryDlgTest, TheValueRowShowsTheChosenTypesEditor) {
  constexpr LONG ButtonX = 331;
  constexpr LONG ButtonY = 134;
  const RCPtr<Qv::LDialog> dialog(dialog_);
  // Each choice draws the whole window again: what the editors show, not what a change repaints.
  const auto choose = [this](LONG type) {
    return [this, type] {
      typeBox_->SetSelectedIndex(type);
      InvalidateRect(dialog_->GetRootWindow()->GetWindow(), nullptr, FALSE);
    };
  };
  // With Boolean, the default, this point shows the combo's field. Integer (1) shows its step
  // button there, and String (3) shows the text box's field.
  WaitForPixel(dialog, ButtonX, ButtonY, FieldColor);
  app_->steps.Add(choose(1));
  WaitForPixel(dialog, ButtonX, ButtonY, ButtonColor);
  app_->steps.Add(choose(3));
  WaitForPixel(dialog, ButtonX, ButtonY, FieldColor);
  Click(ControlPtr(dialog_), u"buttonCancel");
  EXPECT_EQ(RunToEnd(dialog), 2);
}

TEST_F(AddEditCreateParamEntryDlgTest, ABooleanIsTrueOnlyForTrueInAnyCaseAndReadsBackCapitalised) {
  const struct {
    const char16_t* text;
    LONG item;
    const char* back;
  } cases[] = {{u"TRUE", 1, "True"}, {u"true", 1, "True"}, {u"True", 1, "True"},
               {u"", 0, "False"},    {u"yes", 0, "False"}, {u"False", 0, "False"}};
  const RCPtr<Qv::LComboBox> booleanBox = Child<Qv::LComboBox>(*dialog_, u"comboBoxParamValue");
  EXPECT_EQ(ItemTexts(*booleanBox), (std::vector<std::string>{"False", "True"}));
  for (const auto& each : cases) {
    SCOPED_TRACE(Narrow(each.text));
    // Type 0 selects item 0 ("False") or item 1 ("True") according to the same reading as
    // ReadBooleanValue.
    EXPECT_EQ(dialog_->SetParam(u"IS_RADIO", each.text, 0), 0);
    EXPECT_EQ(booleanBox->GetSelectedIndex(), each.item);
    // GetParam writes "True" or "False" with a capital letter, whatever case was given.
    EXPECT_EQ(ValueText(), each.back);
  }
}

TEST_F(AddEditCreateParamEntryDlgTest, NumbersShowWhatTheTextStartsWithAndReadBackFormatted) {
  const struct {
    const char16_t* text;
    int type;
    const char16_t* field;
    const char16_t* shown;
    const char* back;
  } cases[] = {
      {u"12abc", 1, u"numericUpDownParamValueInt", u"12", "12"},
      {u"-7", 1, u"numericUpDownParamValueInt", u"-7", "-7"},
      {u"99999999999", 1, u"numericUpDownParamValueInt", u"2147483647", "2147483647"},
      {u"2.5", 2, u"numericUpDownParamValueReal", u"2.5000", "2.500000"},
      {u"1e400", 2, u"numericUpDownParamValueReal", u"2147483647.0000", "2147483647.000000"},
      {u"nan", 2, u"numericUpDownParamValueReal", u"0.0000", "0.000000"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(Narrow(each.text));
    // Type 1 is an integer and type 2 a real. The text is read up to its first non-number, so
    // "12abc" shows 12.
    EXPECT_EQ(dialog_->SetParam(u"RANGE_MAX", each.text, each.type), 0);
    const RCPtr<Qv::LNumericUpDown> field = Child<Qv::LNumericUpDown>(*dialog_, each.field);
    // The real field shows four decimals, while GetParam formats six. Both "1e400" and NaN are
    // clamped on the way in, to 2147483647 and 0.
    EXPECT_EQ(field->GetTextBox()->GetText(), each.shown);
    EXPECT_EQ(ValueText(), each.back);
    EXPECT_EQ(ShownEditors(), std::vector<std::string>{Narrow(each.field)});
  }
}

TEST_F(AddEditCreateParamEntryDlgTest, AfterSetParamTheTypeIsFixedAndTheParameterReadsBack) {
  EXPECT_EQ(dialog_->SetParam(u"TOOLTIP_TEXT", u"Hello \u00e9", 3), 0);
  EXPECT_EQ(dialog_->GetText(), u"Edit Create Parameter");
  // After SetParam the type can no longer change: the type combo is disabled.
  EXPECT_FALSE(typeBox_->IsEnabled());
  EXPECT_EQ(ShownEditors(), std::vector<std::string>{"textBoxParamValue"});
  // Clicking the disabled combo must leave the type at index 3.
  Click(ControlPtr(dialog_), u"comboBoxCreateParamType");
  Click(ControlPtr(dialog_), u"buttonOK");
  EXPECT_EQ(RunToEnd(RCPtr<Qv::LDialog>(dialog_)), 1);
  EXPECT_EQ(typeBox_->GetSelectedIndex(), 3);
  String id, value;
  int type = -1;
  EXPECT_EQ(dialog_->GetParam(id, value, type), 0);
  // The value keeps its accented letter, which narrows to the two UTF-8 bytes C3 A9.
  EXPECT_EQ(Narrow(id + u"=" + value), "TOOLTIP_TEXT=Hello \xC3\xA9");
  EXPECT_EQ(type, 3);
}

TEST_F(AddEditCreateParamEntryDlgTest, AnUnknownTypeFailsWithOnlyTheTitleChanged) {
  // Types outside 0 to 3 fail. The title has already changed, but the type combo stays enabled at
  // 0 and the id box stays empty.
  for (const int type : {7, -1, 4}) {
    SCOPED_TRACE(type);
    dialog_->SetText(u"before");
    EXPECT_EQ(dialog_->SetParam(u"RANGE_MIN", u"5", type), E_FAIL);
    EXPECT_EQ(dialog_->GetText(), u"Edit Create Parameter");
    EXPECT_TRUE(typeBox_->IsEnabled());
    EXPECT_EQ(typeBox_->GetSelectedIndex(), 0);
    EXPECT_EQ(Child<Qv::LComboBox>(*dialog_, u"comboTextBoxParamID")->GetTextBox()->GetText(), u"");
  }
  // An empty id fails even with a valid type. GetParam then fails as well.
  EXPECT_EQ(dialog_->SetParam(String(), u"5", 1), E_FAIL);
  EXPECT_EQ(ValueText(), "E_FAIL");
}

}  // namespace
}  // namespace QvEntryDialogTests
