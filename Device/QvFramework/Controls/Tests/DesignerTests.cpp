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
#include "Device/QvFramework/Window/RootWindow.h"

#include <gtest/gtest.h>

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

TEST_F(DesignerTest, WithoutAnEditorOpenGivesNothingAndExitIsAllowed) {
  EXPECT_FALSE(Qv::LAppEditDlg::Open());
  EXPECT_EQ(Qv::LAppEditDlg::ExportActive(), E_FAIL);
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
