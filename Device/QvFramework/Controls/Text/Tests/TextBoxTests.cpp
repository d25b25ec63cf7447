#include "Device/QvFramework/ControlBase/Clipboard.h"
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/ControlBase/Testing/FactoryFixture.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Win32/Windows/Clipboard.h"

#include <gmock/gmock.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using String = Qv::StringT<WCHAR, char>;

std::string Narrow(const String& text) { return text.ToNarrow().GetCString(); }

// Records the text box's notifications as "name" or "name:proposed" and may edit the validation.
class TextBoxListener : public Qv::LNotificationClient {
 public:
  void Watch(const Qv::RCPtr<Qv::LControl>& box) {
    for (const WCHAR* name : {Qv::NID_TEXTBOX_VALIDATING, Qv::NID_TEXTBOX_VALIDATED, Qv::NID_TEXTBOX_TEXT_CHANGE}) {
      RegisterForNotification(box, name);
    }
  }
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& note) override {
    std::string entry = Narrow(Qv::LNotification::GetName(note));
    if (auto* params = const_cast<Qv::LTextValidationParams*>(note->GetParameterAs<Qv::LTextValidationParams>())) {
      entry += ":" + Narrow(params->ProposedText);
      if (onValidation && Qv::LNotification::GetName(note) == Qv::NID_TEXTBOX_VALIDATING) onValidation(*params);
    }
    entries.push_back(entry);
  }
  ~TextBoxListener() override { UnregisterForAllNotifications(); }

  std::function<void(Qv::LTextValidationParams&)> onValidation;
  std::vector<std::string> entries;
};

// A window whose top panel holds a focusable text box and a focusable neighbour.
class TextBoxTest : public Qv::Testing::FactoryFixture {
 protected:
  void SetUp() override {
    FactoryFixture::SetUp();
    window_ = Qv::RCPtr<Qv::LRootWindow>(new Qv::LRootWindow(nullptr));
    top_ = Make<Qv::LPanel>(u"top");
    ASSERT_EQ(window_->SetRootControl(top_), 0);
    box_ = Make<Qv::LTextBox>(u"box", top_);
    neighbour_ = Make<Qv::LTextBox>(u"neighbour", top_);
    for (const Qv::RCPtr<Qv::LControl>& each : {Qv::RCPtr<Qv::LControl>(top_), Qv::RCPtr<Qv::LControl>(box_),
                                               Qv::RCPtr<Qv::LControl>(neighbour_)}) {
      each->SetSize({10, 10});
      each->SetNotFocusable(false);
      each->UpdateConditions();
    }
    listener_ = Qv::RCPtr<TextBoxListener>(new TextBoxListener());
    listener_->Watch(box_);
  }
  void TearDown() override {
    listener_ = nullptr;
    clipboard_ = nullptr;
    window_->SetRootControl(nullptr);
    box_ = neighbour_ = nullptr;
    top_ = nullptr;
    window_ = nullptr;
    FactoryFixture::TearDown();
  }
  // A clipboard on an empty system clipboard.
  void MakeClipboard() {
    Platform::Win32::ResetClipboard();
    clipboard_ = Qv::RCPtr<Qv::LClipboard>(new Qv::LClipboard());
    ASSERT_EQ(clipboard_->Initialize(), 0);
  }
  // Gives the box the focus, then moves it to the neighbour.
  void FocusAndLeave() {
    ASSERT_GE(box_->TakeFocus(true), 0);
    ASSERT_TRUE(box_->HasFocus());
    ASSERT_GE(neighbour_->TakeFocus(true), 0);
    ASSERT_FALSE(box_->HasFocus());
  }

  Qv::RCPtr<Qv::LRootWindow> window_;
  Qv::RCPtr<Qv::LPanel> top_;
  Qv::RCPtr<Qv::LTextBox> box_;
  Qv::RCPtr<Qv::LTextBox> neighbour_;
  Qv::RCPtr<TextBoxListener> listener_;
  Qv::RCPtr<Qv::LClipboard> clipboard_;
};

TEST_F(TextBoxTest, ANewTextAnnouncesItselfAndTheSameTextDoesNot) {
  EXPECT_EQ(box_->SetText(u"abc"), 0);
  EXPECT_EQ(box_->SetText(u"abc"), 1);
  EXPECT_EQ(box_->GetText(), u"abc");
  EXPECT_THAT(listener_->entries, ElementsAre("NID_TEXTBOX_TEXT_CHANGE"));
  EXPECT_EQ(box_->GetCommittedText(), u"") << "typing commits nothing";
}

TEST_F(TextBoxTest, LosingTheFocusCommitsWhatTheListenersAccept) {
  const struct {
    const char* rule;
    std::function<void(Qv::LTextValidationParams&)> onValidation;
    const char16_t* text;
    const char16_t* committed;
    std::vector<std::string> entries;
  } cases[] = {
      {"accepted as typed", nullptr, u"12", u"12", {"NID_TEXTBOX_VALIDATING:12", "NID_TEXTBOX_VALIDATED:12"}},
      {"corrected by a listener",
       [](Qv::LTextValidationParams& params) { params.ProposedText = u"12.00"; },
       u"12.00",
       u"12.00",
       {"NID_TEXTBOX_VALIDATING:12", "NID_TEXTBOX_TEXT_CHANGE", "NID_TEXTBOX_VALIDATED:12.00"}},
      {"refused", [](Qv::LTextValidationParams& params) { params.Accept = false; }, u"12", u"", {"NID_TEXTBOX_VALIDATING:12"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.rule);
    box_->SetText(u"12");
    listener_->entries.clear();
    listener_->onValidation = each.onValidation;
    FocusAndLeave();
    EXPECT_EQ(box_->GetText(), each.text);
    EXPECT_EQ(box_->GetCommittedText(), each.committed);
    EXPECT_EQ(listener_->entries, each.entries);
    listener_->onValidation = nullptr;
    box_->SetText(u"");
    ASSERT_TRUE(box_->Validate());
  }
}

TEST_F(TextBoxTest, EditsFollowTheTextTheFlagAndTheClipboard) {
  enum Clip { None, Empty, Text, Other };
  const struct {
    const char* rule;
    LONG kind;
    const char16_t* text;
    bool readOnly;
    Clip clip;
    bool can;
    const char16_t* after;
    const char16_t* clipAfter;
  } cases[] = {
      {"copy", Qv::LClipboard::EditCopy, u"abc", true, Empty, true, u"abc", u"abc"},
      {"copy without text", Qv::LClipboard::EditCopy, u"", false, Empty, false, u"", nullptr},
      {"copy without clipboard", Qv::LClipboard::EditCopy, u"abc", false, None, false, u"abc", nullptr},
      {"cut", Qv::LClipboard::EditCut, u"abc", false, Text, true, u"", u"abc"},
      {"cut read-only", Qv::LClipboard::EditCut, u"abc", true, Text, false, u"abc", u"old"},
      {"delete", Qv::LClipboard::EditDelete, u"abc", false, Text, true, u"", u"old"},
      {"delete read-only", Qv::LClipboard::EditDelete, u"abc", true, None, false, u"abc", nullptr},
      {"paste", Qv::LClipboard::EditPaste, u"abc", false, Text, true, u"old", u"old"},
      {"paste read-only", Qv::LClipboard::EditPaste, u"abc", true, Text, false, u"abc", u"old"},
      {"paste an object", Qv::LClipboard::EditPaste, u"abc", false, Other, false, u"abc", nullptr},
      {"paste nothing", Qv::LClipboard::EditPaste, u"abc", false, Empty, false, u"abc", nullptr},
      {"unknown kind", 9, u"abc", false, Text, false, u"abc", u"old"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.rule);
    clipboard_ = nullptr;
    if (each.clip != None) MakeClipboard();
    if (each.clip == Text) clipboard_->SetText(Qv::MakeTextItem(u"old"));
    if (each.clip == Other) clipboard_->SetText(Qv::ConstRCPtr<Qv::LTaggableObject>(new Qv::LTaggableObject()));
    box_->SetText(each.text);
    box_->SetReadOnly(each.readOnly);
    EXPECT_EQ(box_->CanPerformEdit(each.kind), each.can);
    EXPECT_EQ(box_->PerformEdit(each.kind), each.can ? 0 : 1);
    EXPECT_EQ(box_->GetText(), each.after);
    String clipped;
    if (each.clipAfter != nullptr) {
      ASSERT_TRUE(Qv::ReadTextItem(clipboard_->GetText(), clipped));
      EXPECT_EQ(clipped, each.clipAfter);
    }
  }
}

TEST_F(TextBoxTest, EditMenuEntriesAreAvailableWhenTheFocusedTextBoxCanEdit) {
  MakeClipboard();
  app_->SetActiveRootWindow(window_.Get());
  box_->SetText(u"abc");
  box_->SetReadOnly(true);
  const auto available = [&](const char16_t* name) {
    Qv::MenuItemState state{true, true, u"Label"};
    const QVRESULT answer = box_->HandleMenuNotification(nullptr, 0, name, state);
    EXPECT_TRUE(state.checked);
    EXPECT_EQ(state.label, u"Label");
    return answer == 0 ? state.enabled : std::optional<bool>();
  };
  EXPECT_EQ(available(u"NID_EDIT_COPY_REQ"), false) << "not focused";
  ASSERT_GE(box_->TakeFocus(true), 0);
  EXPECT_EQ(available(u"NID_EDIT_COPY_REQ"), true);
  EXPECT_EQ(available(u"NID_EDIT_CUT_REQ"), false);
  EXPECT_EQ(available(u"NID_EDIT_DELETE_REQ"), false);
  EXPECT_EQ(available(u"NID_EDIT_PASTE_REQ"), false);
  EXPECT_EQ(available(u"NID_OTHER"), std::nullopt);

  // The request through the application's centre copies.
  Qv::GetApplicationNotificationCenter()->Notify(Qv::LNotification::Create(Qv::NID_EDIT_COPY_REQ));
  String clipped;
  ASSERT_TRUE(Qv::ReadTextItem(clipboard_->GetText(), clipped));
  EXPECT_EQ(clipped, u"abc");
  app_->SetActiveRootWindow(nullptr);
}

}  // namespace
