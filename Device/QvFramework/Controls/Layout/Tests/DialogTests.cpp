// Dialogs made by the factory with their standard buttons, ended by clicks, code and the close
// box, and run modally in headless OS windows above an owner on a 1920 x 1080 screen whose work
// area is 1920 x 1040 at (0, 0). Windows have no frames: a window's rectangle is its client area.
#include "Device/QvFramework/Controls/Layout/Dialog.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/OSWindow.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Device/QvFramework/Window/Testing/FakeWindowOSServices.h"
#include "Platform/Win32/Windows/Screens.h"

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

namespace QvDialogTests {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Qv::RCPtr;
using Qv::RectT;
using Qv::Testing::At;
using Qv::Testing::LayoutEdit;
using ControlPtr = RCPtr<Qv::LControl>;
using DescriptorPtr = RCPtr<Qv::LControlDescriptor>;

// Matches the work area that DialogRunTest gives the headless screen. The expected dialog
// positions are computed against it.
constexpr RECT WorkArea{0, 0, 1920, 1040};

// Records the dialog's notifications by name and cancels the closing while told to.
class DialogListener : public Qv::LNotificationClient {
 public:
  explicit DialogListener(const ControlPtr& dialog) {
    RegisterForNotification(dialog, Qv::NID_DIALOG_CLOSING);
    RegisterForNotification(dialog, Qv::NID_DIALOG_CLOSED);
  }
  ~DialogListener() override { UnregisterForAllNotifications(); }
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& note) override {
    entries.push_back(Qv::LNotification::GetName(note).ToNarrow().GetCString());
    // Answers only notifications whose parameter is an LCancelArgs, writing the flag both ways, so
    // clearing cancel lets the next closing go through.
    if (auto* args = const_cast<Qv::LCancelArgs*>(note->GetParameterAs<Qv::LCancelArgs>())) args->Cancel = cancel;
  }
  bool cancel = false;
  std::vector<std::string> entries;
};

// A dialog that counts its closed hook.
class CountingDialog : public Qv::LDialog {
 public:
  using LDialog::LDialog;
  // Counted to show that the hook runs once per accepted end and never after a refused one.
  void OnDialogClosed() override { ++closedHooks; }
  int closedHooks = 0;
};

// Refuses every text the text box offers while told to.
class RefusingValidator : public Qv::LNotificationClient {
 public:
  explicit RefusingValidator(const ControlPtr& textBox) { RegisterForNotification(textBox, Qv::NID_TEXTBOX_VALIDATING); }
  ~RefusingValidator() override { UnregisterForAllNotifications(); }
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& note) override {
    auto* params = const_cast<Qv::LTextValidationParams*>(note->GetParameterAs<Qv::LTextValidationParams>());
    if (params != nullptr && refuse) params->Accept = false;
  }
  bool refuse = false;
};

// The application's idle passes run the test's hook first.
class HookedApplication : public Qv::LTestApplication {
 public:
  // Counts every pass and runs the hook before the base. A test can thereby act from inside a
  // modal run's message loop, where the test body itself is blocked in DoModal.
  bool OnIdle(bool firstPass) override {
    ++idlePasses;
    if (onIdle) onIdle();
    return LTestApplication::OnIdle(firstPass);
  }
  std::function<void()> onIdle;
  int idlePasses = 0;
};

DescriptorPtr Describe(const char16_t* name, const LayoutEdit& edit, Qv::LControlDescriptor::CreateFunction create) {
  const DescriptorPtr descriptor(new Qv::LControlDescriptor(u"Testing.Made", name, u"Owner", u"Default"));
  const RCPtr<Qv::LLayoutDescriptor> layout(new Qv::LLayoutDescriptor());
  edit(*layout);
  descriptor->SetLayoutDescriptor(layout);
  // The factory makes the control through this function, so the template argument chooses the
  // dialog or child class.
  descriptor->SetCreateFunction(create);
  // The skin holds the children.
  descriptor->SetSkin(Qv::LSkinDescriptor::Create(u"Default", u"Testing.Made", u"", u"", u""));
  return descriptor;
}

class DialogTest : public ::testing::Test {
 protected:
  DialogTest() { app_->SetControlFactory(factory_); }
  ~DialogTest() override { app_->SetControlFactory(nullptr); }

  // A dialog of 500 x 400 with the children described, each 40 x 20 in a row.
  RCPtr<CountingDialog> MakeDialog(const std::vector<DescriptorPtr>& children) {
    const DescriptorPtr descriptor = Describe(u"dialog", At(0, 0, 500, 400), &Qv::LControl::Create<CountingDialog>);
    // InsertChild answers a negative value on failure.
    for (const DescriptorPtr& child : children) EXPECT_GE(descriptor->InsertChild(child), 0);
    const ControlPtr control = factory_->CreateControl(descriptor, ControlPtr());
    // Null when the factory made something other than a CountingDialog.
    return RCPtr<CountingDialog>(dynamic_cast<CountingDialog*>(control.Get()));
  }
  static DescriptorPtr Button(const char16_t* name, double x = 0) {
    // Plain controls, not buttons: the dialog reacts to the NID_LEFT_CLICK they emit, whatever
    // their class.
    return Describe(name, At(x, 0, 40, 20), &Qv::LControl::Create<Qv::LControl>);
  }
  // The standard buttons, a look-alike in another letter case and a "buttonOK" inside a panel.
  static std::vector<DescriptorPtr> AllButtons() {
    std::vector<DescriptorPtr> buttons;
    double x = 0;
    // x steps by 50, so the 40-wide buttons sit side by side at 0, 50, …, 400 without overlapping.
    for (const char16_t* name : {u"buttonOK", u"buttonClose", u"buttonCancel", u"buttonAbort", u"buttonRetry",
                                 u"buttonIgnore", u"buttonYes", u"buttonNo", u"ButtonOK"}) {
      buttons.push_back(Button(name, x));
      x += 50;
    }
    // At y 100, below the button row, so the nested "buttonOK" does not overlap the top-level one.
    const DescriptorPtr panel = Describe(u"panel", At(0, 100, 200, 100), &Qv::LControl::Create<Qv::LControl>);
    EXPECT_GE(panel->InsertChild(Button(u"buttonOK")), 0);
    buttons.push_back(panel);
    return buttons;
  }

  RCPtr<HookedApplication> app_{new HookedApplication()};
  RCPtr<Qv::LControlFactory> factory_ = Qv::LControlFactory::Create(u"Test");
};

TEST_F(DialogTest, EachStandardButtonEndsWithItsResultAndOthersAreNotBound) {
  struct Case {
    const char* name;
    std::vector<const char16_t*> path;
    LONG result;  // 0: not bound
  };
  // OK and Close share result 1. A name in another letter case and a button inside a panel must
  // not be bound.
  const Case cases[] = {
      {"OK", {u"buttonOK"}, 1},         {"Close", {u"buttonClose"}, 1}, {"Cancel", {u"buttonCancel"}, 2},
      {"Abort", {u"buttonAbort"}, 3},   {"Retry", {u"buttonRetry"}, 4}, {"Ignore", {u"buttonIgnore"}, 5},
      {"Yes", {u"buttonYes"}, 6},       {"No", {u"buttonNo"}, 7},       {"other case", {u"ButtonOK"}, 0},
      {"nested", {u"panel", u"buttonOK"}, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A fresh fake OS window and dialog per case, so modalEnds and the listener hold only this
    // case's records.
    Qv::Testing::FakeWindowOSServices osWindow;
    const RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr, &osWindow));
    const RCPtr<CountingDialog> dialog = MakeDialog(AllButtons());
    ASSERT_EQ(window->SetRootControl(dialog), 0);
    const RCPtr<DialogListener> listener(new DialogListener(dialog));
    ControlPtr button = dialog;
    // Walks the path one child at a time, so {panel, buttonOK} reaches the nested button.
    for (const char16_t* name : test.path) button = button->GetChild(name);
    ASSERT_TRUE(button);
    button->Emit(Qv::NID_LEFT_CLICK);
    // The click only records the end. The modal run ends during this idle pass.
    window->OnIdle(false);
    if (test.result == 0) {
      EXPECT_THAT(listener->entries, IsEmpty());
      EXPECT_THAT(osWindow.modalEnds, IsEmpty());
    } else {
      EXPECT_THAT(listener->entries, ElementsAre("NID_DIALOG_CLOSING", "NID_DIALOG_CLOSED"));
      EXPECT_THAT(osWindow.modalEnds, ElementsAre(test.result));
      EXPECT_EQ(dialog->closedHooks, 1);
    }
    // Releases the dialog from the window before the next case builds its own.
    window->SetRootControl(nullptr);
  }
}

// A designer-style dialog whose class handler table comes before the dialog's own: it hears the OK
// button's click first and answers as told.
class TableDialog : public Qv::LDialog {
 public:
  using Table = Qv::LNotificationHandler<TableDialog>;
  using LDialog::LDialog;
  ~TableDialog() override {
    // Cuts the table's link to the dialog, which the table may outlive.
    if (table) table->DetachOwner();
  }
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr& distributor,
                           const Qv::ConstNotificationRCPtr& notification) override {
    // The table is consulted only while enabled. Otherwise the notification goes straight to the
    // dialog's own handling.
    ReceiveThroughClassTable(table, enabled, distributor, notification);
  }
  QVRESULT UnregisterForNotification(const Qv::NotificationDistributorRCPtr& distributor, const WCHAR* name) override {
    return UnregisterThroughClassTable(table, distributor, name);
  }
  Qv::NHRESULT OnOK(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr&) {
    ++heard;
    return answer;
  }
  Qv::RCPtr<Table> table;
  bool enabled = true;
  Qv::NHRESULT answer = Qv::NH_FORWARD_TO_BASE;
  int heard = 0;
};

TEST_F(DialogTest, AClassTableRunsFirstWhileEnabledAndANonZeroAnswerEndsTheDispatch) {
  struct Case {
    const char* name;
    bool enabled;
    Qv::NHRESULT answer;
    bool unregistered;
    int heard;
    bool ended;
  };
  // A forwarded answer lets the dialog's own handler end the run after the table heard the click.
  // An answer of 1 stops it there. A disabled table is skipped. Unregistering through the dialog
  // removes the click from both tables, so nothing hears it.
  const Case cases[] = {
      {"forwarded", true, Qv::NH_FORWARD_TO_BASE, false, 1, true},
      {"handled", true, 1, false, 1, false},
      {"not yet enabled", false, 1, false, 0, true},
      {"unregistered from both tables", true, Qv::NH_FORWARD_TO_BASE, true, 0, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Qv::Testing::FakeWindowOSServices osWindow;
    const RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr, &osWindow));
    const DescriptorPtr descriptor = Describe(u"dialog", At(0, 0, 200, 100), &Qv::LControl::Create<TableDialog>);
    EXPECT_GE(descriptor->InsertChild(Button(u"buttonOK")), 0);
    const RCPtr<TableDialog> dialog(dynamic_cast<TableDialog*>(factory_->CreateControl(descriptor, ControlPtr()).Get()));
    ASSERT_TRUE(dialog);
    ASSERT_EQ(window->SetRootControl(dialog), 0);
    const ControlPtr ok = dialog->GetChild(u"buttonOK");
    // Made after SetRootControl and registered by hand, as a designer-built table would be.
    dialog->table = new TableDialog::Table(dialog.Get());
    ASSERT_EQ(dialog->table->RegisterForNotification(&TableDialog::OnOK, ok, Qv::NID_LEFT_CLICK), 0);
    dialog->enabled = test.enabled;
    dialog->answer = test.answer;
    if (test.unregistered) dialog->UnregisterForNotification(ok, Qv::NID_LEFT_CLICK);
    ok->Emit(Qv::NID_LEFT_CLICK);
    window->OnIdle(false);
    EXPECT_EQ(dialog->heard, test.heard);
    EXPECT_EQ(osWindow.modalEnds.size(), test.ended ? 1u : 0u);
    window->SetRootControl(nullptr);
  }
}

TEST_F(DialogTest, ADialogWithoutButtonsEndsOnlyFromCodeOrTheCloseBox) {
  Qv::Testing::FakeWindowOSServices osWindow;
  const RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr, &osWindow));
  const RCPtr<CountingDialog> dialog = MakeDialog({});
  ASSERT_EQ(window->SetRootControl(dialog), 0);
  // With no buttons, the close box is the only way in here. It ends the run with Cancel, result 2.
  window->Close();
  window->OnIdle(false);
  EXPECT_THAT(osWindow.modalEnds, ElementsAre(2));
  window->SetRootControl(nullptr);
}

// A text box whose text does not validate keeps the focus and the dialog open: nothing is emitted.
TEST_F(DialogTest, OKAndCloseDoNothingWhileATextBoxHoldsTextThatDoesNotValidate) {
  for (const char16_t* name : {u"buttonOK", u"buttonClose"}) {
    // Index 6 is the first letter after "button": 'O' in "buttonOK", 'C' in "buttonClose".
    SCOPED_TRACE(testing::Message() << (name[6] == u'O' ? "OK" : "Close"));
    Qv::Testing::FakeWindowOSServices osWindow;
    const RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr, &osWindow));
    const RCPtr<CountingDialog> dialog =
        MakeDialog({Button(name), Describe(u"field", At(0, 50, 100, 20), &Qv::LControl::Create<Qv::LTextBox>)});
    ASSERT_EQ(window->SetRootControl(dialog), 0);
    const ControlPtr field = dialog->GetChild(u"field");
    ASSERT_TRUE(dynamic_cast<Qv::LTextBox*>(field.Get()));
    // Focusable, as a dialog's panel and its fields are.
    dialog->SetNotFocusable(false);
    field->SetNotFocusable(false);
    ASSERT_GE(field->TakeFocus(true), 0);
    ASSERT_TRUE(field->HasFocus());
    // The final check shows that the accepted click committed this text.
    dynamic_cast<Qv::LTextBox*>(field.Get())->ReplaceText(u"not valid", true);
    const RCPtr<RefusingValidator> validator(new RefusingValidator(field));
    validator->refuse = true;
    const RCPtr<DialogListener> listener(new DialogListener(dialog));
    dialog->GetChild(name)->Emit(Qv::NID_LEFT_CLICK);
    // With the validator refusing, the click emits no closing, ends no run and leaves the focus in
    // the field.
    window->OnIdle(false);
    EXPECT_THAT(listener->entries, IsEmpty());
    EXPECT_THAT(osWindow.modalEnds, IsEmpty());
    EXPECT_TRUE(field->HasFocus());
    // Lifting the refusal lets the same click end the run with 1, for Close as for OK.
    validator->refuse = false;
    dialog->GetChild(name)->Emit(Qv::NID_LEFT_CLICK);
    window->OnIdle(false);
    EXPECT_THAT(osWindow.modalEnds, ElementsAre(1));
    EXPECT_EQ(dynamic_cast<Qv::LTextBox*>(field.Get())->GetCommittedText(), u"not valid");
    window->SetRootControl(nullptr);
  }
}

TEST_F(DialogTest, EndDialogEndsTheModalRunWithItsResultUnlessAListenerRefuses) {
  Qv::Testing::FakeWindowOSServices osWindow;
  const RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr, &osWindow));
  const RCPtr<CountingDialog> dialog = MakeDialog({});
  ASSERT_EQ(window->SetRootControl(dialog), 0);
  const RCPtr<DialogListener> listener(new DialogListener(dialog));

  // A refused end returns false but still stores the result. It requests no close and runs no
  // closed hook, and only the closing notification goes out.
  listener->cancel = true;
  EXPECT_FALSE(dialog->EndDialog(2));
  EXPECT_EQ(dialog->GetDialogResult(), 2) << "kept though refused";
  EXPECT_FALSE(window->IsCloseRequested());
  EXPECT_THAT(listener->entries, ElementsAre("NID_DIALOG_CLOSING"));
  EXPECT_EQ(dialog->closedHooks, 0);

  listener->cancel = false;
  listener->entries.clear();
  EXPECT_TRUE(dialog->EndDialog(1));
  EXPECT_EQ(dialog->GetDialogResult(), 1);
  EXPECT_THAT(listener->entries, ElementsAre("NID_DIALOG_CLOSING", "NID_DIALOG_CLOSED"));
  EXPECT_EQ(dialog->closedHooks, 1);
  // EndDialog notifies and runs the hook at once, but the OS window's modal run ends only at the
  // idle step below.
  EXPECT_TRUE(osWindow.modalEnds.empty()) << "the run ends at the idle step";
  window->OnIdle(false);
  EXPECT_THAT(osWindow.modalEnds, ElementsAre(1));

  // Closed by the system (close box, exit), the dialog ends itself with Cancel.
  listener->entries.clear();
  // A close request reaches the listeners synchronously. Its Cancel result is added after the
  // earlier 1 at the next idle pass.
  window->Close();
  EXPECT_THAT(listener->entries, ElementsAre("NID_DIALOG_CLOSING", "NID_DIALOG_CLOSED"));
  window->OnIdle(false);
  EXPECT_THAT(osWindow.modalEnds, ElementsAre(1, 2));
  window->SetRootControl(nullptr);
}

TEST_F(DialogTest, EndDialogWithoutWindowStillEnds) {
  // With no root window at all, EndDialog still accepts, since no listener refuses.
  EXPECT_TRUE(MakeDialog({})->EndDialog(0));
}

TEST_F(DialogTest, ADialogInAWindowWithoutOSWindowClosesAtTheIdleStep) {
  // A root window without an OS window, so closing cannot go through a modal run.
  const RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  const RCPtr<CountingDialog> dialog = MakeDialog({});
  ASSERT_EQ(window->SetRootControl(dialog), 0);
  window->Close();
  EXPECT_EQ(dialog->GetDialogResult(), Qv::DialogCancelResult);
  EXPECT_TRUE(window->IsCloseRequested());
  window->OnIdle(false);
  // The idle step that handles the close request removes the dialog from the window.
  EXPECT_EQ(window->GetRootControl(), nullptr);
}

TEST_F(DialogTest, DoModalRunsOnlyTheTopLevelControlOfAWindowWithAnOSWindow) {
  const RCPtr<CountingDialog> child = MakeDialog({});
  const RCPtr<CountingDialog> parent = MakeDialog({});
  // Each DoModal below fails for a different reason: the dialog is a child, it has no root window,
  // or its root window has no OS window.
  child->SetParent(parent);
  EXPECT_EQ(child->DoModal(), E_FAIL) << "a child control";
  EXPECT_EQ(parent->DoModal(), E_FAIL) << "no root window";
  const RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  ASSERT_EQ(window->SetRootControl(parent), 0);
  EXPECT_EQ(parent->DoModal(), E_FAIL) << "no OS window";
  // A failed DoModal leaves the window where it was, without placing it in any work area.
  EXPECT_EQ(window->GetClientRect(), Qv::LRootWindow::DefaultClientRect) << "not moved";
  window->SetRootControl(nullptr);
}

// Modal runs in OS windows: an owner at (100, 100) of 400 x 300 and dialog windows it owns.
class DialogRunTest : public DialogTest {
 protected:
  DialogRunTest() {
    // A 1920 x 1080 screen at 96 DPI with the 1040-high work area. The destructor resets it.
    Platform::Win32::SetHeadlessScreen(1920, 1080, WorkArea, 96);
    owner_ = new Qv::OSWindow();
    EXPECT_TRUE(owner_->CreateEx(0, nullptr, u"owner", WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr));
    // The owner gets a root window too, because the tests read its modal child through
    // GetRootWindow.
    owner_->AttachRootWindow(nullptr);
    made_.push_back(owner_->GetSafeHwnd());
  }
  ~DialogRunTest() override {
    // Windows already destroyed by an ended run fail IsWindow and are skipped.
    for (HWND window : made_) {
      if (IsWindow(window)) DestroyWindow(window);
    }
    Platform::Win32::ResetHeadlessScreen();
  }

  // A dialog window of 500 x 400 at the place, owned by the owner or by none, its dialog
  // without buttons.
  RCPtr<CountingDialog> Open(POINT place, bool owned = true) {
    auto* osWindow = new Qv::OSWindow();
    EXPECT_TRUE(osWindow->CreateEx(0, nullptr, u"dialog", WS_POPUP | WS_VISIBLE, place.x, place.y, 500, 400,
                                   owned ? owner_->GetSafeHwnd() : nullptr, nullptr));
    osWindow->AttachRootWindow(nullptr);
    // Only the last window opened is kept. DialogRect and the close tests read it.
    dialogWindow_ = osWindow->GetSafeHwnd();
    made_.push_back(dialogWindow_);
    const RCPtr<CountingDialog> dialog = MakeDialog({});
    osWindow->GetRootWindow()->SetRootControl(dialog);
    return dialog;
  }
  RectT<LONG> DialogRect() const {
    RECT rect{};
    GetWindowRect(dialogWindow_, &rect);
    // Converts RECT edges to x, y, width and height, the form that RectT is compared in.
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
  }
  bool OwnerEnabled() const { return IsWindowEnabled(owner_->GetSafeHwnd()) != FALSE; }

  Qv::OSWindow* owner_ = nullptr;
  HWND dialogWindow_ = nullptr;
  std::vector<HWND> made_;
};

TEST_F(DialogRunTest, TheDialogIsHeldInsideTheOwnersWorkArea) {
  struct Case {
    const char* name;
    POINT place;
    RectT<LONG> during;
  };
  // Past the right and bottom, x becomes 1920 - 500 = 1420 and y becomes 1040 - 400 = 640. Left of
  // the area, only x moves, to 0. Inside, nothing moves.
  const Case cases[] = {
      {"past the right and bottom", {1700, 900}, {1420, 640, 500, 400}},
      {"left of the area", {-50, 20}, {0, 20, 500, 400}},
      {"inside", {300, 200}, {300, 200, 500, 400}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const RCPtr<CountingDialog> dialog = Open(test.place);
    RectT<LONG> during;
    // Reads the rectangle while the run lasts, then ends the run so that DoModal returns.
    app_->onIdle = [&] {
      during = DialogRect();
      dialog->EndDialog(1);
    };
    EXPECT_EQ(dialog->DoModal(), 1);
    EXPECT_EQ(during, test.during);
  }
}

// Larger than the work area, the dialog ends on its right and bottom edges, its left and top
// edges outside it.
TEST_F(DialogRunTest, ADialogLargerThanTheWorkAreaEndsOnItsRightAndBottomEdges) {
  const RCPtr<CountingDialog> dialog = Open({10, 10});
  // Enlarges the window to 2000 x 1100, wider and taller than the 1920 x 1040 work area.
  dialog->GetRootWindow()->SetWindowRect({10, 10, 2000, 1100});
  RectT<LONG> during;
  app_->onIdle = [&] {
    during = DialogRect();
    dialog->EndDialog(3);
  };
  EXPECT_EQ(dialog->DoModal(), 3);
  // Right and bottom edges on the area's edges: 1920 - 2000 = -80 and 1040 - 1100 = -60.
  EXPECT_EQ(during, (RectT<LONG>{-80, -60, 2000, 1100}));
}

TEST_F(DialogRunTest, TheOwnerIsDisabledWhileTheRunLastsWhichEndsAtTheNextIdlePass) {
  const RCPtr<CountingDialog> dialog = Open({300, 200});
  const RCPtr<Qv::LRootWindow> ownerRoot = owner_->GetRootWindow();
  bool ownerEnabledDuringRun = true;
  RCPtr<Qv::LRootWindow> modalChild;
  bool windowAfterEnd = false;
  int endedAtPass = 0;
  app_->onIdle = [&] {
    // Acts only on the first pass, so later passes cannot overwrite what it recorded.
    if (endedAtPass != 0) return;
    ownerEnabledDuringRun = OwnerEnabled();
    modalChild = ownerRoot->GetModalChild();
    dialog->EndDialog(4);
    windowAfterEnd = IsWindow(dialogWindow_) != FALSE;
    // Compared after DoModal returns: an equal count shows that no idle pass ran after this one.
    endedAtPass = app_->idlePasses;
  };
  EXPECT_EQ(dialog->DoModal(), 4);
  EXPECT_FALSE(ownerEnabledDuringRun);
  EXPECT_EQ(modalChild, dialog->GetRootWindow());
  EXPECT_TRUE(windowAfterEnd) << "the window goes at the idle step, not in EndDialog";
  EXPECT_EQ(app_->idlePasses, endedAtPass) << "no idle pass after the one that ended the run";
  EXPECT_TRUE(OwnerEnabled());
  EXPECT_FALSE(ownerRoot->GetModalChild());
  EXPECT_FALSE(IsWindow(dialogWindow_));
}

// The close box goes through the dialog's listeners as Cancel: a refusing one keeps it running.
TEST_F(DialogRunTest, TheCloseBoxEndsWithCancelUnlessAListenerRefuses) {
  const RCPtr<CountingDialog> dialog = Open({300, 200});
  const RCPtr<DialogListener> listener(new DialogListener(dialog));
  listener->cancel = true;
  int closes = 0;
  app_->onIdle = [&] {
    // A third pass would mean the accepted close did not end the run. Ending with 7 keeps the test
    // from hanging.
    if (closes == 2) {
      ADD_FAILURE() << "the run went on after an accepted close";
      dialog->EndDialog(7);
      return;
    }
    ++closes;
    // The first close is refused and the second accepted, giving two closings and one closed.
    listener->cancel = closes == 1;
    // SendMessageW delivers WM_CLOSE synchronously. Even an accepted close leaves the window in
    // place until the idle step.
    SendMessageW(dialogWindow_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(dialogWindow_));
    // The loop sleeps until a message comes; this one wakes it as the idle timer would.
    PostMessageW(dialogWindow_, WM_NULL, 0, 0);
  };
  EXPECT_EQ(dialog->DoModal(), 2);
  EXPECT_EQ(closes, 2);
  EXPECT_THAT(listener->entries, ElementsAre("NID_DIALOG_CLOSING", "NID_DIALOG_CLOSING", "NID_DIALOG_CLOSED"));
  EXPECT_EQ(dialog->GetDialogResult(), 2);
}

// Without an owner window there is no work area to keep to: the dialog runs where it is.
TEST_F(DialogRunTest, ADialogWithoutOwnerRunsWhereItIs) {
  // Unowned at (1700, 900), the dialog reaches past the work area, to x 2200 and y 1300, yet is
  // not moved.
  const RCPtr<CountingDialog> dialog = Open({1700, 900}, false);
  RectT<LONG> during;
  app_->onIdle = [&] {
    during = DialogRect();
    dialog->EndDialog(5);
  };
  EXPECT_EQ(dialog->DoModal(), 5);
  EXPECT_EQ(during, (RectT<LONG>{1700, 900, 500, 400}));
  // Not owned, the dialog never becomes the owner's modal child.
  EXPECT_FALSE(owner_->GetRootWindow()->GetModalChild());
}

}  // namespace
}  // namespace QvDialogTests
