/*
 * Holds the framework's control templates: a static table that maps each template name to the
 * creator of one control class. Many names share a class, and a name can point to a class it does
 * not suggest. For example, "Framework.OverlayButton" creates an LListBoxItem,
 * "Framework.ScrollChannel" an LPanel, and the tab control's holders LScrollViews. A second table
 * lists class names, which registration appends to the application's list. The two getters hand
 * out the tables and their lengths. RegisterFrameworkTemplates walks the first table into a
 * control factory and then the second into the name list.
 */
#include "Device/QvFramework/Startup/FrameworkTemplates.h"

#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Controls/AddEditAppSkinDlg.h"
#include "Device/QvFramework/Controls/AddEditControlDlg.h"
#include "Device/QvFramework/Controls/AddEditCreateParamEntryDlg.h"
#include "Device/QvFramework/Controls/AddEditStringTableEntryDlg.h"
#include "Device/QvFramework/Controls/AppChildrenPanel.h"
#include "Device/QvFramework/Controls/AppEditDlg.h"
#include "Device/QvFramework/Controls/AppSkinsPanel.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Buttons/MultiStateButton.h"
#include "Device/QvFramework/Controls/Buttons/RadioButtonPanel.h"
#include "Device/QvFramework/Controls/ColorizerColorSelectorPanel.h"
#include "Device/QvFramework/Controls/ColorizerEditPanel.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Containers/ScrollView.h"
#include "Device/QvFramework/Controls/Containers/Scrollbar.h"
#include "Device/QvFramework/Controls/ControlEditDlg.h"
#include "Device/QvFramework/Controls/ControlEditStringPropertyPanel.h"
#include "Device/QvFramework/Controls/EditLookListDlg.h"
#include "Device/QvFramework/Controls/FontSelectionPanel.h"
#include "Device/QvFramework/Controls/Layout/Dialog.h"
#include "Device/QvFramework/Controls/Layout/Dropper.h"
#include "Device/QvFramework/Controls/Layout/FileDropper.h"
#include "Device/QvFramework/Controls/Layout/Splitter.h"
#include "Device/QvFramework/Controls/Layout/StatusBar.h"
#include "Device/QvFramework/Controls/Layout/TabControl.h"
#include "Device/QvFramework/Controls/Lists/CheckedComboBox.h"
#include "Device/QvFramework/Controls/Lists/CheckedListBox.h"
#include "Device/QvFramework/Controls/Lists/CheckedListBoxItem.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Lists/ComboMenu.h"
#include "Device/QvFramework/Controls/Lists/ComboView.h"
#include "Device/QvFramework/Controls/Lists/ListBox.h"
#include "Device/QvFramework/Controls/Lists/ListBoxItem.h"
#include "Device/QvFramework/Controls/Lists/MainMenu.h"
#include "Device/QvFramework/Controls/Lists/MultiColumnListBox.h"
#include "Device/QvFramework/Controls/Lists/TreeView.h"
#include "Device/QvFramework/Controls/Lists/TreeViewItem.h"
#include "Device/QvFramework/Controls/LookEditPanel.h"
#include "Device/QvFramework/Controls/Lists/MenuListBoxItem.h"
#include "Device/QvFramework/Controls/Lists/PopupMenu.h"
#include "Device/QvFramework/Controls/NonClientListEditPanel.h"
#include "Device/QvFramework/Controls/PartEditPanel.h"
#include "Device/QvFramework/Controls/RenameSkinDlg.h"
#include "Device/QvFramework/Controls/SizeOrPositionPanel.h"
#include "Device/QvFramework/Controls/Text/FiFoTextPanel.h"
#include "Device/QvFramework/Controls/Text/Label.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"
#include "Device/QvFramework/Controls/Text/ToolTip.h"
#include "Device/QvFramework/Controls/Values/CenteredSlider.h"
#include "Device/QvFramework/Controls/Values/ComboSlider.h"
#include "Device/QvFramework/Controls/Values/Graph.h"
#include "Device/QvFramework/Controls/Values/Knob.h"
#include "Device/QvFramework/Controls/Values/LevelMeter.h"
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"
#include "Device/QvFramework/Controls/Values/ProgressBar.h"
#include "Device/QvFramework/Controls/Values/Slider.h"
#include "Device/QvFramework/ObjectBase/Exception.h"

namespace Qv {

namespace {

// Rows in the order of the first registration of each class, names in registration order.
const FrameworkTemplate Templates[] = {
    {u"Framework.Button", &LControl::Create<LButton>},
    {u"Framework.OverlayButton", &LControl::Create<LListBoxItem>},
    {u"Framework.ListBoxItem", &LControl::Create<LListBoxItem>},
    {u"Framework.EditableListBoxItem", &LControl::Create<LListBoxItem>},
    {u"Framework.TextBoxEditableListBoxItem", &LControl::Create<LListBoxItem>},
    {u"Framework.ComboBoxEditableListBoxItem", &LControl::Create<LListBoxItem>},
    {u"Framework.ListBox", &LControl::Create<LListBox>},
    {u"Framework.listboxNoScroll", &LControl::Create<LListBox>},
    {u"Framework.ListBox.NoScrollEditableText", &LControl::Create<LListBox>},
    {u"Framework.listboxNoScrollEditable", &LControl::Create<LListBox>},
    {u"Framework.ListBox.NoScrollEditableComboBox", &LControl::Create<LListBox>},
    {u"Framework.CheckedListBox", &LControl::Create<LCheckedListBox>},
    {u"Framework.ListBoxWithIcons", &LControl::Create<LCheckedListBox>},
    {u"Framework.CheckedListboxNoScroll", &LControl::Create<LCheckedListBox>},
    {u"Framework.CheckedListBoxItem", &LControl::Create<LCheckedListBoxItem>},
    {u"Framework.ListBoxItemWithIcons", &LControl::Create<LCheckedListBoxItem>},
    {u"Framework.listbox2ColumnSortable", &LControl::Create<LMultiColumnListBox>},
    {u"Framework.ListBox2ColumnSortableEditable", &LControl::Create<LMultiColumnListBox>},
    {u"Framework.ControlEditorDialog.ChildViewPanel.ChildViewMultiColumnListBox", &LControl::Create<LMultiColumnListBox>},
    {u"Framework.AppChildrenPanel.MultiColumnListBox2ndColumnTextBoxEditable", &LControl::Create<LMultiColumnListBox>},
    {u"Framework.AppChildrenPanel.MultiColumnListBox2ndColumnComboBoxEditable", &LControl::Create<LMultiColumnListBox>},
    {u"Framework.ScrollBar", &LControl::Create<LScrollbar>},
    {u"Framework.ScrollChannel", &LControl::Create<LPanel>},
    {u"Framework.Panel", &LControl::Create<LPanel>},
    {u"Framework.ComboSlider.DropDownPanel", &LControl::Create<LPanel>},
    {u"Framework.CenteredSliderBounds", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.LayoutEditPanel.AppearancePanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.LayoutEditPanel.OrderPanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.RelativeAbsolutePanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.LayoutEditPanel.SizeToSibTypePanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.LayoutEditPanel.SizeToControlsPanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.LayoutEditPanel.FontEditPanel.InheritsFromPanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.LookEditorPanel.PartEditorPanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.LookEditorPanel.PartEditorPanel.SizePanelEdit", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.LookEditorPanel.PartEditorPanel.ImageSettingsEditPanel.HeaderPanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.LookEditorPanel.PartEditorPanel.ImageSettingsEditPanel.SettingsPanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.LookEditorPanel.ClientPositionPanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.LookEditorPanel.NonClientListEditorPanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.LookEditorPanel.NonClientListEditorPanel.DockingPanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.LookEditorPanel.TextDescriptorPanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.OverrideLookEditorPanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.ColorizorEditorPanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.ColorizorEditorPanel.XYValuesPanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.ColorizorEditorPanel.GardientEditPanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.ColorSelectorPanel.HexPanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.ColorSelectorPanel.RGBEditPanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.LookListEditorPanel.AddRemoveSelectLookPanel", &LControl::Create<LPanel>},
    {u"Framework.NonClientListPanel.DockedPartSelectionPanel", &LControl::Create<LPanel>},
    {u"Framework.TextDescriptorPanel", &LControl::Create<LPanel>},
    {u"Framework.ClientPositionPanel", &LControl::Create<LPanel>},
    {u"Framework.ColorizorPanel.HeaderPanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.ColorizorEditorPanel.FillTypePanel", &LControl::Create<LPanel>},
    {u"Framework.PartPanel.HeaderPanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.LookEditorPanel.PartEditorPanel.ResizeTypePanel", &LControl::Create<LPanel>},
    {u"Framework.NonClientListPanel.HeaderPanel", &LControl::Create<LPanel>},
    {u"Framework.TextDescriptorPanel.HeaderPanel", &LControl::Create<LPanel>},
    {u"Framework.PartPanel.NameAndCollapseButtonPanel", &LControl::Create<LPanel>},
    {u"Framework.NonClientListPanel.NameAndCollapseButtonPanel", &LControl::Create<LPanel>},
    {u"Framework.DialogAppSkinEditor.PanelAppName", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.LookEditorPanel.PartEditorPanel.AlphaMaskHeaderPanel", &LControl::Create<LPanel>},
    {u"Framework.ColorizorPanel.AlphaModPanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.LookEditorPanel.ClientAreaDefinitionPanel", &LControl::Create<LPanel>},
    {u"Framework.ControlEditorDialog.LookEditorPanel.ClientAreaDefinitionPanel.HeaderPanel", &LControl::Create<LPanel>},
    {u"Framework.DialogAppSkinEditor.SkinAndFontPanel", &LControl::Create<LPanel>},
    {u"Framework.ComboBox", &LControl::Create<LComboBox>},
    {u"Framework.ComboTextBox", &LControl::Create<LComboBox>},
    {u"Framework.ComboView", &LControl::Create<LComboView>},
    {u"Framework.CheckedComboBox", &LControl::Create<LCheckedComboBox>},
    {u"Framework.ComboBoxWithIcons", &LControl::Create<LCheckedComboBox>},
    {u"Framework.ComboSlider", &LControl::Create<LComboSlider>},
    {u"Framework.Slider", &LControl::Create<LSlider>},
    {u"Framework.CenteredSlider", &LControl::Create<LCenteredSlider>},
    {u"Framework.Knob", &LControl::Create<LKnob>},
    {u"Framework.TabControl", &LControl::Create<LTabControl>},
    {u"Framework.ControlEditorDialog.TabControl", &LControl::Create<LTabControl>},
    {u"Framework.ControlEditorDialog.LookListEditorPanel.TabControl", &LControl::Create<LTabControl>},
    {u"Framework.Label", &LControl::Create<LLabel>},
    {u"Framework.TextBox", &LControl::Create<LTextBox>},
    {u"Framework.NumericUpDown", &LControl::Create<LNumericUpDown>},
    {u"Framework.ToolTip", &LControl::Create<LToolTip>},
    {u"Framework.PopupMenu", &LControl::Create<LPopupMenu>},
    {u"Framework.MenuItem", &LControl::Create<LMenuListBoxItem>},
    {u"Framework.ComboMenu", &LControl::Create<LComboMenu>},
    {u"Framework.MainMenu", &LControl::Create<LMainMenu>},
    {u"Framework.FileDropper", &LControl::Create<LFileDropper>},
    {u"Framework.StatusBar", &LControl::Create<LStatusBar>},
    {u"Framework.SplitterH", &LControl::Create<LSplitterH>},
    {u"Framework.SplitterV", &LControl::Create<LSplitterV>},
    {u"Framework.LevelMeter", &LControl::Create<LLevelMeter>},
    {u"Framework.ProgressBar", &LControl::Create<LProgressBar>},
    {u"Framework.TreeView", &LControl::Create<LTreeView>},
    {u"Framework.TreeViewItem", &LControl::Create<LTreeViewItem>},
    {u"Framework.Dropper", &LControl::Create<LDropper>},
    {u"Framework.ScrollView", &LControl::Create<LScrollView>},
    {u"Framework.ControlEditorDialog.TabControl.ButtonHolder", &LControl::Create<LScrollView>},
    {u"Framework.ControlEditorDialog.TabControl.PageHolder", &LControl::Create<LScrollView>},
    {u"Framework.ControlEditorDialog.LookListEditorPanel.TabControl.ButtonHolder", &LControl::Create<LScrollView>},
    {u"Framework.ControlEditorDialog.LookListEditorPanel.TabControl.PageHolder", &LControl::Create<LScrollView>},
    {u"Framework.ControlEditorDialog.LayoutEditPanel", &LControl::Create<LScrollView>},
    {u"Framework.ControlEditorDialog.LookListEditorPanel", &LControl::Create<LScrollView>},
    {u"Framework.ControlEditorDialog.ClassEditPanel", &LControl::Create<LScrollView>},
    {u"Framework.Dialog", &LControl::Create<LDialog>},
    {u"Framework.RadioButtonPanel", &LControl::Create<LRadioButtonPanel>},
    {u"Framework.Graph", &LControl::Create<LGraph>},
    {u"Framework.MultiStateButton", &LControl::Create<LMultiStateButton>},
    {u"Framework.Skinning.DialogAppSkinEditor", &LControl::Create<LAppEditDlg>},
    {u"Framework.Skinning.ControlEditorDialog", &LControl::Create<LControlEditDlg>},
    {u"Framework.LookEditorPanel", &LControl::Create<LLookEditPanel>},
    {u"Framework.ControlEditorDialog.LookEditorPanel", &LControl::Create<LLookEditPanel>},
    {u"Framework.PartPanel", &LControl::Create<LPartEditPanel>},
    {u"Framework.NonClientListPanel", &LControl::Create<LNonClientListEditPanel>},
    {u"Framework.ControlEditorDialog.LayoutEditPanel.FontEditPanel", &LControl::Create<LFontSelectionPanel>},
    {u"Framework.ControlEditorDialog.LayoutEditPanel.MinMaxSizeToControlPanel", &LControl::Create<LSizeOrPositionPanel>},
    {u"Framework.ControlEditorDialog.LayoutEditPanel.PositionPanel", &LControl::Create<LSizeOrPositionPanel>},
    {u"Framework.ControlEditorDialog.LayoutEditPanel.SizeToControlPanel", &LControl::Create<LSizeOrPositionPanel>},
    {u"Framework.FiFoTextPanel", &LControl::Create<LFiFoTextPanel>},
    {u"Framework.ColorizorPanel", &LControl::Create<LColorizerEditPanel>},
    {u"Framework.ControlEditorDialog.ColorSelectorPanel", &LControl::Create<LColorizerColorSelectorPanel>},
    {u"Framework.ControlEditorDialog.ChildViewPanel", &LControl::Create<LControlEditStringPropertyPanel>},
    {u"Framework.ControlEditorDialog.StringEditPanel", &LControl::Create<LControlEditStringPropertyPanel>},
    {u"Framework.ControlEditorDialog.CreateParamsEditPanel", &LControl::Create<LControlEditStringPropertyPanel>},
    {u"Framework.Skinning.DialogAddEditStringTableEntry", &LControl::Create<LAddEditStringTableEntryDlg>},
    {u"Framework.Skinning.DialogAddEditCreateParam", &LControl::Create<LAddEditCreateParamEntryDlg>},
    {u"Framework.Skinning.DialogAddEditChildControl", &LControl::Create<LAddEditControlDlg>},
    {u"Framework.DiaplogAppSkinEditor.SkinsPanel", &LControl::Create<LAppSkinsPanel>},
    {u"Framework.AppChildrenPanel", &LControl::Create<LAppChildrenPanel>},
    {u"Framework.Skinning.DialogAddEditSkin", &LControl::Create<LAddEditAppSkinDlg>},
    {u"Framework.Skinning.DialogEditLookList", &LControl::Create<LEditLookListDlg>},
    {u"Framework.Skinning.DialogRenameSkin", &LControl::Create<LRenameSkinDlg>},
};

// Lists 38 names, one for each general control class in the template table. The editor dialog and
// panel classes, such as LAppEditDlg through LRenameSkinDlg, have rows in the template table but
// no name here. A new control class therefore needs a row in the template table and, to appear in
// the application's class names, an entry here too.
const WCHAR* const ClassNames[] = {
    u"LButton", u"LListBox", u"LListBoxItem", u"LCheckedListBox", u"LCheckedListBoxItem",
    u"LMultiColumnListBox", u"LScrollbar", u"LPanel", u"LComboBox", u"LComboView", u"LCheckedComboBox",
    u"LComboSlider", u"LSlider", u"LCenteredSlider", u"LKnob", u"LTabControl", u"LLabel", u"LTextBox",
    u"LNumericUpDown", u"LToolTip", u"LPopupMenu", u"LMenuListBoxItem", u"LComboMenu", u"LMainMenu",
    u"LFileDropper", u"LStatusBar", u"LSplitterH", u"LSplitterV", u"LLevelMeter", u"LProgressBar",
    u"LTreeView", u"LTreeViewItem", u"LDropper", u"LScrollView", u"LDialog", u"LRadioButtonPanel", u"LGraph",
    u"LMultiStateButton",
};

}  // namespace

// Both tables have internal linkage, so these getters are the only way to reach them from other
// files. The pointer refers to static storage and stays valid for the life of the program.
const FrameworkTemplate* GetFrameworkTemplates(ULONG& count) {
  // The count is the array's length, fixed at compile time, so adding a row updates it with no
  // other change; callers must read only that many entries.
  count = sizeof(Templates) / sizeof(Templates[0]);
  return Templates;
}

const WCHAR* const* GetFrameworkClassNames(ULONG& count) {
  // Here the count is 38, the number of names in the list.
  count = sizeof(ClassNames) / sizeof(ClassNames[0]);
  return ClassNames;
}

// Registers every template row with the factory, in table order, and then appends every class name
// to classNames. The names are appended only after all rows have been registered.
void RegisterFrameworkTemplates(LControlFactory& factory, StringArrayT<WCHAR, char>& classNames) {
  for (const FrameworkTemplate& each : Templates) {
    // QV_THROW_IF_FAILED is given the start-up function's name as its context. If it throws on a
    // failed registration, the rows before it stay registered, the class-name loop is never
    // reached, and RunFrameworkStartup turns the exception into E_FAIL.
    QV_THROW_IF_FAILED(factory.RegisterControlClass(each.name, each.create), "Qv::LFrameworkApp::RunApplicationStartup");
  }
  // Appends and does not replace, so names the application had already registered stay in front of
  // these.
  for (const WCHAR* name : ClassNames) classNames.Add(name);
}

}  // namespace Qv
