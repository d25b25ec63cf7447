#include "Device/QvFramework/ControlBase/Testing/FactoryFixture.h"
#include "Device/QvFramework/Controls/AddEditAppSkinDlg.h"
#include "Device/QvFramework/Controls/AddEditControlDlg.h"
#include "Device/QvFramework/Controls/AddEditCreateParamEntryDlg.h"
#include "Device/QvFramework/Controls/AddEditStringTableEntryDlg.h"
#include "Device/QvFramework/Controls/AppChildrenPanel.h"
#include "Device/QvFramework/Controls/AppEditDlg.h"
#include "Device/QvFramework/Controls/AppSkinsPanel.h"
#include "Device/QvFramework/Controls/ColorizerColorSelectorPanel.h"
#include "Device/QvFramework/Controls/ColorizerEditPanel.h"
#include "Device/QvFramework/Controls/ControlEditDlg.h"
#include "Device/QvFramework/Controls/ControlEditStringPropertyPanel.h"
#include "Device/QvFramework/Controls/DesignerAppLayers.h"
#include "Device/QvFramework/Controls/EditLookListDlg.h"
#include "Device/QvFramework/Controls/FontSelectionPanel.h"
#include "Device/QvFramework/Controls/LookEditPanel.h"
#include "Device/QvFramework/Controls/NonClientListEditPanel.h"
#include "Device/QvFramework/Controls/PartEditPanel.h"
#include "Device/QvFramework/Controls/RenameSkinDlg.h"
#include "Device/QvFramework/Controls/SizeOrPositionPanel.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Maker = Qv::RCPtr<Qv::LControl> (*)(Qv::Testing::FactoryFixture&, const Qv::RCPtr<Qv::LControl>&);

class DesignerTest : public Qv::Testing::FactoryFixture {
 public:
  template <class T>
  static Qv::RCPtr<Qv::LControl> MakeUnder(FactoryFixture& fixture, const Qv::RCPtr<Qv::LControl>& parent) {
    return static_cast<DesignerTest&>(fixture).Make<T>(u"made", parent);
  }
};

TEST_F(DesignerTest, EachClassIsMadeUnderItsParentAndOnlyTheTwoEditorsAreRecognised) {
  const struct {
    const char* name;
    Maker make;
    bool controlEditor;
    bool appEditor;
  } cases[] = {
      {"LAddEditAppSkinDlg", &MakeUnder<Qv::LAddEditAppSkinDlg>, false, false},
      {"LAddEditControlDlg", &MakeUnder<Qv::LAddEditControlDlg>, false, false},
      {"LAddEditCreateParamEntryDlg", &MakeUnder<Qv::LAddEditCreateParamEntryDlg>, false, false},
      {"LAddEditStringTableEntryDlg", &MakeUnder<Qv::LAddEditStringTableEntryDlg>, false, false},
      {"LAppChildrenPanel", &MakeUnder<Qv::LAppChildrenPanel>, false, false},
      {"LAppEditDlg", &MakeUnder<Qv::LAppEditDlg>, false, true},
      {"LAppSkinsPanel", &MakeUnder<Qv::LAppSkinsPanel>, false, false},
      {"LColorizerColorSelectorPanel", &MakeUnder<Qv::LColorizerColorSelectorPanel>, false, false},
      {"LColorizerEditPanel", &MakeUnder<Qv::LColorizerEditPanel>, false, false},
      {"LControlEditDlg", &MakeUnder<Qv::LControlEditDlg>, true, false},
      {"LControlEditStringPropertyPanel", &MakeUnder<Qv::LControlEditStringPropertyPanel>, false, false},
      {"LEditLookListDlg", &MakeUnder<Qv::LEditLookListDlg>, false, false},
      {"LFontSelectionPanel", &MakeUnder<Qv::LFontSelectionPanel>, false, false},
      {"LLookEditPanel", &MakeUnder<Qv::LLookEditPanel>, false, false},
      {"LNonClientListEditPanel", &MakeUnder<Qv::LNonClientListEditPanel>, false, false},
      {"LPartEditPanel", &MakeUnder<Qv::LPartEditPanel>, false, false},
      {"LRenameSkinDlg", &MakeUnder<Qv::LRenameSkinDlg>, false, false},
      {"LSizeOrPositionPanel", &MakeUnder<Qv::LSizeOrPositionPanel>, false, false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const Qv::RCPtr<Qv::LControl> parent = Make<Qv::LControl>(u"parent");
    const Qv::RCPtr<Qv::LControl> made = each.make(*this, parent);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetName(), u"made");
    EXPECT_EQ(made->GetParent().Get(), parent.Get());
    EXPECT_EQ(parent->GetChild(u"made").Get(), made.Get());
    EXPECT_TRUE(made->IsInitialized());
    EXPECT_EQ(dynamic_cast<Qv::LControlEditDlg*>(made.Get()) != nullptr, each.controlEditor);
    EXPECT_EQ(dynamic_cast<Qv::LAppEditDlg*>(made.Get()) != nullptr, each.appEditor);
  }
}

// Counts the notifications of one name a distributor sends.
class NoticeCounter : public Qv::LNotificationClient {
 public:
  NoticeCounter(const Qv::RCPtr<Qv::LControl>& sender, const WCHAR* name) { RegisterForNotification(sender, name); }
  ~NoticeCounter() override { UnregisterForAllNotifications(); }
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr&) override {
    ++count;
  }
  int count = 0;
};

// The least editor panels keep what they are given, hand it back, and tell of a change in any of
// their controls (those inside a plain grouping panel too) with "NID_VALUE_CHANGE".
TEST_F(DesignerTest, TheLeastEditorPanelsKeepWhatTheyAreGivenAndTellOfAChildsChange) {
  using Check = std::function<void(Qv::LControl&)>;
  const struct {
    const char* name;
    Qv::LControlDescriptor::CreateFunction create;
    Check check;
  } cases[] = {
      {"LFontSelectionPanel", &Qv::LControl::Create<Qv::LFontSelectionPanel>,
       [](Qv::LControl& control) {
         auto& panel = dynamic_cast<Qv::LFontSelectionPanel&>(control);
         const Qv::RCPtr<Qv::LFontDescriptor> font(new Qv::LFontDescriptor());
         font->Family = u"DejaVu Sans";
         const Qv::RCPtr<Qv::LFontDescriptor> parent(new Qv::LFontDescriptor());
         EXPECT_EQ(panel.SetFontDescriptor(nullptr, nullptr, nullptr, true), E_INVALIDARG);
         EXPECT_EQ(panel.SetFontDescriptor(Qv::ConstRCPtr<Qv::LFontDescriptor>(font), nullptr, parent, true), 0);
         Qv::RCPtr<Qv::LFontDescriptor> shown;
         bool fromParent = false;
         EXPECT_EQ(panel.GetFontDescriptor(shown, fromParent), 0);
         ASSERT_TRUE(shown);
         EXPECT_NE(shown.Get(), font.Get()) << "a new descriptor";
         EXPECT_TRUE(shown->Equals(font.Get()));
         EXPECT_TRUE(fromParent);
         EXPECT_EQ(panel.GetParentFont().Get(), parent.Get());
       }},
      {"LSizeOrPositionPanel", &Qv::LControl::Create<Qv::LSizeOrPositionPanel>,
       [](Qv::LControl& control) {
         auto& panel = dynamic_cast<Qv::LSizeOrPositionPanel&>(control);
         Qv::LayoutPosition position;
         EXPECT_EQ(panel.SetPosition(position, {}, false), E_FAIL) << "a panel without position combo sizes";
         EXPECT_EQ(panel.GetPosition(position), E_FAIL);
         Qv::LayoutSize size;
         size.AbsoluteOffset = 42;
         EXPECT_EQ(panel.SetSize(size, Qv::StringArrayT<WCHAR, char>(), true), 0);
         Qv::LayoutSize sizeBack;
         EXPECT_EQ(panel.GetSize(sizeBack), 0);
         EXPECT_EQ(sizeBack.AbsoluteOffset, 42);
         EXPECT_TRUE(panel.IsTopLevel());
         Qv::LayoutSizeLimit limit;
         limit.Referenced = true;
         EXPECT_EQ(panel.SetSizeLimit(limit), 0);
         EXPECT_EQ(panel.GetMode(), Qv::LSizeOrPositionPanel::SizeLimitMode);
         EXPECT_EQ(panel.GetSize(sizeBack), E_FAIL);
         Qv::LayoutSizeLimit limitBack;
         EXPECT_EQ(panel.GetSizeLimit(limitBack), 0);
         EXPECT_TRUE(limitBack.Referenced);
       }},
      {"LColorizerColorSelectorPanel", &Qv::LControl::Create<Qv::LColorizerColorSelectorPanel>,
       [](Qv::LControl& control) {
         auto& panel = dynamic_cast<Qv::LColorizerColorSelectorPanel&>(control);
         EXPECT_EQ(panel.SetColor(Qv::RGBAColor(0.25f, 0.5f, 0.75f, 1.0f)), 0);
         Qv::RGBAColor color;
         EXPECT_EQ(panel.GetColor(color), 0);
         EXPECT_EQ(color.Pack(), Qv::RGBAColor(0.25f, 0.5f, 0.75f, 1.0f).Pack());
       }},
      {"LControlEditStringPropertyPanel", &Qv::LControl::Create<Qv::LControlEditStringPropertyPanel>,
       [](Qv::LControl& control) {
         auto& panel = dynamic_cast<Qv::LControlEditStringPropertyPanel&>(control);
         EXPECT_EQ(panel.GetMode(), Qv::LControlEditStringPropertyPanel::ChildrenMode);
         const Qv::ConstRCPtr<Qv::LControlDescriptor> descriptor(Describe(u"Testing.Edited", u"edited"));
         EXPECT_EQ(panel.SetControlDescriptor(nullptr), E_INVALIDARG);
         EXPECT_EQ(panel.SetControlDescriptor(descriptor), 0);
         EXPECT_EQ(panel.GetControlDescriptor().Get(), descriptor.Get());
         const Qv::ConstRCPtr<Qv::LStringTable> table = Qv::LStringTable::Create({});
         EXPECT_EQ(panel.SetStringTable(table), E_FAIL) << "kept all the same";
         EXPECT_EQ(panel.GetEditedStringTable().Get(), table.Get());
         EXPECT_FALSE(panel.GetControlDescriptor()) << "the other modes' values go";
         Qv::RCPtrArray<Qv::LAppSkin, 1, 0> skins;
         skins.AddItem(Qv::LAppSkin::Create(Qv::AppSkinName(u"Main"), nullptr, table, Qv::LAppSkin::Roots()));
         const Qv::RCPtr<Qv::LApplicationDescriptor> application = Qv::LApplicationDescriptor::Create(u"App", skins);
         EXPECT_EQ(panel.SetApplicationStringTable(nullptr, Qv::AppSkinName(u"Main")), E_INVALIDARG);
         EXPECT_EQ(panel.SetApplicationStringTable(application, Qv::AppSkinName(u"MAIN")), E_FAIL);
         EXPECT_EQ(panel.GetAppSkin().Get(), skins.GetAt(0).Get());
         EXPECT_EQ(panel.GetEditedStringTable().Get(), table.Get());
       }},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const Qv::RCPtr<Qv::LControlDescriptor> descriptor = Describe(u"Testing.Panel", u"panel");
    descriptor->SetSkin(Qv::LSkinDescriptor::Create(u"Default", u"Testing.Panel", u"", u"", u""));
    descriptor->SetCreateFunction(each.create);
    const Qv::RCPtr<Qv::LControlDescriptor> value = Describe(u"Testing.Value", u"value");
    value->SetCreateFunction(&Qv::LControl::Create<Qv::LControl>);
    const Qv::RCPtr<Qv::LControlDescriptor> group = Describe(u"Testing.Group", u"group");
    group->SetSkin(Qv::LSkinDescriptor::Create(u"Default", u"Testing.Group", u"", u"", u""));
    group->SetCreateFunction(&Qv::LControl::Create<Qv::LPanel>);
    const Qv::RCPtr<Qv::LControlDescriptor> inner = Describe(u"Testing.Value", u"inner");
    inner->SetCreateFunction(&Qv::LControl::Create<Qv::LControl>);
    ASSERT_GE(group->InsertChild(inner), 0);
    ASSERT_GE(descriptor->InsertChild(value), 0);
    ASSERT_GE(descriptor->InsertChild(group), 0);
    const Qv::RCPtr<Qv::LControl> parent = Make<Qv::LControl>(u"parent");
    const Qv::RCPtr<Qv::LControl> panel = factory_->CreateControl(descriptor, parent);
    ASSERT_TRUE(panel);
    each.check(*panel);
    // The property page tells only of changes it stores itself (its own tests show them).
    if (dynamic_cast<Qv::LControlEditStringPropertyPanel*>(panel.Get()) != nullptr) continue;
    const Qv::RCPtr<NoticeCounter> changes(new NoticeCounter(panel, Qv::NID_VALUE_CHANGE));
    panel->GetChild(u"value")->SetNormalizedValue(1.0);
    EXPECT_EQ(changes->count, 1);
    panel->GetChild(u"group")->GetChild(u"inner")->SetNormalizedValue(1.0);
    EXPECT_EQ(changes->count, 2);
  }
}

TEST_F(DesignerTest, WithoutAnEditorOpenGivesNothingAndExitIsAllowed) {
  EXPECT_FALSE(Qv::LAppEditDlg::Open());
  EXPECT_TRUE(Qv::LAppEditDlg::CloseForExit());
}

TEST_F(DesignerTest, TheLayersTellDesignerWindowsAndTheApplicationEditorByTheirTopControl) {
  Qv::LDesignerAppLayers layers;
  const struct {
    const char* name;
    Maker make;
    bool designer;
    bool editor;
  } cases[] = {
      {"LControlEditDlg", &MakeUnder<Qv::LControlEditDlg>, true, false},
      {"LAppEditDlg", &MakeUnder<Qv::LAppEditDlg>, true, true},
      {"LRenameSkinDlg", &MakeUnder<Qv::LRenameSkinDlg>, false, false},
      {"LPanel", &MakeUnder<Qv::LPanel>, false, false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
    ASSERT_EQ(window->SetRootControl(each.make(*this, nullptr)), 0);
    EXPECT_EQ(layers.IsDesignerWindow(*window), each.designer);
    EXPECT_EQ(layers.IsApplicationEditor(*window), each.editor);
    EXPECT_TRUE(layers.CloseEditorForExit(*window));
    window->SetRootControl(nullptr);
  }
  const Qv::RCPtr<Qv::LRootWindow> empty(new Qv::LRootWindow(nullptr));
  EXPECT_FALSE(layers.IsDesignerWindow(*empty));
}

}  // namespace
