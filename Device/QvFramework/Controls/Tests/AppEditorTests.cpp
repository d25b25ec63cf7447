// The application editor in the Panel's skin folder with the designer skin: its dialog, the skins
// and children panels and the skin dialog, on headless windows, driven by modal steps and scripted
// message boxes.
#include "Device/QvFramework/Application/Testing/ModalSteps.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Controls/AddEditAppSkinDlg.h"
#include "Device/QvFramework/Controls/AppEditDlg.h"
#include "Device/QvFramework/Controls/Testing/DesignerFixture.h"
#include "Device/QvFramework/Notification/NotificationCenter.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Notification/NotificationParams.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using Qv::LAppEditDlg;
using Qv::RCPtr;
using String = Qv::StringT<WCHAR, char>;

// Turns a framework string into std::u16string, so gtest compares contents rather than pointers
// and prints the text on a failure.
std::u16string Text(const String& text) { return text.GetCString(); }

// Counts "NID_APP_EDITS_EXPORTED" at the application centre.
class ExportListener : public Qv::LNotificationClient {
 public:
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& notification) override {
    // Matches by comparing the interned name as text. Every other notification the listener gets
    // is ignored.
    if (String(notification->GetInternedName()) == String(u"NID_APP_EDITS_EXPORTED")) ++exports;
  }
  int exports = 0;
};

// Descriptor equality compares children by identity, which two loads never share: the trees are
// walked instead, each descriptor compared by identifier, class, skin, layout and children.
bool SameTree(const Qv::LControlDescriptor* a, const Qv::LControlDescriptor* b) {
  // A null descriptor matches only another null.
  if (a == nullptr || b == nullptr) return a == b;
  // Identifiers are compared as objects by pointer, and class names as text.
  if (a->GetIdentifier().Get() != b->GetIdentifier().Get() || !(a->GetClassName() == b->GetClassName())) return false;
  // A descriptor without a skin matches only another without one, and then there are no children
  // to compare.
  if (!a->GetSkin() || !b->GetSkin()) return !a->GetSkin() && !b->GetSkin();
  if (a->GetSkin()->GetIdentifier().Get() != b->GetSkin()->GetIdentifier().Get()) return false;
  // Both layouts must be present or both absent, and present ones must be Equals.
  if (!a->GetLayoutDescriptor() != !b->GetLayoutDescriptor()) return false;
  if (a->GetLayoutDescriptor() && !a->GetLayoutDescriptor()->Equals(*b->GetLayoutDescriptor())) return false;
  // Children come from the skin's subcontrols and must match pairwise in the same order,
  // recursively, so a reordering counts as a difference.
  const auto& children = *a->GetSkin()->GetSubControls();
  const auto& others = *b->GetSkin()->GetSubControls();
  if (children.GetCount() != others.GetCount()) return false;
  for (ULONG index = 0; index < children.GetCount(); ++index) {
    if (!SameTree(children.GetAt(index).Get(), others.GetAt(index).Get())) return false;
  }
  return true;
}

// Two applications match when their names are equal, they have as many skins, the skins pairwise
// have the same name ignoring letter case, and each skin's roots match tree by tree in order.
bool SameApplication(const Qv::LApplicationDescriptor& a, const Qv::LApplicationDescriptor& b) {
  if (!(a.GetName() == b.GetName()) || a.GetSkins().GetCount() != b.GetSkins().GetCount()) return false;
  for (ULONG index = 0; index < a.GetSkins().GetCount(); ++index) {
    const Qv::LAppSkin& skin = *a.GetSkins().GetAt(index);
    const Qv::LAppSkin& other = *b.GetSkins().GetAt(index);
    if (!skin.GetName().MatchesIgnoringCase(other.GetName()) || skin.GetRoots().GetCount() != other.GetRoots().GetCount()) {
      return false;
    }
    for (ULONG root = 0; root < skin.GetRoots().GetCount(); ++root) {
      if (!SameTree(skin.GetRoots().GetAt(root).Get(), other.GetRoots().GetAt(root).Get())) return false;
    }
  }
  return true;
}

// The test application with a user settings file, "C:\\Settings\\UserSettings.ini".
class SettingsTestApplication : public Qv::Testing::LBaseTestApplication {
 public:
  using LBaseTestApplication::LBaseTestApplication;
  ~SettingsTestApplication() override {
    // Closes the settings file only if GetSettingsFile opened one.
    if (m_userSettings != nullptr) GetIniFileManager()->Close(m_userSettings, false);
  }
  // Serves only the user settings kind and gives null for any other. The file is opened at the
  // fixed path on the first request, and that handle is returned from then on.
  Qv::IIniFileManager::Handle GetSettingsFile(LONG kind) override {
    if (kind != UserSettings) return nullptr;
    if (m_userSettings == nullptr) {
      GetIniFileManager()->Open(u"C:\\Settings\\UserSettings.ini", GetSettingsVersion(), GetProductName(), &m_userSettings);
    }
    return m_userSettings;
  }
  int ReadSkinIndex() {
    // A missing key reads as -100, so a test can tell a stored index from none.
    int index = -100;
    GetIniFileManager()->GetInt(GetSettingsFile(UserSettings), u"CurrentSkinIndex", -100, &index);
    return index;
  }

 private:
  Qv::IIniFileManager::Handle m_userSettings = nullptr;
};

class AppEditorTest : public Qv::Testing::DesignerFixture {
 protected:
  void SetUp() override {
    DesignerFixture::SetUp();
    // Takes any message boxes recorded before this test, so each test's list starts empty.
    Platform::Win32::TakeMessageBoxes();
  }
  void TearDown() override {
    settingsApp_ = nullptr;
    // An editor still open would ask about unsaved edits on closing. The scripted No answers that
    // question without saving. The skin root set by the export test is then cleared before the
    // base teardown.
    if (const RCPtr<LAppEditDlg> editor = LAppEditDlg::GetOpen()) {
      Platform::Win32::ScriptMessageBoxAnswers({IDNO});
      editor->Close();
    }
    Qv::SkinUtils::ClearSkinRootFolder();
    DesignerFixture::TearDown();
  }

  RCPtr<LAppEditDlg> OpenEditor() {
    // Load(true) registers the Panel's own classes as plain panels, which the Panel's skin folder
    // needs in order to load.
    Load(true);
    return LAppEditDlg::Open();
  }
  // As Load, with the user settings file holding the skin index the application reads.
  RCPtr<LAppEditDlg> OpenEditorWithSettings(int savedSkinIndex) {
    // Repeats Load with three differences: the locale 9, a SettingsTestApplication, and a main
    // window with no renderer. The index is written to the user settings before the editor opens,
    // so the editor reads it on opening.
    factory_ = Qv::LControlFactory::Create(u"Panel");
    Qv::StringArrayT<WCHAR, char> classNames;
    Qv::RegisterFrameworkTemplates(*factory_, classNames);
    for (const WCHAR* name : {u"ControlPanel.MainControl", u"ControlPanel.View.Device",
                              u"ControlPanel.Panel.DriverStandardProperties", u"ControlPanel.Panel.SampleRate",
                              u"ControlPanel.Panel.BufferSize"}) {
      factory_->RegisterControlClass(name, &Qv::LControl::Create<Qv::LPanel>);
    }
    EXPECT_EQ(factory_->LoadApplication(SkinRoot, 9), S_OK);
    layers_ = std::make_unique<Qv::LDesignerAppLayers>();
    settingsApp_ = new SettingsTestApplication(RCPtr<Qv::LRefCountedObject>(factory_.Get()));
    app_ = settingsApp_;
    app_->GetIniFileManager()->SetInt(app_->GetSettingsFile(Qv::LFrameworkApp::UserSettings), u"CurrentSkinIndex",
                                      savedSkinIndex);
    main_ = new Qv::OSWindow();
    EXPECT_TRUE(main_->CreateEx(0, nullptr, u"main", WS_VISIBLE, 100, 100, 640, 480, nullptr, nullptr));
    main_->AttachRootWindow(nullptr);
    return LAppEditDlg::Open();
  }
  // Types the text into the name box and confirms it.
  static void EnterName(LAppEditDlg& editor, const char16_t* name) {
    editor.GetNameBox()->ReplaceText(name, false);
    editor.GetNameBox()->Validate();
  }
  // Lets the idle passes run: the editor's menu subscriptions, closed windows going.
  void Idle() {
    // Three idle passes give queued work, such as menu subscriptions and closed windows going
    // away, the chance to run.
    for (int pass = 0; pass < 3; ++pass) app_->OnIdle(false);
  }
  // The go-to-child entries of the menu bar: the second entry of the second menu.
  static RCPtr<Qv::LMenuDescriptor> ChildEntries(LAppEditDlg& editor) {
    const RCPtr<Qv::LMenuDescriptor> menu = editor.GetMainMenu()->GetTopMenu(1);
    // Null when the second menu is missing or has fewer than two entries.
    if (!menu || menu->GetItemCount() < 2) return nullptr;
    return RCPtr<Qv::LMenuDescriptor>(menu->GetItems().GetAt(1).Get());
  }
  // The labels of the menu's entries in order; a null menu gives an empty list.
  static std::vector<std::u16string> Labels(const Qv::LMenuDescriptor* menu) {
    std::vector<std::u16string> labels;
    for (ULONG index = 0; menu != nullptr && index < menu->GetItemCount(); ++index) {
      labels.push_back(Text(menu->GetItems().GetAt(index)->GetLabel()));
    }
    return labels;
  }
  RCPtr<SettingsTestApplication> settingsApp_;

  // Builds a menu command the way a menu sends one: the name plus an activation parameter naming
  // the menu and the entry index.
  static Qv::ConstNotificationRCPtr MenuCommand(const char16_t* name, const RCPtr<Qv::LMenuDescriptor>& menu, LONG index) {
    return Qv::LNotification::Create(name, new Qv::LMenuActivationParam(menu, index));
  }
};

// A second Open must give the same dialog, and the editor must work on its own copy of the
// factory's descriptor: a different object that is still Equals.
TEST_F(AppEditorTest, OpenFindsEveryChildAndASecondOpenReturnsTheSameDialog) {
  const RCPtr<LAppEditDlg> editor = OpenEditor();
  ASSERT_TRUE(editor);
  EXPECT_TRUE(editor->GetMainMenu());
  EXPECT_TRUE(editor->GetSkinsPanel());
  EXPECT_TRUE(editor->GetChildrenPanel());
  EXPECT_TRUE(editor->GetNameBox());
  EXPECT_EQ(LAppEditDlg::Open().Get(), editor.Get());
  EXPECT_EQ(Text(editor->GetText()), u"Edit Application: ControlPanel");
  EXPECT_EQ(Text(editor->GetNameBox()->GetText()), u"ControlPanel");
  EXPECT_NE(editor->GetWorkingDescriptor().Get(), factory_->GetApplicationDescriptor().Get());
  EXPECT_TRUE(editor->GetWorkingDescriptor()->Equals(factory_->GetApplicationDescriptor().Get()));
}

TEST_F(AppEditorTest, PostingTheRequestOpensTheEditor) {
  Load(true);
  // The application registers for the request at the application centre. The posted notification
  // is delivered during the idle passes, which then open the editor.
  app_->RegisterForNotification(Qv::GetApplicationNotificationCenter(), Qv::NID_OPEN_APP_EDITOR_REQ);
  Qv::GetApplicationNotificationCenter()->PostNotification(Qv::LNotification::Create(Qv::NID_OPEN_APP_EDITOR_REQ));
  Idle();
  EXPECT_TRUE(LAppEditDlg::GetOpen());
}

// An empty name is refused: the box shows the old name again and the descriptor and title are
// unchanged. A real rename hands the working descriptor itself to the factory, keeps skin index 0
// and adds "(*)" to the title.
TEST_F(AppEditorTest, ANewNameGoesToTheFactoryAndMarksTheTitleAndAClearedNameComesBack) {
  const RCPtr<LAppEditDlg> editor = OpenEditor();
  ASSERT_TRUE(editor);
  EnterName(*editor, u"");
  EXPECT_EQ(Text(editor->GetNameBox()->GetText()), u"ControlPanel");
  EXPECT_EQ(Text(editor->GetWorkingDescriptor()->GetName()), u"ControlPanel");
  EXPECT_EQ(Text(editor->GetText()), u"Edit Application: ControlPanel");

  EnterName(*editor, u"Renamed");
  EXPECT_EQ(Text(editor->GetWorkingDescriptor()->GetName()), u"Renamed");
  EXPECT_EQ(factory_->GetApplicationDescriptor().Get(), editor->GetWorkingDescriptor().Get());
  EXPECT_EQ(factory_->GetCurrentSkinIndex(), 0) << "handing the descriptor over keeps the running skin";
  EXPECT_EQ(Text(editor->GetText()), u"Edit Application: Renamed(*)");
}

// The go-to-child entries carry the root names and the submenu itself has no notification. Command
// k must aim the control editor at child k, with a path of one element: the selected skin's text.
TEST_F(AppEditorTest, GoToChildEntryKResolvesRootK) {
  const RCPtr<LAppEditDlg> editor = OpenEditor();
  ASSERT_TRUE(editor);
  const RCPtr<Qv::LMenuDescriptor> entries = ChildEntries(*editor);
  ASSERT_TRUE(entries);
  EXPECT_EQ(Labels(entries.Get()), (std::vector<std::u16string>{u"mainControl", u"contextMenu"}));
  EXPECT_EQ(Text(static_cast<Qv::LMenuItemDescriptor&>(*entries).GetNotification()), u"");
  Idle();
  const Qv::NotificationDistributorRCPtr window(editor->GetRootWindow().Get());
  for (LONG k = 0; k < 2; ++k) {
    editor->ReceiveNotification(window, MenuCommand(u"NID_MENU_GOTO_CHILD", entries, k));
    ASSERT_TRUE(editor->GetControlEditorTarget());
    EXPECT_EQ(Text(editor->GetControlEditorTarget()->GetName()), Text(editor->GetChildNames().GetAt(static_cast<ULONG>(k))));
    ASSERT_EQ(editor->GetControlEditorPath().GetCount(), 1u);
    EXPECT_EQ(Text(editor->GetControlEditorPath().GetAt(0)), Text(editor->GetSkinsPanel()->GetSelectedAppSkin()->ToString()));
  }
  // Opening the control editor on a name no root has leaves it with no target, so each following
  // check sees only what the command does.
  editor->OpenControlEditor(u"nothing", false);
  editor->ReceiveNotification(window, MenuCommand(u"NID_MENU_GOTO_CHILD", entries, 2));
  EXPECT_FALSE(editor->GetControlEditorTarget()) << "an index past the entries does nothing";
  entries->GetItems().GetAt(0)->SetNotification(u"NID_OTHER");
  editor->ReceiveNotification(window, MenuCommand(u"NID_MENU_GOTO_CHILD", entries, 0));
  EXPECT_FALSE(editor->GetControlEditorTarget()) << "an entry of another notification does nothing";
}

TEST_F(AppEditorTest, ClosingWithoutChangesAsksNothing) {
  // Without edits, Close shows no box. Once the test drops its reference and the idle passes run,
  // GetOpen gives null.
  RCPtr<LAppEditDlg> editor = OpenEditor();
  ASSERT_TRUE(editor);
  EXPECT_TRUE(editor->Close());
  EXPECT_TRUE(Platform::Win32::TakeMessageBoxes().empty());
  editor = nullptr;
  Idle();
  EXPECT_FALSE(LAppEditDlg::GetOpen()) << "the window gone, the editor lets go";
}

TEST_F(AppEditorTest, ClosingWithEditsAsksAndCancelKeepsTheDialog) {
  const RCPtr<LAppEditDlg> editor = OpenEditor();
  ASSERT_TRUE(editor);
  EnterName(*editor, u"Renamed");
  // Cancel on the save question makes Close fail and keeps the dialog. No then closes it, after
  // exactly one question.
  Platform::Win32::ScriptMessageBoxAnswers({IDCANCEL});
  EXPECT_FALSE(editor->Close());
  const auto boxes = Platform::Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"The Appplication Descriptor has unsaved changes. Would you like to save ?");
  EXPECT_EQ(boxes[0].caption, u"Save Changes");
  EXPECT_EQ(boxes[0].type, MB_YESNOCANCEL);
  EXPECT_EQ(LAppEditDlg::GetOpen().Get(), editor.Get());

  Platform::Win32::ScriptMessageBoxAnswers({IDNO});
  EXPECT_TRUE(editor->Close());
  EXPECT_EQ(Platform::Win32::TakeMessageBoxes().size(), 1u);
}

TEST_F(AppEditorTest, ClosingAfterAnImportAsksEvenWithoutChanges) {
  const RCPtr<LAppEditDlg> editor = OpenEditor();
  ASSERT_TRUE(editor);
  // The imported flag alone puts "(*)" in the title and makes Close ask, even with no edits.
  editor->SetImported(true);
  editor->UpdateTitle();
  EXPECT_EQ(Text(editor->GetText()), u"Edit Application: ControlPanel(*)");
  Platform::Win32::ScriptMessageBoxAnswers({IDNO});
  EXPECT_TRUE(editor->Close());
  EXPECT_EQ(Platform::Win32::TakeMessageBoxes().size(), 1u);
}

// Without a skin root the factory cannot save: the edits stay unsaved, nothing is announced, and
// Yes on closing keeps the dialog, whose edits would otherwise be lost.
TEST_F(AppEditorTest, AFailedSaveKeepsTheEditsUnsavedAndTheDialogOpen) {
  // No skin root was set, so both exports fail and each shows its own box: two boxes, the first
  // captioned "Export". No NID_APP_EDITS_EXPORTED reaches the listener, and the imported mark
  // stays.
  const RCPtr<LAppEditDlg> editor = OpenEditor();
  ASSERT_TRUE(editor);
  const RCPtr<ExportListener> listener(new ExportListener());
  listener->RegisterForNotification(Qv::GetApplicationNotificationCenter(), Qv::NID_APP_EDITS_EXPORTED);
  EnterName(*editor, u"Renamed");
  editor->SetImported(true);
  EXPECT_EQ(editor->ExportSkins(), E_FAIL);
  EXPECT_EQ(LAppEditDlg::ExportActive(), E_FAIL);
  Idle();
  EXPECT_EQ(listener->exports, 0);
  EXPECT_TRUE(editor->IsImported());
  EXPECT_EQ(Text(editor->GetText()), u"Edit Application: Renamed(*)");
  const auto failures = Platform::Win32::TakeMessageBoxes();
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].caption, u"Export");

  // Yes tries to save, the save fails, and Close returns false: one question plus one failure box,
  // with the dialog still open.
  Platform::Win32::ScriptMessageBoxAnswers({IDYES});
  EXPECT_FALSE(editor->Close());
  EXPECT_EQ(Platform::Win32::TakeMessageBoxes().size(), 2u) << "the question and the failure";
  EXPECT_EQ(LAppEditDlg::GetOpen().Get(), editor.Get());
  listener->UnregisterForAllNotifications();
}

TEST_F(AppEditorTest, ExportWritesTheDescriptorAndTheGeneratedFilesAndTakesANewBaseline) {
  // Gives the export a skin root to write below.
  ASSERT_EQ(Qv::SkinUtils::SetSkinRootFolder(SkinRoot), S_OK);
  const RCPtr<LAppEditDlg> editor = OpenEditor();
  ASSERT_TRUE(editor);
  const RCPtr<ExportListener> listener(new ExportListener());
  listener->RegisterForNotification(Qv::GetApplicationNotificationCenter(), Qv::NID_APP_EDITS_EXPORTED);
  // Removes both files from the copied folder, so the load-back below can only succeed from what
  // the export itself wrote.
  for (const char16_t* file : {u"C:\\Panel\\Application.dsc", u"C:\\Panel\\GeneratedCode\\StringTables.h"}) {
    // The export writes below AppSkins; the copy at the root would be read first.
    std::filesystem::remove(Host(file));
  }
  EnterName(*editor, u"Renamed");
  editor->SetImported(true);
  // A successful export returns a value of zero or more and announces once, after the idle passes.
  // It also clears the imported mark, so the title loses "(*)".
  EXPECT_GE(LAppEditDlg::ExportActive(), 0);
  Idle();
  EXPECT_EQ(listener->exports, 1);
  EXPECT_FALSE(editor->IsImported());
  EXPECT_EQ(Text(editor->GetText()), u"Edit Application: Renamed");
  for (const char16_t* file :
       {u"C:\\Panel\\AppSkins\\Application.dsc", u"C:\\Panel\\SharedComponents\\Skins\\Framework.Skinning.appskin",
        u"C:\\Panel\\GeneratedCode\\StringTables.h", u"C:\\Panel\\AppSkins\\Application.classes",
        u"C:\\Panel\\GeneratedCode\\ControlClassRegistrations.h", u"C:\\Panel\\GeneratedCode\\AppControls_pch.h"}) {
    EXPECT_TRUE(std::filesystem::exists(Host(file))) << String(file).ToNarrow().GetCString();
  }
  listener->UnregisterForAllNotifications();

  // What was written loads back equal to what the editor holds.
  const RCPtr<Qv::LApplicationDescriptor> working = editor->GetWorkingDescriptor();
  // A fresh factory with only the framework's classes loads the written skin root. SameApplication
  // then compares its descriptor tree with the editor's working one.
  const RCPtr<Qv::LControlFactory> reader = Qv::LControlFactory::Create(u"Panel");
  Qv::StringArrayT<WCHAR, char> classNames;
  Qv::RegisterFrameworkTemplates(*reader, classNames);
  ASSERT_EQ(reader->LoadApplication(SkinRoot, 9), S_OK);
  EXPECT_TRUE(SameApplication(*reader->GetApplicationDescriptor(), *working));
  Qv::SetApplicationDescriptor(working);
}

// The index comes from the user's settings: one that names no skin, a negative one too, selects none.
class AppEditorSkinIndexTest : public AppEditorTest, public ::testing::WithParamInterface<LONG> {};

// Indexes 2 and 3 are past the two skins, and -1 and -7 are negative. In every one of these cases
// no skin is selected, the children panel has no skin and no child names, and the go-to-child menu
// stays empty.
TEST_P(AppEditorSkinIndexTest, ACurrentSkinIndexNamingNoSkinSelectsNone) {
  const RCPtr<LAppEditDlg> editor = OpenEditorWithSettings(GetParam());
  ASSERT_TRUE(editor);
  EXPECT_FALSE(editor->GetChildrenPanel()->GetAppSkin());
  EXPECT_EQ(editor->GetChildNames().GetCount(), 0u);
  EXPECT_FALSE(editor->IsActiveSkin());
  EXPECT_EQ(editor->GetSkinsPanel()->GetSelectedIndex(), -1);
  EXPECT_EQ(Labels(ChildEntries(*editor).Get()), std::vector<std::u16string>{}) << "the go-to-child menu is not filled";
}

INSTANTIATE_TEST_SUITE_P(PastTheSkinsOrNegative, AppEditorSkinIndexTest, ::testing::Values(2, 3, -1, -7));

// --- The skins panel ---

class SkinsPanelTest : public AppEditorTest {
 protected:
  // The editor on the Panel's skin and the designer skin, with a third skin "Third" copied from the
  // first appended, shown by the panel.
  RCPtr<LAppEditDlg> OpenWithThreeSkins(int savedSkinIndex) {
    // The third skin starts empty, takes a copy of the first skin, is renamed "Third", is appended
    // to the working descriptor, and then the panel is given the descriptor again so that it lists
    // the new skin.
    const RCPtr<LAppEditDlg> editor = OpenEditorWithSettings(savedSkinIndex);
    if (!editor) return nullptr;
    const RCPtr<Qv::LAppSkin> third = Qv::LAppSkin::Create(Qv::AppSkinName(), nullptr, nullptr, Qv::LAppSkin::Roots());
    third->CopyFrom(*editor->GetWorkingDescriptor()->GetSkins().GetAt(0));
    third->SetAppSkinName(Qv::AppSkinName(u"Third"));
    editor->GetWorkingDescriptor()->GetSkins().AddItem(third);
    editor->GetSkinsPanel()->SetApplicationDescriptor(editor->GetWorkingDescriptor());
    return editor;
  }
  static RCPtr<Qv::LButton> Button(const LAppEditDlg& editor, const char16_t* name) {
    return RCPtr<Qv::LButton>(dynamic_cast<Qv::LButton*>(editor.GetSkinsPanel()->GetChild(name).Get()));
  }
  // A row marked as alternate is the skin that is currently loaded.
  static bool IsAlternate(const LAppEditDlg& editor, ULONG row) {
    return editor.GetSkinsPanel()->GetList()->GetColumnListBox(0)->IsItemAlternate(row);
  }
  std::vector<std::u16string> SkinNames(const LAppEditDlg& editor) const {
    std::vector<std::u16string> names;
    const auto& skins = editor.GetWorkingDescriptor()->GetSkins();
    for (ULONG index = 0; index < skins.GetCount(); ++index) names.push_back(Text(skins.GetAt(index)->ToString()));
    return names;
  }
  // The dialog at the top of the latest window.
  template <class T>
  RCPtr<T> LatestDialog() const {
    // The root control of the most recently added window, cast to T. Null when there is no window
    // or the control is of another type.
    const auto& windows = app_->GetRootWindows();
    if (windows.GetCount() == 0) return nullptr;
    return RCPtr<T>(dynamic_cast<T*>(
        Qv::LRootWindow::From(windows.GetAt(windows.GetCount() - 1))->GetRootControl().Get()));
  }
};

// The saved index 2 makes "Third" current. Removing row 0 moves the factory's index and the
// settings value to 1, which still names "Third". Removal at 2, now past the two skins, and at -1
// both give E_FAIL.
TEST_F(SkinsPanelTest, RemovingASkinBelowTheCurrentOneKeepsTheIndexOnTheSameSkin) {
  const RCPtr<LAppEditDlg> editor = OpenWithThreeSkins(2);
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->GetSkinsPanel()->RemoveSkinAt(0), 0);
  EXPECT_EQ(SkinNames(*editor), (std::vector<std::u16string>{u"Framework.Skinning", u"Third"}));
  EXPECT_EQ(factory_->GetCurrentSkinIndex(), 1);
  EXPECT_EQ(settingsApp_->ReadSkinIndex(), 1);
  EXPECT_EQ(editor->GetSkinsPanel()->GetList()->GetItemCount(), 2u);
  EXPECT_EQ(editor->GetSkinsPanel()->GetSelectedIndex(), 0);
  EXPECT_EQ(Text(editor->GetText()), u"Edit Application: ControlPanel(*)");
  EXPECT_EQ(editor->GetSkinsPanel()->RemoveSkinAt(2), E_FAIL);
  EXPECT_EQ(editor->GetSkinsPanel()->RemoveSkinAt(-1), E_FAIL);
}

// The remove button asks even when only one skin is left, but the skin count stays 1 after a Yes.
TEST_F(SkinsPanelTest, TheLastSkinIsAskedAboutButNeverRemoved) {
  const RCPtr<LAppEditDlg> editor = OpenEditorWithSettings(0);
  ASSERT_TRUE(editor);
  Qv::LApplicationDescriptor::Skins skins;
  skins.AddItem(Qv::LAppSkin::Create(Qv::AppSkinName(u"Only"), nullptr, nullptr, Qv::LAppSkin::Roots()));
  const RCPtr<Qv::LApplicationDescriptor> single = Qv::LApplicationDescriptor::Create(u"App", skins);
  editor->GetSkinsPanel()->SetApplicationDescriptor(single);
  ASSERT_EQ(editor->GetSkinsPanel()->GetSelectedIndex(), 0);
  Platform::Win32::ScriptMessageBoxAnswers({IDYES});
  Button(*editor, u"buttonRemoveSkin")->Emit(Qv::NID_LEFT_CLICK);
  const auto boxes = Platform::Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Are you sure you want to remove Skin: Only");
  EXPECT_EQ(boxes[0].caption, u"Remove Skin");
  EXPECT_EQ(boxes[0].type, MB_YESNO);
  EXPECT_EQ(single->GetSkins().GetCount(), 1u);
}

// With index 0 current, row 1 is the designer skin and gets no button. Row 0 is the current skin
// and can only be loaded. Row 2, "Third", gets all three buttons.
TEST_F(SkinsPanelTest, TheDesignerSkinIsNeitherEditedRemovedNorLoadedAndTheCurrentOneNotEditedOrRemoved) {
  const RCPtr<LAppEditDlg> editor = OpenWithThreeSkins(0);
  ASSERT_TRUE(editor);
  const struct {
    LONG row;
    bool editAndRemove;
    bool load;
  } cases[] = {{1, false, false}, {0, false, true}, {2, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    editor->GetSkinsPanel()->GetList()->SelectRange(c.row, -1, true);
    EXPECT_EQ(Button(*editor, u"buttonEditSkin")->IsEnabled(), c.editAndRemove);
    EXPECT_EQ(Button(*editor, u"buttonRemoveSkin")->IsEnabled(), c.editAndRemove);
    EXPECT_EQ(Button(*editor, u"buttonLoadSelectedSkin")->IsEnabled(), c.load);
  }
}

// The suffixes come from splitting "Large.Dark", so the name holds "Large" and "Dark". The panel
// is given the descriptor again, so the list shows the new name, each suffix after a full stop.
TEST_F(SkinsPanelTest, TheSuffixColumnShowsEachSuffixAfterAFullStop) {
  const RCPtr<LAppEditDlg> editor = OpenEditorWithSettings(0);
  ASSERT_TRUE(editor);
  Qv::StringArrayT<WCHAR, char> suffixes;
  Qv::SplitSkinSuffixes(u"Large.Dark", suffixes);
  editor->GetWorkingDescriptor()->GetSkins().GetAt(0)->SetAppSkinName(Qv::AppSkinName(u"Main", suffixes));
  editor->GetSkinsPanel()->SetApplicationDescriptor(editor->GetWorkingDescriptor());
  EXPECT_EQ(Text(editor->GetSkinsPanel()->GetList()->GetItemText(1, 0)), u".Large.Dark");
  EXPECT_EQ(Text(editor->GetSkinsPanel()->GetList()->GetItemText(1, 1)), u"");
}

TEST_F(SkinsPanelTest, LoadingASkinMarksOnlyItsRow) {
  const RCPtr<LAppEditDlg> editor = OpenWithThreeSkins(0);
  ASSERT_TRUE(editor);
  // With skin 0 current, row 0 starts marked. Loading row 2 makes the factory's index 2 and moves
  // the mark to that row alone.
  EXPECT_TRUE(IsAlternate(*editor, 0));
  editor->GetSkinsPanel()->GetList()->SelectRange(2, -1, true);
  Button(*editor, u"buttonLoadSelectedSkin")->Emit(Qv::NID_LEFT_CLICK);
  EXPECT_EQ(factory_->GetCurrentSkinIndex(), 2);
  EXPECT_FALSE(IsAlternate(*editor, 0));
  EXPECT_FALSE(IsAlternate(*editor, 1));
  EXPECT_TRUE(IsAlternate(*editor, 2));
}

TEST_F(SkinsPanelTest, AddCopiesTheSelectedSkinUnderTheNewNameAndRefusesATakenName) {
  const RCPtr<LAppEditDlg> editor = OpenEditorWithSettings(0);
  ASSERT_TRUE(editor);
  // Makes a modal step: inside the add dialog the step types the name and suffixes into the two
  // boxes, then ends the dialog with 1 to confirm.
  const auto typeAndConfirm = [this](const char16_t* name, const char16_t* suffixes) {
    return [this, name, suffixes] {
      const RCPtr<Qv::LAddEditAppSkinDlg> dialog = LatestDialog<Qv::LAddEditAppSkinDlg>();
      ASSERT_TRUE(dialog);
      dynamic_cast<Qv::LTextBox&>(*dialog->GetChild(u"textBoxSkinName")).SetText(name);
      dynamic_cast<Qv::LTextBox&>(*dialog->GetChild(u"textBoxSkinSuffixes")).SetText(suffixes);
      dialog->EndDialog(1);
    };
  };
  // A name another skin has, in other letter case, and the designer skin's: refused, then Cancel.
  app_->steps.Add(typeAndConfirm(u"DEFAULT_VELOXAQUILLON", u""));
  // Runs while the dialog is still open after the refused name. It checks that "Copy" is allowed,
  // that the designer skin's name in lower case is refused and that an empty name is refused, then
  // ends with 2, so no skin is added.
  app_->steps.Add([this] {
    Qv::StringArrayT<WCHAR, char> none;
    ASSERT_TRUE(LatestDialog<Qv::LAddEditAppSkinDlg>()) << "the taken name kept the dialog open";
    ASSERT_TRUE(LatestDialog<Qv::LAddEditAppSkinDlg>()->IsNameAllowed(Qv::AppSkinName(u"Copy", none)));
    EXPECT_FALSE(LatestDialog<Qv::LAddEditAppSkinDlg>()->IsNameAllowed(Qv::AppSkinName(u"framework.skinning", none)));
    EXPECT_FALSE(LatestDialog<Qv::LAddEditAppSkinDlg>()->IsNameAllowed(Qv::AppSkinName(u"", none)));
    LatestDialog<Qv::LAddEditAppSkinDlg>()->EndDialog(2);
  });
  editor->GetSkinsPanel()->GetChild(u"buttonAddSkin")->Emit(Qv::NID_LEFT_CLICK);
  EXPECT_EQ(editor->GetWorkingDescriptor()->GetSkins().GetCount(), 2u);

  // The suffixes "Large..Dark." split into "Large", "", "Dark". The skin's text joins the name
  // with "--" and the suffixes with "_", giving "Copy--Large__Dark". The copy's root identifier
  // carries that name, and its string table is its own object, not the source's.
  app_->steps.Add(typeAndConfirm(u"Copy", u"Large..Dark."));
  editor->GetSkinsPanel()->GetChild(u"buttonAddSkin")->Emit(Qv::NID_LEFT_CLICK);
  ASSERT_EQ(SkinNames(*editor),
            (std::vector<std::u16string>{u"Default_VeloxaQuillon", u"Framework.Skinning", u"Copy--Large__Dark"}));
  const Qv::LAppSkin& copy = *editor->GetWorkingDescriptor()->GetSkins().GetAt(2);
  const Qv::LAppSkin& source = *editor->GetWorkingDescriptor()->GetSkins().GetAt(0);
  ASSERT_EQ(copy.GetRoots().GetCount(), source.GetRoots().GetCount());
  EXPECT_EQ(Text(copy.GetRoots().GetAt(0)->GetIdentifier()->ToString()), u"-App-:Copy--Large__Dark:mainControl");
  EXPECT_NE(copy.GetStringTable().Get(), source.GetStringTable().Get());
  EXPECT_EQ(Text(editor->GetSkinsPanel()->GetList()->GetItemText(1, 2)), u".Large..Dark");
  EXPECT_EQ(Text(editor->GetText()), u"Edit Application: ControlPanel(*)");
}

// --- The children panel ---

class ChildrenPanelTest : public AppEditorTest {
 protected:
  // A skin named "S" whose roots are made from the given class and name pairs, in order.
  static RCPtr<Qv::LAppSkin> SkinOf(std::initializer_list<std::pair<const char16_t*, const char16_t*>> roots) {
    Qv::LAppSkin::Roots descriptors;
    for (const auto& [className, name] : roots) {
      descriptors.AddItem(RCPtr<Qv::LControlDescriptor>(new Qv::LControlDescriptor(className, name, Qv::AppSkinName(u"S"))));
    }
    return Qv::LAppSkin::Create(Qv::AppSkinName(u"S"), nullptr, nullptr, descriptors);
  }
  static RCPtr<Qv::LButton> Button(const LAppEditDlg& editor, const char16_t* name) {
    return RCPtr<Qv::LButton>(dynamic_cast<Qv::LButton*>(editor.GetChildrenPanel()->GetChild(name).Get()));
  }
  static std::vector<std::u16string> Classes(const Qv::LAppSkin& skin) {
    std::vector<std::u16string> classes;
    for (ULONG index = 0; index < skin.GetRoots().GetCount(); ++index) {
      classes.push_back(Text(skin.GetRoots().GetAt(index)->GetClassName()));
    }
    return classes;
  }
};

TEST_F(ChildrenPanelTest, AnEmptySkinDisablesEditAndRemoveAndRootsSelectTheFirstRow) {
  const RCPtr<LAppEditDlg> editor = OpenEditor();
  ASSERT_TRUE(editor);
  const auto panel = editor->GetChildrenPanel();
  // A null skin is refused with E_INVALIDARG. An empty skin leaves only Add enabled. A skin with
  // roots selects the first row, which enables Edit and Remove.
  EXPECT_EQ(panel->SetAppSkin(nullptr), E_INVALIDARG);
  ASSERT_EQ(panel->SetAppSkin(SkinOf({})), 0);
  EXPECT_FALSE(Button(*editor, u"buttonEditChild")->IsEnabled());
  EXPECT_FALSE(Button(*editor, u"buttonRemoveChild")->IsEnabled());
  EXPECT_TRUE(Button(*editor, u"buttonAddChild")->IsEnabled());
  ASSERT_EQ(panel->SetAppSkin(SkinOf({{u"Panel", u"a"}, {u"Panel", u"b"}})), 0);
  EXPECT_EQ(panel->GetList()->GetSelectedIndex(), 0);
  EXPECT_TRUE(Button(*editor, u"buttonEditChild")->IsEnabled());
  EXPECT_TRUE(Button(*editor, u"buttonRemoveChild")->IsEnabled());
  EXPECT_EQ(Text(panel->GetList()->GetItemText(0, 1)), u"Panel");
  EXPECT_EQ(Text(panel->GetList()->GetItemText(1, 1)), u"b");
}

TEST_F(ChildrenPanelTest, RemoveAsksAndTakesTheLaterOfTwoEqualNames) {
  const RCPtr<LAppEditDlg> editor = OpenEditor();
  ASSERT_TRUE(editor);
  // Two roots share the name "a". The scripted answers are No for the first click and Yes for the
  // second. The removal takes the Button "a", not the Panel "a", and the list shrinks to two rows.
  const RCPtr<Qv::LAppSkin> skin = SkinOf({{u"Panel", u"a"}, {u"Label", u"b"}, {u"Button", u"a"}});
  editor->GetChildrenPanel()->SetAppSkin(skin);
  Platform::Win32::ScriptMessageBoxAnswers({IDNO, IDYES});
  Button(*editor, u"buttonRemoveChild")->Emit(Qv::NID_LEFT_CLICK);
  EXPECT_EQ(skin->GetRoots().GetCount(), 3u) << "No keeps it";
  Button(*editor, u"buttonRemoveChild")->Emit(Qv::NID_LEFT_CLICK);
  EXPECT_EQ(Classes(*skin), (std::vector<std::u16string>{u"Panel", u"Label"}));
  const auto boxes = Platform::Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, u"Are you sure you want to remove Control: a");
  EXPECT_EQ(boxes[1].caption, u"Remove Control");
  EXPECT_EQ(boxes[1].type, MB_YESNO);
  EXPECT_EQ(editor->GetChildrenPanel()->GetList()->GetItemCount(), 2u);
}

// Menu commands reach the panel from any sender: only its own menu's entries, with an activation
// parameter naming an entry in it, act.
TEST_F(ChildrenPanelTest, OnlyTheEntriesOfItsOwnContextMenuOpenTheControlEditor) {
  const RCPtr<LAppEditDlg> editor = OpenEditor();
  ASSERT_TRUE(editor);
  const auto panel = editor->GetChildrenPanel();
  const RCPtr<Qv::LMenuDescriptor> own(const_cast<Qv::LMenuDescriptor*>(panel->GetContextMenuDescriptor().Get()));
  ASSERT_TRUE(own);
  EXPECT_EQ(Labels(own.Get()), (std::vector<std::u16string>{u"Edit Control...", u"Edit Live Control..."}));
  // A clone has entries like those of the panel's own menu but is a different object, so only a
  // menu that is the same object counts as the panel's own.
  const RCPtr<Qv::LMenuDescriptor> foreign = own->Clone();
  const struct {
    const char* name;
    Qv::ConstNotificationRCPtr command;
    bool opens;
  } cases[] = {
      {"another menu", MenuCommand(u"NID_MENU_GOTO_CHILD", foreign, 0), false},
      {"an index past the entries", MenuCommand(u"NID_MENU_GOTO_CHILD", own, 2), false},
      {"a negative index", MenuCommand(u"NID_MENU_GOTO_CHILD", own, -1), false},
      {"another parameter", Qv::LNotification::Create(u"NID_MENU_GOTO_CHILD", new Qv::LCancelArgs()), false},
      {"no parameter", Qv::LNotification::Create(u"NID_MENU_GOTO_CHILD"), false},
      {"its own entry", MenuCommand(u"NID_MENU_GOTO_CHILD", own, 0), true},
      {"its own live entry", MenuCommand(u"NID_MENU_GOTO_CONTROL", own, 1), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the control editor's target before each command, so a case that opens nothing leaves
    // the target null. Both of the panel's own entries open the editor on "mainControl", the live
    // entry through NID_MENU_GOTO_CONTROL.
    editor->OpenControlEditor(u"nothing", false);
    panel->ReceiveNotification(nullptr, c.command);
    EXPECT_EQ(static_cast<bool>(editor->GetControlEditorTarget()), c.opens);
    if (c.opens) EXPECT_EQ(Text(editor->GetControlEditorTarget()->GetName()), u"mainControl");
  }
}

}  // namespace
